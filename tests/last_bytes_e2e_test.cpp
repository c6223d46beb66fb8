// The last bytes a program writes to the line reach a far end that reads only after the program
// has ended: tarvterm's RS485 deselect on every way out (Esc, SIGTERM, SIGHUP, a stop inside a
// dialog), and the Esc that ends terminal. The far end is a pseudo-terminal whose master side
// this test holds and does not read until the program is gone.
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/kxsim_process.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"
#include "testing/tmux.h"

namespace {

using tarv_testing::TempDir;
using tarv_testing::Tmux;

// A line whose far end keeps everything unread until asked.
struct SilentFarEnd {
    int master = -1, slave = -1;
    std::string device;
    SilentFarEnd() {
        char name[128];
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
        device = name;
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        // The slave stays open here only until the program has the device.
    }
    ~SilentFarEnd() {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
    void let_go_of_slave() {
        if (slave >= 0) close(slave);
        slave = -1;
    }
    std::string read_everything() {
        std::string got;
        char buf[4096];
        for (;;) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, size_t(n));
        }
        return got;
    }
};

// Enter on a start screen until the next screen shows. Under load an Enter pressed the moment
// the start screen appears is now and then not taken; one pressed again while the start screen
// still shows cannot reach the line.
bool leave_start_screen(Tmux& tmux, const std::string& start_text, const std::string& next_text, std::string& screen) {
    if (!tmux.wait_for(start_text, 15, &screen)) return false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        tmux.keys("Enter");
        if (tmux.wait_for(next_text, 5, &screen)) return true;
        if (screen.find(start_text) == std::string::npos) return false;
    }
    return false;
}

// The UUCP lock goes into the test's own directory: lock files in the system's directory are
// shared with every other program (and test) on the machine that uses a pty of that number.
std::string program_command(const TempDir& dir, const std::string& program, const std::string& device) {
    return "sh -c " + tarv_testing::shell_quote("cd " + dir.path + " && TARV_LOCK_DIR=" + dir.path +
                                      " TARV_COM1=" + device + " " +
                                      tarv_testing::bin_path(program) +
                                      " 2> stderr.txt; echo EXIT=$? > exit.txt; echo SHELL-OK; exec sleep 60");
}

TEST(LastBytesEndToEnd, TarvtermsDeselectReachesAFarEndThatReadsAfterTheExit) {
    struct Case {
        const char* name;
        bool in_dialog;       // ask for a download's file name first
        const char* signal;   // nullptr: the Esc key
        const char* exit_status;  // 128 + N after signal N
        std::string expected;
    } cases[] = {
        {"Esc", false, nullptr, "EXIT=0\n", "\x13" "0\r"},
        {"SIGTERM", false, "TERM", "EXIT=143\n", "\x13" "0\r"},
        {"SIGHUP", false, "HUP", "EXIT=129\n", "\x13" "0\r"},
        // The menu's '-' went first; the stop unwinds the name dialog to the exit sequence.
        {"SIGTERM in the file name dialog", true, "TERM", "EXIT=143\n", "-\x13" "0\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SilentFarEnd far;
        ASSERT_FALSE(far.device.empty());
        TempDir dir;
        // RS485 with RTS inactive: on a pty, which has no modem lines, CTS reads as off, which is
        // what this mode waits for before each character.
        std::ofstream(dir.file("TARVTERM.CFG"), std::ios::binary) << "2,2,1,1,6\r\n";
        Tmux tmux(program_command(dir, "tarvterm", far.device));
        std::string screen;
        ASSERT_TRUE(leave_start_screen(tmux, "Return to continue.", "Active drive", screen))
            << screen << tarv_testing::read_all(dir.file("stderr.txt"));
        far.let_go_of_slave();
        if (c.in_dialog) {
            tmux.keys("C-t");
            ASSERT_TRUE(tmux.wait_for("Please enter option", 15, &screen)) << screen;
            tmux.keys("d");
            ASSERT_TRUE(tmux.wait_for("Source file :", 15, &screen)) << screen;
        }
        if (c.signal) tmux.signal_child("tarvterm", c.signal);
        else tmux.keys("Escape");
        ASSERT_TRUE(tmux.wait_for("SHELL-OK", 15, &screen)) << screen;
        EXPECT_NE(screen.find("TARV Terminal emulator terminated."), std::string::npos) << screen;
        EXPECT_EQ(tarv_testing::read_all(dir.file("exit.txt")), c.exit_status);
        EXPECT_EQ(far.read_everything(), c.expected);
    }
}

TEST(LastBytesEndToEnd, TerminalsEscReachesAFarEndThatReadsAfterTheExit) {
    SilentFarEnd far;
    ASSERT_FALSE(far.device.empty());
    TempDir dir;
    std::ofstream(dir.file("TARV.CFG"), std::ios::binary) << "1,\"KX30\"\r\n";
    Tmux tmux(program_command(dir, "terminal", far.device));
    std::string screen;
    ASSERT_TRUE(tmux.wait_for("ANY OTHER KEY TO START", 15, &screen)) << screen;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tmux.keys("Enter");
    far.let_go_of_slave();
    // The terminal clears the screen when it opens the line.
    for (int i = 0; i < 100 && tmux.capture().find("ANY OTHER KEY") != std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The keys go out as typed; the pause keeps the Esc a key of its own, not an Alt prefix.
    tmux.text("ab");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tmux.keys("Escape");
    ASSERT_TRUE(tmux.wait_for("SHELL-OK", 15, &screen)) << screen;
    EXPECT_EQ(tarv_testing::read_all(dir.file("exit.txt")), "EXIT=0\n");
    EXPECT_EQ(far.read_everything(), "ab\x1B");
}

}  // namespace
