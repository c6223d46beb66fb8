// Runs the built bakcopy in temporary directories and checks files, output and exit codes.
#include "testing/as_user.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using tarv_testing::read_all;
using tarv_testing::write_all;
using tarv_testing::entries_of;

// Source text of 5000 bytes: more than two copy blocks, with bytes DOS text files treat specially.
std::string source_text() {
    std::string s;
    for (int i = 0; i < 5000; ++i) s += char(i * 7 % 256);
    s[100] = '\x1a';
    s[101] = '\0';
    return s;
}

class BakcopyRun : public ::testing::Test {
protected:
    tarv_testing::run_result run(const std::vector<std::string>& args, long size_limit = -1) {
        return tarv_testing::run_program(tarv_testing::bin_path("bakcopy"), args, dir.path, {}, -1,
                                         size_limit);
    }
    tarv_testing::TempDir dir;
};

TEST_F(BakcopyRun, BackupNumberFromTheDirectoryState) {
    struct {
        std::vector<std::string> files;
        std::vector<std::string> dirs;
        std::string backup;
    } cases[] = {
        {{}, {}, "NAME.000"},
        {{"NAME.000", "NAME.004"}, {}, "NAME.005"},
        {{"NAME.$10"}, {}, "NAME.017"},
        {{"NAME.-0"}, {}, "NAME.001"},
        {{}, {"NAME.007"}, "NAME.008"},
        {{"name.002"}, {}, "NAME.003"},
        {{"NAME.+3", "NAME. 5"}, {}, "NAME.006"},
        {{"NAME.5X", "NAME.$G1", "NAME.", "NAME.1 ", "OTHER.009", "NAMES.008"}, {}, "NAME.000"},
    };
    const std::string source = source_text();
    for (const auto& c : cases) {
        tarv_testing::TempDir d;
        for (const auto& f : c.files) write_all(d / f, "old backup " + f);
        for (const auto& sub : c.dirs) fs::create_directory(d / sub);
        write_all(d / "NAME.CFG", "current target");
        write_all(d / "NEW.CFG", source);
        auto r = tarv_testing::run_program(tarv_testing::bin_path("bakcopy"), {"NEW.CFG", "NAME.CFG"},
                                           d.path, {});
        SCOPED_TRACE(c.backup);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "Copying 14 bytes... NAME.CFG >> " + c.backup + "\r\n" +
                             "Copying 5000 bytes... NEW.CFG >> NAME.CFG\r\n");
        EXPECT_EQ(read_all(d / c.backup), "current target");
        EXPECT_EQ(read_all(d / "NAME.CFG"), source);
        EXPECT_EQ(read_all(d / "NEW.CFG"), source);
        for (const auto& f : c.files) EXPECT_EQ(read_all(d / f), "old backup " + f);
    }
}

TEST_F(BakcopyRun, SecondRunMakesTheNextBackupAndEmptyFilesShowZero) {
    write_all(dir / "NAME.CFG", "");
    write_all(dir / "V1.CFG", "one");
    write_all(dir / "V2.CFG", "");
    auto first = run({"V1.CFG", "NAME.CFG"});
    EXPECT_EQ(first.exit_code, 0);
    EXPECT_EQ(first.out, "Copying 0 bytes... NAME.CFG >> NAME.000\r\nCopying 3 bytes... V1.CFG >> NAME.CFG\r\n");
    auto second = run({"V2.CFG", "NAME.CFG", "ignored-third"});
    EXPECT_EQ(second.exit_code, 0);
    EXPECT_EQ(second.out, "Copying 3 bytes... NAME.CFG >> NAME.001\r\nCopying 0 bytes... V2.CFG >> NAME.CFG\r\n");
    EXPECT_EQ(read_all(dir / "NAME.000"), "");
    EXPECT_EQ(read_all(dir / "NAME.001"), "one");
    EXPECT_EQ(read_all(dir / "NAME.CFG"), "");
    EXPECT_EQ(entries_of(dir.path), (std::vector<std::string>{"NAME.000", "NAME.001", "NAME.CFG", "V1.CFG", "V2.CFG"}));
}

TEST_F(BakcopyRun, FewerThanTwoParameters) {
    write_all(dir / "A.CFG", "a");
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"A.CFG"}}) {
        auto r = run(args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "You must use 2 parameters\r\n");
        EXPECT_EQ(entries_of(dir.path), std::vector<std::string>{"A.CFG"});
    }
}

TEST_F(BakcopyRun, MissingTargetGives2AndCreatesNothing) {
    write_all(dir / "NEW.CFG", "new");
    auto r = run({"NEW.CFG", "NAME.CFG"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("NAME.CFG"), std::string::npos) << r.err;
    EXPECT_EQ(entries_of(dir.path), std::vector<std::string>{"NEW.CFG"});
}

TEST_F(BakcopyRun, MissingSourceStopsAtTheSecondCopyWithTheTargetIntact) {
    write_all(dir / "NAME.CFG", "keep");
    auto r = run({"NEW.CFG", "NAME.CFG"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(read_all(dir / "NAME.CFG"), "keep");
    EXPECT_EQ(read_all(dir / "NAME.000"), "keep");
}

TEST_F(BakcopyRun, PathAndAccessErrors) {
    write_all(dir / "NEW.CFG", "new");
    write_all(dir / "RO.CFG", "read-only");
    chmod((dir / "RO.CFG").c_str(), 0444);
    EXPECT_EQ(run({"NEW.CFG", "NODIR\\NAME.CFG"}).exit_code, 3);
    EXPECT_EQ(run({"NEW.CFG", "RO.CFG"}).exit_code, 5);
    EXPECT_EQ(read_all(dir / "RO.CFG"), "read-only");
    EXPECT_EQ(run({"NEW.CFG", "Q:NAME.CFG"}).exit_code, 15);
    EXPECT_EQ(entries_of(dir.path), (std::vector<std::string>{"NEW.CFG", "RO.CFG"}));
}

TEST_F(BakcopyRun, NamesAreFoundWhateverTheirCaseAndPath) {
    fs::create_directory(dir / "Sub");
    write_all(dir / "Sub/NAME.CFG", "old");
    write_all(dir / "Sub/NAME.001", "older");
    write_all(dir / "new.cfg", "new");
    auto r = run({"NEW.CFG", "sub\\name.cfg"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "Copying 3 bytes... sub\\name.cfg >> sub\\name.002\r\nCopying 3 bytes... NEW.CFG >> sub\\name.cfg\r\n");
    EXPECT_EQ(read_all(dir / "Sub/name.002"), "old");
    EXPECT_EQ(read_all(dir / "Sub/NAME.CFG"), "new");
}

// Mended: a dotless target's backups 000, 001, ... are counted, not overwritten each run.
TEST_F(BakcopyRun, TargetWithoutDotNumbersItsBackupsOnward) {
    write_all(dir / "NAME", "v0");
    write_all(dir / "SRC1.TXT", "v1");
    write_all(dir / "SRC2.TXT", "v2");
    auto first = run({"SRC1.TXT", "NAME"});
    EXPECT_EQ(first.exit_code, 0);
    EXPECT_EQ(first.out, "Copying 2 bytes... NAME >> 000\r\nCopying 2 bytes... SRC1.TXT >> NAME\r\n");
    auto second = run({"SRC2.TXT", "NAME"});
    EXPECT_EQ(second.exit_code, 0);
    EXPECT_EQ(second.out, "Copying 2 bytes... NAME >> 001\r\nCopying 2 bytes... SRC2.TXT >> NAME\r\n");
    EXPECT_EQ(read_all(dir / "000"), "v0");
    EXPECT_EQ(read_all(dir / "001"), "v1");
    EXPECT_EQ(read_all(dir / "NAME"), "v2");
}

// Mended: past NAME.999 there is no three-digit name left; nothing is touched.
TEST_F(BakcopyRun, NoBackupNumberAbove999) {
    write_all(dir / "NAME.999", "backup 999");
    write_all(dir / "NAME.100", "backup 100");
    write_all(dir / "NAME.CFG", "target");
    write_all(dir / "NEW.CFG", "new");
    auto r = run({"NEW.CFG", "NAME.CFG"});
    EXPECT_EQ(r.exit_code, 18);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_all(dir / "NAME.CFG"), "target");
    EXPECT_EQ(read_all(dir / "NAME.100"), "backup 100");
    EXPECT_EQ(entries_of(dir.path), (std::vector<std::string>{"NAME.100", "NAME.999", "NAME.CFG", "NEW.CFG"}));
}

// Mended: source and target naming one file (here through another case) would truncate it.
TEST_F(BakcopyRun, SameFileIsNotCopiedOntoItself) {
    write_all(dir / "NAME.CFG", "precious");
    auto r = run({"name.cfg", "NAME.CFG"});
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_EQ(read_all(dir / "NAME.CFG"), "precious");
    EXPECT_EQ(entries_of(dir.path), std::vector<std::string>{"NAME.CFG"});
}

// Mended: a disk that fills during the backup stops the run with 101 before the target changes.
TEST_F(BakcopyRun, DiskFullDuringTheBackupLeavesTheTargetAlone) {
    const std::string old_target = source_text();  // 5000 bytes, the limit lets 3000 through
    write_all(dir / "NAME.CFG", old_target);
    write_all(dir / "NEW.CFG", "new");
    auto r = run({"NEW.CFG", "NAME.CFG"}, 3000);
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.out, "Copying 5000 bytes... NAME.CFG >> NAME.000\r\n");
    EXPECT_NE(r.err.find("NAME.000"), std::string::npos) << r.err;
    EXPECT_EQ(read_all(dir / "NAME.CFG"), old_target);
    EXPECT_EQ(entries_of(dir.path), (std::vector<std::string>{"NAME.CFG", "NEW.CFG"}));
}

// A copy that fails part-way (the disk fills) leaves no partial backup under a number; the
// backups already there and the target keep their bytes, and the next run uses the same number.
TEST_F(BakcopyRun, FailedBackupIsRemovedAndEveryOtherFileKept) {
    const std::string old_target(30000, 'T');
    write_all(dir / "NAME.CFG", old_target);
    write_all(dir / "NAME.000", "backup 000");
    write_all(dir / "NAME.001", "backup 001");
    write_all(dir / "NEW.CFG", "new");
    auto r = run({"NEW.CFG", "NAME.CFG"}, 12288);
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(entries_of(dir.path), (std::vector<std::string>{"NAME.000", "NAME.001", "NAME.CFG", "NEW.CFG"}));
    EXPECT_EQ(read_all(dir / "NAME.CFG"), old_target);
    EXPECT_EQ(read_all(dir / "NAME.000"), "backup 000");
    EXPECT_EQ(read_all(dir / "NAME.001"), "backup 001");
    auto again = run({"NEW.CFG", "NAME.CFG"});
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_EQ(read_all(dir / "NAME.002"), old_target);
    EXPECT_EQ(read_all(dir / "NAME.CFG"), "new");
}

// A directory that can be entered but not listed (mode 0333) hides its backups: the run stops
// with 5 at the search instead of taking it for empty and reusing number 000.
TEST_F(BakcopyRun, DirectoryThatCannotBeSearchedStopsTheRun) {
    std::string locked = dir / "locked";
    fs::create_directory(locked);
    write_all(locked + "/NAME.CFG", "current target");
    write_all(locked + "/NAME.000", "backup 000");
    write_all(locked + "/NAME.001", "backup 001");
    write_all(dir / "NEW.CFG", "new");
    for (const std::string& p : {locked, locked + "/NAME.CFG", locked + "/NAME.000", locked + "/NAME.001"})
        ASSERT_TRUE(dos_testing::give_to_ordinary_user(p.c_str())) << p;
    chmod(dir.path.c_str(), 0755);
    chmod((dir / "NEW.CFG").c_str(), 0666);  // opened for reading and writing
    chmod(locked.c_str(), 0333);
    // The ordinary user runs a copy beside the files: the build folder may lie under one it
    // cannot enter (a checkout in a mktemp directory, mode 0700).
    const std::string tool = dir / "tool";
    fs::create_directory(tool);
    chmod(tool.c_str(), 0755);
    fs::copy_file(tarv_testing::bin_path("bakcopy"), tool + "/bakcopy");
    chmod((tool + "/bakcopy").c_str(), 0755);
    for (const char* target : {"locked\\NAME.CFG", "locked\\name.cfg"}) {
        auto status = dos_testing::run_as_ordinary_user([&] {
            auto r = tarv_testing::run_program(tool + "/bakcopy", {"NEW.CFG", target}, dir.path, {});
            return r.exit_code < 0 ? 199 : r.exit_code;
        });
        if (!status) {
            chmod(locked.c_str(), 0755);
            GTEST_SKIP() << "no ordinary user's uid can be taken here";
        }
        EXPECT_EQ(*status, 5) << target;
    }
    chmod(locked.c_str(), 0755);
    EXPECT_EQ(entries_of(locked), (std::vector<std::string>{"NAME.000", "NAME.001", "NAME.CFG"}));
    EXPECT_EQ(read_all(locked + "/NAME.CFG"), "current target");
    EXPECT_EQ(read_all(locked + "/NAME.000"), "backup 000");
    EXPECT_EQ(read_all(locked + "/NAME.001"), "backup 001");
}

// ".." at the drive's root is "path not found", before any file is opened or made.
TEST_F(BakcopyRun, NameAboveTheDriveRootGives3AndTouchesNothing) {
    fs::create_directory(dir / "root");
    write_all(dir / "OUT.CFG", "outside the drive");
    write_all(dir / "root/NEW.CFG", "new");
    write_all(dir / "root/OUT.CFG", "inside");
    for (const char* target : {"\\..\\OUT.CFG", "\\SUB\\..\\..\\OUT.CFG", "..\\OUT.CFG"}) {
        auto r = tarv_testing::run_program(tarv_testing::bin_path("bakcopy"), {"NEW.CFG", target}, dir / "root",
                                           {"TARV_DRIVE_ROOT=" + (dir / "root")});
        EXPECT_EQ(r.exit_code, 3) << target << r.err;
        EXPECT_EQ(r.out, "") << target;
    }
    auto r = tarv_testing::run_program(tarv_testing::bin_path("bakcopy"), {"\\..\\OUT.CFG", "OUT.CFG"}, dir / "root",
                                       {"TARV_DRIVE_ROOT=" + (dir / "root")});
    EXPECT_EQ(r.exit_code, 3) << r.err;  // the source is checked before the backup is made
    EXPECT_EQ(entries_of(dir.path), (std::vector<std::string>{"OUT.CFG", "root"}));
    EXPECT_EQ(entries_of(dir / "root"), (std::vector<std::string>{"NEW.CFG", "OUT.CFG"}));
    EXPECT_EQ(read_all(dir / "OUT.CFG"), "outside the drive");
    EXPECT_EQ(read_all(dir / "root/OUT.CFG"), "inside");
}

// Only regular files are copied: a FIFO (which would hold open() until a writer came) or a
// device as source or target ends the run at once with 5. The backup made before a bad
// source is the target's ordinary copy.
TEST_F(BakcopyRun, SourceOrTargetThatIsNoRegularFileGives5AtOnce) {
    struct {
        const char* source_device;  // "" a FIFO, else a link to this device; nullptr a file
        const char* target_device;
        std::vector<std::string> entries;
    } cases[] = {
        {nullptr, "", {"NAME.CFG", "NEW.CFG"}},
        {nullptr, "/dev/null", {"NAME.CFG", "NEW.CFG"}},
        {"", nullptr, {"NAME.000", "NAME.CFG", "NEW.CFG"}},
        {"/dev/null", nullptr, {"NAME.000", "NAME.CFG", "NEW.CFG"}},
    };
    for (const auto& c : cases) {
        tarv_testing::TempDir d;
        auto place = [&](const char* device, const std::string& name, const std::string& text) {
            if (device == nullptr) write_all(d / name, text);
            else if (*device == '\0') ASSERT_EQ(mkfifo((d / name).c_str(), 0666), 0);
            else fs::create_symlink(device, d / name);
        };
        place(c.source_device, "NEW.CFG", "new");
        place(c.target_device, "NAME.CFG", "target");
        auto r = tarv_testing::run_program(tarv_testing::bin_path("bakcopy"), {"NEW.CFG", "NAME.CFG"}, d.path, {},
                                           -1, -1, 5);
        SCOPED_TRACE(std::string(c.source_device ? c.source_device : "file") + " -> " +
                     (c.target_device ? c.target_device : "file"));
        EXPECT_EQ(r.exit_code, 5) << r.err;
        EXPECT_EQ(entries_of(d.path), c.entries);
        if (c.target_device == nullptr) {
            EXPECT_EQ(read_all(d / "NAME.CFG"), "target");
            EXPECT_EQ(read_all(d / "NAME.000"), "target");
        }
    }
}

}  // namespace
