// Lines that never give the awaited character, and stop requests, in the simulated world: a
// babbling line ends a download and an upload with 206 in bounded time; a chatty line that
// never sends "> " lets the transfer menu open, the RS485 exit finish and a stop request
// through; a stop request during a download sends nothing more and reaches the exit sequence.
#include <gtest/gtest.h>

#include <deque>

#include "platform/sim/line_device.h"
#include "tarvterm/core/main_loop.h"
#include "tarvterm/core/main_screen.h"
#include "tarvterm/link/link.h"
#include "tarvterm/transfer/download.h"
#include "tarvterm/transfer/transfer_steps.h"
#include "tarvterm/transfer/upload.h"
#include "testing/tarvterm_scenario.h"

namespace {

using tarv_testing::image_of;
using tarv_testing::sample_values;
using tarv_testing::TarvtermScenario;

constexpr int64_t SECOND = 1000000;

// A far end that echoes every byte and, once it has received `babble_after` bytes, sends
// `noise` every `period_us`, for ever. It never sends a CR, an 'X' or a prompt of its own.
struct ChattyDevice : sim::LineDevice {
    size_t babble_after = 0;
    uint8_t noise = '~';
    int64_t period_us = 300000;
    std::string received;
    std::deque<std::pair<uint8_t, int64_t>> echoes;
    int64_t next_noise = -1;

    void receive(uint8_t b, int64_t now) override {
        received += char(b);
        echoes.push_back({b, now + 200});
        if (next_noise < 0 && received.size() >= babble_after) next_noise = now + period_us;
    }
    bool peek_output(uint8_t& b, int64_t& ready) override {
        if (!echoes.empty() && (next_noise < 0 || echoes.front().second <= next_noise)) {
            b = echoes.front().first;
            ready = echoes.front().second;
            return true;
        }
        if (next_noise < 0) return false;
        b = noise;
        ready = next_noise;
        return true;
    }
    void pop_output() override {
        if (!echoes.empty() && (next_noise < 0 || echoes.front().second <= next_noise)) echoes.pop_front();
        else next_noise += period_us;
    }
};

struct NoisyLineTest : TarvtermScenario {
    ChattyDevice far;

    // Sets the stop flag at `at_us` of virtual time, as a SIGTERM would.
    void stop_at(int64_t at_us) {
        world->clock.wake_sources.push_back([this, at_us] {
            if (world->clock.now_us() >= at_us) world->stop.requested = true;
            return at_us;
        });
    }
    int64_t now() const { return world->clock.now_us(); }
};

// The noise starts once the transfer has started (after the menu key and 'd', or after the
// first 'U'), so every echo before it is right: only the step's own wait is held.
TEST_F(NoisyLineTest, ABabblingLineEndsADownloadAndAnUploadWith206InBoundedTime) {
    struct Case {
        const char* name;
        size_t babble_after;
        bool upload;
    } cases[] = {{"download, waiting for X", 2, false}, {"upload, reading a reply line", 2, true}};
    for (const Case& c : cases) {
        far = ChattyDevice{};
        far.babble_after = c.babble_after;
        open_world(&far);
        write_file("PUMP1.PRS", image_of(sample_values()));
        world->keys.type("PUMP1\r");
        if (c.upload) world->keys.type("Y");  // overwrite the file
        int16_t err = -1;
        run([&] { err = c.upload ? tarv::upload_parameters(*t, 20) : tarv::download_parameters(*t, 20); });
        EXPECT_FALSE(ended) << c.name << ": the wait never ended";
        EXPECT_EQ(err, tarv::E_TIMEOUT) << c.name;
        // The step's bound and the one silent window that may be running when it passes.
        EXPECT_LT(now(), tarv::STEP_LIMIT_US + 3 * SECOND) << c.name;
        EXPECT_EQ(t->transfer_active, 0) << c.name;
    }
}

// SIGTERM 5 s into a download through the menu: the download stops where it stands, no byte
// goes out after the request (no '+', no further parameter), and the main loop ends at once for
// the exit sequence, which closes the port and leaves its message.
TEST_F(NoisyLineTest, AStopRequestDuringADownloadSendsNothingMoreAndEndsThroughTheExit) {
    start();
    t->controller_help_on = 1;
    t->port_opened = true;
    tarv::draw_main_screen(*t);
    write_file("PUMP1.PRS", image_of(sample_values()));
    world->keys.key(20).type("D").type("PUMP1\r", 50000);
    const int64_t stop = 5 * SECOND;
    stop_at(stop);
    run([&] { tarv::main_loop(*t); });
    ASSERT_FALSE(ended);
    EXPECT_EQ(t->exit_requested, 1);
    EXPECT_LT(now(), stop + SECOND / 2) << "the stop was seen late";
    const std::string wire = kx->received();
    ASSERT_NE(wire.find("\x14" "d"), std::string::npos) << "the download had started";
    EXPECT_LT(std::count(wire.begin(), wire.end(), 'Y'), 64);
    EXPECT_EQ(wire.find('+'), std::string::npos);
    for (const sim::WireEvent& e : world->serial.events()) {
        if (e.kind == sim::WireEvent::PC_PUT) {
            EXPECT_LE(e.t_us, stop) << "byte " << e.value << " sent after the stop";
        }
    }

    tarv::exit_sequence(*t);
    EXPECT_FALSE(world->serial.is_open());
    EXPECT_EQ(row(4, 22, 55), "TARV Terminal emulator terminated.");
}

// A far end that echoes and sends a byte every 0.3 s but never "> ": every prompt wait ends by
// its total bound, so Ctrl-T opens the menu, and Esc on RS485 gets through the deselect.
TEST_F(NoisyLineTest, AChattyLineLetsTheMenuOpenAndTheRs485ExitFinish) {
    far.noise = '.';
    open_world(&far, 1);
    t->controller_help_on = 1;  // the menu sends '-' and waits for the prompt
    t->port_opened = true;
    tarv::draw_main_screen(*t);
    world->keys.key(20).key('Q', 5 * SECOND).key(27, SECOND);
    run([&] { tarv::main_loop(*t); });
    ASSERT_FALSE(ended) << "the menu's prompt wait never ended";
    EXPECT_EQ(far.received.substr(0, 1), "-");
    const int64_t esc = now();
    run([&] { tarv::exit_sequence(*t); });
    ASSERT_FALSE(ended);
    EXPECT_EQ(far.received.substr(far.received.size() - 3), "\x13" "0\r");
    // Two prompt waits at their bound, and the three sends.
    EXPECT_LT(now() - esc, 2 * tarv::PROMPT_WAIT_LIMIT_US + 2 * SECOND);
    EXPECT_FALSE(world->serial.is_open());
}

// The same line with a stop request while the main loop idles on RS485: the loop ends at once
// and the exit's deselect, whose prompt waits end on the stop, is sent within a second.
TEST_F(NoisyLineTest, AStopRequestOnAChattyRs485LineReachesTheDeselectAtOnce) {
    far.noise = '.';
    open_world(&far, 1);
    t->port_opened = true;
    tarv::draw_main_screen(*t);
    world->keys.key('L', 3600 * SECOND);  // nobody types
    const int64_t stop = 4 * SECOND;
    stop_at(stop);
    run([&] { tarv::main_loop(*t); });
    ASSERT_FALSE(ended);
    run([&] { tarv::exit_sequence(*t); });
    ASSERT_FALSE(ended);
    EXPECT_EQ(far.received, "\x13" "0\r");
    EXPECT_LT(now() - stop, SECOND);
    EXPECT_FALSE(world->serial.is_open());
}

}  // namespace
