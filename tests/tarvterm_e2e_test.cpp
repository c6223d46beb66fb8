// tarvterm end to end: the real binary in tmux (80 x 25) against the real kxsim on a
// pseudo-terminal, in a temporary working directory.
#include <gtest/gtest.h>

#include "tests/e2e.h"

namespace {

using e2e::Kxsim;
using e2e::TempDir;
using e2e::Tmux;

// The shell line that runs tarvterm in `dir` on `device` and records the terminal settings
// before and after, the exit status and the standard error.
std::string tarvterm_command(const TempDir& dir, const std::string& device, const std::string& extra = "") {
    return "sh -c " + e2e::shell_quote("cd " + dir.path.string() + " && stty -g > stty.before; TARV_COM1=" +
                                      device + " " + extra + " " + e2e::bin("tarvterm") +
                                      " 2> stderr.txt; echo EXIT=$? > exit.txt; stty -g > stty.after; echo SHELL-OK; exec sleep 60");
}

void write_config(const TempDir& dir, const std::string& line) {
    std::ofstream(dir.file("TARVTERM.CFG"), std::ios::binary) << line;
}

TEST(TarvtermEndToEnd, TypedCommandReachesTheControllerInUpperCaseAndEscLeavesAUsableShell) {
    Kxsim kx({"--series", "2"});
    ASSERT_FALSE(kx.device.empty());
    TempDir dir;
    write_config(dir, "0,2,1,1,4\r\n");
    Tmux tmux(tarvterm_command(dir, kx.device));
    std::string screen;
    ASSERT_TRUE(tmux.wait_for("Return to continue.", 15, &screen)) << screen;
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("Active drive", 15, &screen)) << screen;
    EXPECT_NE(screen.find("TARV TERMINAL EMULATOR FOR BRUSHLESS MOTOR CONTROLLERS."), std::string::npos);
    EXPECT_NE(screen.find("TERMINAL EMULATOR COMMANDS"), std::string::npos);

    tmux.text("lp");
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("Proportional Gain", 15, &screen)) << screen;
    // The controller saw upper case and answered in the terminal window (rows 7-15).
    bool echoed = false;
    for (int r = 7; r <= 15; ++r) echoed |= tmux.row(r).find("LP") != std::string::npos;
    EXPECT_TRUE(echoed) << tmux.capture();

    tmux.keys("Escape");
    ASSERT_TRUE(tmux.wait_for("SHELL-OK", 15, &screen)) << screen;
    EXPECT_NE(screen.find("TARV Terminal emulator terminated."), std::string::npos) << screen;
    EXPECT_EQ(e2e::read_file(dir.file("exit.txt")), "EXIT=0\n");
    EXPECT_EQ(e2e::read_file(dir.file("stty.before")), e2e::read_file(dir.file("stty.after")));
}

TEST(TarvtermEndToEnd, NewUserAnswersTheSetUpAndReachesTheMainScreen) {
    Kxsim kx({"--series", "2"});
    ASSERT_FALSE(kx.device.empty());
    TempDir dir;
    Tmux tmux(tarvterm_command(dir, kx.device));
    std::string screen;
    ASSERT_TRUE(tmux.wait_for("Return to continue.", 15, &screen)) << screen;
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("COMMUNICATIONS MODE", 15, &screen)) << screen;
    tmux.text("1");
    ASSERT_TRUE(tmux.wait_for("COMMUNICATIONS PORT SELECTION", 15, &screen)) << screen;
    tmux.text("1");
    ASSERT_TRUE(tmux.wait_for("CONTROLLER TYPE SELECTION", 15, &screen)) << screen;
    tmux.text("2");
    ASSERT_TRUE(tmux.wait_for("Active drive", 15, &screen)) << screen;
    EXPECT_EQ(e2e::read_file(dir.file("TARVTERM.CFG")), "0,2,1,1,4\r\n");
    tmux.keys("Escape");
    EXPECT_TRUE(tmux.wait_for("SHELL-OK", 15, &screen)) << screen;
}

TEST(TarvtermEndToEnd, TabPagesTheHelpBoxAndAControllerPageShowsItsColours) {
    Kxsim kx({"--series", "2"});
    ASSERT_FALSE(kx.device.empty());
    TempDir dir;
    write_config(dir, "0,2,1,1,4\r\n");
    Tmux tmux(tarvterm_command(dir, kx.device));
    std::string screen;
    ASSERT_TRUE(tmux.wait_for("Return to continue.", 15, &screen)) << screen;
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("Active drive", 15, &screen)) << screen;
    tmux.keys("Tab");
    ASSERT_TRUE(tmux.wait_for("CONTROLLER HELP COMMANDS.", 15, &screen)) << screen;
    EXPECT_NE(screen.find("TAB to change K91702-004 software help screen."), std::string::npos);
    tmux.keys("Tab");
    ASSERT_TRUE(tmux.wait_for("L TO LIST DRIVE PARAMETERS TO THE SCREEN.", 15, &screen)) << screen;
    EXPECT_NE(screen.find("LD Axis number."), std::string::npos);
    // As the user sees it: the title in red and the entries in black, on light grey.
    std::string coloured = tmux.capture(true);
    size_t title = coloured.find("L TO LIST DRIVE");
    ASSERT_NE(title, std::string::npos);
    std::string before_title = coloured.substr(coloured.rfind("\x1b[", title), title - coloured.rfind("\x1b[", title));
    EXPECT_TRUE(before_title.find("31") != std::string::npos || before_title.find("38;5;1m") != std::string::npos ||
                before_title.find(";1;") != std::string::npos)
        << before_title;
    tmux.keys("Escape");
    EXPECT_TRUE(tmux.wait_for("SHELL-OK", 15, &screen)) << screen;
}

TEST(TarvtermEndToEnd, MissingDeviceShowsError200ThenTellsWhyOnStandardError) {
    TempDir dir;
    write_config(dir, "0,2,1,1,4\r\n");
    Tmux tmux(tarvterm_command(dir, dir.file("no-such-device")));
    std::string screen;
    ASSERT_TRUE(tmux.wait_for("Return to continue.", 15, &screen)) << screen;
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("Program is unable to initialise the serial port specified.", 15, &screen)) << screen;
    EXPECT_NE(screen.find("Strike any key to continue."), std::string::npos);
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("SHELL-OK", 15, &screen)) << screen;
    EXPECT_NE(screen.find("TARV Terminal emulator terminated."), std::string::npos) << screen;
    std::string err = e2e::read_file(dir.file("stderr.txt"));
    EXPECT_NE(err.find("no-such-device"), std::string::npos) << err;
    EXPECT_EQ(e2e::read_file(dir.file("stty.before")), e2e::read_file(dir.file("stty.after")));
}

TEST(TarvtermEndToEnd, TerminateSignalRunsTheExitSequence) {
    Kxsim kx({"--series", "2"});
    ASSERT_FALSE(kx.device.empty());
    TempDir dir;
    write_config(dir, "0,2,1,1,4\r\n");
    Tmux tmux(tarvterm_command(dir, kx.device));
    std::string screen;
    ASSERT_TRUE(tmux.wait_for("Return to continue.", 15, &screen)) << screen;
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("Active drive", 15, &screen)) << screen;
    tmux.signal_child("tarvterm", "TERM");
    ASSERT_TRUE(tmux.wait_for("SHELL-OK", 15, &screen)) << screen;
    EXPECT_NE(screen.find("TARV Terminal emulator terminated."), std::string::npos) << screen;
    EXPECT_EQ(e2e::read_file(dir.file("stty.before")), e2e::read_file(dir.file("stty.after")));
}

TEST(TarvtermEndToEnd, SmallTerminalGetsAClearMessageAndAResizeRedraws) {
    TempDir dir;
    write_config(dir, "0,2,1,1,4\r\n");
    Tmux tmux(tarvterm_command(dir, "sim"), 60, 20);
    std::string screen;
    ASSERT_TRUE(tmux.wait_for("80", 15, &screen)) << screen;
    EXPECT_EQ(screen.find("Return to continue."), std::string::npos) << screen;
    tmux.resize(80, 25);
    ASSERT_TRUE(tmux.wait_for("Return to continue.", 15, &screen)) << screen;
    tmux.keys("x");
    EXPECT_TRUE(tmux.wait_for("SHELL-OK", 15, &screen)) << screen;
}

}  // namespace
