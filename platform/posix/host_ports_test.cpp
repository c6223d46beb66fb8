// The session the router keeps around a real device (a pseudo-terminal here): its lock files
// while it is open, every received byte in the log (also those the program drops), the notice
// when the device goes away, and a live lock that keeps the port closed.
#include "platform/posix/host_ports.h"
#include "testing/driver_wait.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace host {
namespace {

namespace fs = std::filesystem;

struct Pty {
    int master = -1;
    std::string path;
    Pty() {
        int slave = -1;
        char name[128] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0) {
            path = name;
            ::close(slave);
        }
    }
    ~Pty() { hang_up(); }
    void hang_up() {
        if (master >= 0) ::close(master);
        master = -1;
    }
    void say(const std::string& s) const { ASSERT_EQ(::write(master, s.data(), s.size()), ssize_t(s.size())); }
};

struct HostPortsTest : ::testing::Test {
    fs::path dir;
    std::string locks;
    void SetUp() override {
        char tmpl[] = "/tmp/tarv-ports-XXXXXX";
        dir = mkdtemp(tmpl);
        locks = (dir / "locks").string();
        fs::create_directory(locks);
        setenv("TARV_LOCK_DIR", locks.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TARV_LOCK_DIR");
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string lock_of(const std::string& device) { return locks + "/LCK.." + fs::path(device).filename().string(); }
};

// Waits (a bounded number of short rounds) until the port holds `n` received bytes.
bool wait_rx(HostPorts& ports, int h, int n) { return tarv_testing::wait_rx(ports, h, h, n, 1000) >= n; }

TEST_F(HostPortsTest, LockWhileOpenEveryByteLoggedAndTheDeviceGoingAwayShown) {
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    HostOptions opt;
    opt.com[0] = pty.path;
    opt.com[1] = "/dev/null";
    RealHost machine;
    HostPorts ports(opt, machine);
    SessionLog log;
    const std::string log_path = (dir / "session.log").string();
    ASSERT_TRUE(log.open(log_path, false));
    ports.log_to(&log);
    std::vector<std::string> shown;
    ports.show_notice = [&shown](const std::string& s) {
        shown.push_back(s);
        return true;
    };

    int status = -1;
    const int h = ports.port_open(0, 2000, 10, pc::OPEN_KEEP_RTS, &status);
    ASSERT_GE(h, 0) << ports.open_failure_text();
    EXPECT_EQ(read(lock_of(pty.path)), lock_text(getpid()));

    pty.say("AB\r\n");
    ASSERT_TRUE(wait_rx(ports, h, 4));
    ports.port_flush_rx(h);  // dropped by the program, kept by the log
    pty.say("C");
    ASSERT_TRUE(wait_rx(ports, h, 1));
    EXPECT_EQ(ports.port_get_char(h), 'C');
    pty.say("> ");
    ASSERT_TRUE(wait_rx(ports, h, 2));  // still queued at the close
    EXPECT_EQ(ports.take_notice(), "");
    EXPECT_TRUE(shown.empty());

    pty.hang_up();
    for (int i = 0; i < 100 && !ports.lost(h); ++i) {
        ports.pump(h, pc::IO_IN | pc::IO_HUP);
        usleep(2000);
    }
    ASSERT_TRUE(ports.lost(h));
    ports.take_notice();  // the host's idle() asks; the screen line goes out through show_notice
    EXPECT_EQ(shown, std::vector<std::string>{"COM1 (" + pty.path + ") is gone; waiting for it to come back"});
    ports.take_notice();
    EXPECT_EQ(shown.size(), 1u) << "told once";

    ports.port_close(h, 0);
    EXPECT_FALSE(fs::exists(lock_of(pty.path)));
    log.close();
    EXPECT_EQ(read(log_path), "AB\r\nC> ");
}

// The adapter comes back as another device behind the same by-id link: the lock of the
// device it pointed at before goes, the new one is taken.
TEST_F(HostPortsTest, TheLocksFollowALinkToTheDeviceThatCameBack) {
    auto first = std::make_unique<Pty>();
    ASSERT_FALSE(first->path.empty());
    const std::string link = (dir / "usb-KX-if00-port0").string();
    fs::create_symlink(first->path, link);
    HostOptions opt;
    opt.com[0] = link;
    opt.com[1] = "/dev/null";
    RealHost machine;
    HostPorts ports(opt, machine);
    int status = -1;
    const int h = ports.port_open(0, 2000, 10, pc::OPEN_KEEP_RTS, &status);
    ASSERT_GE(h, 0) << ports.open_failure_text();
    const std::string old_lock = lock_of(first->path);
    EXPECT_TRUE(fs::exists(old_lock));
    EXPECT_TRUE(fs::exists(lock_of(link)));

    Pty second;  // while the first is still open, so it gets another number
    ASSERT_FALSE(second.path.empty());
    first->hang_up();
    for (int i = 0; i < 100 && !ports.lost(h); ++i) {
        ports.pump(h, pc::IO_IN | pc::IO_HUP);
        usleep(2000);
    }
    ASSERT_TRUE(ports.lost(h));
    ports.take_notice();  // the host's idle() after the wait that saw the hang-up
    // The lost device's number may be given to another one meanwhile: only the link stays ours.
    EXPECT_FALSE(fs::exists(old_lock));
    EXPECT_TRUE(fs::exists(lock_of(link)));
    fs::remove(link);
    fs::create_symlink(second.path, link);
    // The driver looks for the device again about once a second.
    for (int i = 0; i < 300 && ports.lost(h); ++i) {
        ports.port_rx_count(h);
        usleep(10000);
    }
    ASSERT_FALSE(ports.lost(h));
    EXPECT_FALSE(fs::exists(old_lock));
    EXPECT_EQ(read(lock_of(second.path)), lock_text(getpid()));
    EXPECT_EQ(read(lock_of(link)), lock_text(getpid()));
    ports.port_close(h, 0);
    EXPECT_FALSE(fs::exists(lock_of(second.path)));
    EXPECT_FALSE(fs::exists(lock_of(link)));
}

TEST_F(HostPortsTest, ALiveLockKeepsThePortClosedAndNamesItsOwner) {
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    std::ofstream(lock_of(pty.path)) << lock_text(getppid());
    HostOptions opt;
    opt.com[0] = "/dev/null";
    opt.com[1] = pty.path;
    RealHost machine;
    HostPorts ports(opt, machine);
    int status = -1;
    EXPECT_EQ(ports.port_open(1, 2000, 10, pc::OPEN_KEEP_RTS, &status), -1);
    EXPECT_EQ(status, pc::OPEN_BUSY);
    EXPECT_EQ(ports.open_failure_text().rfind("COM2 (" + pty.path + ") is in use by process " +
                                                  std::to_string(getppid()), 0),
              0u)
        << ports.open_failure_text();
    EXPECT_EQ(read(lock_of(pty.path)), lock_text(getppid()));

    HostOptions unlocked = opt;
    unlocked.no_lock = true;
    HostPorts free_ports(unlocked, machine);
    const int h = free_ports.port_open(1, 2000, 10, pc::OPEN_KEEP_RTS, &status);
    EXPECT_GE(h, 0) << "--no-lock: " << free_ports.open_failure_text();
    if (h >= 0) free_ports.port_close(h, 0);
    EXPECT_EQ(read(lock_of(pty.path)), lock_text(getppid()));
}

}  // namespace
}  // namespace host
