// The error panel and show_error: each message of the table on its grey box, one key taken,
// the help page redrawn with the cursor at the start of the terminal's last row, and an
// internal error that leaves its panel, writes its line to standard output and asks to end.
#include "tarvterm/core/errors.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/sim/scripted_device.h"
#include "platform/sim/sim_world.h"
#include "tarvterm/core/draw.h"
#include "tarvterm/core/main_loop.h"
#include "tarvterm/core/main_screen.h"

namespace {

struct ErrorsTest : ::testing::Test {
    sim::World world;
    tarv::Tarv t{world.pc};

    void SetUp() override {
        t.config = {0, 2, 1, 1, 4};
        for (int r = 1; r <= 25; ++r)
            for (int c = 1; c <= 80; ++c) world.screen.at(r, c) = pc::Cell{'#', 5, 6};
        pc::set_window(world.screen, 7, 1, 15, 80);
        tarv::set_colours(world.screen, 15, 1);
        pc::set_cursor(world.screen, 4, 10);
    }

    void expect_panel(const std::string& message) {
        for (int r : {18, 19, 20, 24}) {
            EXPECT_EQ(world.row_text(r), std::string(80, ' ')) << "row " << r;
            EXPECT_TRUE(world.row_colours(r, 1, 80, 15, 1)) << "row " << r;
        }
        for (int r = 21; r <= 23; ++r) {
            EXPECT_TRUE(world.row_colours(r, 1, 4, 15, 1)) << "row " << r;
            EXPECT_TRUE(world.row_colours(r, 75, 80, 15, 1)) << "row " << r;
            for (int c = 5; c <= 74; ++c) EXPECT_EQ(world.screen.at(r, c).bg, 7) << r << "," << c;
        }
        std::string row22 = std::string(4, ' ') + std::string(70, ' ') + std::string(6, ' ');
        row22.replace(9, message.size(), message);
        EXPECT_EQ(world.row_text(22), row22);
        EXPECT_TRUE(world.row_colours(22, 10, 9 + int(message.size()), 0, 7));
        EXPECT_EQ(world.row_text(21, 5, 74), std::string(70, ' '));
        EXPECT_EQ(world.row_text(23, 25, 51), "Strike any key to continue.");
        EXPECT_TRUE(world.row_colours(23, 25, 51, 1, 7));
        for (int r = 1; r <= 17; ++r) EXPECT_EQ(world.row_text(r), std::string(80, '#')) << "row " << r;
    }
};

struct Known {
    int16_t code;
    const char* message;
};
const Known known_codes[] = {
    {101, "Communications fault."},
    {102, "Invalid command for RS232 Mode."},
    {103, "Drive number must be a number in the range 1-6."},
    {104, "Data file does not exist"},
    {105, "Corrupt config. file"},
    {200, "Program is unable to initialise the serial port specified."},
    {201, "Unexpected value for series."},
    {202, "Error in transmitting down the serial link."},
    {203, "Echo back error in transmission down the serial line."},
    {204, "Bad format in configuration file, TARVTERM.CFG."},
    {205, "Bad checksum in uploading from KDU."},
    {206, "Time out error in transmission, please check the serial cable."},
    {207, "Internal file buffer overflow."},
    {208, "Error in local echo, please check your RS485 port."},
};

TEST_F(ErrorsTest, EveryKnownCodeShowsItsMessageOnTheGreyBox) {
    for (const Known& k : known_codes) {
        SCOPED_TRACE(k.code);
        SetUp();
        ASSERT_STREQ(tarv::error_text(k.code), k.message);
        EXPECT_EQ(tarv::show_error_panel(t, k.code), 0);
        expect_panel(k.message);
    }
    EXPECT_EQ(world.out.text, "");
}

TEST_F(ErrorsTest, KnownCodeTakesOneKeyAndRedrawsTheHelpPage) {
    t.help_page = 3;
    t.exit_requested = 1;
    world.keys.type("ab");
    tarv::show_error(t, 206);
    EXPECT_EQ(world.keys.taken, 1);
    EXPECT_EQ(t.exit_requested, 0);
    EXPECT_EQ(t.saved_row, 4);
    EXPECT_EQ(t.saved_col, 10);
    // Page 3 with its footer, the panel gone.
    EXPECT_EQ(world.row_text(18, 20, 60), "L TO LIST DRIVE PARAMETERS TO THE SCREEN.");
    EXPECT_EQ(world.row_text(22, 2, 28), "LTA Automatic Torque Limit.");
    EXPECT_EQ(world.row_text(25, 18, 63), "TAB to change K91702-004 software help screen.");
    // Terminal window active, white on blue, cursor at the start of its last row.
    EXPECT_EQ(world.screen.win.top, 7);
    EXPECT_EQ(world.screen.win.bottom, 15);
    EXPECT_EQ(world.screen.cursor_row(), 15);
    EXPECT_EQ(world.screen.cursor_col(), 1);
    EXPECT_EQ(world.screen.fg, 15);
    EXPECT_EQ(world.screen.bg, 1);
    EXPECT_EQ(world.row_text(10), std::string(80, '#'));  // the terminal window keeps its text
}

TEST_F(ErrorsTest, PanelWaitsForItsKey) {
    // No key: the wait for it is where the scenario ends, with the panel up.
    EXPECT_THROW(tarv::show_error(t, 103), sim::SimEnd);
    expect_panel("Drive number must be a number in the range 1-6.");
}

TEST_F(ErrorsTest, EscDismissesThePanelWithoutEndingTheProgram) {
    world.keys.key(27);
    tarv::show_error(t, 102);
    EXPECT_EQ(t.exit_requested, 0);
    EXPECT_EQ(world.row_text(25, 18, 63), "TAB to change K91702-004 software help screen.");
}

TEST_F(ErrorsTest, ExtendedKeyIsTakenWholeByThePanel) {
    world.keys.ext(pc::SC_F9).key('q');
    tarv::show_error(t, 202);
    EXPECT_EQ(world.keys.taken, 2);  // the 0 and the scan code 67
    ASSERT_TRUE(pc::key_waiting(world.pc));
    EXPECT_EQ(pc::read_key(world.pc), 'q');
}

TEST_F(ErrorsTest, TwoErrorsInARowEachTakeTheirOwnKey) {
    world.keys.type("xy");
    tarv::show_error(t, 208);
    EXPECT_EQ(world.keys.taken, 1);
    tarv::show_error(t, 201);
    EXPECT_EQ(world.keys.taken, 2);
    EXPECT_FALSE(world.keys.key_waiting());
    EXPECT_EQ(t.exit_requested, 0);
}

TEST_F(ErrorsTest, CodeOutsideTheTableIsAnInternalError) {
    struct Case {
        int16_t code;
        const char* line;
    };
    for (const Case& c : {Case{300, "Internal Error 300.\n"}, Case{-7, "Internal Error -7.\n"},
                          Case{106, "Internal Error 106.\n"}, Case{0, "Internal Error 0.\n"}}) {
        SCOPED_TRACE(c.code);
        SetUp();
        world.out.text.clear();
        EXPECT_EQ(tarv::error_text(c.code), nullptr);
        world.keys.key('q');
        tarv::show_error(t, c.code);
        EXPECT_EQ(world.out.text, c.line);
        EXPECT_EQ(t.exit_requested, 1);
        // The panel stays; the whole screen is active in blue on grey.
        expect_panel("Internal Error.");
        EXPECT_EQ(world.screen.win.top, 1);
        EXPECT_EQ(world.screen.win.bottom, 25);
        EXPECT_EQ(world.screen.fg, 1);
        EXPECT_EQ(world.screen.bg, 7);
    }
}

TEST_F(ErrorsTest, ConsoleOutputLineLandsRightOfTheGreyBox) {
    // The host writes the standard-output line into the screen at the cursor; it must find the
    // cursor just right of the grey box on row 23, before the message is written.
    struct ToScreen : pc::StdOut {
        pc::Screen* s;
        int row = 0, col = 0;
        void write(const char* text) override {
            row = s->cursor_row();
            col = s->cursor_col();
            pc::tty_write(*s, text);
        }
    } console;
    console.s = &world.screen;
    pc::Pc machine{world.screen, world.keys, world.clock, world.serial, console, world.stop};
    tarv::Tarv tc(machine);
    world.keys.key(' ');
    tarv::show_error(tc, 300);
    EXPECT_EQ(console.row, 23);
    EXPECT_EQ(console.col, 75);
    EXPECT_EQ(world.row_text(23, 75, 80), "Intern");
    EXPECT_EQ(world.row_text(22, 10, 24), "Internal Error.");
    EXPECT_EQ(world.row_text(23, 25, 51), "Strike any key to continue.");
}

TEST_F(ErrorsTest, KnownCodeAfterAnInternalOneClearsTheExitRequest) {
    world.keys.type("12");
    tarv::show_error(t, 999);
    EXPECT_EQ(t.exit_requested, 1);
    tarv::show_error(t, 101);
    EXPECT_EQ(t.exit_requested, 0);
}

// The panel inside the running terminal: RS232, KX30, a controller that echoes.
struct ErrorsInTheLoop : ::testing::Test {
    sim::ScriptedDevice far;
    sim::World world;
    tarv::Tarv t{world.pc};
    void SetUp() override {
        world.serial.attach(&far);
        t.config = tarv::Config{0, 2, 1, 1, 4};
        ASSERT_EQ(tarv::open_port(t), 0);
        tarv::draw_main_screen(t);
    }
    bool run() {
        try {
            tarv::main_loop(t);
            return true;
        } catch (const sim::SimEnd&) {
            return false;
        }
    }
};

TEST_F(ErrorsInTheLoop, AltSOnRs232Shows102AndWaits) {
    world.keys.ext(pc::SC_ALT_S);
    EXPECT_FALSE(run());  // the panel waits for its key
    EXPECT_EQ(world.row_text(22, 10, 40), "Invalid command for RS232 Mode.");
    EXPECT_EQ(world.row_text(23, 25, 51), "Strike any key to continue.");
    EXPECT_EQ(far.received, "");
}

TEST_F(ErrorsInTheLoop, AltSOnRs232SendsNothingAtAll) {
    world.keys.ext(pc::SC_ALT_S).key('k');  // the dismissing key is taken by the panel
    EXPECT_FALSE(run());
    EXPECT_EQ(far.received, "");  // no carriage return follows 102
    EXPECT_EQ(world.row_text(21, 28, 53), "TERMINAL EMULATOR COMMANDS");
    EXPECT_EQ(world.screen.cursor_row(), 15);
    EXPECT_EQ(world.screen.cursor_col(), 1);
}

// No key is shared between two readers: a panel dismissed with an extended key takes its scan
// code too, so F9 (67) does not go out as 'C' and Alt-O (24) does not go out as Ctrl-X, which
// would reset the controller.
TEST_F(ErrorsInTheLoop, ExtendedKeyOnThePanelSendsNothingToTheController) {
    for (uint8_t scan : {uint8_t(pc::SC_F9), uint8_t(24)}) {
        far.received.clear();
        world.keys.ext(pc::SC_ALT_S).ext(scan).key('l');
        EXPECT_FALSE(run());
        EXPECT_EQ(far.received, "L") << int(scan);
        EXPECT_EQ(world.row_text(15, 1, 2), "L ") << int(scan);  // the next key's echo, alone
    }
}

TEST_F(ErrorsInTheLoop, TwoErrorsInARowEachWaitForTheirOwnKey) {
    world.keys.ext(pc::SC_ALT_S).key('1').ext(pc::SC_ALT_S);
    EXPECT_FALSE(run());  // the second panel waits for a key of its own
    EXPECT_EQ(world.keys.taken, 5);
    EXPECT_EQ(world.row_text(22, 10, 40), "Invalid command for RS232 Mode.");
    EXPECT_EQ(world.row_text(23, 25, 51), "Strike any key to continue.");
    EXPECT_EQ(far.received, "");
}

TEST_F(ErrorsInTheLoop, InternalErrorEndsTheProgramThroughItsExitSequence) {
    // No unit raises a code outside the table; one reported while the terminal runs ends the
    // loop at the end of the pass, and the exit screen follows.
    world.keys.key('q').key('A');
    tarv::show_error(t, 300);
    EXPECT_EQ(world.out.text, "Internal Error 300.\n");
    EXPECT_EQ(world.row_text(22, 10, 24), "Internal Error.");
    EXPECT_TRUE(run());
    tarv::exit_sequence(t);
    EXPECT_EQ(world.row_text(4, 22, 55), "TARV Terminal emulator terminated.");
    EXPECT_FALSE(world.serial.is_open());
}

}  // namespace
