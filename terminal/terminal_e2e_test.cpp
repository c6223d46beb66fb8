// The built terminal in tmux against the built kxsim on a pseudo-terminal: the first start
// without TARV.CFG, the set-up, the start screen, the terminal's exchange with the controller
// over the real termios path, and Esc. Binaries come from $TARV_BIN.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "utils/testing/run_program.h"

namespace {

using tarv_testing::bin_path;
using tarv_testing::read_all;

std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Output of a shell command (stdout only).
std::string command_output(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

class terminal_e2e : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        socket = "terminal_e2e_" + std::to_string(getpid());
        start_kxsim();
        ASSERT_FALSE(pty.empty()) << "kxsim gave no device path";
    }
    void TearDown() override {
        std::system(("tmux -L " + socket + " kill-server 2>/dev/null").c_str());
        if (kxsim_pid > 0) {
            kill(kxsim_pid, SIGTERM);
            int status;
            waitpid(kxsim_pid, &status, 0);
        }
    }
    void start_kxsim() {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        kxsim_pid = fork();
        if (kxsim_pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            std::string prog = bin_path("kxsim");
            execl(prog.c_str(), prog.c_str(), "--kx30", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The first line is the device path; a generous deadline for a loaded machine.
        std::string line;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char c;
            if (read(fds[0], &c, 1) != 1) break;
            line += c;
        }
        close(fds[0]);
        if (auto nl = line.find('\n'); nl != std::string::npos) pty = line.substr(0, nl);
    }
    void start_terminal(const std::string& more_env = "") {
        std::string cmd = "cd " + shell_quote(dir.path) + " && TARV_COM1=" + shell_quote(pty) + " " + more_env + " " +
                          shell_quote(bin_path("terminal")) + " 2>stderr.txt; echo $? > exit.txt; sleep 600";
        std::string tmux = "tmux -L " + socket + " new-session -d -s t -x 80 -y 25 " + shell_quote(cmd);
        ASSERT_EQ(std::system(tmux.c_str()), 0);
    }
    std::string screen() { return command_output("tmux -L " + socket + " capture-pane -p -t t"); }
    void keys(const std::string& tmux_keys) {
        std::system(("tmux -L " + socket + " send-keys -t t " + tmux_keys).c_str());
    }
    // Polls the pane until it shows text (or, for without, no longer does); false after the deadline.
    bool wait_for_screen(const std::string& text, bool without = false) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            last_screen = screen();
            if ((last_screen.find(text) != std::string::npos) != without) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    bool wait_for_screen_without(const std::string& text) { return wait_for_screen(text, true); }
    bool wait_for_file(const std::string& name, const std::string& contents) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (read_all(dir / name) == contents) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    std::string line_of(const std::string& text, int row) {
        std::istringstream in(text);
        std::string line;
        for (int r = 1; r <= row && std::getline(in, line); ++r) {
        }
        return line;
    }

    tarv_testing::temp_dir dir;
    std::string socket;
    pid_t kxsim_pid = -1;
    std::string pty;
    std::string last_screen;
};

TEST_F(terminal_e2e, FirstStartSetUpThenTheControllerAnswersAndEscEnds) {
    start_terminal();
    ASSERT_TRUE(wait_for_screen("DO YOU WANT TO CHANGE DEFAULT COM PORT Y/N")) << last_screen;
    EXPECT_EQ(line_of(last_screen, 9).substr(29), "CURRENT COM PORT IS 1");
    EXPECT_EQ(read_all(dir / "TARV.CFG"), std::string("1,\"KX20\"\r\n"));

    keys("n");
    ASSERT_TRUE(wait_for_screen("DO YOU WANT TO CHANGE THE CONTROLLER TYPE Y/N")) << last_screen;
    keys("y");
    ASSERT_TRUE(wait_for_screen("ENTER 1 FOR KX20 SERIES OR 2 FOR KX30 SERIES :")) << last_screen;
    keys("2");
    ASSERT_TRUE(wait_for_screen("PRESS 'S' FOR SET-UP OR ANY OTHER KEY TO START")) << last_screen;
    EXPECT_NE(last_screen.find("KX30 SERIES CONTROLLERS"), std::string::npos);
    EXPECT_EQ(line_of(last_screen, 16).substr(30), "SERIAL PORT : COM 1");
    EXPECT_TRUE(wait_for_file("TARV.CFG", "1,\"KX30\"\r\n"));

    // The terminal: the key that leaves the start screen is not sent, so the controller's
    // first echo on the cleared screen is the H typed next, followed by its answer.
    keys("x");
    ASSERT_TRUE(wait_for_screen_without("PRESS 'S' FOR SET-UP")) << last_screen;
    keys("H Enter");
    ASSERT_TRUE(wait_for_screen("help, + more help")) << last_screen;  // the controller's answer
    EXPECT_EQ(line_of(last_screen, 1), "H");
    EXPECT_EQ(last_screen.find("PRESS 'S'"), std::string::npos);

    keys("Escape");
    ASSERT_TRUE(wait_for_file("exit.txt", "0\n")) << read_all(dir / "stderr.txt");
    EXPECT_EQ(read_all(dir / "stderr.txt"), "");
}

TEST_F(terminal_e2e, APortThatCannotBeOpenedLeadsToTheSetUpAndItsReasonOnStderr) {
    std::ofstream(dir / "TARV.CFG", std::ios::binary) << "2,\"KX30\"\r\n";
    start_terminal("TARV_COM2=" + shell_quote(dir / "no-such-tty"));
    ASSERT_TRUE(wait_for_screen("SERIAL PORT : COM 2")) << last_screen;
    keys("x");
    ASSERT_TRUE(wait_for_screen("DO YOU WANT TO CHANGE DEFAULT COM PORT Y/N")) << last_screen;
    EXPECT_NE(last_screen.find("CURRENT CONTROLLER SERIES TYPE IS KX20"), std::string::npos);
    EXPECT_TRUE(wait_for_file("TARV.CFG", "1,\"KX20\"\r\n"));
    keys("n");
    ASSERT_TRUE(wait_for_screen("DO YOU WANT TO CHANGE THE CONTROLLER TYPE Y/N")) << last_screen;
    keys("n");
    ASSERT_TRUE(wait_for_screen("PRESS 'S' FOR SET-UP")) << last_screen;
    // COM1 is the controller's pty: this time the port opens, and Esc ends.
    keys("x");
    ASSERT_TRUE(wait_for_screen_without("PRESS 'S' FOR SET-UP")) << last_screen;
    keys("Escape");
    ASSERT_TRUE(wait_for_file("exit.txt", "0\n")) << last_screen;
    EXPECT_NE(read_all(dir / "stderr.txt").find("no-such-tty"), std::string::npos) << read_all(dir / "stderr.txt");
}

// A FIFO in TARV.CFG's place is never opened (open() would wait for a writer for good): the
// start-up fails with 5 at once, the defaults cannot replace it, and the fatal-error report
// ends the program after its key.
TEST_F(terminal_e2e, AFifoInTheSettingsFilesPlaceEndsWithTheFatalErrorReportAtOnce) {
    ASSERT_EQ(mkfifo((dir / "TARV.CFG").c_str(), 0644), 0);
    start_terminal();
    ASSERT_TRUE(wait_for_screen("FATAL ERROR")) << last_screen;
    EXPECT_NE(last_screen.find("access denied"), std::string::npos) << last_screen;
    keys("z");
    ASSERT_TRUE(wait_for_file("exit.txt", "5\n")) << read_all(dir / "stderr.txt");
    struct stat st {};
    ASSERT_EQ(lstat((dir / "TARV.CFG").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(terminal_e2e_options, HelpVersionAndUsageErrors) {
    tarv_testing::temp_dir d;
    auto help = tarv_testing::run_program(bin_path("terminal"), {"--help"}, d.path, {});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("--com1"), std::string::npos);
    auto version = tarv_testing::run_program(bin_path("terminal"), {"--version"}, d.path, {});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_NE(version.out.find("2.10"), std::string::npos);
    auto bad = tarv_testing::run_program(bin_path("terminal"), {"--bogus"}, d.path, {});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_FALSE(bad.err.empty());
    EXPECT_FALSE(std::filesystem::exists(d / "TARV.CFG"));  // nothing ran
}

}  // namespace
