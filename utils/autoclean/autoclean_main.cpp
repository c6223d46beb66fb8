// autoclean: drops the installation's GO2 lines from \autoexec.bat through the work copy
// \12345678.123, then runs "memmaker /batch" through the command processor named by COMSPEC.
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "utils/autoclean/autoclean_rules.h"
#include "utils/common/program_options.h"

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

// The work copy is made fresh: an old one is unlinked first (a link by itself, never its target)
// and the new one created exclusively, so no planted link or file is ever written through.
// A read-only or directory entry of that name is refused with 5, as DOS refuses to create
// over it, whoever runs the program.
int create_work_copy(const std::string& work_host) {
    struct stat st {};
    if (lstat(work_host.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && dos::dos_is_read_only(st)))
            dos::dos_fail(program, dos::err_access_denied, "create", work_name, work_host);
        if (unlink(work_host.c_str()) != 0 && errno != ENOENT)
            dos::dos_fail(program, dos::dos_error_at(errno, work_host), "create", work_name, work_host);
    }
    int fd = -1;
    if (int rc = dos::dos_create_new(work_host, fd); rc != 0)
        dos::dos_fail(program, rc, "create", work_name, work_host);
    return fd;
}

// The delete and the rename are one rename(2) over the file meant: the start-up file, or the
// target of a link of that name, which stays a link. A read-only start-up file is refused as DOS
// refuses to delete it. A target on another disk gets the cleaned text by an atomic replace.
void replace_startup_file(const std::string& startup_host, const std::string& work_host,
                          const std::string& cleaned) {
    std::string target;
    if (int rc = dos::dos_link_target(startup_host, target); rc != 0)
        dos::dos_fail(program, rc, "delete", startup_name, startup_host);
    struct stat now {};
    if (lstat(target.c_str(), &now) != 0)
        dos::dos_fail(program, dos::dos_error_at(errno, target), "delete", startup_name, startup_host);
    if (!S_ISREG(now.st_mode) || dos::dos_is_read_only(now))
        dos::dos_fail(program, dos::err_access_denied, "delete", startup_name, startup_host);
    if (rename(work_host.c_str(), target.c_str()) == 0) {
        dos::dos_sync_directory_of(target);
        dos::dos_sync_directory_of(work_host);
        return;
    }
    if (errno != EXDEV)
        dos::dos_fail(program, dos::dos_error_at(errno, startup_host), "rename", work_name, work_host);
    if (int rc = dos::dos_write_file_atomic(target, cleaned.data(), cleaned.size()); rc != 0)
        dos::dos_fail(program, rc, "rename", work_name, work_host);
    if (unlink(work_host.c_str()) != 0)
        dos::dos_fail(program, dos::dos_error_at(errno, work_host), "rename", work_name, work_host);
}

const utils::ProgramText text = {
    program,
    "",
    "Removes every line that begins with GO2 (in any case) from \\autoexec.bat in the root of\n"
    "the DOS drive ($TARV_DRIVE_ROOT, else /), through the work copy \\12345678.123, then runs\n"
    "\"memmaker /batch\" through the command processor named by COMSPEC.\n"
    "Exit status: 0, or the DOS error number of the file step that failed.\n",
};

}  // namespace

int main(int argc, char** argv) {
    if (int status = utils::answer_program_options(argc, argv, text); status >= 0) return status;

    std::string startup_host = resolve_or_fail(startup_name, "open");
    int in = -1;
    if (int rc = dos::dos_open_regular(startup_host, O_RDONLY, in); rc != 0)
        dos::dos_fail(program, rc, "open", startup_name, startup_host);
    struct stat startup_stat {};
    if (fstat(in, &startup_stat) != 0)
        dos::dos_fail(program, dos::dos_read_error(errno), "open", startup_name, startup_host);

    std::string work_host = resolve_or_fail(work_name, "create");
    int out = create_work_copy(work_host);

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

    replace_startup_file(startup_host, work_host, cleaned);

    if (isatty(STDOUT_FILENO)) {
        static const char clear_screen[] = "\x1b[H\x1b[2J";
        dos::dos_write_all(STDOUT_FILENO, clear_screen, sizeof clear_screen - 1);
    }
    run_command_processor();
    return 0;
}
