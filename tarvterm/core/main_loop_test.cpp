// The main loop in the simulated world: the key dispatch table, the road of one typed key in
// each communications mode, Ctrl-X, the idle poll's CR and LF rule, a silent controller, and
// the exit sequence.
#include "tarvterm/core/main_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>

#include "platform/sim/scripted_device.h"
#include "platform/sim/sim_world.h"
#include "tarvterm/core/main_screen.h"

namespace {

struct MainLoopTest : ::testing::Test {
    void start(int16_t comm_mode, int16_t series = 2) {
        sim::LineOptions line;
        line.rs485 = comm_mode == 1 || comm_mode == 2;
        line.transmit_rts_level = comm_mode == 1 ? 1 : 0;
        world = std::make_unique<sim::World>(line);
        world->serial.attach(&far);
        t = std::make_unique<tarv::Tarv>(world->pc);
        t->config = tarv::Config{comm_mode, series, 1, 0, 0};
        ASSERT_EQ(tarv::open_port(*t), 0);
        tarv::draw_main_screen(*t);
    }
    // Runs the main loop until it ends (Esc) or the key script has run out.
    bool run() {
        try {
            tarv::main_loop(*t);
            return true;
        } catch (const sim::SimEnd&) {
            return false;
        }
    }
    std::string term_row(int row) { return world->row_text(6 + row); }  // terminal window row
    sim::ScriptedDevice far;
    std::unique_ptr<sim::World> world;
    std::unique_ptr<tarv::Tarv> t;
};

TEST_F(MainLoopTest, OnlyTheKeysOfTheTableReachTheControllerLettersInUpperCase) {
    start(0);
    // Every key of the keyboard's printable and control range, one at a time.
    std::string keys;
    for (int c = 1; c < 128; ++c)
        if (c != 27 && c != 9 && c != 20 && c != 0) keys += char(c);
    world->keys.type(keys).key(0xC8).key(27);
    EXPECT_TRUE(run());
    std::string expected = "\x08\x0a\x0d\x18 $*+-.0123456789?ABCDEFGHIJKLMNOPQRSTUVWXYZ^ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string sorted_expected = expected, got = far.received;
    std::sort(sorted_expected.begin(), sorted_expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, sorted_expected);
    EXPECT_EQ(t->exit_requested, 1);
}

TEST_F(MainLoopTest, PlusAndMinusSetTheHelpFlagAndAreSent) {
    start(0);
    world->keys.type("-").key(27);
    run();
    EXPECT_EQ(t->controller_help_on, 0);
    far = {};
    start(0);
    t->controller_help_on = 0;
    world->keys.type("+").key(27);
    run();
    EXPECT_EQ(t->controller_help_on, 1);
    EXPECT_EQ(far.received, "+");
}

TEST_F(MainLoopTest, TypedKeyEchoAppearsInTheTerminalWindowInEveryMode) {
    for (int16_t mode : std::initializer_list<int16_t>{0, 1, 2}) {
        SCOPED_TRACE(mode);
        far = {};
        start(mode);
        world->keys.type("p").key(27);
        EXPECT_TRUE(run());
        EXPECT_EQ(far.received, "P");
        EXPECT_EQ(world->screen.at(7, 1).ch, 'P');
        EXPECT_EQ(world->screen.at(7, 1).fg, 15);
        EXPECT_EQ(world->screen.at(7, 1).bg, 1);
        // On RS485 the PC's own local echo is not shown a second time.
        EXPECT_EQ(world->screen.at(7, 2).ch, ' ');
    }
}

TEST_F(MainLoopTest, CtrlXGoesOutWithoutAwaitingAnEchoAndItsEchoIsNotWritten) {
    for (int16_t mode : std::initializer_list<int16_t>{0, 1}) {
        SCOPED_TRACE(mode);
        far = {};
        far.echo = false;  // a reset answers with its banner, not an echo
        start(mode);
        world->keys.key(24).pause_ticks(5).key(27);
        EXPECT_TRUE(run());
        EXPECT_EQ(far.received, "\x18");
        EXPECT_EQ(term_row(1).substr(0, 2), "  ");
    }
}

TEST_F(MainLoopTest, ControllerLinesEndInCrLfAndALoneCrIsDropped) {
    start(0);
    far.say("AB\r\nCD\rE", 0);
    world->keys.pause_ticks(20).key(27);
    EXPECT_TRUE(run());
    EXPECT_EQ(term_row(1).substr(0, 3), "AB ");
    EXPECT_EQ(term_row(2).substr(0, 4), "CDE ");
}

TEST_F(MainLoopTest, KeyNotSentShowsAtMostWhatTheControllerSends) {
    start(0);
    far.echo = false;
    world->keys.type(",=").pause_ticks(2).key(27);
    EXPECT_TRUE(run());
    EXPECT_EQ(far.received, "");
    EXPECT_EQ(term_row(1).substr(0, 2), "  ");
}

TEST_F(MainLoopTest, SilentControllerShowsNothingAndReportsNoError) {
    start(0);
    far.echo = false;
    world->keys.type("HELLO").key(27);
    EXPECT_TRUE(run());
    EXPECT_EQ(far.received, "HELLO");
    EXPECT_EQ(term_row(1).substr(0, 5), "     ");
    for (int c = 1; c <= 80; ++c) ASSERT_NE(world->screen.at(22, c).bg, 7) << c;  // no error panel
}

TEST_F(MainLoopTest, ExitSequenceDeselectsTheDriveOnRs485AndLeavesTheMessage) {
    start(1);
    world->keys.key(27);
    EXPECT_TRUE(run());
    tarv::exit_sequence(*t);
    EXPECT_EQ(far.received, std::string("\x13" "0\r"));
    EXPECT_FALSE(world->serial.is_open());
    EXPECT_EQ(world->row_text(4, 22, 55), "TARV Terminal emulator terminated.");
    EXPECT_TRUE(world->row_colours(4, 1, 80, 15, 0));
    EXPECT_EQ(world->row_text(7, 1, 80), std::string(80, ' '));
}

TEST_F(MainLoopTest, ExitSequenceOnRs232SendsNothing) {
    start(0);
    world->keys.key(27);
    EXPECT_TRUE(run());
    tarv::exit_sequence(*t);
    EXPECT_EQ(far.received, "");
    EXPECT_FALSE(world->serial.is_open());
}

TEST_F(MainLoopTest, StopRequestEndsTheLoopForTheExitSequence) {
    start(0);
    world->stop.requested = true;
    EXPECT_TRUE(run());
    EXPECT_EQ(t->exit_requested, 1);
}

// The main screen cell by cell, from the steps of draw_main_screen; rows 18-24 are
// help page 0, checked with the help pages.
TEST_F(MainLoopTest, MainScreenCellByCell) {
    start(0);
    const pc::Screen& s = world->screen;
    auto cell = [&](int r, int c) { return s.at(r, c); };
    using pc::Cell;
    const uint8_t FULL = 0xDB, LOWER = 0xDC, UPPER = 0xDF;
    const std::string title = "TARV TERMINAL EMULATOR FOR BRUSHLESS MOTOR CONTROLLERS.";
    ASSERT_EQ(title.size(), 55u);
    for (int c = 1; c <= 80; ++c) {
        SCOPED_TRACE(c);
        // Row 1: cyan band, the title in black on cyan at columns 12-66.
        const bool in_title = c >= 12 && c <= 66;
        EXPECT_EQ(cell(1, c), in_title ? (Cell{uint8_t(title[size_t(in_title ? c - 12 : 0)]), 0, 3})
                                       : (Cell{' ', 3, 3}));
        // Rows 2-4: the status box; columns 1 and 80 stay cyan.
        for (int r = 2; r <= 4; ++r) {
            if (c == 1 || c == 80) {
                EXPECT_EQ(cell(r, c), (Cell{' ', 3, 3})) << r;
            } else if (c == 2 || c == 79) {
                EXPECT_EQ(cell(r, c), (Cell{FULL, 0, 7})) << r;
            }
        }
        if (c >= 3 && c <= 78) {
            EXPECT_EQ(cell(2, c), (Cell{UPPER, 0, 7}));
            EXPECT_EQ(cell(4, c), (Cell{LOWER, 0, 7}));
            const char* label = "Active drive ";
            uint8_t ch = (c >= 34 && c <= 46) ? uint8_t(label[c - 34]) : uint8_t(' ');
            EXPECT_EQ(cell(3, c), (Cell{ch, 0, 7}));
        }
        EXPECT_EQ(cell(5, c), (Cell{LOWER, 0, 3}));   // cyan above, black below
        EXPECT_EQ(cell(6, c), (Cell{' ', 0, 1}));
        for (int r = 7; r <= 15; ++r) EXPECT_EQ(cell(r, c), (Cell{' ', 1, 1})) << r;
        EXPECT_EQ(cell(16, c), (Cell{' ', 0, 1}));
        EXPECT_EQ(cell(17, c), (Cell{UPPER, 1, 0}));  // blue above, black below
        EXPECT_EQ(cell(25, c), (Cell{' ', 0, 1}));    // blue until the help box's footer
    }
    EXPECT_EQ(s.win.top, 7);
    EXPECT_EQ(s.win.left, 1);
    EXPECT_EQ(s.win.bottom, 15);
    EXPECT_EQ(s.win.right, 80);
    EXPECT_EQ(s.fg, 15);
    EXPECT_EQ(s.bg, 1);
    EXPECT_EQ(s.cursor_row(), 7);
    EXPECT_EQ(s.cursor_col(), 1);
}

TEST_F(MainLoopTest, CtrlXOnRs232WritesTheByteThatWasWaiting) {
    start(0);
    far.echo = false;
    far.say("Q", 0);  // arrives while the key is already waiting, so the idle poll never runs
    world->keys.key(24).pause_ticks(5).key(27);
    EXPECT_TRUE(run());
    EXPECT_EQ(far.received, "\x18");
    EXPECT_EQ(term_row(1).substr(0, 2), "Q ");
}

TEST_F(MainLoopTest, ErrorOfATransferIsReportedAndACarriageReturnFollows) {
    start(0);
    far.echo = false;  // the transfer's Ctrl-T gets no echo: error 206
    t->files_dir = ::testing::TempDir();
    world->keys.key(20).type("U").type("PUMP1\r", 50000).pause_ticks(40).key('k').pause_ticks(5).key(27);
    EXPECT_TRUE(run());
    EXPECT_EQ(far.received, "-\x14\r");  // '-' before the menu, the upload's Ctrl-T, the CR
    EXPECT_EQ(t->controller_help_on, 1);
    EXPECT_EQ(t->exit_requested, 1);
}

TEST(OpenPort, SeriesGivesTheLineSpeedAndPortThreeOpensCom2) {
    struct Case {
        int16_t series, port;
        int16_t error;
        uint32_t baud;
        int opened_port;
    } cases[] = {
        {1, 1, 0, 110, 0},
        {2, 1, 0, 9600, 0},
        {2, 2, 0, 9600, 1},
        {2, 3, 0, 9600, 1},
        {3, 1, 201, 0, -1},
    };
    for (auto& c : cases) {
        sim::World w;
        tarv::Tarv t(w.pc);
        t.config = tarv::Config{0, c.series, c.port, 1, 0};
        EXPECT_EQ(tarv::open_port(t), c.error);
        EXPECT_EQ(t.port_opened, c.error == 0);
        if (c.error == 0) {
            EXPECT_EQ(w.serial.baud(), c.baud);
            EXPECT_EQ(w.serial.opened_port(), c.opened_port);
        }
    }
}

TEST(OpenPort, Rs485ModesSetTheReceiveLevelAndAMissingPortIs200) {
    for (int16_t mode : std::initializer_list<int16_t>{1, 2}) {
        sim::World w;
        tarv::Tarv t(w.pc);
        t.config = tarv::Config{mode, 2, 1, 0, 0};
        EXPECT_EQ(tarv::open_port(t), 0);
        EXPECT_EQ(w.serial.rts(), mode == 1 ? 0 : 1);
    }
    sim::LineOptions line;
    line.port_present[1] = false;
    sim::World w(line);
    tarv::Tarv t(w.pc);
    t.config = tarv::Config{0, 2, 2, 1, 0};
    EXPECT_EQ(tarv::open_port(t), 200);
    EXPECT_FALSE(t.port_opened);
    EXPECT_FALSE(t.open_failure.empty());
}

}  // namespace
