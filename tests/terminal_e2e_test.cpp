// The built terminal in tmux against the built kxsim on a pseudo-terminal: the first start
// without TARV.CFG, the set-up, the start screen, the terminal's exchange with the controller
// over the real termios path, and Esc. Binaries come from $TARV_BIN.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

#include "testing/kxsim_process.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"
#include "testing/tmux.h"

namespace {

using tarv_testing::bin_path;
using tarv_testing::read_all;
using tarv_testing::shell_quote;

constexpr double WAIT_S = 20;  // a generous deadline for a loaded machine

class terminal_e2e : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.made());
        ASSERT_FALSE(kxsim.device.empty()) << "kxsim gave no device path";
        pty = kxsim.device;
    }
    void start_terminal(const std::string& more_env = "") {
        std::string cmd = "cd " + shell_quote(dir.path) + " && TARV_COM1=" + shell_quote(pty) + " " + more_env + " " +
                          shell_quote(bin_path("terminal")) + " 2>stderr.txt; echo $? > exit.txt; sleep 600";
        tmux = std::make_unique<tarv_testing::Tmux>(cmd);
    }
    void keys(const std::string& tmux_keys) { tmux->keys(tmux_keys); }
    bool wait_for_screen(const std::string& text) { return tmux->wait_for(text, WAIT_S, &last_screen); }
    bool wait_for_screen_without(const std::string& text) {
        return tmux->wait_until_gone(text, WAIT_S, &last_screen);
    }
    bool wait_for_file(const std::string& name, const std::string& contents) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(WAIT_S);
        while (std::chrono::steady_clock::now() < deadline) {
            if (read_all(dir / name) == contents) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    static std::string line_of(const std::string& text, int row) { return tarv_testing::Tmux::row_of(text, row); }

    tarv_testing::TempDir dir;
    tarv_testing::Kxsim kxsim{{"--kx30"}};
    std::unique_ptr<tarv_testing::Tmux> tmux;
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
    tarv_testing::TempDir d;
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
