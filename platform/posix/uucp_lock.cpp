/*
 * Claims a serial device by creating one lock file for each name it goes by, and gives the files
 * back later. acquire() gets the names from lock_names and has write_lock put a finished file in
 * place; a file already there is read, parsed and either respected or, when its process is gone,
 * removed before a second try. What was taken is recorded twice: in files_ for release(), and in a
 * static table that release_locks_now can walk without allocating.
 */
#include "platform/posix/uucp_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace host {

namespace {

// The lock files this process holds, as plain bytes that a fatal-signal handler may read.
constexpr int EMERGENCY_SLOTS = 8;
// Counts the terminating NUL, so the longest path that fits has 511 bytes.
constexpr size_t EMERGENCY_PATH = 512;
char g_emergency_path[EMERGENCY_SLOTS][EMERGENCY_PATH];
volatile sig_atomic_t g_emergency_used[EMERGENCY_SLOTS];

// The flag is set last, because release_locks_now takes a set flag to mean a complete path. A path
// that is too long, or a ninth lock, is left out of the table without a word and is then removed
// by release() alone.
void remember_lock(const std::string& file) {
    if (file.size() >= EMERGENCY_PATH) return;
    for (int i = 0; i < EMERGENCY_SLOTS; ++i) {
        if (g_emergency_used[i]) continue;
        std::memcpy(g_emergency_path[i], file.c_str(), file.size() + 1);
        g_emergency_used[i] = 1;
        return;
    }
}

void forget_lock(const std::string& file) {
    for (int i = 0; i < EMERGENCY_SLOTS; ++i)
        if (g_emergency_used[i] && file == g_emergency_path[i]) g_emergency_used[i] = 0;
}

}  // namespace

// Keeps to plain system calls and static memory, and parses the number by hand, since string and
// stdio functions are not async-signal-safe. A forked child inherits the table but has another
// process id, so it leaves its parent's files alone.
void release_locks_now() {
    const pid_t me = getpid();
    for (int i = 0; i < EMERGENCY_SLOTS; ++i) {
        if (!g_emergency_used[i]) continue;
        int fd = ::open(g_emergency_path[i], O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        char buf[16];
        ssize_t n = ::read(fd, buf, sizeof buf);
        ::close(fd);
        // Collects the digits and passes over padding and newline: "      1234\n" gives 1234. An
        // empty file or a failed read leaves 0, which matches no caller, so the file stays.
        long pid = 0;
        for (ssize_t k = 0; k < n; ++k)
            if (buf[k] >= '0' && buf[k] <= '9') pid = pid * 10 + (buf[k] - '0');
        if (pid == me) ::unlink(g_emergency_path[i]);
        g_emergency_used[i] = 0;
    }
}

namespace {

// Trailing slashes go first, so "/dev/ttyS0/" gives "ttyS0". Both "/" and "" end as an empty name,
// which lock_names answers with an empty list.
std::string last_part(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name == "/" ? "" : name;
}

bool is_directory(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// `exists` tells an empty file from one that could not be opened: acquire() treats the first as
// stale and simply tries again after the second. Reading stops once 256 bytes are held, far more
// than a lock needs.
std::string read_small_file(const std::string& path, bool* exists) {
    *exists = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    *exists = true;
    char buf[64];
    std::string s;
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && s.size() < 256) s.append(buf, size_t(n));
    ::close(fd);
    return s;
}

// write() may accept part of the data or be interrupted, so it is repeated from `done`. A result
// of 0 counts as failure, which keeps the loop from spinning.
bool write_all(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        ssize_t w = ::write(fd, s.data() + done, s.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += size_t(w);
    }
    return true;
}

// BUSY from write_lock says just that the file exists; acquire() finds out whether its holder
// lives. OURS is set by acquire(), not by write_lock.
enum class Take { TAKEN, OURS, BUSY, NO_DIR };

// The lock file is written whole under a temporary name and then linked into place, so a
// reader never sees it half written (an empty lock would look stale).
Take write_lock(const std::string& dir, const std::string& file, std::string* note) {
    const std::string text = lock_text(getpid());
    // The process id keeps two programs' temporary files apart. One left by an earlier process
    // with the same id is unlinked first, as O_EXCL would fail on it.
    const std::string tmp = dir + "/LTMP." + std::to_string(getpid());
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        *note = "the lock directory " + dir + " cannot be written (" + std::strerror(errno) + ")";
        return Take::NO_DIR;
    }
    bool ok = write_all(fd, text);
    ::close(fd);
    if (!ok) {
        ::unlink(tmp.c_str());
        *note = "the lock directory " + dir + " cannot be written (" + std::strerror(errno) + ")";
        return Take::NO_DIR;
    }
    // link() fails with EEXIST when the name is taken, so the check and the creation are one step;
    // rename() would replace the holder's file.
    int r = ::link(tmp.c_str(), file.c_str());
    // Saved at once, because the unlink below may change errno.
    int err = errno;
    ::unlink(tmp.c_str());
    if (r == 0) return Take::TAKEN;
    if (err == EEXIST) return Take::BUSY;  // the caller looks at who holds it
    if (err == EPERM || err == ENOSYS) {
        // A file system without hard links: an exclusive create is the next best thing.
        fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ok = write_all(fd, text);
            ::close(fd);
            if (ok) return Take::TAKEN;
            ::unlink(file.c_str());
        } else if (errno == EEXIST) {
            return Take::BUSY;
        }
        err = errno;
    }
    *note = "the lock file " + file + " cannot be written (" + std::strerror(err) + ")";
    return Take::NO_DIR;
}

}  // namespace

std::string lock_dir(const std::function<const char*(const char*)>& env) {
    const char* e = env ? env("TARV_LOCK_DIR") : nullptr;
    // An empty variable counts as unset.
    if (e && *e) return e;
    if (is_directory("/run/lock")) return "/run/lock";
    return "/var/lock";
}

std::vector<std::string> lock_names(const std::string& device) {
    std::vector<std::string> names;
    std::string given = last_part(device);
    if (given.empty()) return names;
    names.push_back(given);
    // realpath allocates the result, hence the free. It fails for a device that is not there, and
    // then the given name stands alone.
    if (char* real = ::realpath(device.c_str(), nullptr)) {
        std::string target = last_part(real);
        std::free(real);
        if (!target.empty() && target != given) names.push_back(target);
    }
    return names;
}

std::string lock_text(pid_t pid) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%10d\n", int(pid));
    return buf;
}

pid_t parse_lock_pid(const std::string& content) {
    size_t i = 0;
    while (i < content.size() && content[i] == ' ') ++i;
    long value = 0;
    size_t digits = 0;
    // Stopping at ten digits leaves an eleventh unread, so "99999999999\n" fails the
    // end-of-content test below and gives 0.
    while (i < content.size() && content[i] >= '0' && content[i] <= '9' && digits < 10) {
        value = value * 10 + (content[i] - '0');
        ++i;
        ++digits;
    }
    if (digits > 0) {
        while (i < content.size() && (content[i] == ' ' || content[i] == '\n' || content[i] == '\r')) ++i;
        if (i == content.size() && value > 0 && value <= 0x7fffffffL) return pid_t(value);
        return 0;
    }
    // Content that starts with a digit was settled as text above: "1234" without a newline is
    // process 1234, not a binary number.
    if (content.size() == 4) {
        int32_t binary;
        std::memcpy(&binary, content.data(), 4);
        return binary > 0 ? pid_t(binary) : 0;
    }
    return 0;
}

bool process_alive(pid_t pid) {
    // To kill(), 0 and negative numbers mean process groups, so without this a lock holding no
    // process id could look alive.
    if (pid <= 0) return false;
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

LockStatus UucpLock::acquire(const std::string& device, const std::string& dir) {
    release();
    owner_ = 0;
    busy_file_.clear();
    note_.clear();
    const std::vector<std::string> names = lock_names(device);
    if (names.empty()) return LOCK_NOT_NEEDED;
    for (const std::string& name : names) {
        const std::string file = dir + "/LCK.." + name;
        Take result = Take::BUSY;
        // Two rounds: a stale lock is removed once and the write tried again.
        for (int round = 0; round < 2 && result == Take::BUSY; ++round) {
            result = write_lock(dir, file, &note_);
            if (result != Take::BUSY) break;
            bool exists = false;
            pid_t pid = parse_lock_pid(read_small_file(file, &exists));
            if (!exists) continue;  // it went away meanwhile
            // Asked before process_alive, since this process is alive too and would be reported as
            // a foreign owner.
            if (pid == getpid()) {
                result = Take::OURS;
                break;
            }
            if (process_alive(pid)) {
                owner_ = pid;
                busy_file_ = file;
                break;
            }
            if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
                note_ = "the stale lock file " + file + " cannot be removed (" + std::strerror(errno) + ")";
                result = Take::NO_DIR;
                break;
            }
        }
        if (result == Take::TAKEN) {
            files_.push_back(file);
            remember_lock(file);
            continue;
        }
        // Not added to files_, so release() leaves the file to the object that wrote it.
        if (result == Take::OURS) continue;
        release();
        if (result == Take::NO_DIR) return LOCK_NO_DIR;
        // Still 0 when neither round met a live holder. release() above does not touch owner_, so
        // an owner found in the loop survives it.
        if (owner_ == 0) {
            // Replaced again by someone else at the same moment: they have it.
            busy_file_ = file;
            bool exists = false;
            owner_ = parse_lock_pid(read_small_file(file, &exists));
        }
        return LOCK_BUSY;
    }
    return LOCK_TAKEN;
}

// The first file is set aside while release() removes the rest, then put back. It stays on disk
// throughout, so no other program can take that name in between.
void UucpLock::release_target() {
    if (files_.size() <= 1) return;
    std::vector<std::string> kept{files_.front()};
    files_.erase(files_.begin());
    release();
    files_ = kept;
}

void UucpLock::release() {
    for (const std::string& file : files_) {
        bool exists = false;
        if (parse_lock_pid(read_small_file(file, &exists)) == getpid()) ::unlink(file.c_str());
        // The slot is freed even when the file was left in place.
        forget_lock(file);
    }
    files_.clear();
}

}  // namespace host
