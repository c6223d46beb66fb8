// The character link against a small scripted far end on the simulated line: pacing, echo,
// RS485 direction control and local echo, CTS, timeouts, the prompt wait, tick wrap.
#include "tarvterm/link/link.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <initializer_list>
#include <memory>

#include "platform/sim/scripted_device.h"
#include "platform/sim/sim_world.h"

namespace {

using sim::WireEvent;

using Far = sim::ScriptedDevice;

struct LinkTest : ::testing::Test {
    void SetUp() override { start(0, {}); }
    void start(int16_t comm_mode, sim::LineOptions line, uint16_t start_ticks = 0) {
        world = std::make_unique<sim::World>(line, start_ticks);
        world->serial.attach(&far);
        t = std::make_unique<tarv::Tarv>(world->pc);
        t->config.comm_mode = comm_mode;
        t->config.series = 2;
        int status;
        t->port_handle = world->serial.port_open(0, 2000, 10, pc::OPEN_KEEP_RTS, &status);
        world->serial.port_set_line(t->port_handle, 9600, pc::PARITY_EVEN, 7, 2);
        if (comm_mode == 1) world->serial.port_set_rts(t->port_handle, 0);
        if (comm_mode == 2) world->serial.port_set_rts(t->port_handle, 1);
    }
    static sim::LineOptions rs485(int transmit_level) {
        sim::LineOptions o;
        o.rs485 = true;
        o.transmit_rts_level = transmit_level;
        return o;
    }
    uint16_t ticks() { return world->clock.ticks(); }
    std::vector<WireEvent> events(WireEvent::Kind kind) {
        std::vector<WireEvent> v;
        for (auto& e : world->serial.events())
            if (e.kind == kind) v.push_back(e);
        return v;
    }
    Far far;
    std::unique_ptr<sim::World> world;
    std::unique_ptr<tarv::Tarv> t;
};

TEST_F(LinkTest, ReceiveCharGivesAWaitingByteAtOnceAndZeroAfterTheTimeout) {
    world->serial.inject_rx('K');
    int16_t err = 99;
    uint16_t before = ticks();
    EXPECT_EQ(tarv::receive_char(*t, 2, err), 'K');
    EXPECT_EQ(ticks(), before);
    EXPECT_EQ(err, 0);

    err = 99;
    before = ticks();
    EXPECT_EQ(tarv::receive_char(*t, 2, err), 0);
    EXPECT_EQ(uint16_t(ticks() - before), 2);
    EXPECT_EQ(err, 0);
}

TEST_F(LinkTest, WaitAcrossTheTickWrapLastsItsTicks) {
    start(0, {}, 65535);
    int16_t err;
    EXPECT_EQ(tarv::receive_char(*t, 3, err), 0);
    EXPECT_EQ(ticks(), 2);  // 65535 + 3, modulo 65536
}

TEST_F(LinkTest, Rs232SendPacesTwoTicksReturnsTheEchoAndNeverTouchesModemLines) {
    int16_t err = 99;
    uint16_t before = ticks();
    EXPECT_EQ(tarv::send_char(*t, 'P', 2, err), 'P');
    EXPECT_EQ(err, 0);
    auto puts = events(WireEvent::PC_PUT);
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_GE(uint16_t(world->clock.ticks() - before), 2);
    EXPECT_TRUE(events(WireEvent::RTS).empty());
    EXPECT_TRUE(events(WireEvent::CTS_READ).empty());
    EXPECT_EQ(world->serial.delivered(), "P");
}

TEST_F(LinkTest, SendDropsOneWaitingByte) {
    world->serial.inject_rx('a');
    world->serial.inject_rx('b');
    int16_t err;
    // With no reply awaited on RS232 the result is the byte that was waiting.
    EXPECT_EQ(tarv::send_char(*t, 0x18, 0, err), 'a');
    EXPECT_EQ(tarv::receive_char(*t, 2, err), 'b');
}

// A line feed that comes while the echo of another character is awaited is the tail of the
// controller's last reply line: it is dropped and the wait goes on (for the echo, or to the
// timeout). A line feed sent is echoed as one. The far end's echo comes 20 ms after each
// character, and its line feed reaches the PC between the character and its echo.
TEST_F(LinkTest, LineFeedWhileAnotherEchoIsAwaitedIsDroppedAndTheWaitGoesOn) {
    struct Case {
        int16_t comm_mode;
        uint8_t sent;
        bool echo;
        uint8_t result;
    } cases[] = {
        {0, 'A', true, 'A'},
        {0, 'A', false, 0},       // only the line feed came: that is no echo
        {0, '\n', true, '\n'},    // a line feed sent: the line feed is its echo
        {1, 'U', true, 'U'},      // RS485: after the local echo, the same
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.sent) * 10 + c.comm_mode);
        far = Far{};
        start(c.comm_mode, c.comm_mode ? rs485(1) : sim::LineOptions{});
        far.echo = c.echo;
        far.delay_us = 20000;
        // send_char's pause ends at the second tick edge; the line feed goes out 1 ms later.
        far.say("\n", 2 * pc::next_tick_edge(0) + 1000);
        int16_t err = 99;
        EXPECT_EQ(tarv::send_char(*t, c.sent, 2, err), c.result);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(world->serial.port_rx_count(t->port_handle), 0);  // nothing left behind
    }
}

TEST_F(LinkTest, SilentControllerGivesZeroWithoutError) {
    far.echo = false;
    int16_t err = 99;
    EXPECT_EQ(tarv::send_char(*t, 'P', 2, err), 0);
    EXPECT_EQ(err, 0);
}

// RTS before, during and after the character, for both RS485 modes.
TEST_F(LinkTest, Rs485RaisesTheTransmitLevelOnlyWhileTheCharacterGoesOut) {
    for (int16_t mode : std::initializer_list<int16_t>{1, 2}) {
        SCOPED_TRACE(mode);
        int transmit = mode == 1 ? 1 : 0;
        start(mode, rs485(transmit));
        EXPECT_EQ(world->serial.rts(), 1 - transmit);
        int16_t err = 99;
        EXPECT_EQ(tarv::send_char(*t, 'P', 2, err), 'P');
        EXPECT_EQ(err, 0);
        auto put = events(WireEvent::PC_PUT);
        ASSERT_EQ(put.size(), 1u);
        EXPECT_EQ(put[0].rts, transmit);
        auto on_line = events(WireEvent::PC_TO_LINE);
        ASSERT_EQ(on_line.size(), 1u);
        EXPECT_EQ(on_line[0].rts, transmit);
        // The controller's echo travels while the converter listens again.
        auto back = events(WireEvent::DEV_TO_LINE);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].rts, 1 - transmit);
        EXPECT_EQ(world->serial.rts(), 1 - transmit);
        EXPECT_EQ(world->serial.delivered(), "P");
    }
}

TEST_F(LinkTest, Rs485WithNoReplyAwaitedGivesTheLocalEcho) {
    start(1, rs485(1));
    far.echo = false;
    int16_t err = 99;
    EXPECT_EQ(tarv::send_char(*t, 0x18, 0, err), 0x18);
    EXPECT_EQ(err, 0);
}

TEST_F(LinkTest, StuckCtsLosesTheCharacterSilentlyExceptDuringATransfer) {
    sim::LineOptions line = rs485(1);
    line.cts_stuck = 0;
    start(1, line);
    int16_t err = 99;
    EXPECT_EQ(tarv::send_char(*t, 'P', 2, err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(events(WireEvent::PC_PUT).empty());
    EXPECT_EQ(world->serial.rts(), 0);  // back at the receive level

    t->transfer_active = 1;
    EXPECT_EQ(tarv::send_char(*t, 'P', 20, err), 0);
    EXPECT_EQ(err, 208);
    EXPECT_TRUE(events(WireEvent::PC_PUT).empty());
    EXPECT_EQ(world->serial.rts(), 1);  // left at the transmit level
}

TEST_F(LinkTest, WrongLocalEchoIsAnErrorOnlyDuringATransfer) {
    // Two stray bytes wait: step 3 drops the first, and the second is heard before the
    // character's own echo, so the local echo differs from what was sent.
    for (int16_t active : std::initializer_list<int16_t>{0, 1}) {
        SCOPED_TRACE(active);
        start(1, rs485(1));
        t->transfer_active = active;
        world->serial.inject_rx('#');
        world->serial.inject_rx('#');
        int16_t err = 99;
        tarv::send_char(*t, 'P', 20, err);
        EXPECT_EQ(err, active ? 208 : 0);
        EXPECT_EQ(world->serial.rts(), 0);  // an echo came, so RTS is back at the receive level
    }
}

TEST_F(LinkTest, WaitForPromptEndsOnPromptOrOnATimeoutAfterAGreaterThan) {
    struct Case {
        const char* text;
        const char* shown;   // what a shown wait writes before it ends
    } cases[] = {
        {"abc> xyz", "abc> "},
        {"a>Xb> c", "a>Xb> "},
        {"a>", "a>"},
        {"abc", "abc"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        far = {};
        start(0, {});
        far.echo = false;
        far.say(c.text, 0);
        pc::set_window(world->screen, 7, 1, 15, 80);
        pc::set_cursor(world->screen, 1, 1);
        tarv::wait_for_prompt(*t, 20, true);
        EXPECT_EQ(world->row_text(7, 1, int(strlen(c.shown))), c.shown);
        EXPECT_EQ(world->screen.at(7, int(strlen(c.shown)) + 1).ch, ' ');
    }
}

TEST_F(LinkTest, DeselectDriveSendsCtrlSZeroCr) {
    int16_t err = tarv::deselect_drive(*t);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(world->serial.delivered(), std::string("\x13" "0\r"));
}

// A transmit queue that stays full: at 50 baud a character takes 220 ms, so the eleven put
// before the call (one shifting, ten queued) still fill the UART after the two-tick pacing.
void fill_transmitter(sim::World& w, int h) {
    w.serial.port_set_line(h, 50, pc::PARITY_EVEN, 7, 2);
    for (int i = 0; i < 11; ++i) ASSERT_EQ(w.serial.port_put_char(h, 'f'), 0);
    ASSERT_EQ(w.serial.port_put_char(h, 'f'), pc::TX_FULL);
}

TEST_F(LinkTest, FullTransmitQueueIs202AndGivesTheByteThatWasWaiting) {
    fill_transmitter(*world, t->port_handle);
    world->serial.inject_rx('w');
    int16_t err = 99;
    EXPECT_EQ(tarv::send_char(*t, 'P', 2, err), 'w');  // no reply is awaited after an error
    EXPECT_EQ(err, 202);
    EXPECT_TRUE(events(WireEvent::RTS).empty());
}

TEST_F(LinkTest, Rs485FullTransmitQueueIs202WithRtsLeftAtTheTransmitLevel) {
    for (int16_t mode : std::initializer_list<int16_t>{1, 2}) {
        SCOPED_TRACE(mode);
        int transmit = mode == 1 ? 1 : 0;
        start(mode, rs485(transmit));
        fill_transmitter(*world, t->port_handle);
        int16_t err = 99;
        EXPECT_EQ(tarv::send_char(*t, 'P', 2, err), 0);
        EXPECT_EQ(err, 202);
        EXPECT_EQ(world->serial.rts(), transmit);
    }
}

TEST_F(LinkTest, MissingLocalEchoIs208WithRtsLeftAtTheTransmitLevelOnlyDuringATransfer) {
    // A converter that never turns to transmit (wired for the other level) while CTS answers:
    // the character is put, but neither the bus nor the PC's own receiver hears it.
    for (int16_t active : std::initializer_list<int16_t>{0, 1}) {
        SCOPED_TRACE(active);
        sim::LineOptions line = rs485(0);
        line.cts_stuck = 1;
        start(1, line);
        t->transfer_active = active;
        int16_t err = 99;
        EXPECT_EQ(tarv::send_char(*t, 'P', 0, err), 0);
        EXPECT_EQ(err, active ? 208 : 0);
        EXPECT_EQ(events(WireEvent::PC_PUT).size(), 1u);
        EXPECT_EQ(world->serial.rts(), active ? 1 : 0);
    }
}

TEST_F(LinkTest, Rs485ReplyIsTheControllersEchoAfterTheLocalEchoAndAWaitingByteIsLost) {
    start(2, rs485(0));
    world->serial.inject_rx('#');
    int16_t err = 99;
    EXPECT_EQ(tarv::send_char(*t, 'Q', 2, err), 'Q');
    EXPECT_EQ(err, 0);
    EXPECT_EQ(tarv::receive_char(*t, 2, err), 0);  // nothing else is left: '#' was dropped
}

TEST_F(LinkTest, UnknownCommModeSendsNothingAndGivesTheWaitingByte) {
    start(3, {});
    world->serial.inject_rx('w');
    int16_t err = 99;
    EXPECT_EQ(tarv::send_char(*t, 'P', 2, err), 'w');
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(events(WireEvent::PC_PUT).empty());
    EXPECT_TRUE(events(WireEvent::RTS).empty());
}

}  // namespace
