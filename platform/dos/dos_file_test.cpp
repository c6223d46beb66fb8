#include "platform/dos/dos_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class DosFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/dos_file_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string slurp(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string dir;
};

TEST_F(DosFileTest, ReplacesContentsKeepsModeAndLeavesNoTempFile) {
    std::string path = dir + "/TARVTERM.CFG";
    std::ofstream(path) << "old contents that are longer";
    chmod(path.c_str(), 0640);
    ASSERT_EQ(dos::dos_write_file_atomic(path, "new", 3), 0);
    EXPECT_EQ(slurp(path), "new");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    int entries = 0;
    for (auto& e : fs::directory_iterator(dir)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST_F(DosFileTest, CreatesNewFileWithBinaryContents) {
    std::string path = dir + "/PUMP1.PRS";
    const char data[] = {'\x00', '\x1a', '\r', '\n', '\xff'};
    ASSERT_EQ(dos::dos_write_file_atomic(path, data, sizeof data), 0);
    EXPECT_EQ(slurp(path), std::string(data, sizeof data));
}

TEST_F(DosFileTest, Failures) {
    EXPECT_EQ(dos::dos_write_file_atomic(dir + "/nodir/X.CFG", "x", 1), 3);
    std::string ro = dir + "/RO.CFG";
    std::ofstream(ro) << "keep";
    chmod(ro.c_str(), 0444);
    EXPECT_EQ(dos::dos_write_file_atomic(ro, "x", 1), 5);
    EXPECT_EQ(slurp(ro), "keep");
}

TEST_F(DosFileTest, FullDeviceGivesDiskWriteError) {
    int fd = open("/dev/full", O_WRONLY);
    if (fd < 0) GTEST_SKIP() << "no /dev/full";
    EXPECT_EQ(dos::dos_write_all(fd, "abc", 3), 101);
    close(fd);
}

}  // namespace
