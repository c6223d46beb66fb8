// autoclean: drops the installation's GO2 lines from \autoexec.bat through the work copy
// \12345678.123, then runs "memmaker /batch" through the command processor named by COMSPEC.
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "utils/autoclean/autoclean_rules.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr const char* program = "autoclean";
constexpr const char* startup_name = "\\autoexec.bat";
constexpr const char* work_name = "\\12345678.123";
constexpr const char* command_tail = "/C memmaker /batch";

std::string resolve_or_fail(const char* dos_name, const char* step) {
    dos::DosPath p = dos::dos_resolve(dos_name);
    if (p.error != 0) dos::dos_fail(program, p.error, step, dos_name);
    return p.host;
}

std::string read_startup_text(int fd, const std::string& host) {
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t got = read(fd, buf, sizeof buf);
        if (got < 0) {
            if (errno == EINTR) continue;
            dos::dos_fail(program, dos::dos_read_error(errno), "read", startup_name, host);
        }
        if (got == 0) break;
        text.append(buf, size_t(got));
        if (std::memchr(buf, '\x1a', size_t(got)) != nullptr) break;  // nothing after Ctrl-Z is read
    }
    return text;
}

// The command processor gets the command tail split into its words, argv[0] being COMSPEC.
void run_command_processor() {
    const char* comspec = std::getenv("COMSPEC");
    if (comspec == nullptr || *comspec == '\0') return;
    std::vector<std::string> words = autoclean::split_command_tail(command_tail);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(comspec));
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, comspec, nullptr, nullptr, argv.data(), environ) != 0) return;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

int main() {
    std::string startup_host = resolve_or_fail(startup_name, "open");
    int in = open(startup_host.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) dos::dos_fail(program, dos::dos_error_at(errno, startup_host), "open", startup_name, startup_host);
    struct stat startup_stat {};
    if (fstat(in, &startup_stat) != 0)
        dos::dos_fail(program, dos::dos_read_error(errno), "open", startup_name, startup_host);
    if (S_ISDIR(startup_stat.st_mode))  // DOS refuses to open a directory as a file
        dos::dos_fail(program, dos::err_access_denied, "open", startup_name, startup_host);

    std::string work_host = resolve_or_fail(work_name, "create");
    int out = open(work_host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) dos::dos_fail(program, dos::dos_error_at(errno, work_host), "create", work_name, work_host);

    std::string cleaned = autoclean::clean_startup_text(read_startup_text(in, startup_host));
    if (int rc = dos::dos_write_all(out, cleaned.data(), cleaned.size()); rc != 0)
        dos::dos_fail(program, rc, "write", work_name, work_host);

    if (close(in) != 0) dos::dos_fail(program, dos::dos_error_from_errno(errno), "close", startup_name, startup_host);
    // The cleaned file keeps the old file's permissions. A read-only start-up file stops the run
    // at the delete, and the work copy it leaves must stay an ordinary file the next run may
    // overwrite: it never takes the read-only attribute.
    fchmod(out, (startup_stat.st_mode & 07777) | S_IWUSR);
    if (fsync(out) != 0) dos::dos_fail(program, dos::dos_write_error(errno), "close", work_name, work_host);
    if (close(out) != 0) dos::dos_fail(program, dos::dos_write_error(errno), "close", work_name, work_host);

    // The delete and the rename are one rename(2) over the old name; a read-only start-up file
    // is refused as DOS refuses to delete it.
    struct stat now {};
    if (lstat(startup_host.c_str(), &now) != 0)
        dos::dos_fail(program, dos::dos_error_at(errno, startup_host), "delete", startup_name, startup_host);
    if (dos::dos_is_read_only(now))
        dos::dos_fail(program, dos::err_access_denied, "delete", startup_name, startup_host);
    if (rename(work_host.c_str(), startup_host.c_str()) != 0)
        dos::dos_fail(program, dos::dos_error_at(errno, startup_host), "rename", work_name, work_host);
    std::string root_dir = startup_host.substr(0, startup_host.find_last_of('/') + 1);
    if (int dfd = open(root_dir.empty() ? "." : root_dir.c_str(), O_RDONLY | O_DIRECTORY); dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }

    if (isatty(STDOUT_FILENO)) {
        static const char clear_screen[] = "\x1b[H\x1b[2J";
        dos::dos_write_all(STDOUT_FILENO, clear_screen, sizeof clear_screen - 1);
    }
    run_command_processor();
    return 0;
}
