/*
 * Checks how DOS names turn into host paths: case-blind lookup, drive letters, the drive root and
 * the limits on "..". The lookup depends on the environment variables and the current directory,
 * both shared by the whole process, so the fixture sets them up around each test and the tests
 * change them to move the drive root or the starting point. Entries are created on disk first
 * because the spelling found there decides the result.
 */
#include "platform/dos/dos_path.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Makes the temporary directory both the drive root and the current directory, so a relative name
// starts at depth 0 unless a test moves deeper.
class DosPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.made());
        root = tmp.path;
        old_cwd = fs::current_path();
        fs::current_path(root);
        setenv("TARV_DRIVE_ROOT", root.c_str(), 1);
        // A drive variable inherited from the caller's environment would replace the expected
        // error 15 with a path.
        unsetenv("TARV_DRIVE_A");
        unsetenv("TARV_DRIVE_B");
    }
    void TearDown() override {
        // Moving back keeps later tests from starting in this test's directory.
        fs::current_path(old_cwd);
        unsetenv("TARV_DRIVE_ROOT");
        unsetenv("TARV_DRIVE_A");
    }
    void touch(const std::string& rel) { std::ofstream(root + "/" + rel) << "x"; }

    tarv_testing::TempDir tmp{"dos_path"};
    std::string root;
    fs::path old_cwd;
};

TEST_F(DosPathTest, RootNamesFindEntriesWhateverTheirCase) {
    touch("AUTOEXEC.BAT");
    fs::create_directory(root + "/Data");
    touch("Data/PUMP1.PRS");
    struct {
        const char* dos;
        std::string host;
    } cases[] = {
        {"\\autoexec.bat", root + "/AUTOEXEC.BAT"},
        {"\\AUTOEXEC.BAT", root + "/AUTOEXEC.BAT"},
        {"\\data\\pump1.prs", root + "/Data/PUMP1.PRS"},
        {"\\DATA/Pump1.Prs", root + "/Data/PUMP1.PRS"},
        // missing entries keep the spelling given, below an existing directory too
        {"\\12345678.123", root + "/12345678.123"},
        {"\\data\\new.prs", root + "/Data/new.prs"},
        {"\\nodir\\autoexec.bat", root + "/nodir/autoexec.bat"},
    };
    // The "\nodir" case stays lower case although the root holds AUTOEXEC.BAT: after the first
    // missing component no more directories are read.
    for (const auto& c : cases) {
        auto r = dos::dos_resolve(c.dos);
        EXPECT_EQ(r.error, 0) << c.dos;
        EXPECT_EQ(r.host, c.host) << c.dos;
    }
}

TEST_F(DosPathTest, ExactSpellingWinsAndAmbiguityKeepsTheGivenName) {
    touch("a.txt");
    // Needs a host file system that tells the two spellings apart.
    touch("A.TXT");
    EXPECT_EQ(dos::dos_resolve("\\A.TXT").host, root + "/A.TXT");
    EXPECT_EQ(dos::dos_resolve("\\a.txt").host, root + "/a.txt");
    // two case-blind matches and no exact one: not guessed
    EXPECT_EQ(dos::dos_resolve("\\A.txt").host, root + "/A.txt");
}

TEST_F(DosPathTest, RelativeNamesStayRelative) {
    fs::create_directory(root + "/DATA");
    touch("DATA/PUMP1.PRS");
    touch("TARVTERM.CFG");
    EXPECT_EQ(dos::dos_resolve("tarvterm.cfg").host, "TARVTERM.CFG");
    EXPECT_EQ(dos::dos_resolve("data\\pump1.prs").host, "DATA/PUMP1.PRS");
    EXPECT_EQ(dos::dos_resolve("NEW.CFG").host, "NEW.CFG");
    // Relative names keep their dots, yet lookup goes on through them: "./DATA/.." is read to find
    // TARVTERM.CFG.
    EXPECT_EQ(dos::dos_resolve(".\\data\\..\\tarvterm.cfg").host, "./DATA/../TARVTERM.CFG");
}

TEST_F(DosPathTest, DriveLettersNeedTheirVariable) {
    fs::create_directory(root + "/floppy");
    touch("floppy/PUMP1.PRS");
    auto unset = dos::dos_resolve("A:PUMP1.PRS");
    EXPECT_EQ(unset.error, 15);
    setenv("TARV_DRIVE_A", (root + "/floppy").c_str(), 1);
    // With or without the backslash after the colon, the name starts at the drive's directory.
    for (const char* name : {"A:PUMP1.PRS", "a:pump1.prs", "A:\\pump1.prs"}) {
        auto r = dos::dos_resolve(name);
        EXPECT_EQ(r.error, 0) << name;
        EXPECT_EQ(r.host, root + "/floppy/PUMP1.PRS") << name;
    }
    EXPECT_EQ(dos::dos_resolve("B:PUMP1.PRS").error, 15);
}

TEST_F(DosPathTest, DriveRootDefaultsToHostRoot) {
    unsetenv("TARV_DRIVE_ROOT");
    EXPECT_EQ(dos::dos_resolve("\\tmp").host, "/tmp");
    // a leading '/' is a host absolute path, not the drive root
    setenv("TARV_DRIVE_ROOT", root.c_str(), 1);
    EXPECT_EQ(dos::dos_resolve(root + "/x").host, root + "/x");
}

// A DOS name never leaves its drive: ".." at a drive's root is "path not found", and "." and
// ".." below it are taken from the name, not from the host's links.
TEST_F(DosPathTest, DotDotNeverClimbsAboveTheDriveRoot) {
    fs::create_directory(root + "/Data");
    touch("Data/PUMP1.PRS");
    touch("OUT.CFG");
    // The floppy directory lies inside the root next to OUT.CFG, so "A:..\OUT.CFG" would reach an
    // existing file if it were not refused.
    fs::create_directory(root + "/floppy");
    setenv("TARV_DRIVE_A", (root + "/floppy").c_str(), 1);
    fs::create_symlink("/tmp", root + "/Data/up");  // a host link: "up\.." is Data again
    struct {
        const char* dos;
        int error;
        std::string host;
    } cases[] = {
        {"\\..\\OUT.CFG", 3, ""},
        {"\\..", 3, ""},
        {"\\data\\..\\..\\OUT.CFG", 3, ""},
        {"\\data\\..\\..\\data\\pump1.prs", 3, ""},
        {"A:..\\OUT.CFG", 3, ""},
        {"A:\\..\\OUT.CFG", 3, ""},
        {"\\data\\..\\out.cfg", 0, root + "/OUT.CFG"},
        {"\\.\\data\\.\\pump1.prs", 0, root + "/Data/PUMP1.PRS"},
        {"\\data\\up\\..\\pump1.prs", 0, root + "/Data/PUMP1.PRS"},
        {"A:new\\..\\PUMP2.PRS", 0, root + "/floppy/PUMP2.PRS"},
    };
    // "\data\..\..\data\pump1.prs" fails although it ends inside the drive: the second ".." finds
    // no component left to remove, and that ends the resolution.
    for (const auto& c : cases) {
        auto r = dos::dos_resolve(c.dos);
        EXPECT_EQ(r.error, c.error) << c.dos;
        if (c.error == 0) {
            EXPECT_EQ(r.host, c.host) << c.dos;
        }
    }
    unsetenv("TARV_DRIVE_ROOT");
    // With the host root as the drive root the answer is still 3, even though the host itself
    // takes "/.." as "/".
    EXPECT_EQ(dos::dos_resolve("\\..\\etc").error, 3);
}

// The current directory lies on the drive too: a relative name climbs no further than its root.
TEST_F(DosPathTest, RelativeNamesClimbOnlyToTheDriveRoot) {
    fs::create_directories(root + "/A/B");
    EXPECT_EQ(dos::dos_resolve("..\\OUT.CFG").error, 3);  // the current directory is the root
    fs::current_path(root + "/A/B");
    // The current directory is two levels below the root, so two steps up are allowed and the
    // third is not.
    EXPECT_EQ(dos::dos_resolve("..\\..\\OUT.CFG").error, 0);
    EXPECT_EQ(dos::dos_resolve("..\\..\\OUT.CFG").host, "../../OUT.CFG");
    EXPECT_EQ(dos::dos_resolve("..\\..\\..\\OUT.CFG").error, 3);
    // X goes one level down and the four ".." lead from 1 to -3. That is three levels up with only
    // two available.
    EXPECT_EQ(dos::dos_resolve("X\\..\\..\\..\\..\\OUT.CFG").error, 3);
}

TEST(DosNameEqual, IgnoresAsciiCaseOnly) {
    EXPECT_TRUE(dos::dos_name_equal("autoexec.bat", "AUTOEXEC.BAT"));
    EXPECT_FALSE(dos::dos_name_equal("autoexec.bat", "autoexec.ba"));
    // Only the letters a to z are folded, so two different bytes above 127 stay different.
    EXPECT_FALSE(dos::dos_name_equal("a\x84", "a\x8e"));
}

}  // namespace
