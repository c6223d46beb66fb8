// Shared test support: runs a piece of a test under an ordinary user's uid, for the checks
// that the owner of a file or directory applies to everyone but root. Header-only; POSIX
// fork/setuid.
#pragma once
#include <cerrno>
#include <functional>
#include <grp.h>
#include <optional>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dos_testing {

// The uid the helper runs as: the test's own when it is not root, else nobody's (65534).
inline uid_t ordinary_uid() { return geteuid() != 0 ? geteuid() : uid_t(65534); }
inline gid_t ordinary_gid() { return geteuid() != 0 ? getegid() : gid_t(65534); }

// Gives files made by a root test run to the ordinary user (nothing to do otherwise).
inline bool give_to_ordinary_user(const char* path) {
    return geteuid() != 0 || chown(path, ordinary_uid(), ordinary_gid()) == 0;
}

// Runs fn in a child process as the ordinary user and gives its exit status (0-199), or nothing
// when the uid cannot be taken. fn must not return 200 or more.
inline std::optional<int> run_as_ordinary_user(const std::function<int()>& fn) {
    pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(ordinary_gid()) != 0 || setuid(ordinary_uid()) != 0))
            _exit(200);
        _exit(fn());
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) >= 200) return std::nullopt;
    return WEXITSTATUS(status);
}

}  // namespace dos_testing
