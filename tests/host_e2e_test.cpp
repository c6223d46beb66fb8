// The real host end to end: type-ahead bounded as the PC's keyboard buffer was, keys served
// during a flood, keys dropped while the terminal is too small to show the screen, the stop
// and fatal signals giving the terminal and the port back, and terminals that cannot show the
// screen refused. The far end is a pseudo-terminal whose master this test holds: it echoes
// what it receives (as the controller does) and can flood.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "testing/kxsim_process.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"
#include "testing/tmux.h"

namespace {

using tarv_testing::TempDir;
using tarv_testing::Tmux;

// The line's far end: echoes every byte and keeps what it received; floods on request.
struct FarEnd {
    int master = -1, slave = -1;
    std::string device;
    termios slave_before{};
    std::atomic<bool> flooding{false}, done{false};
    std::mutex m;
    std::string received;
    std::thread worker;

    FarEnd() {
        char name[128];
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
        device = name;
        tcgetattr(slave, &slave_before);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        worker = std::thread([this] { run(); });
    }
    ~FarEnd() {
        done = true;
        if (worker.joinable()) worker.join();
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
    void run() {
        std::string line = "P 12 = 3456 the controller lists its parameters as fast as it can\r\n";
        while (!done) {
            pollfd p{master, short(POLLIN | (flooding ? POLLOUT : 0)), 0};
            poll(&p, 1, 20);
            char buf[512];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) {
                std::lock_guard<std::mutex> g(m);
                received.append(buf, size_t(n));
                if (!flooding) (void)!write(master, buf, size_t(n));
            }
            if (flooding) (void)!write(master, line.data(), line.size());
        }
    }
    std::string got() {
        std::lock_guard<std::mutex> g(m);
        return received;
    }
    bool wait_for(char c, double seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (got().find(c) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};

std::string command(const TempDir& dir, const std::string& program, const std::string& device,
                    const std::string& env = "") {
    return "sh -c " + tarv_testing::shell_quote("cd " + dir.path + " && stty -g > stty.before; " + env +
                                      " TARV_COM1=" + device + " " + tarv_testing::bin_path(program) +
                                      " 2> stderr.txt; echo EXIT=$? > exit.txt; stty -g > stty.after;"
                                      " echo SHELL-OK; exec sleep 60");
}

struct Program {
    const char* name;
    const char* config_file;
    const char* config;
    const char* start_text;  // the start screen, left with Return
    const char* main_text;   // shown once the program talks to the line ("": the screen clears)
    char x_sent;             // what typing 'x' puts on the line
};
const Program TARVTERM{"tarvterm", "TARVTERM.CFG", "0,2,1,1,4\r\n", "Return to continue.", "Active drive", 'X'};
const Program TERMINAL{"terminal", "TARV.CFG", "1,\"KX30\"\r\n", "ANY OTHER KEY TO START", "", 'x'};

bool start(Tmux& tmux, const Program& p, std::string& screen) {
    if (!tmux.wait_for(p.start_text, 15, &screen)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tmux.keys("Enter");
    if (*p.main_text) return tmux.wait_for(p.main_text, 15, &screen);
    for (int i = 0; i < 300; ++i) {
        screen = tmux.capture();
        if (screen.find(p.start_text) == std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void write_config(const TempDir& dir, const Program& p) {
    std::ofstream(dir.file(p.config_file), std::ios::binary) << p.config;
}

// 400 keys pasted, then Esc: the type-ahead keeps 15 keys, so Esc is served after at most
// those, and the rest of the paste never reaches the controller.
TEST(HostEndToEnd, A400KeyPasteThenEscEndsTheProgramAtOnce) {
    FarEnd far;
    ASSERT_FALSE(far.device.empty());
    TempDir dir;
    write_config(dir, TARVTERM);
    Tmux tmux(command(dir, "tarvterm", far.device));
    std::string screen;
    ASSERT_TRUE(start(tmux, TARVTERM, screen)) << screen;
    tmux.text(std::string(400, 'a'));
    tmux.keys("Escape");
    ASSERT_TRUE(tmux.wait_for("SHELL-OK", 8, &screen)) << screen << far.got().size();
    EXPECT_NE(screen.find("TARV Terminal emulator terminated."), std::string::npos) << screen;
    const std::string sent = far.got();
    const auto letters = std::count(sent.begin(), sent.end(), 'A');
    EXPECT_GE(letters, 1);
    EXPECT_LE(letters, 16) << "15 keys of type-ahead and the one being sent";
    EXPECT_EQ(tarv_testing::read_all(dir.file("exit.txt")), "EXIT=0\n");
}

// While the far end floods the line as fast as the pty takes it, a typed key still goes out.
TEST(HostEndToEnd, AKeyTypedDuringAFloodReachesTheController) {
    for (const Program& p : {TARVTERM, TERMINAL}) {
        SCOPED_TRACE(p.name);
        FarEnd far;
        ASSERT_FALSE(far.device.empty());
        TempDir dir;
        write_config(dir, p);
        Tmux tmux(command(dir, p.name, far.device));
        std::string screen;
        ASSERT_TRUE(start(tmux, p, screen)) << screen;
        far.flooding = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        tmux.text("x");
        EXPECT_TRUE(far.wait_for(p.x_sent, 5)) << "the key never left the program";
        far.flooding = false;
        tmux.keys("Escape");
        EXPECT_TRUE(tmux.wait_for("SHELL-OK", 15, &screen)) << screen;
    }
}

// While the notice says the terminal is too small, keys are read and dropped: an 'x' on the
// unseen start screen does not end the program, and "lp" on the main screen is not sent.
TEST(HostEndToEnd, KeysTypedWhileTheTerminalIsTooSmallAreDropped) {
    FarEnd far;
    ASSERT_FALSE(far.device.empty());
    TempDir dir;
    write_config(dir, TARVTERM);
    Tmux tmux(command(dir, "tarvterm", far.device), 70, 20);
    std::string screen;
    ASSERT_TRUE(tmux.wait_for("Keys typed now are ignored.", 15, &screen)) << screen;
    EXPECT_NE(screen.find("needs a terminal of at least 80 x 25"), std::string::npos) << screen;
    tmux.text("x");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    tmux.resize(80, 25);
    ASSERT_TRUE(start(tmux, TARVTERM, screen)) << screen;
    tmux.resize(70, 20);
    ASSERT_TRUE(tmux.wait_for("Keys typed now are ignored.", 15, &screen)) << screen;
    tmux.text("lp");
    tmux.keys("Enter");
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    tmux.resize(80, 25);
    ASSERT_TRUE(tmux.wait_for("Active drive", 15, &screen)) << screen;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(far.got(), "") << "keys typed unseen reached the controller";
    tmux.keys("Escape");
    EXPECT_TRUE(tmux.wait_for("SHELL-OK", 15, &screen)) << screen;
}

// SIGQUIT ends the program as SIGTERM does (the exit sequence), and SIGABRT, which must end it
// at once, still gives back the user's terminal settings and the port's.
TEST(HostEndToEnd, QuitAndAbortSignalsRestoreTheTerminalAndThePort) {
    struct Case {
        const char* signal;
        const char* exit_status;
        bool exit_screen;
    } cases[] = {
        {"QUIT", "EXIT=131\n", true},
        {"ABRT", "EXIT=134\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        FarEnd far;
        ASSERT_FALSE(far.device.empty());
        TempDir dir;
        write_config(dir, TARVTERM);
        const std::string locks = dir.path + "/locks";
        ASSERT_EQ(mkdir(locks.c_str(), 0755), 0);
        Tmux tmux(command(dir, "tarvterm", far.device, "TARV_LOCK_DIR=" + locks));
        std::string screen;
        ASSERT_TRUE(start(tmux, TARVTERM, screen)) << screen;
        const std::string lock = locks + "/LCK.." + far.device.substr(far.device.rfind('/') + 1);
        EXPECT_EQ(access(lock.c_str(), F_OK), 0) << "the port is locked while the program runs: " << lock;
        termios during{};
        ASSERT_EQ(tcgetattr(far.slave, &during), 0);
        ASSERT_NE(during.c_lflag & ICANON, far.slave_before.c_lflag & ICANON) << "the port was not put in raw mode";
        tmux.signal_child("tarvterm", c.signal);
        ASSERT_TRUE(tmux.wait_for("SHELL-OK", 15, &screen)) << screen;
        EXPECT_EQ(tarv_testing::read_all(dir.file("exit.txt")), c.exit_status);
        EXPECT_EQ(screen.find("TARV Terminal emulator terminated.") != std::string::npos, c.exit_screen) << screen;
        EXPECT_EQ(tarv_testing::read_all(dir.file("stty.after")), tarv_testing::read_all(dir.file("stty.before")));
        termios after{};
        ASSERT_EQ(tcgetattr(far.slave, &after), 0);
        EXPECT_EQ(after.c_lflag, far.slave_before.c_lflag);
        EXPECT_EQ(after.c_iflag, far.slave_before.c_iflag);
        EXPECT_EQ(after.c_oflag, far.slave_before.c_oflag);
        EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&far.slave_before));
        // The UUCP lock of the port is gone too, even where the process ended at once.
        EXPECT_NE(access(lock.c_str(), F_OK), 0) << lock;
    }
}

// A terminal that cannot place the cursor or show colours cannot show the screen: refused with
// a clear message and exit 1, as a missing TERM is, before anything touches the port.
TEST(HostEndToEnd, ATerminalWithoutCursorAddressingOrColoursIsRefused) {
    struct Case {
        const char* term;
        const char* why;
    } cases[] = {
        {"dumb", "it cannot place the cursor"},
        {"vt100", "it has no colours"},
    };
    for (const Program& p : {TARVTERM, TERMINAL}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(p.name) + " TERM=" + c.term);
            TempDir dir;
            write_config(dir, p);
            Tmux tmux(command(dir, p.name, "/nonexistent", std::string("TERM=") + c.term));
            std::string screen;
            ASSERT_TRUE(tmux.wait_for("SHELL-OK", 15, &screen)) << screen;
            EXPECT_EQ(tarv_testing::read_all(dir.file("exit.txt")), "EXIT=1\n");
            const std::string err = tarv_testing::read_all(dir.file("stderr.txt"));
            EXPECT_NE(err.find(std::string("cannot use the terminal (TERM=") + c.term + "): " + c.why),
                      std::string::npos)
                << err;
        }
    }
}

}  // namespace
