// terminal with a controller pulled out and plugged back in at the same path (a by-id style
// link re-pointed at a new kxsim): a key typed while it is gone does not lock the terminal;
// once the device is back the controller's answers are shown again.
#include <gtest/gtest.h>

#include "testing/kxsim_process.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"
#include "testing/tmux.h"

namespace {

using tarv_testing::Kxsim;
using tarv_testing::TempDir;
using tarv_testing::Tmux;

TEST(TerminalReplugEndToEnd, AKeyTypedWhileTheDeviceIsGoneDoesNotLockTheTerminal) {
    TempDir dir;
    const std::string link = dir.file("ttyUSB-by-id");
    auto kx = std::make_unique<Kxsim>(std::vector<std::string>{"--kx30", "--link", link});
    ASSERT_FALSE(kx->device.empty());
    std::ofstream(dir.file("TARV.CFG"), std::ios::binary) << "1,\"KX30\"\r\n";
    Tmux tmux("sh -c " + tarv_testing::shell_quote("cd " + dir.path + " && TARV_LOCK_DIR=" + dir.path +
                                          " TARV_COM1=" + link + " " + tarv_testing::bin_path("terminal") +
                                          " 2> stderr.txt; echo EXIT=$? > exit.txt; echo SHELL-OK; exec sleep 60"));
    std::string screen;
    ASSERT_TRUE(tmux.wait_for("ANY OTHER KEY TO START", 15, &screen)) << screen;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tmux.keys("x");
    for (int i = 0; i < 100 && tmux.capture().find("ANY OTHER KEY") != std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    tmux.keys("H Enter");
    ASSERT_TRUE(tmux.wait_for("help, + more help", 15, &screen)) << screen;

    kx.reset();  // unplugged
    ASSERT_TRUE(tmux.wait_for("ERROR NO.  24", 15, &screen)) << screen;
    tmux.keys("Enter");  // typed while the device is gone

    kx = std::make_unique<Kxsim>(std::vector<std::string>{"--kx30", "--link", link});
    ASSERT_FALSE(kx->device.empty());
    // The key typed while it was gone goes out once it is back; keep asking until the
    // controller answers through the new device.
    bool answered = false;
    for (int attempt = 0; attempt < 10 && !answered; ++attempt) {
        tmux.keys("L P Enter");
        answered = tmux.wait_for("Proportional Gain", 2, &screen);
    }
    EXPECT_TRUE(answered) << screen;
    tmux.keys("Escape");
    ASSERT_TRUE(tmux.wait_for("SHELL-OK", 15, &screen)) << screen;
    EXPECT_EQ(tarv_testing::read_all(dir.file("exit.txt")), "EXIT=0\n");
    const std::string err = tarv_testing::read_all(dir.file("stderr.txt"));
    EXPECT_NE(err.find("went away"), std::string::npos) << err;
    EXPECT_NE(err.find("is back"), std::string::npos) << err;
}

}  // namespace
