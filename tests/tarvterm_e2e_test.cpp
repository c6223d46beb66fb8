// tarvterm end to end: the real binary in tmux (80 x 25) against the real kxsim on a
// pseudo-terminal, in a temporary working directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/kxsim_process.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"
#include "testing/tmux.h"

namespace {

using tarv_testing::Kxsim;
using tarv_testing::TempDir;
using tarv_testing::Tmux;

// The shell line that runs tarvterm in `dir` on `device` and records the terminal settings
// before and after, the exit status and the standard error.
std::string tarvterm_command(const TempDir& dir, const std::string& device, const std::string& extra = "") {
    // The order of the commands matters. EXIT=$? comes straight after tarvterm because the next
    // command would overwrite the status, and SHELL-OK is printed only once exit.txt and
    // stty.after are written, so a test that has seen it may read both. The final sleep keeps the
    // pane open for captures. `extra` lands before the program's name, so it takes further
    // environment assignments, not options.
    return "sh -c " + tarv_testing::shell_quote("cd " + dir.path + " && stty -g > stty.before; TARV_COM1=" +
                                      device + " " + extra + " " + tarv_testing::bin_path("tarvterm") +
                                      " 2> stderr.txt; echo EXIT=$? > exit.txt; stty -g > stty.after; echo SHELL-OK; exec sleep 60");
}

// The temporary stream is closed at the end of the statement, so the line is in the file before
// the caller starts tarvterm. Call this before creating the Tmux object.
void write_config(const TempDir& dir, const std::string& line) {
    std::ofstream(dir.file("TARVTERM.CFG"), std::ios::binary) << line;
}

// Return on the start screen, then the main screen (with a valid TARVTERM.CFG in place).
bool reach_main_screen(Tmux& tmux, std::string& screen) {
    // On failure no key is sent, and `screen` is there for the caller to print with its assertion.
    if (!tmux.wait_for("Return to continue.", 15, &screen)) return false;
    tmux.keys("Enter");
    return tmux.wait_for("Active drive", 15, &screen);
}

TEST(TarvtermEndToEnd, TypedCommandReachesTheControllerInUpperCaseAndEscLeavesAUsableShell) {
    Kxsim kx({"--series", "2"});
    ASSERT_FALSE(kx.device.empty());
    TempDir dir;
    // This is the same line the set-up writes after the answers 1, 1 and 2 in the new user test.
    // With it in place the program goes from the start screen straight to the main screen.
    write_config(dir, "0,2,1,1,4\r\n");
    Tmux tmux(tarvterm_command(dir, kx.device));
    std::string screen;
    ASSERT_TRUE(reach_main_screen(tmux, screen)) << screen;
    EXPECT_NE(screen.find("TARV TERMINAL EMULATOR FOR BRUSHLESS MOTOR CONTROLLERS."), std::string::npos);
    EXPECT_NE(screen.find("TERMINAL EMULATOR COMMANDS"), std::string::npos);

    // Typed in lower case on purpose: the search below is case-sensitive, so a plain "lp" on the
    // screen would not satisfy it.
    tmux.text("lp");
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("Proportional Gain", 15, &screen)) << screen;
    // The controller saw upper case and answered in the terminal window (rows 7-15).
    bool echoed = false;
    // Only the terminal window's rows count, so an "LP" shown elsewhere on the screen cannot pass
    // for the echo.
    for (int r = 7; r <= 15; ++r) echoed |= tmux.row(r).find("LP") != std::string::npos;
    EXPECT_TRUE(echoed) << tmux.capture();

    tmux.keys("Escape");
    ASSERT_TRUE(tmux.wait_for("SHELL-OK", 15, &screen)) << screen;
    EXPECT_NE(screen.find("TARV Terminal emulator terminated."), std::string::npos) << screen;
    // Escape is the ordinary way out and gives status 0, unlike a terminate signal, which ends
    // with 143.
    EXPECT_EQ(tarv_testing::read_all(dir.file("exit.txt")), "EXIT=0\n");
    EXPECT_EQ(tarv_testing::read_all(dir.file("stty.before")), tarv_testing::read_all(dir.file("stty.after")));
}

TEST(TarvtermEndToEnd, NewUserAnswersTheSetUpAndReachesTheMainScreen) {
    Kxsim kx({"--series", "2"});
    ASSERT_FALSE(kx.device.empty());
    TempDir dir;
    // No configuration is written first; the empty directory is what brings up the three set-up
    // dialogs after the start screen.
    Tmux tmux(tarvterm_command(dir, kx.device));
    std::string screen;
    ASSERT_TRUE(tmux.wait_for("Return to continue.", 15, &screen)) << screen;
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("COMMUNICATIONS MODE", 15, &screen)) << screen;
    // The dialogs act on the single key. No Enter follows, and waiting for the next heading before
    // each answer ties every key to its own dialog.
    tmux.text("1");
    ASSERT_TRUE(tmux.wait_for("COMMUNICATIONS PORT SELECTION", 15, &screen)) << screen;
    tmux.text("1");
    ASSERT_TRUE(tmux.wait_for("CONTROLLER TYPE SELECTION", 15, &screen)) << screen;
    tmux.text("2");
    ASSERT_TRUE(tmux.wait_for("Active drive", 15, &screen)) << screen;
    // The answers 1, 1 and 2 must give exactly this line, CR and LF included. The main screen is
    // already up here, so the save has to be done by then.
    EXPECT_EQ(tarv_testing::read_all(dir.file("TARVTERM.CFG")), "0,2,1,1,4\r\n");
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
    ASSERT_TRUE(reach_main_screen(tmux, screen)) << screen;
    tmux.keys("Tab");
    ASSERT_TRUE(tmux.wait_for("CONTROLLER HELP COMMANDS.", 15, &screen)) << screen;
    EXPECT_NE(screen.find("TAB to change K91702-004 software help screen."), std::string::npos);
    tmux.keys("Tab");
    ASSERT_TRUE(tmux.wait_for("L TO LIST DRIVE PARAMETERS TO THE SCREEN.", 15, &screen)) << screen;
    EXPECT_NE(screen.find("LD Axis number."), std::string::npos);
    // As the user sees it: light grey box, the title in red, the mnemonics in bright white and
    // their explanations in black, the footer in blue.
    std::string coloured = tmux.capture(true);
    // SGR codes as tmux gives them back: 47 is the light grey background, 31 red, 97 bright white,
    // 30 black and 34 blue text. The searches need code and text side by side, so an additional
    // attribute between them would fail the test even if the colours looked the same.
    EXPECT_NE(coloured.find("\x1b[47m"), std::string::npos) << coloured;
    EXPECT_NE(coloured.find("\x1b[31mL TO LIST DRIVE PARAMETERS TO THE SCREEN."), std::string::npos) << coloured;
    EXPECT_NE(coloured.find("\x1b[97mLP\x1b[30m Proportional Gain."), std::string::npos) << coloured;
    EXPECT_NE(coloured.find("\x1b[34mTAB to change K91702-004 software help screen."), std::string::npos) << coloured;
    tmux.keys("Escape");
    EXPECT_TRUE(tmux.wait_for("SHELL-OK", 15, &screen)) << screen;
}

TEST(TarvtermEndToEnd, MissingDeviceShowsError200ThenTellsWhyOnStandardError) {
    TempDir dir;
    write_config(dir, "0,2,1,1,4\r\n");
    // The path lies inside the fresh temporary directory, so it is certain not to exist, and its
    // name is easy to find again in the error text.
    Tmux tmux(tarvterm_command(dir, dir.file("no-such-device")));
    std::string screen;
    ASSERT_TRUE(tmux.wait_for("Return to continue.", 15, &screen)) << screen;
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("Program is unable to initialise the serial port specified.", 15, &screen)) << screen;
    EXPECT_NE(screen.find("Strike any key to continue."), std::string::npos);
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("SHELL-OK", 15, &screen)) << screen;
    EXPECT_NE(screen.find("TARV Terminal emulator terminated."), std::string::npos) << screen;
    // Standard error goes to a file, not to the screen, so the reason is looked for there after
    // the program has ended. It must name the device that was asked for.
    std::string err = tarv_testing::read_all(dir.file("stderr.txt"));
    EXPECT_NE(err.find("no-such-device"), std::string::npos) << err;
    EXPECT_EQ(tarv_testing::read_all(dir.file("stty.before")), tarv_testing::read_all(dir.file("stty.after")));
}

TEST(TarvtermEndToEnd, TerminateSignalRunsTheExitSequence) {
    Kxsim kx({"--series", "2"});
    ASSERT_FALSE(kx.device.empty());
    TempDir dir;
    write_config(dir, "0,2,1,1,4\r\n");
    Tmux tmux(tarvterm_command(dir, kx.device));
    std::string screen;
    ASSERT_TRUE(reach_main_screen(tmux, screen)) << screen;
    // The signal is meant for tarvterm and not for the shell around it, which must live on to
    // record the terminal settings and print SHELL-OK.
    tmux.signal_child("tarvterm", "TERM");
    ASSERT_TRUE(tmux.wait_for("SHELL-OK", 15, &screen)) << screen;
    EXPECT_NE(screen.find("TARV Terminal emulator terminated."), std::string::npos) << screen;
    EXPECT_EQ(tarv_testing::read_all(dir.file("stty.before")), tarv_testing::read_all(dir.file("stty.after")));
}

TEST(TarvtermEndToEnd, SmallTerminalGetsAClearMessageAndAResizeRedraws) {
    TempDir dir;
    write_config(dir, "0,2,1,1,4\r\n");
    // 60 x 20 is below the 80 x 25 the program needs. No Kxsim is started, as the device given is
    // "sim".
    Tmux tmux(tarvterm_command(dir, "sim"), 60, 20);
    std::string screen;
    // The message has to name the needed width. The start screen must not be drawn yet, and
    // appears only after the resize, without a key being pressed.
    ASSERT_TRUE(tmux.wait_for("80", 15, &screen)) << screen;
    EXPECT_EQ(screen.find("Return to continue."), std::string::npos) << screen;
    tmux.resize(80, 25);
    ASSERT_TRUE(tmux.wait_for("Return to continue.", 15, &screen)) << screen;
    // On the start screen Return goes on, while another key such as x ends the program.
    tmux.keys("x");
    EXPECT_TRUE(tmux.wait_for("SHELL-OK", 15, &screen)) << screen;
}

}  // namespace

namespace {

// Polls until the file has `size` bytes or `seconds` pass.
bool wait_for_file(const std::string& path, size_t size, double seconds) {
    // The steady clock keeps the limit right even if the system time is changed during the wait.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        // The size must match exactly: a file still being written is polled again, and one that is
        // too long runs into the time limit.
        if (tarv_testing::read_all(path).size() == size) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// kxsim writes its EEPROM to its dump file on SIGUSR1; gives the new dump.
std::string kxsim_dump(Kxsim& kx, const std::string& path) {
    // The old dump must go first. It already has 128 bytes, so the wait below would accept it at
    // once and the test would compare stale data. Removing a file that does not exist is no error,
    // which covers the first call.
    std::filesystem::remove(path);
    kill(kx.pid, SIGUSR1);
    // The signal only asks for the dump, so its arrival has to be polled for. The result is not
    // checked here: after a timeout the caller gets whatever is there, and its own comparison
    // fails.
    wait_for_file(path, 128, 10);
    return tarv_testing::read_all(path);
}

TEST(TarvtermEndToEnd, UploadChangeDownloadRoundTripRestoresTheControllersParameters) {
    TempDir dir;
    const std::string dump = dir.file("kxsim.dump");
    Kxsim kx({"--series", "2", "--dump", dump});
    ASSERT_FALSE(kx.device.empty());
    write_config(dir, "0,2,1,1,4\r\n");
    Tmux tmux(tarvterm_command(dir, kx.device));
    std::string screen;
    ASSERT_TRUE(reach_main_screen(tmux, screen)) << screen;

    // Upload into PUMP1.PRS.
    tmux.keys("C-t");
    ASSERT_TRUE(tmux.wait_for("File Transfer function.", 15, &screen)) << screen;
    tmux.text("u");
    ASSERT_TRUE(tmux.wait_for("Destination file : ", 15, &screen)) << screen;
    tmux.text("pump1");
    tmux.keys("Enter");
    // The name typed as "pump1" becomes PUMP1.PRS. The full 128 bytes mark the end of the upload.
    ASSERT_TRUE(wait_for_file(dir.file("PUMP1.PRS"), 128, 60)) << tmux.capture();
    ASSERT_TRUE(tmux.wait_for("TERMINAL EMULATOR COMMANDS", 15, &screen)) << screen;
    const std::string uploaded = tarv_testing::read_all(dir.file("PUMP1.PRS"));
    EXPECT_EQ(kxsim_dump(kx, dump), uploaded);

    // Change the proportional gain and store it in the controller's EEPROM.
    tmux.text("sp 321");
    tmux.keys("Enter");
    tmux.text("c");
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("Values stored in EEPROM", 15, &screen)) << screen;
    const std::string changed = kxsim_dump(kx, dump);
    ASSERT_EQ(changed.size(), 128u);
    // Guards the last comparison: if the change had not reached the EEPROM, the dump would equal
    // the upload already and the test would pass without the download doing anything.
    ASSERT_NE(changed, uploaded);

    // Download the file back.
    tmux.keys("C-t");
    ASSERT_TRUE(tmux.wait_for("File Transfer function.", 15, &screen)) << screen;
    tmux.text("d");
    ASSERT_TRUE(tmux.wait_for("Source file : ", 15, &screen)) << screen;
    tmux.text("pump1");
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("Down-loading data from : PUMP1.PRS", 15, &screen)) << screen;
    // The long limit is for the download itself, which takes about a minute.
    ASSERT_TRUE(tmux.wait_for("Please wait...", 120, &screen)) << screen;
    ASSERT_TRUE(tmux.wait_for("TERMINAL EMULATOR COMMANDS", 15, &screen)) << screen;
    EXPECT_EQ(kxsim_dump(kx, dump), uploaded);

    tmux.keys("Escape");
    EXPECT_TRUE(tmux.wait_for("SHELL-OK", 15, &screen)) << screen;
}

}  // namespace

namespace {

TEST(TarvtermEndToEnd, CtrlCAndCtrlZAreKeysAndAVanishedControllerIsToldOnce) {
    // Held by pointer so that the simulator can be ended in mid-test while tarvterm keeps running.
    auto kx = std::make_unique<Kxsim>(std::vector<std::string>{"--series", "2"});
    ASSERT_FALSE(kx->device.empty());
    TempDir dir;
    write_config(dir, "0,2,1,1,4\r\n");
    Tmux tmux(tarvterm_command(dir, kx->device));
    std::string screen;
    ASSERT_TRUE(reach_main_screen(tmux, screen)) << screen;
    tmux.keys("C-c");
    tmux.keys("C-z");
    // A command after the two control keys proves they neither ended nor suspended the program:
    // the controller's help still arrives.
    tmux.text("h");
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("MI MO MB MV MT", 15, &screen)) << screen;
    EXPECT_EQ(screen.find("SHELL-OK"), std::string::npos) << screen;

    // The controller's line goes away (as a USB adapter pulled out): the terminal goes on.
    kx.reset();
    // Typing into the lost line must not block or end the program; the Escape after it still has
    // to be answered.
    tmux.text("lp");
    tmux.keys("Enter");
    tmux.keys("Escape");
    ASSERT_TRUE(tmux.wait_for("SHELL-OK", 15, &screen)) << screen;
    EXPECT_NE(screen.find("TARV Terminal emulator terminated."), std::string::npos) << screen;
    std::string err = tarv_testing::read_all(dir.file("stderr.txt"));
    EXPECT_NE(err.find("went away"), std::string::npos) << err;
    EXPECT_EQ(tarv_testing::read_all(dir.file("stty.before")), tarv_testing::read_all(dir.file("stty.after")));
}

}  // namespace

namespace {

TEST(TarvtermOptions, HelpVersionAndUsageErrors) {
    const std::string tv = tarv_testing::bin_path("tarvterm");
    std::string help = tarv_testing::shell_output(tv + " --help; echo rc=$?");
    EXPECT_NE(help.find("--com1 DEV"), std::string::npos) << help;
    EXPECT_NE(help.find("TARVTERM.CFG"), std::string::npos) << help;
    EXPECT_NE(help.find("rc=0"), std::string::npos) << help;
    std::string version = tarv_testing::shell_output(tv + " --version; echo rc=$?");
    EXPECT_NE(version.find("2.2"), std::string::npos) << version;
    EXPECT_NE(version.find("rc=0"), std::string::npos) << version;
    // The order of the redirections matters: standard error is first joined to the captured
    // output, then standard output is dropped. The message found below therefore came from
    // standard error.
    std::string bad = tarv_testing::shell_output(tv + " --bogus 2>&1 >/dev/null; echo rc=$?");
    EXPECT_NE(bad.find("unknown option '--bogus'"), std::string::npos) << bad;
    EXPECT_NE(bad.find("rc=2"), std::string::npos) << bad;
}

}  // namespace

namespace {

TEST(TarvtermEndToEnd, TerminateSignalInsideADialogStillEndsCleanly) {
    TempDir dir;
    Tmux tmux(tarvterm_command(dir, "sim"));
    std::string screen;
    ASSERT_TRUE(tmux.wait_for("Return to continue.", 15, &screen)) << screen;
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("COMMUNICATIONS MODE", 15, &screen)) << screen;
    tmux.signal_child("tarvterm", "TERM");
    ASSERT_TRUE(tmux.wait_for("SHELL-OK", 15, &screen)) << screen;
    EXPECT_NE(screen.find("TARV Terminal emulator terminated."), std::string::npos) << screen;
    // The shell's convention: 128 + 15 after SIGTERM, once the exit sequence has run.
    EXPECT_EQ(tarv_testing::read_all(dir.file("exit.txt")), "EXIT=143\n");
    // The signal came before any dialog was answered, so no configuration may be left behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("TARVTERM.CFG")));
    EXPECT_EQ(tarv_testing::read_all(dir.file("stty.before")), tarv_testing::read_all(dir.file("stty.after")));
}

}  // namespace

namespace {

// A USB adapter pulled out and plugged back in: the by-id style link points at a new device,
// and the terminal goes on with it.
TEST(TarvtermEndToEnd, ControllerPluggedBackInAtTheSamePathIsUsedAgain) {
    TempDir dir;
    const std::string link = dir.file("ttyUSB-by-id");
    auto kx = std::make_unique<Kxsim>(std::vector<std::string>{"--series", "2", "--link", link});
    ASSERT_FALSE(kx->device.empty());
    write_config(dir, "0,2,1,1,4\r\n");
    // The program is given the link, not the device behind it, so the path stays the same when the
    // simulator is replaced.
    Tmux tmux(tarvterm_command(dir, link));
    std::string screen;
    ASSERT_TRUE(reach_main_screen(tmux, screen)) << screen;
    tmux.text("lp");
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("Proportional Gain", 15, &screen)) << screen;

    // The old simulator must be gone before the new one starts. Assigning directly would build the
    // second while the first still existed, both using the same link.
    kx.reset();
    kx = std::make_unique<Kxsim>(std::vector<std::string>{"--series", "2", "--link", link});
    ASSERT_FALSE(kx->device.empty());
    // Keys typed before the next look at the path may be dropped; keep asking until the
    // controller answers through the new device.
    bool answered = false;
    // Up to ten tries of two seconds each, about 20 seconds in all. The command is LI and not LP
    // because "Proportional Gain" may still be on the screen from before and would match without a
    // new answer.
    for (int attempt = 0; attempt < 10 && !answered; ++attempt) {
        tmux.text("li");
        tmux.keys("Enter");
        answered = tmux.wait_for("Integral Gain =", 2, &screen);
    }
    EXPECT_TRUE(answered) << screen;
    tmux.keys("Escape");
    ASSERT_TRUE(tmux.wait_for("SHELL-OK", 15, &screen)) << screen;
    std::string err = tarv_testing::read_all(dir.file("stderr.txt"));
    EXPECT_NE(err.find("went away"), std::string::npos) << err;
    EXPECT_NE(err.find("is back"), std::string::npos) << err;
}

}  // namespace

namespace {

// A FIFO in TARVTERM.CFG's place is never opened (open() would wait for a writer, and no key
// or signal would end the wait): it counts as no file, the set-up follows, its save is
// refused, and a terminate signal still ends the run through the exit sequence.
TEST(TarvtermEndToEnd, FifoInPlaceOfTheConfigurationIsNoFileAndTheProgramStaysAnswerable) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("TARVTERM.CFG").c_str(), 0644), 0);
    Tmux tmux(tarvterm_command(dir, "sim"));
    std::string screen;
    ASSERT_TRUE(tmux.wait_for("Return to continue.", 15, &screen)) << screen;
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("COMMUNICATIONS MODE", 15, &screen)) << screen;
    // The three answers 1, 1 and 2 in one go; the save is tried after the last.
    tmux.text("112");
    ASSERT_TRUE(tmux.wait_for("Error writing TarvTerm.Cfg.", 15, &screen)) << screen;
    tmux.signal_child("tarvterm", "TERM");
    ASSERT_TRUE(tmux.wait_for("SHELL-OK", 15, &screen)) << screen;
    EXPECT_EQ(tarv_testing::read_all(dir.file("exit.txt")), "EXIT=143\n");
    EXPECT_EQ(tarv_testing::read_all(dir.file("stty.before")), tarv_testing::read_all(dir.file("stty.after")));
    struct stat st {};
    // lstat looks at the entry without opening it, whereas reading the FIFO here could block the
    // test itself. The type shows that the refused save did not replace it with a regular file.
    ASSERT_EQ(lstat(dir.file("TARVTERM.CFG").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
