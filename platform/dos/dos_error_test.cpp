/*
 * Checks how host errno values become DOS error numbers, which text belongs to a number and how
 * the one-line failure report is put together. The plain mapping, the texts and the report work on
 * values alone. Only the path-dependent mapping needs a real directory, because there the same
 * errno gives different numbers depending on which part of the path exists.
 */
#include "platform/dos/dos_error.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

struct errno_case {
    int host;
    int dos;
};

TEST(DosError, HostErrnoMapsToDosNumber) {
    const errno_case cases[] = {
        {ENOENT, 2},  {ENOTDIR, 3}, {EMFILE, 4},  {ENFILE, 4},  {EACCES, 5},  {EPERM, 5},
        {EISDIR, 5},  {EBADF, 6},   {EROFS, 19},  {EBUSY, 32},  {ETXTBSY, 32}, {ENOSPC, 101},
        {EDQUOT, 101}, {EFBIG, 101}, {EEXIST, 80}, {EXDEV, 17},
    };
    for (const auto& c : cases) EXPECT_EQ(dos::dos_error_from_errno(c.host), c.dos) << c.host;
}

TEST(DosError, ReadAndWriteFlavoursOfIo) {
    EXPECT_EQ(dos::dos_read_error(EIO), 100);
    // EIO does not say which way the data went, so the caller's choice of function decides between
    // 100 and 101.
    EXPECT_EQ(dos::dos_write_error(EIO), 101);
    EXPECT_EQ(dos::dos_write_error(ENOSPC), 101);
    EXPECT_EQ(dos::dos_read_error(EACCES), 5);
}

TEST(DosError, MissingEntryIsFileNotFoundMissingDirectoryIsPathNotFound) {
    tarv_testing::TempDir tmp("dos_error");
    ASSERT_TRUE(tmp.made());
    const std::string dir = tmp.path;
    EXPECT_EQ(dos::dos_error_at(ENOENT, dir + "/nofile"), 2);
    EXPECT_EQ(dos::dos_error_at(ENOENT, dir + "/nodir/nofile"), 3);
    std::ofstream(dir + "/plain") << "x";
    // The parent exists but is a plain file, so it counts as a missing directory.
    EXPECT_EQ(dos::dos_error_at(ENOENT, dir + "/plain/nofile"), 3);
    // The missing directory does not turn EACCES into 3; the errno keeps its plain number.
    EXPECT_EQ(dos::dos_error_at(EACCES, dir + "/nodir/nofile"), 5);
}

TEST(DosError, MessagesOfCommonNumbers) {
    EXPECT_STREQ(dos::dos_error_text(2), "file not found");
    EXPECT_STREQ(dos::dos_error_text(3), "path not found");
    EXPECT_STREQ(dos::dos_error_text(5), "access denied");
    EXPECT_STREQ(dos::dos_error_text(15), "invalid drive");
    EXPECT_STREQ(dos::dos_error_text(101), "disk write error");
    EXPECT_STREQ(dos::dos_error_text(9999), "unknown error");
}

TEST(DosError, ReportNamesNumberMeaningStepAndFile) {
    EXPECT_EQ(dos::dos_error_report("autoclean", 2, "open", "\\autoexec.bat", "/r/autoexec.bat"),
              "autoclean: Runtime error 2 (file not found) at open of \"\\autoexec.bat\" "
              "(/r/autoexec.bat)");
    // The host path in parentheses appears only when it differs from the DOS name, and an empty
    // name drops the "of" part.
    EXPECT_EQ(dos::dos_error_report("bakcopy", 5, "open", "A.CFG", "A.CFG"),
              "bakcopy: Runtime error 5 (access denied) at open of \"A.CFG\"");
    EXPECT_EQ(dos::dos_error_report("dosver", 101, "write of standard output", "", ""),
              "dosver: Runtime error 101 (disk write error) at write of standard output");
}

}  // namespace
