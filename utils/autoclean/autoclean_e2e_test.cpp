// Runs the built autoclean against a fake DOS drive root in a temporary directory.
#include "testing/run_program.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <poll.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using tarv_testing::read_all;
using tarv_testing::write_all;
using tarv_testing::entries_of;

class AutocleanRun : public ::testing::Test {
protected:
    tarv_testing::run_result run(std::vector<std::string> env = {}, int stdout_fd = -1) {
        env.push_back("TARV_DRIVE_ROOT=" + root.path);
        return tarv_testing::run_program(tarv_testing::bin_path("autoclean"), {}, cwd.path, env,
                                         stdout_fd);
    }
    tarv_testing::TempDir root;  // the DOS drive root
    tarv_testing::TempDir cwd;   // the current directory, which autoclean must not touch
};

TEST_F(AutocleanRun, CleansTheStartupFileAndKeepsItsNameCase) {
    std::string input =
        "@ECHO OFF\r\n"
        "GO2 CALL STEP1\r\n"
        "go2\r\n"
        "Go2 step three\r\n"
        "GO2X\r\n"
        " GO2 blank first\r\n"
        "GO\r\n" +
        std::string(300, 'P') + "\r\n" +
        "G\x93" "2 o circumflex\r\n"
        "G\x95" "2 o grave\r\n"
        "g\xa2" "2 o acute\r\n"
        "G\xa7" "2 ordinal\r\n"
        "G\x94" "2 o diaeresis\r\n"
        "LF\nINSIDE\r\n"
        "\r\n"
        "PATH C:\\DOS" "\x1a" "GO2 after end\r\nREM after end\r\n";
    write_all(root / "AUTOEXEC.BAT", input);
    write_all(root / "12345678.123", std::string(5000, 'J'));  // an old work copy is overwritten
    chmod((root / "AUTOEXEC.BAT").c_str(), 0640);

    auto r = run();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");  // not a terminal: no screen clearing
    EXPECT_EQ(r.err, "");
    std::string expected =
        "@ECHO OFF\r\n"
        " GO2 blank first\r\n"
        "GO\r\n" +
        std::string(255, 'P') + "\r\n" +
        "G\x94" "2 o diaeresis\r\n"
        "LF\nINSIDE\r\n"
        "\r\n"
        "PATH C:\\DOS\r\n";
    EXPECT_EQ(read_all(root / "AUTOEXEC.BAT"), expected);
    EXPECT_EQ(entries_of(root.path), std::vector<std::string>{"AUTOEXEC.BAT"});
    EXPECT_TRUE(entries_of(cwd.path).empty());
    struct stat st {};
    ASSERT_EQ(stat((root / "AUTOEXEC.BAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(AutocleanRun, FilesWithoutMarkedLines) {
    struct {
        std::string input, expected;
    } cases[] = {
        {"", ""},
        {"\x1a", ""},
        {"ECHO A\r\nECHO B", "ECHO A\r\nECHO B\r\n"},
        {"ECHO A\r\nECHO B\r\n", "ECHO A\r\nECHO B\r\n"},
        {"ECHO A\rECHO B\r", "ECHO A\r\nECHO B\r\n"},
        {"ECHO A\r\n\x1a" "ECHO gone\r\n", "ECHO A\r\n"},
    };
    for (const auto& c : cases) {
        write_all(root / "autoexec.bat", c.input);
        auto r = run();
        EXPECT_EQ(r.exit_code, 0) << c.input;
        EXPECT_EQ(read_all(root / "autoexec.bat"), c.expected) << c.input;
        EXPECT_EQ(entries_of(root.path), std::vector<std::string>{"autoexec.bat"});
    }
}

TEST_F(AutocleanRun, MissingStartupFileGives2AndCreatesNothing) {
    auto r = run();
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("\\autoexec.bat"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(entries_of(root.path).empty());
    EXPECT_TRUE(entries_of(cwd.path).empty());
}

TEST_F(AutocleanRun, MissingDriveRootGivesPathNotFound) {
    auto r = tarv_testing::run_program(tarv_testing::bin_path("autoclean"), {}, cwd.path,
                                       {"TARV_DRIVE_ROOT=" + (root / "no-such-dir")});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_TRUE(entries_of(root.path).empty());
}

TEST_F(AutocleanRun, ReadOnlyStartupFileStopsAtTheDeleteWithCompleteWorkCopy) {
    write_all(root / "AUTOEXEC.BAT", "GO2\r\nREM keep");
    chmod((root / "AUTOEXEC.BAT").c_str(), 0444);
    auto r = run();
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_EQ(read_all(root / "AUTOEXEC.BAT"), "GO2\r\nREM keep");
    EXPECT_EQ(read_all(root / "12345678.123"), "REM keep\r\n");
    // The work copy left behind is an ordinary file: once the start-up file may be changed
    // again, the next run overwrites it and finishes.
    struct stat st {};
    ASSERT_EQ(stat((root / "12345678.123").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    chmod((root / "AUTOEXEC.BAT").c_str(), 0644);
    EXPECT_EQ(run().exit_code, 0);
    EXPECT_EQ(read_all(root / "AUTOEXEC.BAT"), "REM keep\r\n");
    EXPECT_EQ(entries_of(root.path), std::vector<std::string>{"AUTOEXEC.BAT"});
}

TEST_F(AutocleanRun, DirectoryNamedLikeTheStartupFileFailsAtTheOpenAndCreatesNothing) {
    fs::create_directory(root / "AUTOEXEC.BAT");
    auto r = run();
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_NE(r.err.find(" at open "), std::string::npos) << r.err;
    EXPECT_EQ(entries_of(root.path), std::vector<std::string>{"AUTOEXEC.BAT"});
}

TEST_F(AutocleanRun, CommandProcessorGetsTheCommandAfterTheCleaning) {
    write_all(root / "autoexec.bat", "GO2 A\r\nREM B\r\n");
    std::string record = cwd / "record.txt";
    std::string script = root / "command.sh";
    // records its argument count and arguments, and the start-up file as it finds it
    write_all(script, "#!/bin/sh\n"
                      "printf '%s\\n' \"$#\" \"$@\" > \"$RECORD\"\n"
                      "cat \"$TARV_DRIVE_ROOT/autoexec.bat\" >> \"$RECORD\"\n"
                      "exit 7\n");
    chmod(script.c_str(), 0755);
    auto r = run({"COMSPEC=" + script, "RECORD=" + record});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_all(record), "3\n/C\nmemmaker\n/batch\nREM B\r\n");
}

TEST_F(AutocleanRun, CommandProcessorThatCannotStartIsIgnored) {
    write_all(root / "autoexec.bat", "GO2 A\r\nREM B\r\n");
    for (const std::string& comspec : std::vector<std::string>{"", "COMSPEC=" + (root / "no-such-command")}) {
        auto r = run(comspec.empty() ? std::vector<std::string>{} : std::vector<std::string>{comspec});
        EXPECT_EQ(r.exit_code, 0) << comspec;
        EXPECT_EQ(read_all(root / "autoexec.bat"), "REM B\r\n");
    }
}

TEST_F(AutocleanRun, ClearsTheScreenOnATerminal) {
    write_all(root / "autoexec.bat", "REM B\r\n");
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    auto r = run({}, slave);
    close(slave);
    EXPECT_EQ(r.exit_code, 0);
    std::string seen;
    char buf[256];
    pollfd pfd{master, POLLIN, 0};
    while (poll(&pfd, 1, 1000) > 0 && (pfd.revents & POLLIN)) {
        ssize_t got = read(master, buf, sizeof buf);
        if (got <= 0) break;
        seen.append(buf, size_t(got));
    }
    close(master);
    EXPECT_EQ(seen, "\x1b[H\x1b[2J");
}

// A link planted at the work copy's name is removed, never written through: the file it
// points at keeps its bytes, and the start-up file is an ordinary file afterwards.
TEST_F(AutocleanRun, PlantedLinkAtTheWorkCopyIsNeverFollowed) {
    tarv_testing::TempDir elsewhere;
    write_all(elsewhere / "victim.txt", "victim's own text\r\n");
    for (const std::string& target : {elsewhere / "victim.txt", elsewhere / "not-yet.txt"}) {
        SCOPED_TRACE(target);
        write_all(root / "AUTOEXEC.BAT", "GO2 A\r\nREM B\r\n");
        fs::create_symlink(target, root / "12345678.123");
        auto r = run();
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(read_all(elsewhere / "victim.txt"), "victim's own text\r\n");
        EXPECT_FALSE(fs::exists(elsewhere / "not-yet.txt"));
        EXPECT_FALSE(fs::is_symlink(root / "AUTOEXEC.BAT"));
        EXPECT_EQ(read_all(root / "AUTOEXEC.BAT"), "REM B\r\n");
        EXPECT_EQ(entries_of(root.path), std::vector<std::string>{"AUTOEXEC.BAT"});
    }
}

// DOS refuses to create over a read-only file; so does autoclean, as root too.
TEST_F(AutocleanRun, ReadOnlyWorkCopyStopsTheRunForEveryUser) {
    write_all(root / "AUTOEXEC.BAT", "GO2 A\r\nREM B\r\n");
    write_all(root / "12345678.123", "kept work copy");
    chmod((root / "12345678.123").c_str(), 0444);
    auto r = run();
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_NE(r.err.find(" at create "), std::string::npos) << r.err;
    EXPECT_EQ(read_all(root / "12345678.123"), "kept work copy");
    EXPECT_EQ(read_all(root / "AUTOEXEC.BAT"), "GO2 A\r\nREM B\r\n");
    struct stat st {};
    ASSERT_EQ(stat((root / "12345678.123").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
}

// A start-up file that is a link means the file it points at: that file gets the cleaned
// text (in its own directory) and the link stays.
TEST_F(AutocleanRun, LinkedStartupFileKeepsItsLink) {
    tarv_testing::TempDir shared;
    write_all(shared / "autoexec.real", "GO2 A\r\nREM B\r\n");
    chmod((shared / "autoexec.real").c_str(), 0640);
    fs::create_symlink(shared / "autoexec.real", root / "AUTOEXEC.BAT");
    auto r = run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(root / "AUTOEXEC.BAT"));
    EXPECT_EQ(fs::read_symlink(root / "AUTOEXEC.BAT"), shared / "autoexec.real");
    EXPECT_EQ(read_all(shared / "autoexec.real"), "REM B\r\n");
    EXPECT_EQ(entries_of(root.path), std::vector<std::string>{"AUTOEXEC.BAT"});
    EXPECT_EQ(entries_of(shared.path), std::vector<std::string>{"autoexec.real"});
    struct stat st {};
    ASSERT_EQ(stat((shared / "autoexec.real").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// The file a link points at may lie on another disk, where no rename can reach: it gets the
// cleaned text by an atomic replace of its own, and the work copy goes.
TEST_F(AutocleanRun, LinkedStartupFileOnAnotherDiskKeepsItsLink) {
    char tmpl[] = "/dev/shm/tarv_autoclean_XXXXXX";
    struct stat shm {}, here {};
    if (mkdtemp(tmpl) == nullptr) GTEST_SKIP() << "no /dev/shm to stand for another disk";
    const std::string other = tmpl;
    if (stat(other.c_str(), &shm) != 0 || stat(root.path.c_str(), &here) != 0 || shm.st_dev == here.st_dev) {
        fs::remove_all(other);
        GTEST_SKIP() << "/dev/shm is on the same disk as " << root.path;
    }
    write_all(other + "/autoexec.bat", "GO2 A\r\nREM B\r\n");
    fs::create_symlink(other + "/autoexec.bat", root / "AUTOEXEC.BAT");
    auto r = run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(root / "AUTOEXEC.BAT"));
    EXPECT_EQ(read_all(other + "/autoexec.bat"), "REM B\r\n");
    EXPECT_EQ(entries_of(root.path), std::vector<std::string>{"AUTOEXEC.BAT"});
    EXPECT_EQ(entries_of(other), std::vector<std::string>{"autoexec.bat"});
    fs::remove_all(other);
}

// Only a regular file is read: a FIFO (which would hold open() until a writer came) or a device
// in the start-up file's place ends the run at once with 5, and nothing is created.
TEST_F(AutocleanRun, StartupFileThatIsNoRegularFileGives5AtOnce) {
    for (const char* device : {"", "/dev/null"}) {
        SCOPED_TRACE(device);
        tarv_testing::TempDir r;
        if (*device == '\0') ASSERT_EQ(mkfifo((r / "AUTOEXEC.BAT").c_str(), 0644), 0);
        else fs::create_symlink(device, r / "AUTOEXEC.BAT");
        auto result = tarv_testing::run_program(tarv_testing::bin_path("autoclean"), {}, cwd.path,
                                                {"TARV_DRIVE_ROOT=" + r.path}, -1, -1, 5);
        EXPECT_EQ(result.exit_code, 5) << result.err;
        EXPECT_NE(result.err.find(" at open "), std::string::npos) << result.err;
        EXPECT_EQ(entries_of(r.path), std::vector<std::string>{"AUTOEXEC.BAT"});
    }
    // a FIFO at the work copy's name is replaced like any old work copy
    write_all(root / "AUTOEXEC.BAT", "GO2 A\r\nREM B\r\n");
    ASSERT_EQ(mkfifo((root / "12345678.123").c_str(), 0644), 0);
    auto r = tarv_testing::run_program(tarv_testing::bin_path("autoclean"), {}, cwd.path,
                                       {"TARV_DRIVE_ROOT=" + root.path}, -1, -1, 5);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_all(root / "AUTOEXEC.BAT"), "REM B\r\n");
    EXPECT_EQ(entries_of(root.path), std::vector<std::string>{"AUTOEXEC.BAT"});
}

}  // namespace
