// What a session around the port gives its user, end to end: the session log, the UUCP lock
// files, the device list, the notices when the device goes and comes back, and the exit
// status. The real tarvterm and terminal in tmux against kxsim on a pseudo-terminal, each run
// with a lock directory of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <regex>

#include "testing/kxsim_process.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"
#include "testing/tmux.h"

namespace {

namespace fs = std::filesystem;
using tarv_testing::Kxsim;
using tarv_testing::TempDir;
using tarv_testing::Tmux;

// The text form of a UUCP lock: the process id right-aligned in ten columns and a newline, 11
// bytes in all. Process 1234 gives six blanks, "1234" and the newline.
std::string lock_text(pid_t pid) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%10d\n", int(pid));
    return buf;
}

// Gives the id of a process that has just ended. The waitpid matters: until the child is reaped it
// remains as a zombie, and its id would still count as existing. _exit keeps the child from
// running the test program's own exit handlers.
pid_t dead_pid() {
    pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

// Lock files are named after the last part of the device's path: /dev/pts/5 gives "5", and so the
// lock LCK..5.
std::string base_name(const std::string& path) { return fs::path(path).filename().string(); }

// A run of `program` in `dir` with its own lock directory (dir/locks), its standard error and
// exit status kept in files.
struct Session {
    // `dir` must stay declared before `locks`: members are initialised in the order of their
    // declaration, and the constructor takes the path of `locks` from `dir`.
    TempDir dir;
    std::string locks;
    Session() : locks(dir.file("locks")) { fs::create_directory(locks); }
    // `env` stands after the default TARV_LOCK_DIR, so an assignment of the same name in it wins.
    // SHELL-OK is echoed after exit.txt is written: once it is on the screen, the exit status and
    // standard error can be read without further waiting. The sleep then keeps the pane open.
    std::string command(const std::string& program, const std::string& args, const std::string& env = "") const {
        return "sh -c " + tarv_testing::shell_quote("cd " + dir.path + " && TARV_LOCK_DIR=" + locks + " " + env + " " +
                                          tarv_testing::bin_path(program) + " " + args +
                                          " 2> stderr.txt; echo EXIT=$? > exit.txt; echo SHELL-OK; exec sleep 60");
    }
    std::string exit_text() const { return tarv_testing::read_all(dir.file("exit.txt")); }
    std::string err() const { return tarv_testing::read_all(dir.file("stderr.txt")); }
    // Sorted, because a directory is listed in no particular order and the tests compare whole
    // vectors.
    std::vector<std::string> lock_files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(locks)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The stream is a temporary, so the lock is on disk in full when this returns, before a test
    // starts the program that looks for it.
    void write_lock(const std::string& name, const std::string& text) const {
        std::ofstream(locks + "/" + name, std::ios::binary) << text;
    }
    void config(const std::string& line) const {
        std::ofstream(dir.file("TARVTERM.CFG"), std::ios::binary) << line;
    }
};

bool reach_main_screen(Tmux& tmux, std::string& screen) {
    if (!tmux.wait_for("Return to continue.", 15, &screen)) return false;
    tmux.keys("Enter");
    return tmux.wait_for("Active drive", 15, &screen);
}

// Waits for the shell's SHELL-OK and not for the program's farewell, so that exit_text() and err()
// are complete when this returns true.
bool leave(Tmux& tmux, std::string& screen) {
    tmux.keys("Escape");
    return tmux.wait_for("SHELL-OK", 15, &screen);
}

// The rows of the terminal window (7-15) that hold text, right blanks cut.
std::vector<std::string> terminal_window_lines(Tmux& tmux) {
    std::vector<std::string> lines;
    for (int r = 7; r <= 15; ++r) {
        // The blanks that fill up a row are not in what the controller sent; left in, they would
        // fail the comparison with the log.
        std::string row = tmux.row(r);
        while (!row.empty() && row.back() == ' ') row.pop_back();
        if (!row.empty()) lines.push_back(row);
    }
    return lines;
}

TEST(SessionLog, HoldsEveryReceivedLineInOrderWithAndWithoutTimestamps) {
    // Each pass has its own simulator and its own directory, so the second log does not add to the
    // first.
    for (bool stamped : {false, true}) {
        SCOPED_TRACE(stamped ? "with timestamps" : "without timestamps");
        Kxsim kx({"--series", "2"});
        ASSERT_FALSE(kx.device.empty());
        Session s;
        s.config("0,2,1,1,4\r\n");
        Tmux tmux(s.command("tarvterm", "--com1 " + kx.device + " --log session.log" +
                                            (stamped ? " --log-timestamps" : "")));
        std::string screen;
        ASSERT_TRUE(reach_main_screen(tmux, screen)) << screen;
        tmux.text("lp");
        tmux.keys("Enter");
        ASSERT_TRUE(tmux.wait_for("Proportional Gain", 15, &screen)) << screen;
        // A ">" at the start of a row below the answer is the controller's next prompt. Waiting
        // for it, for up to 5 s of sleeps, keeps the second command from being typed into the
        // first one's answer.
        for (int i = 0; i < 100 && screen.find("\n>", screen.find("Proportional Gain")) == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            screen = tmux.capture();
        }
        tmux.text("li");
        tmux.keys("Enter");
        ASSERT_TRUE(tmux.wait_for("Integral Gain", 15, &screen)) << screen;
        // The answer is whole once its prompt has come.
        for (int i = 0; i < 100 && screen.find("\n>", screen.find("Integral Gain")) == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            screen = tmux.capture();
        }
        ASSERT_NE(screen.find("\n>", screen.find("Integral Gain")), std::string::npos) << screen;
        // Taken before Escape, which ends the program and its window with it. The log is read
        // after the exit instead, when nothing more can be added to it.
        const std::vector<std::string> shown = terminal_window_lines(tmux);
        ASSERT_TRUE(leave(tmux, screen)) << screen;
        EXPECT_EQ(s.exit_text(), "EXIT=0\n");

        std::string log = tarv_testing::read_all(s.dir.file("session.log"));
        ASSERT_FALSE(log.empty());
        if (stamped) {
            // Every line begins with the local time to the millisecond; the stamps go, the
            // bytes as received stay.
            const std::regex stamp(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] )");
            // Rebuilds the log without its stamps. A stamp is 26 characters: two brackets, ten for
            // the date, a blank, twelve for the time with milliseconds, and the blank after it.
            // getline takes off only the newline, so the CR stays for the check below, and a
            // newline is put back only where the log had one: at the end of an unfinished last
            // line eof() is set.
            std::string plain;
            std::istringstream in(log);
            for (std::string line; std::getline(in, line);) {
                EXPECT_TRUE(std::regex_search(line, stamp)) << "line '" << line << "'";
                plain += line.size() > 26 ? line.substr(26) : "";
                if (!in.eof()) plain += "\n";
            }
            log = plain;
        }
        EXPECT_NE(log.find("\r\n"), std::string::npos) << "the controller's CR LF kept as received";
        // What the terminal window shows is in the log, in order. The screen may miss a byte
        // that the link dropped while a key was sent; the log keeps everything received, so
        // the window's text is a subsequence of the log's.
        std::string text;
        // The rows of the window hold no CR, so it is left out here; the newlines stay and match
        // the ones that join the rows below.
        for (char c : log)
            if (c != '\r') text += c;
        std::string window;
        for (const std::string& line : shown) window += (window.empty() ? "" : "\n") + line;
        // Looks for each character of the window after the place where the one before it was
        // found. For the window "LP" and the log "LxP", L is found at 0 and P at 2, so both match.
        // The first character that is not found ends the loop and leaves `matched` short of the
        // window's size.
        size_t at = 0, matched = 0;
        for (char c : window) {
            size_t found = text.find(c, at);
            if (found == std::string::npos) break;
            at = found + 1;
            ++matched;
        }
        EXPECT_EQ(matched, window.size()) << "window:\n" << window << "log:\n" << text;
        // The commands were typed in small letters but are looked for in capitals, as they stand
        // in the log. The search for "LI" begins at the first answer, so that nothing earlier can
        // match.
        size_t lp = text.find("LP"), gain = text.find("Proportional Gain"), li = text.find("LI", gain);
        EXPECT_LT(lp, gain);
        EXPECT_NE(li, std::string::npos);
        EXPECT_LT(li, text.find("Integral Gain"));
    }
}

TEST(SessionLog, ALogThatCannotBeOpenedEndsBeforeTheScreenWithStatus2) {
    Session s;
    for (const char* program : {"tarvterm", "terminal"}) {
        // Run without tmux and with no input: the program has to give up before it needs a screen
        // or a key. The simulated controller keeps devices and locks out of it, so that the log is
        // the only thing that can fail.
        std::string out = tarv_testing::shell_output("cd " + s.dir.path + " && " + tarv_testing::bin_path(program) +
                                   " --com1 sim --log no-such-dir/x.log </dev/null 2>&1; echo rc=$?");
        EXPECT_NE(out.find(std::string(program) + ": cannot open the session log no-such-dir/x.log: No such file or directory"),
                  std::string::npos) << out;
        EXPECT_NE(out.find("rc=2"), std::string::npos) << out;
    }
}

TEST(SessionLog, AFullDiskIsToldOnceAfterTheExitAndTheTerminalGoesOn) {
    // /dev/full can be opened, but writing to it fails for want of space. That tests the failure
    // while the session runs, where the test above has the failure at open.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    Kxsim kx({"--series", "2"});
    ASSERT_FALSE(kx.device.empty());
    Session s;
    s.config("0,2,1,1,4\r\n");
    Tmux tmux(s.command("tarvterm", "--com1 " + kx.device + " --log /dev/full"));
    std::string screen;
    ASSERT_TRUE(reach_main_screen(tmux, screen)) << screen;
    tmux.text("lp");
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("Proportional Gain", 15, &screen)) << screen;
    // A second command brings more output for the log, and so another chance for the message to be
    // repeated.
    tmux.text("li");
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("Integral Gain", 15, &screen)) << screen;
    ASSERT_TRUE(leave(tmux, screen)) << screen;
    EXPECT_EQ(s.exit_text(), "EXIT=0\n");
    const std::string err = s.err();
    const std::string told = "tarvterm: the session log /dev/full could not be written (No space left on device)";
    size_t first = err.find(told);
    EXPECT_NE(first, std::string::npos) << err;
    // The search goes on one character after the first find, so a second copy of the message
    // anywhere later fails the test.
    EXPECT_EQ(err.find(told, first + 1), std::string::npos) << "told once:\n" << err;
}

// A live program's lock, under the link's own name or under the name of the device it points
// at, keeps tarvterm off the port: error 200's panel, the owner named after the exit, status 1.
TEST(UucpLock, ALiveLockKeepsTarvtermOffThePort) {
    for (bool on_target : {false, true}) {
        SCOPED_TRACE(on_target ? "lock of the link's target" : "lock of the link");
        Session s;
        const std::string link = s.dir.file("ttyKX");
        // kxsim makes the link to its pseudo-terminal, so the same device has two names: the link
        // given to --com1, and kx.device behind it.
        Kxsim kx({"--series", "2", "--link", link});
        ASSERT_FALSE(kx.device.empty());
        s.config("0,2,1,1,4\r\n");
        const std::string lock_name = "LCK.." + (on_target ? base_name(kx.device) : std::string("ttyKX"));
        // The test's own process id, which is alive for as long as the test runs, so the lock
        // cannot count as stale.
        s.write_lock(lock_name, lock_text(getpid()));
        Tmux tmux(s.command("tarvterm", "--com1 " + link));
        std::string screen;
        ASSERT_TRUE(tmux.wait_for("Return to continue.", 15, &screen)) << screen;
        tmux.keys("Enter");
        ASSERT_TRUE(tmux.wait_for("Program is unable to initialise the serial port specified.", 15, &screen)) << screen;
        tmux.keys("Enter");
        ASSERT_TRUE(tmux.wait_for("SHELL-OK", 15, &screen)) << screen;
        EXPECT_EQ(s.exit_text(), "EXIT=1\n");
        EXPECT_NE(s.err().find("COM1 (" + link + ") is in use by process " + std::to_string(getpid())),
                  std::string::npos) << s.err();
        EXPECT_EQ(s.lock_files(), std::vector<std::string>{lock_name}) << "only the other program's lock is left";
        // The owner's lock must also keep its contents: a tarvterm that was refused may neither
        // remove it nor write its own id into it.
        EXPECT_EQ(tarv_testing::read_all(s.locks + "/" + lock_name), lock_text(getpid()));
    }
}

// A stale lock (its process is gone) is replaced; tarvterm's own locks hold its process id
// while it runs and are gone after Esc and after SIGTERM, which ends with 128 + 15.
TEST(UucpLock, AStaleLockIsReplacedAndTheLocksGoOnEveryExit) {
    struct Case {
        const char* how;
        const char* status;
    } cases[] = {{"Escape", "EXIT=0\n"}, {"TERM", "EXIT=143\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        Session s;
        const std::string link = s.dir.file("ttyKX");
        Kxsim kx({"--series", "2", "--link", link});
        ASSERT_FALSE(kx.device.empty());
        s.config("0,2,1,1,4\r\n");
        const pid_t gone = dead_pid();
        // Only the link's name has a stale lock and the target's name has none, so one lock has to
        // be replaced and the other newly made.
        s.write_lock("LCK..ttyKX", lock_text(gone));
        Tmux tmux(s.command("tarvterm", "--com1 " + link));
        std::string screen;
        ASSERT_TRUE(reach_main_screen(tmux, screen)) << screen;
        const std::vector<std::string> want = {"LCK.." + base_name(kx.device), "LCK..ttyKX"};
        std::vector<std::string> held = s.lock_files();
        std::sort(held.begin(), held.end());
        // The copy is sorted and `want` keeps its order, because want[0] is used below as the lock
        // of the link's target.
        std::vector<std::string> sorted_want = want;
        std::sort(sorted_want.begin(), sorted_want.end());
        EXPECT_EQ(held, sorted_want);
        const std::string mine = tarv_testing::read_all(s.locks + "/LCK..ttyKX");
        // 11 bytes are the ten columns and the newline that lock_text() writes. The checks after
        // it show that the dead process's id is gone and that both locks hold the same text.
        EXPECT_EQ(mine.size(), 11u) << "'" << mine << "'";
        EXPECT_NE(mine, lock_text(gone));
        EXPECT_EQ(tarv_testing::read_all(s.locks + "/" + want[0]), mine);
        tmux.text("lp");
        tmux.keys("Enter");
        EXPECT_TRUE(tmux.wait_for("Proportional Gain", 15, &screen)) << screen;

        // The signal goes to tarvterm and not to the shell around it, which has to live on to
        // write exit.txt and SHELL-OK.
        if (std::string(c.how) == "TERM") tmux.signal_child("tarvterm", "TERM");
        else tmux.keys(c.how);
        ASSERT_TRUE(tmux.wait_for("SHELL-OK", 15, &screen)) << screen;
        // Status 143 alone would not prove an orderly end, as the shell gives the same number for
        // a program killed by SIGTERM. The farewell and the removed locks show that tarvterm
        // closed down by itself.
        EXPECT_NE(screen.find("TARV Terminal emulator terminated."), std::string::npos) << screen;
        EXPECT_EQ(s.exit_text(), c.status);
        EXPECT_TRUE(s.lock_files().empty()) << s.lock_files().size();
    }
}

TEST(UucpLock, ALockDirectoryThatCannotBeWrittenIsToldAndThePortStillOpens) {
    Kxsim kx({"--series", "2"});
    ASSERT_FALSE(kx.device.empty());
    Session s;
    s.config("0,2,1,1,4\r\n");
    const std::string missing = s.dir.file("no-lock-dir");
    // The extra assignment overrides the session's own lock directory with a path that was never
    // created.
    Tmux tmux(s.command("tarvterm", "--com1 " + kx.device, "TARV_LOCK_DIR=" + missing));
    std::string screen;
    ASSERT_TRUE(reach_main_screen(tmux, screen)) << screen;
    tmux.text("lp");
    tmux.keys("Enter");
    EXPECT_TRUE(tmux.wait_for("Proportional Gain", 15, &screen)) << screen;
    ASSERT_TRUE(leave(tmux, screen)) << screen;
    EXPECT_EQ(s.exit_text(), "EXIT=0\n");
    EXPECT_NE(s.err().find("the lock directory " + missing + " cannot be written"), std::string::npos) << s.err();
    EXPECT_NE(s.err().find("opened without a lock file"), std::string::npos) << s.err();
}

TEST(UucpLock, NoLockLeavesTheLockDirectoryAlone) {
    Kxsim kx({"--series", "2"});
    ASSERT_FALSE(kx.device.empty());
    Session s;
    s.config("0,2,1,1,4\r\n");
    // A live lock on this very device, which keeps tarvterm off the port in the test above. With
    // --no-lock the main screen must come up all the same.
    s.write_lock("LCK.." + base_name(kx.device), lock_text(getpid()));
    Tmux tmux(s.command("tarvterm", "--no-lock --com1 " + kx.device));
    std::string screen;
    ASSERT_TRUE(reach_main_screen(tmux, screen)) << screen;
    ASSERT_TRUE(leave(tmux, screen)) << screen;
    EXPECT_EQ(s.exit_text(), "EXIT=0\n");
    // Exactly the lock written above is left: tarvterm has neither added one of its own nor
    // removed the other.
    EXPECT_EQ(s.lock_files(), std::vector<std::string>{"LCK.." + base_name(kx.device)});
}

// A pty reached through a by-id style link, listed with its target and its COM port.
TEST(DeviceList, ListsAByIdLinkWithItsTargetAndPort) {
    Kxsim kx({"--series", "2"});
    ASSERT_FALSE(kx.device.empty());
    TempDir root;
    // A device tree of the test's own, named to the programs by TARV_DEV_ROOT, gives the listing a
    // by-id link whose target is known.
    fs::create_directories(root / "dev/serial/by-id");
    const std::string link = root.file("dev/serial/by-id/usb-KX_Sim_Adapter-if00-port0");
    fs::create_symlink(kx.device, link);
    for (const char* program : {"tarvterm", "terminal"}) {
        std::string out = tarv_testing::shell_output("TARV_DEV_ROOT=" + root.path + " " + tarv_testing::bin_path(program) +
                                   " --list --com1 " + link + " --com2 sim; echo rc=$?");
        EXPECT_NE(out.find("COM1  " + link + " -> " + kx.device + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find("COM2 is sim, the built-in simulated controller.\n"), std::string::npos) << out;
        EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    }
}

// The adapter pulled out and plugged back in: a line of local text in the terminal window
// each time, in yellow, apart from the controller's white.
TEST(DeviceNotices, GoneAndBackAreToldInTheTerminalWindow) {
    Session s;
    const std::string link = s.dir.file("ttyUSB-by-id");
    // Held by pointer so that the test can end the simulator in mid-session, as if the adapter
    // were pulled, and later start another. The new pseudo-terminal may have another name; the
    // link's path stays the same, and that is the name tarvterm was given.
    auto kx = std::make_unique<Kxsim>(std::vector<std::string>{"--series", "2", "--link", link});
    ASSERT_FALSE(kx->device.empty());
    s.config("0,2,1,1,4\r\n");
    Tmux tmux(s.command("tarvterm", "--com1 " + link));
    std::string screen;
    ASSERT_TRUE(reach_main_screen(tmux, screen)) << screen;
    tmux.text("lp");
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("Proportional Gain", 15, &screen)) << screen;

    const std::string gone = "COM1 (" + link + ") is gone; waiting for it to come back";
    const std::string back = "COM1 (" + link + ") is back";
    kx.reset();
    // A longer notice would run on into the next row, and the searches for its text in one piece
    // would miss it.
    ASSERT_LE(gone.size(), 80u) << "the temporary path keeps the notice on one row";
    ASSERT_TRUE(tmux.wait_for(gone, 15, &screen)) << screen;
    int notice_row = 0;
    // Rows are counted from 1 to 25, and 7 to 15 are the terminal window; a notice anywhere else
    // on the screen fails the two checks below.
    for (int r = 1; r <= 25; ++r)
        if (tmux.row(r).find(gone) != std::string::npos) notice_row = r;
    EXPECT_GE(notice_row, 7);
    EXPECT_LE(notice_row, 15);
    // capture(true) keeps the colour sequences, and 93 is the bright yellow foreground. The notice
    // must follow its colour code directly.
    EXPECT_NE(tmux.capture(true).find("\x1b[93m" + gone), std::string::npos) << "in yellow, apart from the white";

    kx = std::make_unique<Kxsim>(std::vector<std::string>{"--series", "2", "--link", link});
    ASSERT_FALSE(kx->device.empty());
    ASSERT_TRUE(tmux.wait_for(back, 15, &screen)) << screen;
    EXPECT_NE(tmux.capture(true).find("\x1b[93m" + back), std::string::npos);
    // And the terminal goes on with the device.
    bool answered = false;
    // A command typed just after the return may be lost, so it is typed up to ten times with 2 s
    // for each answer. "Integral Gain" was not asked for earlier in this test, so an old answer
    // cannot match.
    for (int attempt = 0; attempt < 10 && !answered; ++attempt) {
        tmux.text("li");
        tmux.keys("Enter");
        answered = tmux.wait_for("Integral Gain =", 2, &screen);
    }
    EXPECT_TRUE(answered) << screen;
    ASSERT_TRUE(leave(tmux, screen)) << screen;
}

// terminal tells it at its cursor, in yellow, and goes on with the device when it is back.
TEST(DeviceNotices, TerminalTellsGoneAndBackAtItsCursor) {
    Session s;
    const std::string link = s.dir.file("ttyUSB-by-id");
    auto kx = std::make_unique<Kxsim>(std::vector<std::string>{"--series", "2", "--link", link});
    ASSERT_FALSE(kx->device.empty());
    std::ofstream(s.dir.file("TARV.CFG"), std::ios::binary) << "1,\"KX30\"\r\n";
    Tmux tmux(s.command("terminal", "--com1 " + link));
    std::string screen;
    ASSERT_TRUE(tmux.wait_for("PRESS 'S' FOR SET-UP", 15, &screen)) << screen;
    // Any key but S leaves the set-up prompt and starts the terminal.
    tmux.keys("Enter");
    tmux.text("LP");
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("Proportional Gain", 15, &screen)) << screen;

    const std::string gone = "COM1 (" + link + ") is gone; waiting for it to come back";
    kx.reset();
    ASSERT_TRUE(tmux.wait_for(gone, 15, &screen)) << screen;
    EXPECT_NE(tmux.capture(true).find("\x1b[93m" + gone), std::string::npos) << tmux.capture(true);
    // The same link path again: the waiting terminal can find the new simulator only under the
    // name it was started with.
    kx = std::make_unique<Kxsim>(std::vector<std::string>{"--series", "2", "--link", link});
    ASSERT_FALSE(kx->device.empty());
    ASSERT_TRUE(tmux.wait_for("COM1 (" + link + ") is back", 15, &screen)) << screen;
    tmux.keys("Escape");
    ASSERT_TRUE(tmux.wait_for("SHELL-OK", 15, &screen)) << screen;
    EXPECT_EQ(s.exit_text(), "EXIT=0\n");
}

TEST(ExitStatus, StartScreenXIsZeroAndAnInvalidSeriesIsOne) {
    {
        // Each case has its own block, so the first session and its directory are gone before the
        // second one starts.
        Session s;
        Tmux tmux(s.command("tarvterm", "--com1 sim"));
        std::string screen;
        ASSERT_TRUE(tmux.wait_for("Return to continue.", 15, &screen)) << screen;
        // At this prompt x leaves the program at once, without the main screen; that counts as a
        // normal end, status 0.
        tmux.text("x");
        ASSERT_TRUE(tmux.wait_for("SHELL-OK", 15, &screen)) << screen;
        EXPECT_EQ(s.exit_text(), "EXIT=0\n");
    }
    {
        Session s;
        s.config("0,3,1,1,5\r\n");  // series 3: error 201
        Tmux tmux(s.command("tarvterm", "--com1 sim"));
        std::string screen;
        ASSERT_TRUE(tmux.wait_for("Return to continue.", 15, &screen)) << screen;
        tmux.keys("Enter");
        ASSERT_TRUE(tmux.wait_for("Unexpected value for series.", 15, &screen)) << screen;
        // The error panel waits for a key, and the program ends with status 1 only after it.
        tmux.keys("Enter");
        ASSERT_TRUE(tmux.wait_for("SHELL-OK", 15, &screen)) << screen;
        EXPECT_EQ(s.exit_text(), "EXIT=1\n");
    }
}

// terminal: what the controller sends goes to the log, and SIGTERM ends with 128 + 15 once the
// port is closed (its lock gone).
TEST(ExitStatus, TerminalLogsTheSessionAndEndsWith143AfterSigterm) {
    Kxsim kx({"--series", "2"});
    ASSERT_FALSE(kx.device.empty());
    Session s;
    std::ofstream(s.dir.file("TARV.CFG"), std::ios::binary) << "1,\"KX30\"\r\n";
    Tmux tmux(s.command("terminal", "--com1 " + kx.device + " --log t.log"));
    std::string screen;
    ASSERT_TRUE(tmux.wait_for("PRESS 'S' FOR SET-UP", 15, &screen)) << screen;
    tmux.keys("Enter");
    tmux.text("LP");
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("Proportional Gain", 15, &screen)) << screen;
    // The device is given by its own path and not through a link, so there is one lock here, where
    // a link brings two.
    EXPECT_EQ(s.lock_files(), std::vector<std::string>{"LCK.." + base_name(kx.device)});
    tmux.signal_child("terminal", "TERM");
    ASSERT_TRUE(tmux.wait_for("SHELL-OK", 15, &screen)) << screen;
    EXPECT_EQ(s.exit_text(), "EXIT=143\n");
    EXPECT_TRUE(s.lock_files().empty());
    // Read after the program has ended by the signal: what was received before it must have
    // reached the file.
    const std::string log = tarv_testing::read_all(s.dir.file("t.log"));
    EXPECT_NE(log.find("LP"), std::string::npos) << log;
    EXPECT_NE(log.find("Proportional Gain"), std::string::npos) << log;
}

}  // namespace
