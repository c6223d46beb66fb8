// The terminal program in the simulated world: start-up with and without TARV.CFG, the set-up
// screens and their echo rules, the terminal loop's bytes on the wire, and errors in the loop.
#include "terminal/terminal_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/as_user.h"
#include "platform/sim/sim_world.h"
#include "terminal/device_string.h"
#include "testing/temp_dir.h"

namespace terminal {
namespace {

constexpr int64_t SECOND = 1000000;
const std::string DEFAULT_FILE("\x31\x2C\x22\x4B\x58\x32\x30\x22\x0D\x0A", 10);

// The far end of the cable: sends what a test queues, from a given time on.
struct ScriptDevice : sim::LineDevice {
    struct Out {
        uint8_t byte;
        int64_t at;
    };
    std::deque<Out> out;
    void receive(uint8_t, int64_t) override {}
    bool peek_output(uint8_t& b, int64_t& ready) override {
        if (out.empty()) return false;
        b = out.front().byte;
        ready = out.front().at;
        return true;
    }
    void pop_output() override { out.pop_front(); }
    void say(const std::string& text, int64_t at) {
        for (unsigned char c : text) out.push_back({c, at});
    }
};

// A driver in front of the simulated line whose transmit queue can be jammed until a time, and
// whose device can go away at a time and come back at another. As with a real device, the
// return is noticed only by an operation that looks at the line (count, get, put) after it.
struct JammableSerial : pc::SerialDriver {
    JammableSerial(sim::SimSerial& s, pc::Clock& c) : line(s), clock(c) {}
    sim::SimSerial& line;
    pc::Clock& clock;
    int64_t jammed_until = 0;
    int64_t lost_after = -1;  // -1: never
    int64_t back_at = -1;     // -1: never
    bool seen_back = false;
    void look() {
        if (back_at >= 0 && clock.now_us() >= back_at) seen_back = true;
    }
    int port_open(int p, uint32_t rx, uint32_t tx, int o, int* st) override { return line.port_open(p, rx, tx, o, st); }
    int port_set_line(int h, uint32_t b, int p, int d, int s) override { return line.port_set_line(h, b, p, d, s); }
    int port_set_rts(int h, int on) override { return line.port_set_rts(h, on); }
    int port_set_dtr(int h, int on) override { return line.port_set_dtr(h, on); }
    int port_get_cts(int h) override { return line.port_get_cts(h); }
    int port_get_char(int h) override {
        look();
        return line.port_get_char(h);
    }
    int port_put_char(int h, uint8_t b) override {
        look();
        return clock.now_us() < jammed_until ? pc::TX_FULL : line.port_put_char(h, b);
    }
    void port_flush_rx(int h) override { line.port_flush_rx(h); }
    int port_rx_count(int h) override {
        look();
        return line.port_rx_count(h);
    }
    int port_take_errors(int h) override { return line.port_take_errors(h); }
    void port_close(int h, int o) override { line.port_close(h, o); }
    std::string open_failure_text() const override { return line.open_failure_text(); }
    int64_t wake_hint_us() override { return line.wake_hint_us(); }
    bool lost(int) const override { return lost_after >= 0 && clock.now_us() > lost_after && !seen_back; }
};

// The keyboard as the program polls it: records how many received bytes were still waiting at
// each poll while the port was open, runs a test's action at given polls, and ends a scenario
// that polls again and again without time passing (a loop that spins instead of idling).
struct WatchingKeyboard : pc::Keyboard {
    WatchingKeyboard(sim::World& world) : w(world) {}
    sim::World& w;
    std::function<void(int)> on_open_poll;  // called with the count of polls while open
    int open_polls = 0;
    int max_waiting_rx = 0;
    int64_t last_time = -1;
    int same_time_polls = 0;
    bool key_waiting() override {
        if (w.serial.is_open()) {
            max_waiting_rx = std::max(max_waiting_rx, w.serial.port_rx_count(0) + w.serial.port_rx_count(1));
            if (on_open_poll) on_open_poll(++open_polls);
        }
        if (w.clock.now_us() == last_time) {
            if (++same_time_polls > 100000) throw sim::SimEnd{"polled without idling"};
        } else {
            last_time = w.clock.now_us();
            same_time_polls = 0;
        }
        return w.keys.key_waiting();
    }
    uint8_t take_key() override { return w.keys.take_key(); }
};

class terminal_scenario : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.made());
        dir = tmp.path;
        w.serial.attach(&device);
    }
    void TearDown() override { chmod(cfg().c_str(), 0644); }
    std::string cfg() const { return dir + "/TARV.CFG"; }
    void write_cfg(const std::string& text) { std::ofstream(cfg(), std::ios::binary) << text; }
    std::string read_cfg() const {
        std::ifstream in(cfg(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Runs the program until it ends (its exit code) or the keyboard script has run out (-1).
    int run(pc::Pc& on) {
        TerminalOptions o = options;
        o.settings_file = cfg();
        runner = std::make_unique<TerminalRun>(on, o);
        try {
            return run_terminal_program(*runner);
        } catch (const sim::SimEnd& end) {
            ended_by = end.why;
            return -1;
        }
    }
    int run() { return run(w.pc); }
    // What the program handed to the driver for sending.
    std::string sent() const {
        std::string s;
        for (const sim::WireEvent& e : w.serial.events())
            if (e.kind == sim::WireEvent::PC_PUT) s += char(e.value);
        return s;
    }
    std::string row(int r, int from = 1, int to = pc::COLS) const { return w.row_text(r, from, to); }
    std::string rest_of_row(int r, int from) const { return row(r, from); }
    bool row_blank_from(int r, int from) const { return row(r, from) == std::string(pc::COLS - from + 1, ' '); }
    int rows_starting_with(const std::string& text) const {
        int n = 0;
        for (int r = 1; r <= pc::ROWS; ++r) n += row(r, 1, int(text.size())) == text;
        return n;
    }
    void expect_port_question(const char* port, const char* series) {
        EXPECT_EQ(row(3, 25, 56), "TO EXIT THE EMULATOR ENTER 'ESC'");
        EXPECT_EQ(row(9, 30), std::string("CURRENT COM PORT IS") + port + std::string(80 - 29 - 19 - 3, ' '));
        EXPECT_EQ(row(11, 21, 54 + int(std::strlen(series))), std::string("CURRENT CONTROLLER SERIES TYPE IS ") + series);
        EXPECT_EQ(row(15, 19, 60), "DO YOU WANT TO CHANGE DEFAULT COM PORT Y/N");
        EXPECT_FALSE(w.screen.cursor_visible);
    }
    void expect_start_screen(const char* port_form, const char* series) {
        EXPECT_EQ(row(3, 36, 43), "TARV LTD");
        EXPECT_EQ(row(5, 27, 52), "TERMINAL EMULATION PROGRAM");
        EXPECT_EQ(row(9, 30, 49), "VERSION 2.10  8/5/91");
        EXPECT_EQ(row(14, 33, 47), "CONFIGURED FOR ");
        EXPECT_EQ(row(16, 31), std::string("SERIAL PORT : COM") + port_form + std::string(80 - 30 - 17 - std::strlen(port_form), ' '));
        EXPECT_EQ(row(18, 29), std::string(series) + " SERIES CONTROLLERS" + std::string(80 - 28 - 19 - std::strlen(series), ' '));
        EXPECT_EQ(row(25, 17, 62), "PRESS 'S' FOR SET-UP OR ANY OTHER KEY TO START");
        EXPECT_FALSE(w.screen.cursor_visible);
    }

    sim::World w;
    ScriptDevice device;
    TerminalOptions options;
    std::unique_ptr<TerminalRun> runner;
    std::string ended_by;
    tarv_testing::TempDir tmp{"terminal_run"};
    std::string dir;
};

TEST_F(terminal_scenario, AFileThatCannotBeReadGivesTheDefaultsAndTheSetUp) {
    struct Case {
        const char* name;
        bool create;
        const char* text;
    };
    for (Case c : {Case{"missing", false, ""}, Case{"empty", true, ""}, Case{"no number", true, "\"KX30\",2\r\n"},
                   Case{"one item", true, "2\r\n"}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(cfg());
        if (c.create) write_cfg(c.text);
        w.screen = pc::Screen{};
        EXPECT_EQ(run(), -1);  // waiting in the set-up when the script runs out
        EXPECT_EQ(read_cfg(), DEFAULT_FILE);  // left behind though the set-up never finished
        expect_port_question(" 1 ", "KX20");
    }
}

TEST_F(terminal_scenario, StartScreenShowsTheSettingsInNumberForm) {
    write_cfg("  2 , \"KX30\" and more\r\n");
    EXPECT_EQ(run(), -1);
    expect_start_screen(" 2 ", "KX30");
    EXPECT_EQ(w.serial.open_count(), 0);
}

TEST_F(terminal_scenario, NoToBothQuestionsRewritesTheSameSettings) {
    write_cfg("  2 , \"KX30\" and more\r\n");
    w.keys.type("snN");
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(read_cfg(), "2,\"KX30\"\r\n");
    expect_start_screen(" 2 ", "KX30");
}

TEST_F(terminal_scenario, CompletedSetUpSavesAndReturnsToTheStartScreen) {
    write_cfg("1,\"KX20\"\r\n");
    w.keys.type("Sy2y2");
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(read_cfg(), "2,\"KX30\"\r\n");
    expect_start_screen(" 2 ", "KX30");
    EXPECT_EQ(w.serial.open_count(), 0);  // the port is opened only from the start screen
}

TEST_F(terminal_scenario, QuestionsIgnoreOtherKeysWithoutEcho) {
    write_cfg("1,\"KX20\"\r\n");
    w.keys.type("sxq1").key(13).ext(pc::SC_F1).key(27);
    EXPECT_EQ(run(), -1);
    expect_port_question(" 1 ", "KX20");
    EXPECT_TRUE(row_blank_from(15, 61));
    EXPECT_TRUE(row_blank_from(16, 1));
}

TEST_F(terminal_scenario, PortEntryEchoesEveryKeyBeforeJudgingIt) {
    write_cfg("1,\"KX20\"\r\n");
    w.keys.type("sYx3").key(27).ext(pc::SC_F1);
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(row(10, 19, 62), "ENTER NEW DEFAULT COM PORT NUMBER (1 OR 2) :");
    EXPECT_EQ(row(10, 63, 67), std::string("x3\x1B\x00;", 5));  // an extended key is 0 and its scan code
    EXPECT_EQ(read_cfg(), "1,\"KX20\"\r\n");
}

TEST_F(terminal_scenario, PortEntryTakesOnlyTheDigitKeys) {
    write_cfg("1,\"KX20\"\r\n");
    // Alt-N is 0 and scan code 49, the code of '1': it is one key, not a digit.
    w.keys.type("sy").ext(49).type("2");
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(row(10, 18, 63), "DO YOU WANT TO CHANGE THE CONTROLLER TYPE Y/N ");
    EXPECT_EQ(row(3, 25, 56), "TO EXIT THE EMULATOR ENTER 'ESC'");
    EXPECT_EQ(runner->settings.com_port, 2);
}

TEST_F(terminal_scenario, SeriesEntryEchoesOnlyRejectedKeys) {
    write_cfg("2,\"KX30\"\r\n");
    w.keys.type("snYa3");
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(row(10, 24, 55), "ENTER NEW CONTROLLER SERIES TYPE");
    EXPECT_EQ(row(12, 18, 63), "ENTER 1 FOR KX20 SERIES OR 2 FOR KX30 SERIES :");
    EXPECT_EQ(row(12, 64, 66), "a3 ");
}

TEST_F(terminal_scenario, SeriesEntryAcceptsADigitWithoutEcho) {
    write_cfg("2,\"KX30\"\r\n");
    w.keys.type("snya1");
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(read_cfg(), "2,\"KX20\"\r\n");
    expect_start_screen(" 2 ", "KX20");
}

TEST_F(terminal_scenario, TerminalSendsEveryKeyUnchangedAndEndsAfterSendingEsc) {
    write_cfg("1,\"KX30\"\r\n");
    device.say("HELLO\r\n> ", 2 * SECOND);
    w.keys.type("x").key('a', 3 * SECOND).key(13).ext(pc::SC_F1).key(0xE1).key(27);
    EXPECT_EQ(run(), 0);
    // The key that left the start screen is not sent; Enter is 13 alone; F1 is 0 and 59.
    EXPECT_EQ(sent(), std::string("a\r\x00;\xE1\x1B", 6));
    EXPECT_EQ(w.serial.baud(), 9600u);
    EXPECT_EQ(w.serial.opened_port(), 0);
    EXPECT_FALSE(w.serial.is_open());
    EXPECT_EQ(w.serial.rts(), 0);
    EXPECT_TRUE(w.screen.cursor_visible);
    // Only what the controller sent is on the screen, and it stays there after the end.
    EXPECT_EQ(row(1, 1, 6), "HELLO ");
    EXPECT_EQ(row(2), std::string(80, ' '));
    EXPECT_EQ(row(3, 1, 3), ">  ");
    for (int r = 4; r <= 25; ++r) EXPECT_TRUE(row_blank_from(r, 1)) << r;
}

TEST_F(terminal_scenario, AnExtendedKeyThatLeavesTheStartScreenIsNotSent) {
    write_cfg("2,\"KX20\"\r\n");
    w.keys.ext(pc::SC_DEL).key('q').key(27);  // Del is 0 and 83, the code of 'S'
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(sent(), "q\x1B");
    EXPECT_EQ(w.serial.opened_port(), 1);
    EXPECT_EQ(w.serial.baud(), 110u);
}

TEST_F(terminal_scenario, SettingsWithoutADeviceStringEndAtTheStartScreen) {
    for (const char* text : {"3,\"KX20\"\r\n", "1,\"kx30\"\r\n", "0,\"KX20\"\r\n"}) {
        SCOPED_TRACE(text);
        write_cfg(text);
        w.keys.type("x");
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(w.serial.open_count(), 0);
        EXPECT_EQ(row(25, 17, 62), "PRESS 'S' FOR SET-UP OR ANY OTHER KEY TO START");
    }
    EXPECT_EQ(row(16, 31, 51), "SERIAL PORT : COM 0  ");
}

TEST_F(terminal_scenario, APortThatCannotBeOpenedGivesTheDefaultsAndTheSetUp) {
    w.serial.options().port_present[1] = false;
    write_cfg("2,\"KX30\"\r\n");
    w.keys.type("x");
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(read_cfg(), DEFAULT_FILE);
    expect_port_question(" 1 ", "KX20");
    EXPECT_FALSE(runner->open_failure.empty());
}

TEST_F(terminal_scenario, ASaveThatFailsTwiceEndsWithTheFatalErrorReport) {
    write_cfg("2,\"KX30\"\r\n");
    chmod(cfg().c_str(), 0444);  // read-only: the file services refuse to replace it
    w.keys.type("snn").key('z', SECOND);
    EXPECT_EQ(run(), 5);
    EXPECT_EQ(runner->fatal_error, 5);
    EXPECT_EQ(row(1, 1, 12), "FATAL ERROR ");
    EXPECT_NE(row(1).find("access denied"), std::string::npos);
    EXPECT_NE(row(2).find("TARV.CFG"), std::string::npos);
    EXPECT_EQ(row(4, 1, 28), "PRESS A KEY TO RETURN TO DOS");
    EXPECT_NE(runner->fatal_text.find("fatal error 5"), std::string::npos);
    EXPECT_EQ(w.keys.taken, 4);  // the report waited for its key
}

// A FIFO in TARV.CFG's place is never opened (open() would wait for a writer): the read fails
// with 5, the defaults cannot replace it either, and the fatal-error report ends the run.
TEST_F(terminal_scenario, AFifoInTheSettingsFilesPlaceEndsWithTheFatalErrorReport) {
    ASSERT_EQ(mkfifo(cfg().c_str(), 0644), 0);
    w.keys.key('z', SECOND);
    alarm(5);  // a wait in open() ends the test run instead of hanging it
    EXPECT_EQ(run(), 5);
    alarm(0);
    EXPECT_EQ(row(1, 1, 12), "FATAL ERROR ");
    EXPECT_NE(row(1).find("access denied"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(lstat(cfg().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A port number written back by the set-up reads back as itself at the next start, and the
// port the start screen shows as COM 1 is the one opened.
TEST_F(terminal_scenario, SettingsSavedReadBackAndThePortShownIsThePortOpened) {
    write_cfg("2000000000000000,\"KX30\"\r\n");
    w.keys.type("snn");
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(read_cfg(), "2000000000000000,\"KX30\"\r\n");
    w.screen = pc::Screen{};
    EXPECT_EQ(run(), -1);  // the start screen, not the set-up of the recovery
    EXPECT_EQ(row(25, 17, 62), "PRESS 'S' FOR SET-UP OR ANY OTHER KEY TO START");
    EXPECT_EQ(read_cfg(), "2000000000000000,\"KX30\"\r\n");

    write_cfg("1.0000001,\"KX30\"\r\n");
    w.screen = pc::Screen{};
    w.keys.type("x").key(27, 2 * SECOND);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(w.serial.open_count(), 1);
    EXPECT_EQ(w.serial.opened_port(), 0);
    EXPECT_EQ(w.serial.baud(), 9600u);
}

// A writable TARV.CFG in a directory the user may not write: the set-up's save rewrites it in
// place, and the start screen follows instead of the fatal-error report.
TEST_F(terminal_scenario, ASetUpIsSavedInADirectoryTheUserMayNotWrite) {
    write_cfg("1,\"KX20\"\r\n");
    ASSERT_TRUE(dos_testing::give_to_ordinary_user(cfg().c_str()));
    chmod(dir.c_str(), 0555);
    w.keys.type("sy2n");
    auto status = dos_testing::run_as_ordinary_user([&] {
        int code = run();
        bool start_screen = row(25, 17, 62) == "PRESS 'S' FOR SET-UP OR ANY OTHER KEY TO START";
        return code == -1 && start_screen ? 0 : 1;
    });
    chmod(dir.c_str(), 0755);
    if (!status) GTEST_SKIP() << "no ordinary user's uid can be taken here";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(read_cfg(), "2,\"KX20\"\r\n");
}

TEST_F(terminal_scenario, TheReceiveQueueIsEmptyWheneverTheKeyboardIsPolled) {
    write_cfg("1,\"KX30\"\r\n");
    WatchingKeyboard kb(w);
    kb.on_open_poll = [&](int poll) {
        if (poll == 3) for (int i = 0; i < 300; ++i) w.serial.inject_rx('A');
        if (poll == 5) for (int i = 0; i < 50; ++i) w.serial.inject_rx('B');
    };
    // 10 quiet seconds in the terminal: passes that find nothing idle, so time moves on.
    w.keys.type("x").key(27, 10 * SECOND);
    pc::Pc machine{w.screen, kb, w.clock, w.serial, w.out, w.stop};
    EXPECT_EQ(run(machine), 0) << ended_by;
    EXPECT_EQ(kb.max_waiting_rx, 0);
    EXPECT_EQ(row(1), std::string(80, 'A'));
    EXPECT_EQ(row(4, 1, 61), std::string(60, 'A') + "B");
    EXPECT_GT(runner->idle_passes, 150u);  // about 18 ticks a second
}

TEST_F(terminal_scenario, ReceiveErrorsAreShownAndTheTerminalGoesOn) {
    write_cfg("1,\"KX30\"\r\n");
    WatchingKeyboard kb(w);
    kb.on_open_poll = [&](int poll) {
        // More home codes than the receive queue holds: the rest are lost.
        if (poll == 2) for (uint32_t i = 0; i <= RX_QUEUE_SIZE; ++i) w.serial.inject_rx(0x0B);
        if (poll == 4) {
            w.serial.inject_line_error();
            for (char c : std::string("\x1F\x1F\x1FGOING ON")) w.serial.inject_rx(uint8_t(c));
        }
    };
    w.keys.type("x").key('k', SECOND).key(27);
    pc::Pc machine{w.screen, kb, w.clock, w.serial, w.out, w.stop};
    EXPECT_EQ(run(machine), 0) << ended_by;
    // The overflow's line is written at the cursor (row 1, column 1): two blanks before the
    // digits; the home codes that came through then bring the cursor back to row 1, where the
    // line error's report overwrites it and the later bytes follow on the next rows.
    EXPECT_EQ(row(1), "ERROR NO.  57 " + std::string(66, ' '));
    EXPECT_EQ(row(5, 1, 8), "GOING ON");
    EXPECT_EQ(sent(), "k\x1B");
}

TEST_F(terminal_scenario, OverflowShowsItsNumber) {
    write_cfg("1,\"KX30\"\r\n");
    WatchingKeyboard kb(w);
    kb.on_open_poll = [&](int poll) {
        if (poll == 2) {
            for (uint32_t i = 0; i < RX_QUEUE_SIZE; ++i) w.serial.inject_rx(0x1E);  // cursor up: stays on row 1
            for (char c : std::string("LOST")) w.serial.inject_rx(uint8_t(c));
        }
    };
    w.keys.type("x").key(27, SECOND);
    pc::Pc machine{w.screen, kb, w.clock, w.serial, w.out, w.stop};
    EXPECT_EQ(run(machine), 0) << ended_by;
    EXPECT_EQ(row(1), "ERROR NO.  69 " + std::string(66, ' '));
    EXPECT_TRUE(row_blank_from(2, 1));  // the bytes that did not fit were never shown
}

TEST_F(terminal_scenario, AStalledSendTimesOutIsShownAndIsRetried) {
    write_cfg("1,\"KX20\"\r\n");
    JammableSerial jam(w.serial, w.clock);
    jam.jammed_until = 7 * SECOND;
    w.keys.type("x").ext(pc::SC_F2).key(27, 9 * SECOND);
    pc::Pc machine{w.screen, w.keys, w.clock, jam, w.out, w.stop};
    EXPECT_EQ(run(machine), 0) << ended_by;
    EXPECT_EQ(row(1), "ERROR NO.  24 " + std::string(66, ' '));
    EXPECT_EQ(rows_starting_with("ERROR NO."), 1);  // the retry got through at 7 s
    EXPECT_EQ(sent(), std::string("\x00<\x1B", 3));
}

TEST_F(terminal_scenario, EscLeavesWhileAStalledSendIsRetried) {
    write_cfg("1,\"KX20\"\r\n");
    JammableSerial jam(w.serial, w.clock);
    jam.jammed_until = 3600 * SECOND;
    w.keys.type("x").key('a').key('b', 6 * SECOND).key(27, SECOND);
    pc::Pc machine{w.screen, w.keys, w.clock, jam, w.out, w.stop};
    EXPECT_EQ(run(machine), 0) << ended_by;
    EXPECT_EQ(rows_starting_with("ERROR NO.  24 "), 1);
    EXPECT_EQ(sent(), "");
    EXPECT_FALSE(w.serial.is_open());
}

TEST_F(terminal_scenario, AVanishedDeviceIsReportedOnceAndEscStillEnds) {
    write_cfg("1,\"KX30\"\r\n");
    JammableSerial vanishing(w.serial, w.clock);
    vanishing.lost_after = 2 * SECOND;
    w.keys.type("x").key('a', SECOND).key(27, 30 * SECOND);
    pc::Pc machine{w.screen, w.keys, w.clock, vanishing, w.out, w.stop};
    EXPECT_EQ(run(machine), 0) << ended_by;
    EXPECT_EQ(sent(), "a");
    // One report for the loss during 30 quiet seconds, one for the Esc that could not be sent.
    EXPECT_EQ(row(1), "ERROR NO.  24 " + std::string(66, ' '));
    EXPECT_EQ(row(2, 1, 14), "ERROR NO.  24 ");
    EXPECT_EQ(rows_starting_with("ERROR NO."), 2);
}

// A line that never stops sending: the receive queue is full again whenever it is read.
struct FloodingSerial : JammableSerial {
    using JammableSerial::JammableSerial;
    int64_t flood_left = 1000000;        // bytes still to come
    int64_t flood_left_at_first_put = -1;
    int port_rx_count(int h) override {
        const int n = JammableSerial::port_rx_count(h);
        return flood_left > 0 ? int(std::min<int64_t>(flood_left, 2000)) : n;
    }
    int port_get_char(int h) override {
        if (flood_left <= 0) return JammableSerial::port_get_char(h);
        --flood_left;
        return 'x';
    }
    int port_put_char(int h, uint8_t b) override {
        if (flood_left_at_first_put < 0) flood_left_at_first_put = flood_left;
        return JammableSerial::port_put_char(h, b);
    }
};

// A key typed while the line floods goes out between two batches of received bytes, not after
// the flood.
TEST_F(terminal_scenario, AKeyTypedDuringAFloodGoesOutWhileTheFloodGoesOn) {
    write_cfg("1,\"KX30\"\r\n");
    FloodingSerial flood(w.serial, w.clock);
    w.keys.type("x").key('a', 10).key(27, SECOND);
    pc::Pc machine{w.screen, w.keys, w.clock, flood, w.out, w.stop};
    EXPECT_EQ(run(machine), 0) << ended_by;
    EXPECT_EQ(sent(), "a\x1B");
    EXPECT_GT(flood.flood_left_at_first_put, 0) << "the key waited for the end of the flood";
}

// Unplugged at 2 s, a key typed at 3 s, plugged back at 10 s: the loss is told once, the key's
// send times out once and is retried until the device is back, and from then on the terminal
// goes on: the key goes out, the controller's text is shown, a later key arrives.
TEST_F(terminal_scenario, AKeyTypedWhileTheDeviceIsGoneGoesOutOnceItIsBack) {
    write_cfg("1,\"KX30\"\r\n");
    JammableSerial replug(w.serial, w.clock);
    replug.lost_after = 2 * SECOND;
    replug.back_at = 10 * SECOND;
    device.say("HELLO", 12 * SECOND);
    w.keys.type("x").key('a', 3 * SECOND).key('b', 10 * SECOND).key(27, 3 * SECOND);
    pc::Pc machine{w.screen, w.keys, w.clock, replug, w.out, w.stop};
    EXPECT_EQ(run(machine), 0) << ended_by;
    EXPECT_EQ(sent(), "ab\x1B");
    EXPECT_EQ(row(1), "ERROR NO.  24 " + std::string(66, ' '));  // the loss, at 2 s
    EXPECT_EQ(row(2, 1, 14), "ERROR NO.  24 ");                   // the send of 'a', at 8 s
    EXPECT_EQ(rows_starting_with("ERROR NO."), 2);
    EXPECT_EQ(row(3, 1, 5), "HELLO");
}

TEST_F(terminal_scenario, AStopRequestEndsTheRunAndClosesThePort) {
    write_cfg("1,\"KX30\"\r\n");
    WatchingKeyboard kb(w);
    kb.on_open_poll = [&](int poll) { if (poll == 10) w.stop.requested = true; };
    w.keys.type("x").key('a', 3600 * SECOND);
    pc::Pc machine{w.screen, kb, w.clock, w.serial, w.out, w.stop};
    EXPECT_EQ(run(machine), 0) << ended_by;
    EXPECT_FALSE(w.serial.is_open());
    EXPECT_EQ(sent(), "");
}

}  // namespace
}  // namespace terminal
