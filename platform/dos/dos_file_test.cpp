/*
 * Exercises the file helpers on real files, links, FIFOs and sockets in a temporary directory,
 * comparing the DOS number returned and then what is left on disk. Replacement is checked for
 * contents, permission bits, surviving links and stray temporary files, the last by counting
 * directory entries. The fallback for an unwritable directory runs under another user id and is
 * skipped where none can be taken.
 */
#include "platform/dos/dos_file.h"
#include "testing/as_user.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Gives each test its own directory, whose path is in dir once SetUp has run. A failed assertion
// in SetUp keeps the test body from running.
class DosFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.made());
        dir = tmp.path;
    }
    std::string slurp(const std::string& p) {
        // Binary mode keeps the bytes as they are, so the comparisons see carriage returns and
        // zero bytes unchanged.
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    tarv_testing::TempDir tmp{"dos_file"};
    std::string dir;
};

TEST_F(DosFileTest, ReplacesContentsKeepsModeAndLeavesNoTempFile) {
    std::string path = dir + "/TARVTERM.CFG";
    // The old text is longer than the new, so a missing truncation would show as a leftover tail.
    std::ofstream(path) << "old contents that are longer";
    // A mode a new file would not get under the common umask 022 (0666 becomes 0644), so keeping
    // it can be told from creating afresh.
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
    // The iterator lists names with a leading dot as well, so a temporary file left behind would
    // make this 2.
    EXPECT_EQ(entries, 1);
}

TEST_F(DosFileTest, CreatesNewFileWithBinaryContents) {
    std::string path = dir + "/PUMP1.PRS";
    // A zero byte, line-end characters and a high byte show that the length alone bounds the data
    // and nothing is translated.
    const char data[] = {'\x00', '\x1a', '\r', '\n', '\xff'};
    ASSERT_EQ(dos::dos_write_file_atomic(path, data, sizeof data), 0);
    EXPECT_EQ(slurp(path), std::string(data, sizeof data));
}

TEST_F(DosFileTest, Failures) {
    EXPECT_EQ(dos::dos_write_file_atomic(dir + "/nodir/X.CFG", "x", 1), 3);
    std::string ro = dir + "/RO.CFG";
    std::ofstream(ro) << "keep";
    // The owner's write bit alone decides, so the refusal is the same when the tests run as root.
    chmod(ro.c_str(), 0444);
    EXPECT_EQ(dos::dos_write_file_atomic(ro, "x", 1), 5);
    EXPECT_EQ(slurp(ro), "keep");
}

TEST_F(DosFileTest, FullDeviceGivesDiskWriteError) {
    // Opened directly, because dos_open_regular refuses devices. Writes to /dev/full fail with
    // ENOSPC, which maps to 101.
    int fd = open("/dev/full", O_WRONLY);
    if (fd < 0) GTEST_SKIP() << "no /dev/full";
    EXPECT_EQ(dos::dos_write_all(fd, "abc", 3), 101);
    close(fd);
}

// Everything but a regular file is refused before it is opened: a FIFO would hold open() until
// a writer came, a device would be woken. A link to a regular file is the file.
TEST_F(DosFileTest, OnlyRegularFilesAreOpened) {
    std::string fifo = dir + "/TARV.CFG";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    fs::create_directory(dir + "/SUB.PRS");
    std::string sock = dir + "/S.PRS";
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::ofstream(dir + "/REAL.CFG") << "contents";
    fs::create_symlink(dir + "/REAL.CFG", dir + "/LINK.CFG");
    fs::create_symlink(fifo, dir + "/TOFIFO.CFG");
    struct {
        std::string path;
        int flags;
        int dos;
    } cases[] = {
        {fifo, O_RDONLY, 5},
        {fifo, O_WRONLY | O_TRUNC, 5},
        {fifo, O_RDWR, 5},
        {dir + "/TOFIFO.CFG", O_RDONLY, 5},
        {dir + "/SUB.PRS", O_RDONLY, 5},
        {sock, O_RDONLY, 5},
        {"/dev/null", O_RDWR, 5},
        {dir + "/NONE.CFG", O_RDONLY, 2},
        {dir + "/NODIR/NONE.CFG", O_RDONLY, 3},
        {dir + "/LINK.CFG", O_RDONLY, 0},
        {dir + "/REAL.CFG", O_RDWR, 0},
    };
    for (const auto& c : cases) {
        // Starts at a value the function does not return, so the -1 below proves that fd was set
        // on failure.
        int fd = -2;
        EXPECT_EQ(dos::dos_open_regular(c.path, c.flags, fd), c.dos) << c.path;
        if (c.dos != 0) {
            EXPECT_EQ(fd, -1) << c.path;
            continue;
        }
        char buf[16] = {};
        // "contents" is 8 bytes long, and the zeroed 16-byte buffer leaves it terminated for the
        // string comparison.
        EXPECT_EQ(read(fd, buf, sizeof buf), 8) << c.path;
        EXPECT_STREQ(buf, "contents");
        close(fd);
    }
    close(s);
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(DosFileTest, TruncationComesAfterTheCheck) {
    std::string path = dir + "/PUMP.PRS";
    std::ofstream(path) << "old";
    int fd = -1;
    // Without the truncation, writing "n" over "old" would leave "nld".
    ASSERT_EQ(dos::dos_open_regular(path, O_WRONLY | O_TRUNC, fd), 0);
    EXPECT_EQ(dos::dos_write_all(fd, "n", 1), 0);
    close(fd);
    EXPECT_EQ(slurp(path), "n");
}

TEST_F(DosFileTest, NewFilesAreNeverMadeOverAnEntryOrThroughALink) {
    std::string victim = dir + "/victim.txt";
    std::ofstream(victim) << "victim";
    fs::create_symlink(victim, dir + "/12345678.123");
    fs::create_symlink(dir + "/missing.txt", dir + "/DANGLING.123");
    // A link to a file, a link to nothing and a plain file all count as existing entries, hence 80
    // for each.
    for (const char* name : {"/12345678.123", "/DANGLING.123", "/victim.txt"}) {
        int fd = -2;
        EXPECT_EQ(dos::dos_create_new(dir + name, fd), 80) << name;
        EXPECT_EQ(fd, -1);
    }
    EXPECT_EQ(slurp(victim), "victim");
    // Creating through the dangling link would have made this file.
    EXPECT_FALSE(fs::exists(dir + "/missing.txt"));
    int fd = -1;
    ASSERT_EQ(dos::dos_create_new(dir + "/NEW.123", fd), 0);
    EXPECT_EQ(dos::dos_write_all(fd, "new", 3), 0);
    close(fd);
    EXPECT_EQ(slurp(dir + "/NEW.123"), "new");
}

// The file meant by a link is its target: the target is replaced in its own directory, the
// link stays, and nothing is left behind in either directory.
TEST_F(DosFileTest, ReplacingThroughALinkKeepsTheLink) {
    fs::create_directory(dir + "/shared");
    fs::create_directory(dir + "/work");
    std::ofstream(dir + "/shared/shared.cfg") << "0,1,1,1,3\r\n";
    chmod((dir + "/shared/shared.cfg").c_str(), 0640);
    fs::create_symlink("../shared/shared.cfg", dir + "/work/middle.cfg");  // relative
    fs::create_symlink(dir + "/work/middle.cfg", dir + "/work/TARVTERM.CFG");
    // The walk goes from TARVTERM.CFG to work/middle.cfg and on to work/../shared/shared.cfg, so
    // both an absolute and a relative link are followed. The data is 9 characters plus the line
    // end, 11 bytes.
    ASSERT_EQ(dos::dos_write_file_atomic(dir + "/work/TARVTERM.CFG", "2,2,2,0,6\r\n", 11), 0);
    EXPECT_TRUE(fs::is_symlink(dir + "/work/TARVTERM.CFG"));
    EXPECT_TRUE(fs::is_symlink(dir + "/work/middle.cfg"));
    EXPECT_EQ(slurp(dir + "/shared/shared.cfg"), "2,2,2,0,6\r\n");
    struct stat st {};
    ASSERT_EQ(stat((dir + "/shared/shared.cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // One file in shared and two links in work: a temporary file left in either directory would
    // raise its count.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/shared"), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/work"), fs::directory_iterator()), 2);

    // a link whose target is not there yet makes the target
    fs::create_symlink("PUMP1.PRS", dir + "/work/PUMP.PRS");
    ASSERT_EQ(dos::dos_write_file_atomic(dir + "/work/PUMP.PRS", "xy", 2), 0);
    EXPECT_TRUE(fs::is_symlink(dir + "/work/PUMP.PRS"));
    EXPECT_EQ(slurp(dir + "/work/PUMP1.PRS"), "xy");

    fs::create_symlink("LOOP2", dir + "/work/LOOP1");
    fs::create_symlink("LOOP1", dir + "/work/LOOP2");
    // The loop uses up the allowed hops and gives 3 before a temporary file is tried.
    EXPECT_EQ(dos::dos_write_file_atomic(dir + "/work/LOOP1", "z", 1), 3);
}

TEST_F(DosFileTest, AnythingButARegularFileIsNotReplaced) {
    std::string fifo = dir + "/TARV.CFG";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    fs::create_symlink(fifo, dir + "/LINK.CFG");
    fs::create_directory(dir + "/DIR.CFG");
    for (const char* name : {"/TARV.CFG", "/LINK.CFG", "/DIR.CFG"})
        EXPECT_EQ(dos::dos_write_file_atomic(dir + name, "1,\"KX20\"\r\n", 10), 5) << name;
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(fs::is_symlink(dir + "/LINK.CFG"));
    // Still the FIFO, the link and the directory: the refusal comes before a temporary file is
    // made.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
}

// A writable file in a directory the user may not write: no temporary file can be made beside
// it, so it is rewritten where it is. A new file there cannot be made at all.
TEST_F(DosFileTest, WritableFileInAnUnwritableDirectoryIsRewrittenInPlace) {
    std::string locked = dir + "/locked";
    fs::create_directory(locked);
    std::string path = locked + "/TARV.CFG";
    std::ofstream(path) << "2,\"KX30\"\r\n";
    // The file changes owner while its directory does not, so the ordinary user may write the file
    // but cannot add entries beside it.
    ASSERT_TRUE(dos_testing::give_to_ordinary_user(path.c_str()));
    chmod(path.c_str(), 0644);
    chmod(locked.c_str(), 0555);
    // The other user needs search permission on the outer directory to reach the locked one.
    chmod(dir.c_str(), 0755);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    auto rc = dos_testing::run_as_ordinary_user([&] {
        // judged beforehand the same way
        if (dos::dos_check_replaceable(path) != 0 || dos::dos_check_replaceable(locked + "/NEW.CFG") != 5)
            return 99;
        int in_place = dos::dos_write_file_atomic(path, "1,\"KX20\"\r\n", 10);
        int new_file = dos::dos_write_file_atomic(locked + "/NEW.CFG", "x", 1);
        // Packs both results into one number: 0 when both are right, 50 when the rewrite gave 5, 1
        // when only the new file gave something other than 5. The 99 above marks a wrong forecast.
        return in_place * 10 + (new_file == 5 ? 0 : 1);
    });
    // Write permission comes back before the possible skip, since entries cannot be deleted from a
    // directory without it.
    chmod(locked.c_str(), 0755);
    if (!rc) GTEST_SKIP() << "no ordinary user's uid can be taken here";
    EXPECT_EQ(*rc, 0);
    EXPECT_EQ(slurp(path), "1,\"KX20\"\r\n");
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // The same inode proves a rewrite in place; a rename would have brought in the temporary
    // file's inode.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(std::distance(fs::directory_iterator(locked), fs::directory_iterator()), 1);
}

TEST_F(DosFileTest, WhatCanBeReplacedIsJudgedBeforehand) {
    std::ofstream(dir + "/OK.PRS") << "x";
    std::ofstream(dir + "/RO.PRS") << "x";
    chmod((dir + "/RO.PRS").c_str(), 0444);
    ASSERT_EQ(mkfifo((dir + "/PIPE.PRS").c_str(), 0644), 0);
    fs::create_directory(dir + "/DIR.PRS");
    fs::create_symlink("OK.PRS", dir + "/LINK.PRS");
    // The link itself exists, but its target's directory does not, so the answer is 3 and not the
    // 0 of a file that can be created.
    fs::create_symlink("nodir/X.PRS", dir + "/BROKEN.PRS");
    struct {
        const char* name;
        int dos;
    } cases[] = {
        {"/OK.PRS", 0}, {"/NEW.PRS", 0}, {"/LINK.PRS", 0}, {"/RO.PRS", 5}, {"/PIPE.PRS", 5},
        {"/DIR.PRS", 5}, {"/nodir/NEW.PRS", 3}, {"/OK.PRS/NEW.PRS", 3}, {"/BROKEN.PRS", 3},
    };
    for (const auto& c : cases) EXPECT_EQ(dos::dos_check_replaceable(dir + c.name), c.dos) << c.name;
}

}  // namespace
