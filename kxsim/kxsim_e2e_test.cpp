// The real kxsim program on a pseudo-terminal, reached through the device path it prints.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <pty.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "testing/kxsim_process.h"
#include "testing/temp_dir.h"
#include "testing/run_program.h"

namespace {

constexpr int WAIT_MS = 10000;  // generous: only a broken program comes near it

int open_raw(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return -1;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// Reads until `until` has arrived or the line stays silent for WAIT_MS.
std::string read_until(int fd, const std::string& until) {
    std::string got;
    while (got.find(until) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, WAIT_MS) <= 0) break;
        char buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, size_t(n));
    }
    return got;
}

TEST(KxsimProgram, AnswersOnItsPseudoTerminalAndDumpsItsParameters) {
    tarv_testing::TempDir dir("kxsim_e2e");
    ASSERT_TRUE(dir.made());
    std::string dump = dir / "dump.prs";
    std::string link = dir / "ttyKX";

    tarv_testing::Kxsim kx({"--param", "1=123", "--param", "64=-5", "--dump", dump, "--link", link});
    std::string path = kx.device;
    ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;

    for (int round = 0; round < 2; ++round) {  // the client may come and go
        SCOPED_TRACE(round);
        int fd = open_raw(round == 0 ? path : link);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "LP\r", 3), 3);
        std::string got = read_until(fd, "> ");
        EXPECT_EQ(got.substr(0, 3), "LP\r");
        EXPECT_NE(got.find("Proportional Gain = 00123"), std::string::npos) << got;
        EXPECT_EQ(got.substr(got.size() < 2 ? 0 : got.size() - 2), "> ");
        close(fd);
    }

    EXPECT_EQ(kx.stop(), 0);
    FILE* f = std::fopen(dump.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char image[200];
    size_t n = std::fread(image, 1, sizeof image, f);
    std::fclose(f);
    ASSERT_EQ(n, 128u);
    EXPECT_EQ(image[0], 0x7B);
    EXPECT_EQ(image[1], 0x00);
    EXPECT_EQ(image[126], 0xFB);
    EXPECT_EQ(image[127], 0xFF);
    EXPECT_NE(access(link.c_str(), F_OK), 0);  // the link went with the program
}

TEST(KxsimProgram, Rs485HearsItsOwnBytesBeforeTheEcho) {
    tarv_testing::Kxsim kx({"--rs485", "--drive", "2"});
    std::string path = kx.device;
    int fd = open_raw(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "L", 1), 1);
    EXPECT_EQ(read_until(fd, "LL"), "LL");
    close(fd);
    EXPECT_EQ(kx.stop(), 0);
}

std::string kxsim_bin() { return tarv_testing::bin_path("kxsim"); }

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The time from `t0` until `n` bytes have been read from fd, or -1 when they did not come.
int64_t ms_until_bytes(int fd, size_t n, int64_t t0, std::string& got) {
    while (got.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, WAIT_MS) <= 0) return -1;
        char buf[64];
        ssize_t r = read(fd, buf, std::min(sizeof buf, n - got.size()));
        if (r <= 0) return -1;
        got.append(buf, size_t(r));
    }
    return now_ms() - t0;
}

TEST(KxsimProgram, HelpAndVersionAnswerAndAnyOtherArgumentIsAUsageErrorBeforeAnythingIsMade) {
    tarv_testing::TempDir d("kxsim_e2e");
    auto help = tarv_testing::run_program(kxsim_bin(), {"--help"}, d.path, {}, -1, -1, 10);
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("usage: kxsim"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--device PATH"), std::string::npos);
    EXPECT_NE(help.out.find("--upload-cr"), std::string::npos);
    auto version = tarv_testing::run_program(kxsim_bin(), {"--version"}, d.path, {}, -1, -1, 10);
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out.rfind("kxsim ", 0), 0u) << version.out;

    const std::vector<std::vector<std::string>> bad = {
        {"--link", "L", "--dump", "D", "--bogus"},
        {"--link", "L", "--dump", "D", "--help", "--versions"},
        {"--link", "L", "--dump", "D", "extra"},
        {"--link", "L", "--dump"},
        {"--link", "L", "--dump", "D", "--device"},
        {"--link", "L", "--dump", "D", "--series", "3"},
    };
    for (const auto& args : bad) {
        auto r = tarv_testing::run_program(kxsim_bin(), args, d.path, {}, -1, -1, 10);
        EXPECT_EQ(r.exit_code, 2) << args.back();
        EXPECT_EQ(r.out, "") << args.back();
        EXPECT_NE(r.err.find("kxsim: "), std::string::npos) << args.back();
        EXPECT_NE(r.err.find("usage: kxsim"), std::string::npos) << r.err;
        EXPECT_TRUE(tarv_testing::entries_of(d.path).empty()) << args.back();  // no link, no dump
    }
}

// Planted links: a dump that replaces its name at once (a link there is replaced, its target
// untouched, and no fixed temporary name is ever opened), and a --link that replaces only an
// old link to a pseudo-terminal of its own.
TEST(KxsimProgram, PlantedLinksLeaveTheirVictimsUntouched) {
    tarv_testing::TempDir d("kxsim_e2e");
    const std::string victim = d / "victim.txt";
    tarv_testing::write_all(victim, "precious\n");
    const std::string dump = d / "dump.prs";
    ASSERT_EQ(symlink(victim.c_str(), (dump + ".tmp").c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), dump.c_str()), 0);
    {
        tarv_testing::Kxsim kx({"--param", "1=123", "--dump", dump});
        ASSERT_EQ(kx.device.rfind("/dev/", 0), 0u);
        EXPECT_EQ(kx.stop(), 0);
    }
    EXPECT_EQ(tarv_testing::read_all(victim), "precious\n");
    struct stat st {};
    ASSERT_EQ(lstat(dump.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    const std::string image = tarv_testing::read_all(dump);
    ASSERT_EQ(image.size(), 128u);
    EXPECT_EQ(image.substr(0, 2), std::string("\x7B\x00", 2));
    EXPECT_EQ(tarv_testing::entries_of(d.path),
              (std::vector<std::string>{"dump.prs", "dump.prs.tmp", "victim.txt"}));

    struct Case {
        const char* name;
        bool regular;        // a regular file stands there, else a link to `target`
        std::string target;
        bool replaced;
    } cases[] = {
        {"file", true, "", false},
        {"foreign", false, victim, false},
        {"port", false, "/dev/ttyS0", false},
        {"stale", false, "/dev/pts/9999", true},  // left by a kxsim that was killed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string link = d / c.name;
        if (c.regular) tarv_testing::write_all(link, "mine\n");
        else ASSERT_EQ(symlink(c.target.c_str(), link.c_str()), 0);
        if (c.replaced) {
            tarv_testing::Kxsim kx({"--link", link});
            const std::string path = kx.device;
            char buf[256] = {};
            ASSERT_GT(readlink(link.c_str(), buf, sizeof buf - 1), 0);
            EXPECT_EQ(std::string(buf), path);
            EXPECT_EQ(kx.stop(), 0);
            EXPECT_NE(access(link.c_str(), F_OK), 0);  // its own link goes with it
        } else {
            auto r = tarv_testing::run_program(kxsim_bin(), {"--link", link}, d.path, {}, -1, -1, 10);
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_NE(r.err.find(link), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
            if (c.regular) {
                EXPECT_EQ(tarv_testing::read_all(link), "mine\n");
            } else {
                char buf[256] = {};
                ASSERT_GT(readlink(link.c_str(), buf, sizeof buf - 1), 0);
                EXPECT_EQ(std::string(buf), c.target);
            }
        }
    }
    EXPECT_EQ(tarv_testing::read_all(victim), "precious\n");
}

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

// kxsim on a device it is given: one end of a pty pair the test made, the test at the other.
// It prints that path, answers there, and leaves the device's settings as it found them.
TEST(KxsimProgram, ServesAGivenDeviceAndPutsItsSettingsBack) {
    int master = -1, slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    {
        tarv_testing::Kxsim kx({"--device", name, "--param", "1=321"});
        EXPECT_EQ(kx.device, name);
        ASSERT_EQ(write(master, "LP\r", 3), 3);
        std::string got = read_until(master, "> ");
        EXPECT_EQ(got.substr(0, 3), "LP\r");
        EXPECT_NE(got.find("Proportional Gain = 00321"), std::string::npos) << got;
        termios during{};
        ASSERT_EQ(tcgetattr(slave, &during), 0);
        EXPECT_EQ(during.c_lflag & (ECHO | ICANON), 0u);  // raw while served
        EXPECT_EQ(kx.stop(), 0);
    }
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_TRUE(same_settings(before, after));
    close(master);
    close(slave);

    auto missing = tarv_testing::run_program(kxsim_bin(), {"--device", "/nonexistent/tty"}, "/tmp", {}, -1, -1, 10);
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("/nonexistent/tty"), std::string::npos) << missing.err;
}

// At 110 baud a character takes 11 bits, 100 ms, on each way: the echo of one character comes
// two character times after it was written at the earliest, and three characters written at
// once arrive one after the other, so the third echo comes no sooner than four.
TEST(KxsimProgram, Kx20LineCarriesEachCharacterForItsElevenBitsBothWays) {
    tarv_testing::Kxsim kx({"--kx20"});
    int fd = open_raw(kx.device);
    ASSERT_GE(fd, 0);
    std::string got;
    int64_t t0 = now_ms();
    ASSERT_EQ(write(fd, "L", 1), 1);
    int64_t echo_ms = ms_until_bytes(fd, 1, t0, got);
    EXPECT_EQ(got, "L");
    EXPECT_GE(echo_ms, 200);
    got.clear();
    t0 = now_ms();
    ASSERT_EQ(write(fd, "ABC", 3), 3);
    int64_t third_ms = ms_until_bytes(fd, 3, t0, got);
    EXPECT_EQ(got, "ABC");
    EXPECT_GE(third_ms, 400);
    close(fd);
    EXPECT_EQ(kx.stop(), 0);
}

long rss_kb(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long kb = -1;
    while (f >> key) {
        if (key == "VmRSS:") {
            f >> kb;
            break;
        }
        f.ignore(1 << 12, '\n');
    }
    return kb;
}

// A flood at the device (cat /dev/urandom > /dev/pts/N): kxsim takes characters only as fast
// as its line carries them, so the kernel holds the rest and the writer is held back, and its
// own memory stays where it was. Afterwards a reset is answered.
TEST(KxsimProgram, FloodIsHeldBackAtTheLinesPaceAndMemoryStaysBounded) {
    tarv_testing::Kxsim kx;
    int fd = open_raw(kx.device);
    ASSERT_GE(fd, 0);
    const long rss_before = rss_kb(kx.pid);
    ASSERT_GT(rss_before, 0);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::vector<char> junk(65536);
    uint32_t seed = 99;
    for (char& c : junk) c = char((seed = seed * 1103515245u + 12345u) >> 16);
    size_t written = 0;
    const size_t offered = 64u << 20;
    for (int stalls = 0; written < offered && stalls < 20;) {
        ssize_t n = write(fd, junk.data(), junk.size());
        if (n > 0) {
            written += size_t(n);
            stalls = 0;
        } else {
            ++stalls;
            poll(nullptr, 0, 5);
        }
    }
    EXPECT_LT(written, size_t(1) << 20) << "kxsim swallowed the flood";
    EXPECT_LT(rss_kb(kx.pid), rss_before + 16 * 1024);
    tcflush(fd, TCIOFLUSH);  // the rest of the flood is thrown away unread
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ASSERT_EQ(write(fd, "\x18", 1), 1);
    EXPECT_NE(read_until(fd, "READY\r\n").find("READY"), std::string::npos);
    close(fd);
    EXPECT_EQ(kx.stop(), 0);
}

}  // namespace
