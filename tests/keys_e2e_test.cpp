// The keypad and the Alt keys end to end: tarvterm in tmux under each supported TERM, tmux's
// own keypad and Alt sequences, and the exact bytes that reach the line.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "testing/kxsim_process.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"
#include "testing/tmux.h"

namespace {

using tarv_testing::TempDir;
using tarv_testing::Tmux;

// A controller stand-in on a pseudo-terminal made here: it echoes every byte, as a controller
// does, and records it, so a test sees exactly what the keys put on the line.
struct EchoLine {
    int master = -1, slave = -1;
    std::string path;
    std::atomic<bool> done{false};
    std::mutex lock;
    std::string got;
    std::thread reader;

    EchoLine() {
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
        path = name;
        termios raw{};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        reader = std::thread([this] { serve(); });
    }
    ~EchoLine() {
        done = true;
        if (reader.joinable()) reader.join();
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
    void serve() {
        while (!done) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) continue;
            char buf[256];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) continue;
            {
                std::lock_guard<std::mutex> g(lock);
                got.append(buf, size_t(n));
            }
            (void)!write(master, buf, size_t(n));
        }
    }
    std::string received() {
        std::lock_guard<std::mutex> g(lock);
        return got;
    }
    // Waits until the line has received `want` (or more), or `seconds` pass.
    std::string wait_for(const std::string& want, double seconds = 10) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        std::string now;
        while ((now = received()).size() < want.size() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return now;
    }
};

std::string tarvterm_under(const std::string& term, const TempDir& dir, const std::string& device) {
    return "sh -c " + tarv_testing::shell_quote("cd " + dir.path + " && TERM=" + term + " TARV_COM1=" + device +
                                      " " + tarv_testing::bin_path("tarvterm") + " 2> stderr.txt; echo EXIT=$? > exit.txt; " +
                                      "echo SHELL-OK; exec sleep 60");
}

// keypad_mode: the entry turns on keypad transmit mode. The linux entry has none (the console's
// own application keypad sends F2-F4 for / * -), so tmux sends its keypad as plain characters,
// and KPEnter as a line feed, which cannot be told from Ctrl-J: KPEnter is left out there.
const struct {
    const char* name;
    bool keypad_mode;
} TERMS[] = {{"tmux-256color", true}, {"xterm-256color", true}, {"screen", true}, {"linux", false}, {"xterm", true}};

// On the main screen of an RS232 KX30 set-up: the keypad sends the digits and signs (KP/ is not
// a key the terminal sends), Alt keys send nothing and do not end the program, Ctrl-Alt-S is
// Alt-S (panel 102 on RS232), and KPEnter dismisses that panel without a byte on the line.
TEST(KeysEndToEnd, KeypadAndAltKeysOnTheMainScreenUnderEveryTerm) {
    for (const auto& entry : TERMS) {
        const char* term = entry.name;
        SCOPED_TRACE(term);
        EchoLine line;
        ASSERT_FALSE(line.path.empty());
        TempDir dir;
        std::ofstream(dir.file("TARVTERM.CFG"), std::ios::binary) << "0,2,1,1,4\r\n";
        Tmux tmux(tarvterm_under(term, dir, line.path));
        std::string screen;
        ASSERT_TRUE(tmux.wait_for("Return to continue.", 15, &screen)) << screen;
        tmux.keys("Enter");
        ASSERT_TRUE(tmux.wait_for("Active drive", 15, &screen)) << screen;

        // Two batches, each within the 15 keys of type-ahead.
        tmux.keys("KP0 KP1 KP2 KP3 KP4 KP5 KP6 KP7 KP8 KP9");
        std::string want = "0123456789";
        EXPECT_EQ(line.wait_for(want), want);
        tmux.keys(std::string("KP+ KP- KP* KP. KP/") + (entry.keypad_mode ? " KPEnter" : ""));
        tmux.text("a");
        want += std::string("+-*.") + (entry.keypad_mode ? "\r" : "") + "A";
        EXPECT_EQ(line.wait_for(want), want);

        // Alt-Backspace, Alt-, Alt-. Alt-/ Alt-; Alt-[ each as tmux sends it: Esc and the key.
        for (const char* alt : {"1b 7f", "1b 2c", "1b 2e", "1b 2f", "1b 3b", "1b 5b"}) tmux.keys(std::string("-H ") + alt);
        tmux.text("b");
        want += "B";
        EXPECT_EQ(line.wait_for(want), want);

        tmux.keys("C-M-s");
        ASSERT_TRUE(tmux.wait_for("Invalid command for RS232 Mode.", 10, &screen)) << screen;
        tmux.keys(entry.keypad_mode ? "KPEnter" : "KP5");
        ASSERT_TRUE(tmux.wait_for("TERMINAL EMULATOR COMMANDS", 10, &screen)) << screen;
        tmux.text("c");
        want += "C";
        EXPECT_EQ(line.wait_for(want), want);
        EXPECT_EQ(tmux.capture().find("terminated"), std::string::npos);

        tmux.keys("Escape");
        ASSERT_TRUE(tmux.wait_for("SHELL-OK", 15, &screen)) << screen;
        EXPECT_NE(screen.find("TARV Terminal emulator terminated."), std::string::npos) << screen;
        EXPECT_EQ(line.received(), want);
    }
}

// A first start answered with the keypad alone: KPEnter on the start screen, keypad digits in
// the set-up dialogs, and a file name with keypad digits ended by KPEnter.
TEST(KeysEndToEnd, KeypadAnswersTheStartScreenTheSetUpAndTheNamePrompt) {
    for (const char* term : {"tmux-256color", "xterm-256color"}) {
        SCOPED_TRACE(term);
        tarv_testing::Kxsim kx({"--series", "2"});
        ASSERT_FALSE(kx.device.empty());
        TempDir dir;
        Tmux tmux(tarvterm_under(term, dir, kx.device));
        std::string screen;
        ASSERT_TRUE(tmux.wait_for("Return to continue.", 15, &screen)) << screen;
        tmux.keys("KPEnter");
        ASSERT_TRUE(tmux.wait_for("COMMUNICATIONS MODE", 15, &screen)) << screen;
        tmux.keys("KP1");
        ASSERT_TRUE(tmux.wait_for("COMMUNICATIONS PORT SELECTION", 15, &screen)) << screen;
        tmux.keys("KP1");
        ASSERT_TRUE(tmux.wait_for("CONTROLLER TYPE SELECTION", 15, &screen)) << screen;
        tmux.keys("KP2");
        ASSERT_TRUE(tmux.wait_for("Active drive", 15, &screen)) << screen;
        EXPECT_EQ(tarv_testing::read_all(dir.file("TARVTERM.CFG")), "0,2,1,1,4\r\n");

        // A download from P12: a short file of that name is there, so the panel's refusal
        // shows that the keypad's digits and KPEnter made the name.
        std::ofstream(dir.file("P12.PRS"), std::ios::binary) << "12345";
        tmux.keys("C-t");
        ASSERT_TRUE(tmux.wait_for("File Transfer function.", 15, &screen)) << screen;
        tmux.text("d");
        ASSERT_TRUE(tmux.wait_for("Source file : ", 15, &screen)) << screen;
        tmux.text("p");
        tmux.keys("KP1 KP2");
        ASSERT_TRUE(tmux.wait_for("Source file : P12", 15, &screen)) << screen;
        tmux.keys("KPEnter");
        ASSERT_TRUE(tmux.wait_for("Data File is too short: 5 of 128 bytes!", 15, &screen)) << screen;
        tmux.text("q");
        ASSERT_TRUE(tmux.wait_for("TERMINAL EMULATOR COMMANDS", 15, &screen)) << screen;

        tmux.keys("Escape");
        ASSERT_TRUE(tmux.wait_for("SHELL-OK", 15, &screen)) << screen;
        EXPECT_EQ(tarv_testing::read_all(dir.file("exit.txt")), "EXIT=0\n");
    }
}

// terminal sends every key as the PC gives it: the keypad as its characters, an Alt key as 0
// and its scan code, and only a lone Esc (sent too) ends it.
TEST(KeysEndToEnd, TerminalSendsTheKeypadAndAltKeysAsAPcGivesThem) {
    for (const char* term : {"tmux-256color", "xterm-256color"}) {
        SCOPED_TRACE(term);
        EchoLine line;
        ASSERT_FALSE(line.path.empty());
        TempDir dir;
        std::ofstream(dir.file("TARV.CFG"), std::ios::binary) << "1,\"KX30\"\r\n";
        Tmux tmux("sh -c " + tarv_testing::shell_quote("cd " + dir.path + " && TERM=" + term + " TARV_COM1=" +
                                              line.path + " " + tarv_testing::bin_path("terminal") +
                                              " 2> stderr.txt; echo EXIT=$? > exit.txt; echo SHELL-OK; exec sleep 60"));
        std::string screen;
        ASSERT_TRUE(tmux.wait_for("ANY OTHER KEY TO START", 15, &screen)) << screen;
        tmux.keys("Space");  // leaves the start screen, and is not sent
        for (int i = 0; i < 300 && tmux.capture().find("ANY OTHER KEY TO START") != std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        tmux.keys("KP0 KP5 KP9 KP+ KP- KP* KP/ KP. KPEnter");
        std::string want = "059+-*/.\r";
        EXPECT_EQ(line.wait_for(want), want);
        // Alt-, Alt-Backspace Alt-[ and Ctrl-Alt-S: 0 and the scan codes 51, 14, 26 and 31.
        for (const char* alt : {"1b 2c", "1b 7f", "1b 5b", "1b 13"}) tmux.keys(std::string("-H ") + alt);
        tmux.text("k");
        want += std::string("\0\x33\0\x0e\0\x1a\0\x1f", 8) + "k";
        EXPECT_EQ(line.wait_for(want), want);
        EXPECT_EQ(tmux.capture().find("SHELL-OK"), std::string::npos);
        tmux.keys("Escape");
        ASSERT_TRUE(tmux.wait_for("SHELL-OK", 15, &screen)) << screen;
        EXPECT_EQ(line.received(), want + "\x1b");
    }
}

// The rest of a key that arrives in a later read, within the escape delay, still makes one
// key with it: SS3 q (the keypad's 1) and a UTF-8 e-acute (CP437 130), each written in two
// parts 50 ms apart, well inside the ESCDELAY of 1 s set here. Were the parts taken apart, the
// Esc would end the program and the e-acute be lost.
TEST(KeysEndToEnd, AKeySplitAcrossReadsWithinTheEscapeDelayIsOneKey) {
    EchoLine line;
    ASSERT_FALSE(line.path.empty());
    TempDir dir;
    std::ofstream(dir.file("TARV.CFG"), std::ios::binary) << "1,\"KX30\"\r\n";
    Tmux tmux("sh -c " + tarv_testing::shell_quote("cd " + dir.path + " && ESCDELAY=1000 LC_ALL=C.UTF-8 TERM=xterm-256color TARV_COM1=" +
                                          line.path + " " + tarv_testing::bin_path("terminal") +
                                          " 2> stderr.txt; echo EXIT=$? > exit.txt; echo SHELL-OK; exec sleep 60"));
    std::string screen;
    ASSERT_TRUE(tmux.wait_for("ANY OTHER KEY TO START", 15, &screen)) << screen << tarv_testing::read_all(dir.file("stderr.txt"));
    tmux.keys("Space");
    for (int i = 0; i < 300 && tmux.capture().find("ANY OTHER KEY TO START") != std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (auto parts : {std::pair{"-H 1b 4f", "-H 71"}, std::pair{"-H c3", "-H a9"}}) {
        tmux.keys(parts.first);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        tmux.keys(parts.second);
    }
    tmux.text("k");
    const std::string want = "1\x82k";
    EXPECT_EQ(line.wait_for(want), want);
    EXPECT_EQ(tmux.capture().find("SHELL-OK"), std::string::npos);
    tmux.keys("Escape");
    ASSERT_TRUE(tmux.wait_for("SHELL-OK", 15, &screen)) << screen;
    EXPECT_EQ(line.received(), want + "\x1b");
}

}  // namespace
