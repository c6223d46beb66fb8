// bakcopy source target: keeps the target's content as the next numbered backup, then copies the
// source over the target. File errors end the run with the DOS number as exit code.
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "utils/bakcopy/bakcopy_rules.h"
#include "utils/common/program_options.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* program = "bakcopy";
constexpr size_t copy_block = 2048;

void write_line(const std::string& text) {
    std::string line = text + "\r\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

std::string resolve_or_fail(const std::string& dos_name, const char* step) {
    dos::DosPath p = dos::dos_resolve(dos_name);
    if (p.error != 0) dos::dos_fail(program, p.error, step, dos_name);
    return p.host;
}

// Names of the entries of every kind that match the pattern. A directory that cannot be
// searched stops the run: taken as holding no backups, it would give a number already in use.
std::vector<std::string> find_entries(const std::string& pattern) {
    std::vector<std::string> names;
    bakcopy::search_place place = bakcopy::split_pattern(pattern);
    std::string dir = ".";
    if (!place.directory.empty()) {
        dos::DosPath p = dos::dos_resolve(place.directory);
        if (p.error != 0) dos::dos_fail(program, p.error, "search", pattern);
        if (!p.host.empty()) dir = p.host;
    }
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        int code = errno == ENOENT || errno == ENOTDIR ? dos::err_path_not_found : dos::dos_error_from_errno(errno);
        dos::dos_fail(program, code, "search", pattern, dir);
    }
    for (;;) {
        errno = 0;
        dirent* e = readdir(d);
        if (e == nullptr) break;
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (bakcopy::wildcard_match(place.name_pattern, name)) names.push_back(name);
    }
    if (errno != 0) dos::dos_fail(program, dos::dos_read_error(errno), "search", pattern, dir);
    closedir(d);
    return names;
}

// Both files of a copy are opened for reading and writing, so a read-only one gives 5, and
// only a regular file is opened at all.
int open_for_update(const std::string& dos_name, const std::string& host) {
    struct stat st {};
    if (stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && dos::dos_is_read_only(st))
        dos::dos_fail(program, dos::err_access_denied, "open", dos_name, host);
    int fd = -1;
    if (int rc = dos::dos_open_regular(host, O_RDWR, fd); rc != 0) dos::dos_fail(program, rc, "open", dos_name, host);
    return fd;
}

// The backup is always a new file (80 when the name is taken: an existing file is never
// emptied to make a backup); the target is emptied and rewritten where it is, through a link
// at the link's target.
int create_for_update(const std::string& dos_name, const std::string& host, bool backup) {
    int fd = -1;
    int rc = 0;
    struct stat st {};
    if (backup || stat(host.c_str(), &st) != 0) {
        rc = dos::dos_create_new(host, fd);
    } else {
        if (S_ISREG(st.st_mode) && dos::dos_is_read_only(st))
            dos::dos_fail(program, dos::err_access_denied, "create", dos_name, host);
        rc = dos::dos_open_regular(host, O_RDWR | O_TRUNC, fd);
    }
    if (rc != 0) dos::dos_fail(program, rc, "create", dos_name, host);
    return fd;
}

[[noreturn]] void fail_copy(const std::string& partial, int code, const char* step, const std::string& name,
                            const std::string& host) {
    if (!partial.empty()) unlink(partial.c_str());
    dos::dos_fail(program, code, step, name, host);
}

// One copy in 2048-byte blocks. Any failure once the backup exists removes it again, so no
// partial backup ever stands under a number, and ends the program before the target changes.
void copy_file(const std::string& from, const std::string& to, bool backup) {
    std::string from_host = resolve_or_fail(from, "open");
    int in = open_for_update(from, from_host);
    std::string to_host = resolve_or_fail(to, "create");
    int out = create_for_update(to, to_host, backup);
    const std::string partial = backup ? to_host : "";
    auto fail = [&](int code, const char* step, const std::string& name, const std::string& host) {
        fail_copy(partial, code, step, name, host);
    };

    struct stat st {};
    if (fstat(in, &st) != 0) fail(dos::dos_read_error(errno), "size", from, from_host);
    write_line("Copying " + std::to_string(st.st_size) + " bytes... " + from + " >> " + to);

    char block[copy_block];
    for (;;) {
        ssize_t got = read(in, block, sizeof block);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail(dos::dos_read_error(errno), "read", from, from_host);
        }
        if (got == 0) break;
        if (int rc = dos::dos_write_all(out, block, size_t(got)); rc != 0) fail(rc, "write", to, to_host);
    }
    if (fsync(out) != 0) fail(dos::dos_write_error(errno), "close", to, to_host);
    if (close(in) != 0) fail(dos::dos_error_from_errno(errno), "close", from, from_host);
    if (close(out) != 0) fail(dos::dos_write_error(errno), "close", to, to_host);
}

// Source and target naming one file would truncate it at the second copy: refused up front.
void refuse_copy_onto_itself(const std::string& source, const std::string& target) {
    dos::DosPath s = dos::dos_resolve(source);
    dos::DosPath t = dos::dos_resolve(target);
    if (s.error != 0 || t.error != 0) return;
    struct stat ss {}, ts {};
    if (stat(s.host.c_str(), &ss) != 0 || stat(t.host.c_str(), &ts) != 0) return;
    if (ss.st_dev == ts.st_dev && ss.st_ino == ts.st_ino)
        dos::dos_fail(program, dos::err_access_denied, "copy onto itself", target, t.host);
}

const utils::ProgramText text = {
    program,
    "SOURCE TARGET",
    "Copies TARGET to the next free numbered backup beside it (its name up to the first dot,\n"
    "then 000, 001, ...), then copies SOURCE over TARGET. Names are DOS names: '\\' separates\n"
    "directories, a leading '\\' is the drive root ($TARV_DRIVE_ROOT, else /), X: is $TARV_DRIVE_X.\n"
    "Exit status: 0, or the DOS error number of the file step that failed.\n",
};

}  // namespace

int main(int argc, char** argv) {
    if (int status = utils::answer_program_options(argc, argv, text); status >= 0) return status;
    if (argc < 3) {
        write_line("You must use 2 parameters");
        return 0;
    }
    const std::string source = argv[1];
    const std::string target = argv[2];
    // A name that cannot mean a file here (no such drive, above the drive's root) stops the
    // run before anything is made.
    resolve_or_fail(target, "open");
    resolve_or_fail(source, "open");
    refuse_copy_onto_itself(source, target);

    const std::string base = bakcopy::backup_base(target);
    const std::string pattern = base + "*";
    int number = bakcopy::next_backup_number(find_entries(pattern), base.empty());
    if (number > bakcopy::highest_backup_number)
        dos::dos_fail(program, dos::err_no_more_files, "backup numbering", pattern);

    copy_file(target, bakcopy::backup_name(base, number), true);
    copy_file(source, target, false);
    return 0;
}
