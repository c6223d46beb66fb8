// A terminate signal in the middle of a download from the transfer menu: the download stops
// where it stands, nothing more goes to the controller (no '+' after it, no further
// parameter), and the program ends through its exit sequence with the terminal restored.
#include <gtest/gtest.h>

#include <fstream>

#include "testing/kxsim_process.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"
#include "testing/tmux.h"

namespace {

using tarv_testing::Kxsim;
using tarv_testing::read_all;
using tarv_testing::TempDir;
using tarv_testing::Tmux;

TEST(StopEndToEnd, ATerminateSignalDuringADownloadEndsThroughTheExitSequence) {
    Kxsim kx({"--series", "2"});
    ASSERT_FALSE(kx.device.empty());
    TempDir dir;
    std::ofstream(dir.file("TARVTERM.CFG"), std::ios::binary) << "0,2,1,1,4\r\n";
    std::ofstream(dir.file("PUMP1.PRS"), std::ios::binary) << std::string(128, '\x01');
    // The session log holds every byte the controller sent: its echoes show what went out.
    Tmux tmux("sh -c " + tarv_testing::shell_quote(
                             "cd " + dir.path + " && stty -g > stty.before; TARV_LOCK_DIR=" + dir.path +
                             " TARV_COM1=" + kx.device + " " + tarv_testing::bin_path("tarvterm") +
                             " --log log.txt 2> stderr.txt; echo EXIT=$? > exit.txt; stty -g > stty.after;"
                             " echo SHELL-OK; exec sleep 60"));
    std::string screen;
    ASSERT_TRUE(tmux.wait_for("Return to continue.", 15, &screen)) << screen;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("Active drive", 15, &screen)) << screen;
    tmux.keys("C-t");
    ASSERT_TRUE(tmux.wait_for("Please enter option", 15, &screen)) << screen;
    tmux.keys("d");
    ASSERT_TRUE(tmux.wait_for("Source file :", 15, &screen)) << screen;
    tmux.text("PUMP1");
    tmux.keys("Enter");
    // A few progress marks: the download runs (it takes about a minute in all).
    ASSERT_TRUE(tmux.wait_for("***", 15, &screen)) << screen;
    const std::string log_at_stop = read_all(dir.file("log.txt"));
    tmux.signal_child("tarvterm", "TERM");
    ASSERT_TRUE(tmux.wait_for("SHELL-OK", 15, &screen)) << screen;
    EXPECT_NE(screen.find("TARV Terminal emulator terminated."), std::string::npos) << screen;
    EXPECT_EQ(read_all(dir.file("exit.txt")), "EXIT=143\n");
    EXPECT_EQ(read_all(dir.file("stty.before")), read_all(dir.file("stty.after")));

    // At most the character that was on its way when the signal came is echoed after it; the
    // menu's closing '+' never goes out.
    const std::string log = read_all(dir.file("log.txt"));
    ASSERT_GE(log.size(), log_at_stop.size());
    EXPECT_LE(log.size() - log_at_stop.size(), 16u) << log.substr(log_at_stop.size());
    const size_t start = log.find("\x14");
    ASSERT_NE(start, std::string::npos) << log;
    EXPECT_EQ(log.find('+', start), std::string::npos) << log.substr(start);
}

}  // namespace
