// The simulated world: virtual ticks and idle, the scripted keyboard, read_key's signed codes.
#include "platform/sim/sim_world.h"

#include <gtest/gtest.h>

#include "platform/sim/scripted_device.h"

namespace {

TEST(SimWorld, IdleAdvancesToTheNextTickEdge) {
    sim::World w;
    EXPECT_EQ(w.clock.ticks(), 0);
    w.clock.idle();
    EXPECT_EQ(w.clock.ticks(), 1);
    for (int i = 0; i < 18; ++i) w.clock.idle();
    // 19 ticks are a little over a second: 18.2065 ticks a second.
    EXPECT_GT(w.clock.now_us(), 1000000);
    EXPECT_LT(w.clock.now_us(), 1100000);
}

TEST(SimWorld, AnEarlyWakeUpEndsOneIdleBeforeTheTickEdge) {
    sim::World w;
    const int64_t edge = pc::next_tick_edge(0);  // about 54925 us
    w.clock.wake_by(1000);
    w.clock.wake_by(5000);  // the earlier request stands
    w.clock.idle();
    EXPECT_EQ(w.clock.now_us(), 1000);
    w.clock.idle();  // used up: the next idle goes to the tick edge again
    EXPECT_EQ(w.clock.now_us(), edge);
    w.clock.wake_by(edge);  // a time already reached still moves the clock on
    w.clock.idle();
    EXPECT_EQ(w.clock.now_us(), edge + 1);
}

TEST(SimWorld, ReadKeyGivesSignedCodesAndExtendedKeysAsTwoCodes) {
    sim::World w;
    w.keys.key(200).key('a').ext(pc::SC_F9);
    EXPECT_EQ(pc::read_key(w.pc), -56);
    EXPECT_EQ(pc::read_key(w.pc), 'a');
    EXPECT_EQ(pc::read_key(w.pc), 0);
    EXPECT_EQ(pc::read_key(w.pc), 67);
    EXPECT_THROW(pc::read_key(w.pc), sim::SimEnd);
}

TEST(SimWorld, DelayedKeyArrivesAfterItsDelay) {
    sim::World w;
    w.keys.pause_ticks(10).key('x');
    EXPECT_EQ(pc::read_key(w.pc), 'x');
    EXPECT_EQ(w.clock.ticks(), 10);
}

TEST(SimSerial, CharacterTimeFollowsTheLineSettings) {
    sim::World w;
    int st;
    int h = w.serial.port_open(0, 2000, 10, pc::OPEN_KEEP_RTS, &st);
    w.serial.port_set_line(h, 110, pc::PARITY_EVEN, 7, 2);
    EXPECT_EQ(w.serial.char_time_us(), 100000);
    w.serial.port_set_line(h, 9600, pc::PARITY_EVEN, 7, 2);
    EXPECT_EQ(w.serial.char_time_us(), 1146);
}

TEST(SimSerial, TransmitQueueFillsAndReceiveQueueOverflowIsReported) {
    sim::World w;
    int st;
    int h = w.serial.port_open(0, 3, 2, pc::OPEN_KEEP_RTS, &st);
    w.serial.port_set_line(h, 110, pc::PARITY_EVEN, 7, 2);
    // One character in the shift register, two queued, then full.
    EXPECT_EQ(w.serial.port_put_char(h, 'a'), 0);
    EXPECT_EQ(w.serial.port_put_char(h, 'b'), 0);
    EXPECT_EQ(w.serial.port_put_char(h, 'c'), 0);
    EXPECT_EQ(w.serial.port_put_char(h, 'd'), pc::TX_FULL);
    for (uint8_t b : {'1', '2', '3', '4'}) w.serial.inject_rx(b);
    EXPECT_EQ(w.serial.port_rx_count(h), 3);
    EXPECT_EQ(w.serial.port_take_errors(h), pc::ERR_OVERFLOW);
    EXPECT_EQ(w.serial.port_take_errors(h), 0);
}

TEST(SimSerial, CloseLetsTheTransmitterEmptyAndPutsTheModemLinesBack) {
    sim::World w;
    sim::ScriptedDevice far;
    far.echo = false;
    w.serial.attach(&far);
    w.serial.port_set_rts(0, 1);  // as the port was found: RTS on, DTR off
    int st;
    int h = w.serial.port_open(0, 2000, 10, 0, &st);  // raises DTR, lowers RTS
    EXPECT_EQ(w.serial.rts(), 0);
    EXPECT_EQ(w.serial.dtr(), 1);
    w.serial.port_set_line(h, 110, pc::PARITY_EVEN, 7, 2);
    for (uint8_t b : {'a', 'b', 'c'}) ASSERT_EQ(w.serial.port_put_char(h, b), 0);
    w.serial.port_close(h, 0);
    EXPECT_EQ(far.received, "abc");  // nothing queued is thrown away
    EXPECT_GE(w.clock.now_us(), 3 * w.serial.char_time_us());
    EXPECT_EQ(w.serial.rts(), 1);
    EXPECT_EQ(w.serial.dtr(), 0);
    EXPECT_FALSE(w.serial.is_open());
}

// A line that runs for hours (the built-in demo device) keeps its test logs bounded: the first
// events and bytes are kept, the rest counted, and the line goes on carrying every byte.
TEST(SimSerial, LogsStayWithinTheirBoundsOnALongRun) {
    sim::World w;
    struct Counter : sim::LineDevice {
        int64_t count = 0;
        void receive(uint8_t, int64_t) override { ++count; }
        bool peek_output(uint8_t&, int64_t&) override { return false; }
        void pop_output() override {}
    } far;
    w.serial.attach(&far);
    int st;
    int h = w.serial.port_open(0, 2000, 100, pc::OPEN_KEEP_RTS, &st);
    w.serial.port_set_line(h, 9600, pc::PARITY_EVEN, 7, 2);
    const int64_t total = int64_t(sim::SimSerial::DELIVERED_LOG_MAX) + 5000;
    int64_t put = 0;
    while (put < total) {
        while (put < total && w.serial.port_put_char(h, uint8_t(put)) == 0) ++put;
        w.clock.advance_to(w.clock.now_us() + 50 * w.serial.char_time_us());
    }
    w.clock.advance_to(w.clock.now_us() + 200 * w.serial.char_time_us());
    (void)w.serial.port_rx_count(h);
    EXPECT_EQ(far.count, total);
    EXPECT_EQ(w.serial.delivered().size(), sim::SimSerial::DELIVERED_LOG_MAX);
    EXPECT_EQ(w.serial.events().size(), sim::SimSerial::EVENT_LOG_MAX);
    // Each byte is logged twice: put into the UART, and on the line.
    EXPECT_EQ(int64_t(w.serial.events().size()) + w.serial.events_unlogged(), 2 * total);
}

}  // namespace
