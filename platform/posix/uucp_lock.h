// UUCP lock files for serial devices, kept the way other serial programs on this host keep
// them, so that two programs never share one port: LCK..NAME in the lock directory holding the
// owner's process id as ten characters and a newline. A device is locked under the name it was
// given by and under the name of the device a link resolves to. It calls only the kernel.
//
// Operations: lock_dir lock_names lock_text parse_lock_pid process_alive UucpLock
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace host {

// The lock directory: $TARV_LOCK_DIR when set, else /run/lock, else /var/lock.
std::string lock_dir(const std::function<const char*(const char*)>& env);

// The names a device is locked under: the last part of the path as given, then the last part
// of the path it resolves to when that differs ("/dev/serial/by-id/usb-X" -> "usb-X",
// "ttyUSB0"). Empty for a path without a name.
std::vector<std::string> lock_names(const std::string& device);

// "%10d\n" of the process id: the ASCII form every lock holder writes and reads.
std::string lock_text(pid_t pid);

// The process id in a lock file's content: the ASCII form (blanks, digits, a newline), or the
// old binary form of four bytes. 0 when it is neither.
pid_t parse_lock_pid(const std::string& content);

// True while the process exists (also when it belongs to someone we may not signal).
bool process_alive(pid_t pid);

// Async-signal-safe: removes every lock file this process still holds (those that hold its
// process id). For the fatal-signal handler and the atexit hook, which skip the destructors.
void release_locks_now();

enum LockStatus : int {
    LOCK_TAKEN = 0,       // every lock file written; removed again by release()
    LOCK_BUSY = 1,        // a live process holds one of them: owner() says which
    LOCK_NO_DIR = 2,      // the directory cannot be written: nothing locked, note() says why
    LOCK_NOT_NEEDED = 3,  // no name to lock under
};

class UucpLock {
  public:
    UucpLock() = default;
    ~UucpLock() { release(); }
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;

    // Takes the locks of `device` in `dir` for this process. A lock file whose process is gone
    // (or that holds no process id) is stale and replaced. A lock already held by this process
    // counts as taken. On LOCK_BUSY nothing stays locked.
    LockStatus acquire(const std::string& device, const std::string& dir);
    // Removes the lock files this object wrote (only while they still hold our process id).
    void release();
    // Gives back every lock but the one of the name as given: the device a link pointed at
    // went away, and its name may soon belong to another device (a pseudo-terminal's number
    // is given out again), while the link is still ours to wait for.
    void release_target();

    pid_t owner() const { return owner_; }
    const std::string& busy_file() const { return busy_file_; }
    const std::string& note() const { return note_; }
    const std::vector<std::string>& files() const { return files_; }

  private:
    std::vector<std::string> files_;
    pid_t owner_ = 0;
    std::string busy_file_;
    std::string note_;
};

}  // namespace host
