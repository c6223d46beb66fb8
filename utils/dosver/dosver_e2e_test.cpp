// Runs the built dosver with and without the version override, and into a full device.
#include "testing/run_program.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/utsname.h>

namespace {

// Runs dosver without arguments in a temporary directory. With the default stdout_fd the output
// comes back in the result; the full device test passes its own descriptor instead.
tarv_testing::run_result run_dosver(const std::vector<std::string>& env, int stdout_fd = -1) {
    tarv_testing::TempDir cwd;
    return tarv_testing::run_program(tarv_testing::bin_path("dosver"), {}, cwd.path, env, stdout_fd);
}

// The minor number is shown as a plain number, so "6.2" and "6.20" give different lines though
// both exit with 6.
TEST(DosverRun, OverriddenVersions) {
    struct {
        const char* value;
        const char* line;
        int exit_code;
    } cases[] = {
        {"6.22", "This is DOS version 6.22\r\n", 6},
        {"5.0", "This is DOS version 5.0\r\n", 5},
        {"3.30", "This is DOS version 3.30\r\n", 3},
        {"6.20", "This is DOS version 6.20\r\n", 6},
        {"6.2", "This is DOS version 6.2\r\n", 6},
        {"0.0", "This is DOS version 0.0\r\n", 0},
    };
    for (const auto& c : cases) {
        auto r = run_dosver({std::string("TARV_DOS_VERSION=") + c.value});
        EXPECT_EQ(r.out, c.line) << c.value;
        EXPECT_EQ(r.exit_code, c.exit_code) << c.value;
        EXPECT_EQ(r.err, "") << c.value;
    }
}

// The expected numbers come from uname on the same machine, so the test holds on different
// kernels.
TEST(DosverRun, KernelReleaseWithoutOverride) {
    utsname u {};
    ASSERT_EQ(uname(&u), 0);
    std::string release = u.release;
    auto dot = release.find('.');
    ASSERT_NE(dot, std::string::npos);
    int major = std::stoi(release.substr(0, dot));
    // stoi stops at the first character that is not a digit, so from "6.1.0-18" the rest "1.0-18"
    // reads as 1.
    int minor = std::stoi(release.substr(dot + 1));
    auto r = run_dosver({});
    EXPECT_EQ(r.out, "This is DOS version " + std::to_string(major) + "." + std::to_string(minor) + "\r\n");
    EXPECT_EQ(r.exit_code, major);
}

// The empty stdout shows that the override is refused before the version line is written, and
// stderr has to name the variable.
TEST(DosverRun, InvalidOverrideIsReported) {
    for (const char* value : {"6", "6.256", "x.y", "6.22.1"}) {
        auto r = run_dosver({std::string("TARV_DOS_VERSION=") + value});
        EXPECT_EQ(r.exit_code, 106) << value;
        EXPECT_EQ(r.out, "") << value;
        EXPECT_NE(r.err.find("TARV_DOS_VERSION"), std::string::npos) << r.err;
    }
}

TEST(DosverRun, FullDeviceGivesDiskWriteError) {
    // /dev/full opens normally but fails writes with "no space left", which reaches the error path
    // without filling a disk.
    int full = open("/dev/full", O_WRONLY);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    auto r = run_dosver({"TARV_DOS_VERSION=6.22"}, full);
    // The descriptor has to stay open until the run is over.
    close(full);
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_NE(r.err.find("101"), std::string::npos) << r.err;
    // Exactly one line end means the failure is reported once, on a single line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

}  // namespace
