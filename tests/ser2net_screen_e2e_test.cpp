// tarvterm and terminal on their screens (tmux, 80 x 25) with COM1 reached through a real
// ser2net serving kxsim's pseudo-terminal: the main screen and the controller's answers over
// tcp:// and rfc2217://, the transfer menu's upload, the server stopped and started again
// mid-session with the terminal going on, and error 200's panel for a server that cannot be
// reached.
#include <gtest/gtest.h>

#include "testing/kxsim_process.h"
#include "testing/run_program.h"
#include "testing/ser2net.h"
#include "testing/temp_dir.h"
#include "testing/tmux.h"

namespace {

using tarv_testing::Kxsim;
using tarv_testing::Ser2net;
using tarv_testing::TempDir;
using tarv_testing::Tmux;

// GTEST_SKIP returns from the function it stands in, so this has to be a macro: inside a helper it
// would leave only the helper, and the test would run on.
#define REQUIRE_SER2NET()                                                                        \
    if (tarv_testing::ser2net_program().empty()) GTEST_SKIP() << "ser2net is not installed (Debian package ser2net); " \
                                                        ".ci/run installs it"

// Builds the session's shell command. Standard error goes to a file so that it does not disturb
// the screen, the exit status is written once the program is over, and the sleep keeps the pane
// alive so that the last screen can still be read. The script is quoted as a whole, but the
// directory and the device stand bare inside it: they must hold no blanks or shell characters.
std::string program_command(const TempDir& dir, const std::string& program, const std::string& device) {
    return "sh -c " + tarv_testing::shell_quote("cd " + dir.path + " && TARV_COM1=" + device + " " +
                                      tarv_testing::bin_path(program) + " 2> stderr.txt; echo EXIT=$? > exit.txt; exec sleep 60");
}

// Waits up to 10 s for a file the session's shell writes after the program has ended.
bool file_comes(const std::string& path, const std::string& contents) {
    // The whole contents must match, so a file caught half written is simply read again. A
    // different exit status is not told apart from a late one: it uses up the 200 looks and then
    // fails.
    for (int i = 0; i < 200; ++i) {
        if (tarv_testing::read_all(path) == contents) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The shell has seen the program end (so its standard error is complete).
bool program_ended(const TempDir& dir) {
    // rfind limited to position 0 matches only at the very start of the file, and whatever follows
    // is left open: "EXIT=1" ends the wait just as "EXIT=0" does.
    for (int i = 0; i < 200; ++i) {
        if (tarv_testing::read_all(dir.file("exit.txt")).rfind("EXIT=", 0) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The key goes out only after the start screen has asked for it. The caller prints `screen` when
// this returns false.
bool reach_main_screen(Tmux& tmux, std::string& screen) {
    if (!tmux.wait_for("Return to continue.", 15, &screen)) return false;
    tmux.keys("Enter");
    return tmux.wait_for("Active drive", 15, &screen);
}

TEST(Ser2netScreen, MainScreenOverRfc2217TheControllerAnswersAndCtrlTUploads) {
    REQUIRE_SER2NET();
    TempDir dir;
    const std::string dump = dir.file("eeprom.bin");
    Kxsim kx({"--series", "2", "--dump", dump, "--param", "7=-32768"});
    ASSERT_FALSE(kx.device.empty());
    // The server's own setting differs in speed and stop bits from what is read back below, so
    // 9600 with two stop bits has to come from tarvterm over RFC 2217.
    Ser2net server(dir.path, kx.device, true, "1200n81");
    ASSERT_TRUE(tarv_testing::port_listens(server.port)) << tarv_testing::read_all(server.log_path);
    // The temporary stream closes at the end of the statement, so the configuration is complete
    // before the next line starts the program in this directory.
    std::ofstream(dir.file("TARVTERM.CFG"), std::ios::binary) << "0,2,1,1,4\r\n";
    Tmux tmux(program_command(dir, "tarvterm", server.url()));
    std::string screen;
    ASSERT_TRUE(reach_main_screen(tmux, screen)) << screen;
    EXPECT_NE(screen.find("TARV TERMINAL EMULATOR FOR BRUSHLESS MOTOR CONTROLLERS."), std::string::npos);
    // Read while the session is still up, because the server may restore the device's settings
    // when the connection ends.
    const tarv_testing::DeviceLine line = tarv_testing::device_line(kx.device);
    EXPECT_EQ(line.speed, speed_t(B9600));
    EXPECT_TRUE(line.two_stop_bits);
    tmux.text("lp");
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("Proportional Gain", 15, &screen)) << screen;

    // The transfer menu's upload over the same connection.
    tmux.keys("C-t");
    ASSERT_TRUE(tmux.wait_for("File Transfer function.", 15, &screen)) << screen;
    tmux.text("u");
    ASSERT_TRUE(tmux.wait_for("Destination file : ", 15, &screen)) << screen;
    tmux.text("netup");
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("Up-loading data to : NETUP.PRS", 15, &screen)) << screen;
    bool written = false;
    for (int i = 0; i < 600 && !written; ++i) {
        // 64 parameters of two bytes make 128 bytes. The text waited for above only names the
        // file, so its size tells when the data has come; the sleeps add up to 30 s at most.
        written = tarv_testing::read_all(dir.file("NETUP.PRS")).size() == 128;
        if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(written) << tmux.capture();
    ASSERT_TRUE(tmux.wait_for("TERMINAL EMULATOR COMMANDS", 15, &screen)) << screen;

    tmux.keys("Escape");
    ASSERT_TRUE(tmux.wait_for("TARV Terminal emulator terminated.", 15, &screen)) << screen;
    EXPECT_TRUE(file_comes(dir.file("exit.txt"), "EXIT=0\n")) << tarv_testing::read_all(dir.file("stderr.txt"));
    // kxsim is stopped first, so that the dump compared below is its final one.
    kx.stop();
    const std::string file = tarv_testing::read_all(dir.file("NETUP.PRS"));
    EXPECT_EQ(file, tarv_testing::read_all(dump));
    // Parameter n starts at byte (n - 1) * 2, so 7 is at 12, and -32768 is 0x8000 with the low
    // byte first. The length is passed because the text begins with a zero byte, where a plain C
    // string would end.
    EXPECT_EQ(file.substr(12, 2), std::string("\x00\x80", 2));  // parameter 7: -32768
}

TEST(Ser2netScreen, ServerStoppedAndStartedAgainMidSessionAndTheTerminalGoesOn) {
    REQUIRE_SER2NET();
    TempDir dir;
    Kxsim kx({"--series", "2"});
    ASSERT_FALSE(kx.device.empty());
    Ser2net server(dir.path, kx.device, false, "9600e72");
    ASSERT_TRUE(tarv_testing::port_listens(server.port)) << tarv_testing::read_all(server.log_path);
    std::ofstream(dir.file("TARVTERM.CFG"), std::ios::binary) << "0,2,1,1,4\r\n";
    Tmux tmux(program_command(dir, "tarvterm", server.url()));
    std::string screen;
    ASSERT_TRUE(reach_main_screen(tmux, screen)) << screen;
    tmux.text("lp");
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("Proportional Gain", 15, &screen)) << screen;

    // A server that stops may still take a connection while it shuts down, so the terminal
    // can be back for a moment and gone again: what counts is the last notice it shows.
    const std::string gone = "COM1 (" + server.url() + ") is gone; waiting for it to come back";
    const std::string back = "COM1 (" + server.url() + ") is back";
    // Compares the text from the last "COM1 (" on: with gone, back, gone on the screen, only
    // `gone` matches. A notice must fit on one row, as a line break inside it would spoil the
    // comparison. `screen` is filled by reference, so a failed assertion shows the last capture.
    auto last_notice_is = [&](const std::string& notice) {
        for (int i = 0; i < 150; ++i) {
            screen = tmux.capture();
            const size_t at = screen.rfind("COM1 (");
            if (at != std::string::npos && screen.compare(at, notice.size(), notice) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    };
    server.stop();
    ASSERT_TRUE(last_notice_is(gone)) << screen;
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // a retry or so with no server
    ASSERT_TRUE(last_notice_is(gone)) << screen;
    // Both notice texts were built from the URL before the stop, so the server has to come back at
    // the same address for them to match.
    ASSERT_TRUE(server.start()) << tarv_testing::read_all(server.log_path);
    // Looked for again about once a second: the terminal says when it is back, and goes on.
    ASSERT_TRUE(last_notice_is(back)) << screen;
    // A second look after more than one retry interval, so that a connection which came up and
    // dropped again does not pass.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    ASSERT_TRUE(last_notice_is(back)) << screen;
    tmux.text("lp");
    tmux.keys("Enter");
    bool answered = false;
    for (int i = 0; i < 150 && !answered; ++i) {
        screen = tmux.capture();
        const size_t at = screen.rfind(back);
        // "Proportional Gain" may still be on the screen from before the stop. Searching from the
        // last back notice on counts only an answer that came over the new connection.
        answered = at != std::string::npos && screen.find("Proportional Gain", at) != std::string::npos;
        if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(answered) << screen;
    tmux.keys("Escape");
    ASSERT_TRUE(tmux.wait_for("TARV Terminal emulator terminated.", 15, &screen)) << screen;
    // Standard error is read only after the exit status is there; before that the messages could
    // still be missing.
    ASSERT_TRUE(program_ended(dir));
    const std::string err = tarv_testing::read_all(dir.file("stderr.txt"));
    EXPECT_NE(err.find("COM1 (" + server.url() + "): the device went away"), std::string::npos) << err;
    EXPECT_NE(err.find("COM1 (" + server.url() + "): the device is back; the terminal went on with it."),
              std::string::npos) << err;
}

TEST(Ser2netScreen, TerminalOverTcpTalksToTheController) {
    REQUIRE_SER2NET();
    TempDir dir;
    Kxsim kx({"--series", "2"});
    ASSERT_FALSE(kx.device.empty());
    Ser2net server(dir.path, kx.device, false, "9600e72");
    ASSERT_TRUE(tarv_testing::port_listens(server.port)) << tarv_testing::read_all(server.log_path);
    std::ofstream(dir.file("TARV.CFG"), std::ios::binary) << "1,\"KX30\"\r\n";
    Tmux tmux(program_command(dir, "terminal", server.url()));
    std::string screen;
    ASSERT_TRUE(tmux.wait_for("PRESS 'S' FOR SET-UP OR ANY OTHER KEY TO START", 15, &screen)) << screen;
    tmux.keys("x");
    bool started = false;
    // The terminal is recognised by the prompt's going, not by a text of its own. Keys sent while
    // the prompt is still up could be taken as the key that starts the terminal.
    for (int i = 0; i < 150 && !started; ++i) {
        started = tmux.capture().find("PRESS 'S' FOR SET-UP") == std::string::npos;
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(started) << tmux.capture();
    tmux.keys("H Enter");
    ASSERT_TRUE(tmux.wait_for("help, + more help", 15, &screen)) << screen;
    tmux.keys("Escape");
    EXPECT_TRUE(file_comes(dir.file("exit.txt"), "EXIT=0\n")) << tarv_testing::read_all(dir.file("stderr.txt"));
}

TEST(Ser2netScreen, ServerThatCannotBeReachedShowsError200AndTheReasonOnStderr) {
    TempDir dir;
    // Nothing listens on the free port, so the connection is refused. No server is started, which
    // is why this test runs without ser2net installed.
    const std::string device = "rfc2217://127.0.0.1:" + std::to_string(tarv_testing::free_tcp_port());
    std::ofstream(dir.file("TARVTERM.CFG"), std::ios::binary) << "0,2,1,1,4\r\n";
    Tmux tmux(program_command(dir, "tarvterm", device));
    std::string screen;
    ASSERT_TRUE(tmux.wait_for("Return to continue.", 15, &screen)) << screen;
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("Program is unable to initialise the serial port specified.", 15, &screen)) << screen;
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("TARV Terminal emulator terminated.", 15, &screen)) << screen;
    ASSERT_TRUE(program_ended(dir));
    const std::string err = tarv_testing::read_all(dir.file("stderr.txt"));
    EXPECT_NE(err.find("tarvterm: COM1 (" + device + "): the connection was refused"), std::string::npos) << err;
}

}  // namespace
