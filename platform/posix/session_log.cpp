/*
 * Collects received bytes in memory and passes them to an append-only file descriptor in large
 * writes. The methods share fd_, where -1 means not open or ended by a failure; received() and
 * flush() then do nothing, so callers need not check active() first. A failed write and a
 * deliberate close both lead to that same state, and the failure text outlives it until the next
 * open().
 */
#include "platform/posix/session_log.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace host {

std::string log_stamp(int64_t unix_ms) {
    time_t secs = time_t(unix_ms / 1000);
    int ms = int(unix_ms % 1000);
    // Division truncates toward zero, so times before the epoch need a borrow: -1 ms gives second
    // 0 and -1 ms, which becomes second -1 and 999 ms.
    if (ms < 0) {
        ms += 1000;
        --secs;
    }
    tm local{};
    localtime_r(&secs, &local);
    char buf[48];
    std::snprintf(buf, sizeof buf, "[%04d-%02d-%02d %02d:%02d:%02d.%03d] ", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, ms);
    return buf;
}

int64_t wall_clock_ms() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool SessionLog::open(const std::string& path, bool timestamps) {
    // This comes before the messages are cleared, because closing the previous log can itself set
    // failure_.
    close();
    open_error_.clear();
    failure_.clear();
    int fd;
    // O_APPEND puts what is written at the current end of the file, O_NOCTTY keeps a terminal
    // given as the path from becoming the controlling one, and O_CLOEXEC keeps the descriptor out
    // of programs started by exec.
    do fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        open_error_ = "cannot open the session log " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        open_error_ = "cannot open the session log " + path + ": " + std::strerror(EISDIR);
        return false;
    }
    fd_ = fd;
    path_ = path;
    timestamps_ = timestamps;
    at_line_start_ = true;
    buffer_.clear();
    return true;
}

void SessionLog::received(const uint8_t* data, size_t n, int64_t unix_ms) {
    if (fd_ < 0 || n == 0) return;
    if (!timestamps_) {
        buffer_.append(reinterpret_cast<const char*>(data), n);
    } else {
        // A line is stamped with the time its first byte came, so the stamp goes in only when
        // that byte is there, not when the line feed before it arrives.
        std::string stamp;
        for (size_t i = 0; i < n; ++i) {
            if (at_line_start_) {
                // All bytes of one call share unix_ms, so the stamp is formatted once at most, and
                // not at all when no line starts here.
                if (stamp.empty()) stamp = log_stamp(unix_ms);
                buffer_ += stamp;
                at_line_start_ = false;
            }
            buffer_ += char(data[i]);
            if (data[i] == '\n') at_line_start_ = true;
        }
    }
    // Tested after the append, so the buffer can pass the bound by part of a chunk before it is
    // written.
    if (buffer_.size() >= FLUSH_BOUND) flush();
}

void SessionLog::flush() {
    if (fd_ < 0 || buffer_.empty()) return;
    size_t done = 0;
    // A write may take only part of the buffer; `done` marks where the next one goes on.
    while (done < buffer_.size()) {
        ssize_t w = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (w > 0) {
            done += size_t(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        // The log ends here; the terminal goes on. Told once, after the exit.
        const int err = w < 0 ? errno : ENOSPC;
        failure_ = "the session log " + path_ + " could not be written (" + std::strerror(err) +
                   "); it ends at that point";
        ::close(fd_);
        fd_ = -1;
        buffer_.clear();
        return;
    }
    buffer_.clear();
}

void SessionLog::close() {
    flush();
    if (fd_ >= 0) {
        // After a failed flush fd_ is already -1, so this is not reached. An interrupted close is
        // not retried, since on Linux the descriptor is already released.
        if (::close(fd_) != 0 && failure_.empty() && errno != EINTR)
            failure_ = "the session log " + path_ + " could not be written (" + std::strerror(errno) +
                       "); it may be incomplete";
        fd_ = -1;
    }
}

}  // namespace host
