/*
 * Runs the lock functions against real files. Tests that need a directory make a temporary one,
 * which holds the devices and usually the locks as well; plain files and symlinks serve as
 * devices, because locking works from their names alone. The parent process plays a live owner and
 * a reaped child a dead one. Results are checked mostly on disk, so that what another program
 * would see is what gets tested.
 */
#include "platform/posix/uucp_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace host {
namespace {

namespace fs = std::filesystem;

// mkdtemp replaces the X's in place with a unique ending, so tests running side by side do not
// meet. write() replaces the old content, which lets a test change a lock's owner.
struct LockDir {
    fs::path path;
    LockDir() {
        char tmpl[] = "/tmp/tarv-lock-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~LockDir() {
        std::error_code ec;
        // The error_code form reports a failed removal in `ec` instead of throwing a filesystem
        // error out of a destructor.
        fs::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
    void write(const std::string& name, const std::string& content) const {
        std::ofstream(file(name), std::ios::binary) << content;
    }
    // Gives "" for a missing file as well as for an empty one; has() tells them apart.
    std::string read(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool has(const std::string& name) const { return fs::exists(file(name)); }
};

// The child leaves by _exit, so it runs none of the test program's exit handlers. waitpid matters:
// a child not yet reaped still answers kill(pid, 0) and would look alive.
pid_t dead_pid() {
    pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

TEST(UucpLock, LockTextIsTenCharactersAndANewline) {
    EXPECT_EQ(lock_text(1234), "      1234\n");
    EXPECT_EQ(lock_text(1234).size(), 11u);
    // The largest 32-bit process id fills all ten columns, so the length stays 11.
    EXPECT_EQ(lock_text(2147483647), "2147483647\n");
}

TEST(UucpLock, ParsesTheFormsLockHoldersWrite) {
    int32_t binary = 4321;
    // Copied from memory in the host's byte order, which is how parse_lock_pid reads it back.
    std::string binary_form(reinterpret_cast<const char*>(&binary), 4);
    struct Case {
        std::string content;
        pid_t pid;
    } cases[] = {
        {"      1234\n", 1234}, {"1234\n", 1234},  {"  77", 77},       {binary_form, 4321},
        {"", 0},               {"\n", 0},         {"garbage\n", 0},  {"12x\n", 0},
        {"      0\n", 0},       {"-5\n", 0},       {"99999999999\n", 0},
    };
    // "12x\n" fails on what follows its digits, and "-5\n" has no leading digit and is not four
    // bytes long.
    for (const Case& c : cases) EXPECT_EQ(parse_lock_pid(c.content), c.pid) << "content '" << c.content << "'";
}

TEST(UucpLock, NamesAreTheGivenNameAndTheLinkTarget) {
    LockDir d;
    d.write("ttyUSB0", "");
    fs::create_symlink(d.file("ttyUSB0"), d.file("ttyKX"));
    fs::create_directory(d.path / "by-id");
    // A relative link is resolved from its own directory, so this one leads up to ttyUSB0 beside
    // by-id.
    fs::create_symlink("../ttyUSB0", d.path / "by-id" / "usb-FTDI_KX-if00-port0");

    EXPECT_EQ(lock_names(d.file("ttyKX")), (std::vector<std::string>{"ttyKX", "ttyUSB0"}));
    EXPECT_EQ(lock_names((d.path / "by-id" / "usb-FTDI_KX-if00-port0").string()),
              (std::vector<std::string>{"usb-FTDI_KX-if00-port0", "ttyUSB0"}));
    EXPECT_EQ(lock_names(d.file("ttyUSB0")), (std::vector<std::string>{"ttyUSB0"}));
    // realpath fails here, which leaves the given name.
    EXPECT_EQ(lock_names("/dev/no-such-tty9"), (std::vector<std::string>{"no-such-tty9"}));
    EXPECT_TRUE(lock_names("").empty());
    EXPECT_TRUE(lock_names("/").empty());
}

TEST(UucpLock, LockDirectoryFromTheEnvironmentFirst) {
    // Answers to this one name, so asking for another variable would make the test fail.
    auto env = [](const char* name) -> const char* {
        return std::strcmp(name, "TARV_LOCK_DIR") == 0 ? "/tmp/locks-here" : nullptr;
    };
    EXPECT_EQ(lock_dir(env), "/tmp/locks-here");
    std::string fallback = lock_dir([](const char*) -> const char* { return nullptr; });
    // Which of the two it is depends on whether the host has /run/lock.
    EXPECT_TRUE(fallback == "/run/lock" || fallback == "/var/lock") << fallback;
}

TEST(UucpLock, TakesBothLocksAndReleaseRemovesThem) {
    LockDir d;
    d.write("ttyUSB0", "");
    fs::create_symlink(d.file("ttyUSB0"), d.file("ttyKX"));
    {
        UucpLock lock;
        ASSERT_EQ(lock.acquire(d.file("ttyKX"), d.path.string()), LOCK_TAKEN);
        EXPECT_EQ(d.read("LCK..ttyKX"), lock_text(getpid()));
        EXPECT_EQ(d.read("LCK..ttyUSB0"), lock_text(getpid()));
        lock.release();
        EXPECT_FALSE(d.has("LCK..ttyKX"));
        EXPECT_FALSE(d.has("LCK..ttyUSB0"));
    }
    {
        // No release() in this block: leaving it has to remove the file.
        UucpLock lock;
        ASSERT_EQ(lock.acquire(d.file("ttyUSB0"), d.path.string()), LOCK_TAKEN);
        EXPECT_TRUE(d.has("LCK..ttyUSB0"));
    }
    EXPECT_FALSE(d.has("LCK..ttyUSB0")) << "the destructor releases";
    EXPECT_FALSE(d.has("LTMP." + std::to_string(getpid()))) << "no temporary file left";
}

TEST(UucpLock, ReleaseTargetKeepsOnlyTheNameAsGiven) {
    LockDir d;
    d.write("ttyUSB0", "");
    fs::create_symlink(d.file("ttyUSB0"), d.file("ttyKX"));
    // Declared after `d` and so destroyed before it: the lock files are given back while the
    // directory still exists.
    UucpLock lock;
    ASSERT_EQ(lock.acquire(d.file("ttyKX"), d.path.string()), LOCK_TAKEN);
    lock.release_target();
    EXPECT_TRUE(d.has("LCK..ttyKX"));
    EXPECT_FALSE(d.has("LCK..ttyUSB0"));
    lock.release();
    EXPECT_FALSE(d.has("LCK..ttyKX"));

    UucpLock plain;  // a device given by its own name has nothing else to give back
    ASSERT_EQ(plain.acquire(d.file("ttyUSB0"), d.path.string()), LOCK_TAKEN);
    // With a single entry in files_ this returns at once, and the lock stays until `plain` is
    // destroyed.
    plain.release_target();
    EXPECT_TRUE(d.has("LCK..ttyUSB0"));
}

TEST(UucpLock, ALiveOwnerKeepsTheDeviceAndNothingStaysLocked) {
    LockDir d;
    d.write("ttyUSB0", "");
    fs::create_symlink(d.file("ttyUSB0"), d.file("ttyKX"));
    // The parent (the test runner's shell or ctest) is alive and is not us.
    const pid_t other = getppid();
    d.write("LCK..ttyUSB0", lock_text(other));

    // Through the link: its own name is free, the target's is held.
    UucpLock lock;
    // LCK..ttyKX is written first and the target is found busy after that, so acquire() has to
    // undo a lock it already took.
    EXPECT_EQ(lock.acquire(d.file("ttyKX"), d.path.string()), LOCK_BUSY);
    EXPECT_EQ(lock.owner(), other);
    EXPECT_EQ(lock.busy_file(), d.file("LCK..ttyUSB0"));
    EXPECT_FALSE(d.has("LCK..ttyKX")) << "the link's lock is given back when the target's is busy";
    EXPECT_EQ(d.read("LCK..ttyUSB0"), lock_text(other)) << "another program's lock is never touched";

    // A link held under its own name keeps the target out as well.
    fs::remove(d.file("LCK..ttyUSB0"));
    d.write("LCK..ttyKX", lock_text(other));
    UucpLock second;
    // Here the first name is busy, so acquire() stops before it tries ttyUSB0.
    EXPECT_EQ(second.acquire(d.file("ttyKX"), d.path.string()), LOCK_BUSY);
    EXPECT_EQ(second.owner(), other);
    EXPECT_FALSE(d.has("LCK..ttyUSB0"));
}

TEST(UucpLock, StaleLocksAreReplaced) {
    LockDir d;
    d.write("ttyUSB0", "");
    struct Case {
        const char* what;
        std::string content;
    } cases[] = {
        {"a dead process", lock_text(dead_pid())},
        {"an empty file", ""},
        {"no process id", "not a pid\n"},
    };
    for (const Case& c : cases) {
        d.write("LCK..ttyUSB0", c.content);
        UucpLock lock;
        // Each content leads to no live process, so round one unlinks the file and round two
        // writes ours. The destructor removes it again before the next case.
        EXPECT_EQ(lock.acquire(d.file("ttyUSB0"), d.path.string()), LOCK_TAKEN) << c.what;
        EXPECT_EQ(d.read("LCK..ttyUSB0"), lock_text(getpid())) << c.what;
    }
}

TEST(UucpLock, OurOwnLockCountsAsTakenAndIsLeftToItsWriter) {
    LockDir d;
    d.write("ttyUSB0", "");
    UucpLock first, second;
    ASSERT_EQ(first.acquire(d.file("ttyUSB0"), d.path.string()), LOCK_TAKEN);
    // `second` finds this process's id in the file and reports success without recording it, so
    // its release() has nothing to remove.
    EXPECT_EQ(second.acquire(d.file("ttyUSB0"), d.path.string()), LOCK_TAKEN);
    second.release();
    EXPECT_TRUE(d.has("LCK..ttyUSB0"));
    first.release();
    EXPECT_FALSE(d.has("LCK..ttyUSB0"));
}

TEST(UucpLock, ReleaseLeavesALockThatNoLongerHoldsOurProcess) {
    LockDir d;
    d.write("ttyUSB0", "");
    UucpLock lock;
    ASSERT_EQ(lock.acquire(d.file("ttyUSB0"), d.path.string()), LOCK_TAKEN);
    d.write("LCK..ttyUSB0", lock_text(getppid()));  // someone took over a lock they saw as stale
    // The file now names the parent, so release() drops it from its own list but does not unlink
    // it.
    lock.release();
    EXPECT_EQ(d.read("LCK..ttyUSB0"), lock_text(getppid()));
}

TEST(UucpLock, ADirectoryThatCannotBeWrittenIsToldNotFatal) {
    LockDir d;
    d.write("ttyUSB0", "");
    d.write("plain-file", "");
    // The first fails because the directory does not exist, the second because it is no directory.
    // Both fail for root too, whom missing write permission would not stop.
    for (std::string dir : {d.file("missing"), d.file("plain-file")}) {
        UucpLock lock;
        EXPECT_EQ(lock.acquire(d.file("ttyUSB0"), dir), LOCK_NO_DIR) << dir;
        EXPECT_NE(lock.note().find(dir), std::string::npos) << lock.note();
        EXPECT_TRUE(lock.files().empty());
    }
}

}  // namespace
}  // namespace host
