// The session log: everything received from the controller, appended to a file as it came,
// each line optionally stamped with the local time to the millisecond. It only buffers while
// the terminal works; the buffer is written when the host is idle (or when it grows large),
// so the log never slows the terminal. A write that fails (a full disk) ends the log and is
// told once, after the exit. It calls only the kernel and the C library's local time.
//
// Operations: log_stamp wall_clock_ms SessionLog
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

// "[YYYY-MM-DD HH:MM:SS.mmm] " in local time for a time in milliseconds since the epoch.
std::string log_stamp(int64_t unix_ms);
// Milliseconds since the epoch, now.
int64_t wall_clock_ms();

class SessionLog {
  public:
    SessionLog() = default;
    ~SessionLog() { close(); }
    SessionLog(const SessionLog&) = delete;
    SessionLog& operator=(const SessionLog&) = delete;

    // Opens `path` for appending (created when missing). False with open_error() saying why;
    // the program then ends before its screen starts.
    bool open(const std::string& path, bool timestamps);
    const std::string& open_error() const { return open_error_; }
    bool active() const { return fd_ >= 0; }

    // Bytes that came from the line, at `unix_ms`. Buffered; written at the next flush(), or
    // at once when the buffer passes its bound.
    void received(const uint8_t* data, size_t n, int64_t unix_ms);
    void received(const uint8_t* data, size_t n) { received(data, n, wall_clock_ms()); }
    // Writes what is buffered. Cheap when nothing is.
    void flush();
    // Flushes and closes. Safe to call twice.
    void close();

    // The one message about a write that failed, for stderr after the exit ("" when none).
    const std::string& failure() const { return failure_; }
    size_t buffered() const { return buffer_.size(); }

    static constexpr size_t FLUSH_BOUND = 256 * 1024;

  private:
    int fd_ = -1;
    std::string path_;
    bool timestamps_ = false;
    bool at_line_start_ = true;
    std::string buffer_;
    std::string open_error_;
    std::string failure_;
};

}  // namespace host
