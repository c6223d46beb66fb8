// The real kxsim program on a pseudo-terminal, reached through the device path it prints.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/kxsim_process.h"
#include "testing/temp_dir.h"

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

}  // namespace
