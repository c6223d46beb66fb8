/*
 * Runs the session log against real files in a temporary directory and compares their contents
 * byte for byte. Times are passed in explicitly and the time zone is set by the test, so the
 * expected stamps do not depend on the machine or the moment. The helpers restore what they change
 * when they go out of scope. Where a Dir is used, it is declared before the log, so the log closes
 * before its directory is removed.
 */
#include "platform/posix/session_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace host {
namespace {

namespace fs = std::filesystem;

struct Dir {
    fs::path path;
    Dir() {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array, not a
        // pointer to a literal.
        char tmpl[] = "/tmp/tarv-log-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~Dir() {
        // With an error_code a failed removal is ignored instead of being thrown from the
        // destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

// Reads through its own stream, so it sees what the log has handed to the kernel and not what is
// still buffered. A file that cannot be opened reads as empty.
std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Local time is the zone in TZ; each test that formats times sets one and puts the old back.
struct Zone {
    std::string old;
    // Tells an unset TZ from one set to an empty string, so the destructor restores the right one.
    bool had = false;
    explicit Zone(const char* tz) {
        if (const char* o = getenv("TZ")) {
            // Copied before setenv, which may invalidate the pointer getenv gave.
            old = o;
            had = true;
        }
        setenv("TZ", tz, 1);
        // localtime_r need not look at TZ again by itself, so the change is applied here.
        tzset();
    }
    ~Zone() {
        if (had) setenv("TZ", old.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
};

void feed(SessionLog& log, const std::string& s, int64_t ms) {
    log.received(reinterpret_cast<const uint8_t*>(s.data()), s.size(), ms);
}

const int64_t T0 = 1798128862123;  // 2026-12-24 16:14:22.123 UTC

// The last case checks the carry into the seconds: 22.123 plus 877 ms is 23.000, shown five hours
// west of UTC as 11:14:23.
TEST(SessionLog, StampIsLocalTimeToTheMillisecond) {
    struct Case {
        const char* tz;
        int64_t ms;
        const char* text;
    } cases[] = {
        {"UTC", 0, "[1970-01-01 00:00:00.000] "},
        {"UTC", T0, "[2026-12-24 16:14:22.123] "},
        {"UTC", 1798761599999, "[2026-12-31 23:59:59.999] "},
        {"UTC-2", T0, "[2026-12-24 18:14:22.123] "},  // POSIX zones count west: UTC-2 is two hours east
        {"UTC+5", T0 + 877, "[2026-12-24 11:14:23.000] "},
    };
    for (const Case& c : cases) {
        Zone z(c.tz);
        EXPECT_EQ(log_stamp(c.ms), c.text) << c.tz << " " << c.ms;
    }
}

TEST(SessionLog, AppendsEveryByteAsReceivedOnlyWhenFlushed) {
    Dir d;
    const std::string path = d.file("session.log");
    // The temporary stream is destroyed at the end of this statement, so the text is in the file
    // before the log opens it.
    std::ofstream(path) << "earlier session\n";
    SessionLog log;
    ASSERT_TRUE(log.open(path, false)) << log.open_error();
    std::string line1 = "P\r\nVER 3.1\r\n";
    // The length is given because the data starts with a NUL, at which a plain literal would end.
    std::string binary("\x00\xff\x1b[2J\r\n> ", 10);
    feed(log, line1, T0);
    feed(log, binary, T0 + 5);
    EXPECT_EQ(read(path), "earlier session\n") << "nothing is written before the host is idle";
    EXPECT_EQ(log.buffered(), line1.size() + binary.size());
    log.flush();
    EXPECT_EQ(read(path), "earlier session\n" + line1 + binary);
    feed(log, "X", T0 + 9);
    log.close();
    EXPECT_EQ(read(path), "earlier session\n" + line1 + binary + "X");
    EXPECT_TRUE(log.failure().empty());
}

// LINE2 keeps the stamp of its first bytes although its end comes 250 ms later. The prompt gets
// 22.123 + 1.877 = 24.000 seconds.
TEST(SessionLog, TimestampsMarkTheTimeEachLineBegan) {
    Zone z("UTC");
    Dir d;
    const std::string path = d.file("stamped.log");
    SessionLog log;
    ASSERT_TRUE(log.open(path, true));
    feed(log, "LINE1\r\nLI", T0);         // the second line begins in this chunk
    feed(log, "NE2\r\n", T0 + 250);
    feed(log, "> ", T0 + 1877);           // the prompt begins a line of its own
    feed(log, "P", T0 + 2000);            // and carries on without a new stamp
    log.close();
    EXPECT_EQ(read(path),
              "[2026-12-24 16:14:22.123] LINE1\r\n"
              "[2026-12-24 16:14:22.123] LINE2\r\n"
              "[2026-12-24 16:14:24.000] > P");
}

// O_CREAT makes a missing file but not a missing directory, so the first path fails; the second
// exists but cannot be written as a file.
TEST(SessionLog, AFileThatCannotBeOpenedIsAnErrorWithItsReason) {
    Dir d;
    fs::create_directory(d.path / "a-directory");
    struct Case {
        std::string path;
        const char* reason;
    } cases[] = {
        {d.file("no-such-dir/x.log"), "No such file or directory"},
        {d.file("a-directory"), "Is a directory"},
    };
    for (const Case& c : cases) {
        SessionLog log;
        EXPECT_FALSE(log.open(c.path, false)) << c.path;
        EXPECT_FALSE(log.active());
        EXPECT_NE(log.open_error().find(c.path), std::string::npos) << log.open_error();
        EXPECT_NE(log.open_error().find(c.reason), std::string::npos) << log.open_error();
    }
}

// /dev/full opens normally and refuses each write with ENOSPC, so the failure shows up at flush()
// and not at open().
TEST(SessionLog, AFullDiskEndsTheLogAndIsToldOnce) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    SessionLog log;
    ASSERT_TRUE(log.open("/dev/full", false)) << log.open_error();
    feed(log, "LINE\r\n", T0);
    log.flush();
    EXPECT_FALSE(log.active());
    const std::string told = log.failure();
    EXPECT_NE(told.find("/dev/full"), std::string::npos) << told;
    EXPECT_NE(told.find("No space left on device"), std::string::npos) << told;
    feed(log, "MORE\r\n", T0 + 1);  // the terminal goes on; the log stays ended
    log.flush();
    log.close();
    // The later bytes were dropped at received(), so no second write was tried and the first
    // message stands.
    EXPECT_EQ(log.failure(), told);
    EXPECT_EQ(log.buffered(), 0u);
}

TEST(SessionLog, AFloodIsWrittenWithoutWaitingForIdle) {
    Dir d;
    const std::string path = d.file("flood.log");
    SessionLog log;
    ASSERT_TRUE(log.open(path, false));
    std::string chunk(4096, 'A');
    size_t fed = 0;
    // The loop feeds 65 chunks, 266240 bytes. The 64th brings the buffer to exactly 262144 and so
    // writes it; the 65th leaves 4096 buffered.
    while (fed < SessionLog::FLUSH_BOUND + chunk.size()) {
        feed(log, chunk, T0);
        fed += chunk.size();
    }
    EXPECT_LT(log.buffered(), SessionLog::FLUSH_BOUND);
    EXPECT_EQ(fs::file_size(path) + log.buffered(), fed);
}

}  // namespace
}  // namespace host
