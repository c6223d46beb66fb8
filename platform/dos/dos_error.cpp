/*
 * Turns host errno values into DOS error numbers, and those numbers into a message, a one-line
 * report and a process exit code. The read and write mappings settle EIO themselves and the path
 * mapping settles ENOENT; each hands the remaining values to the general switch. The fatal exit
 * builds its line from the report function, which takes its wording from the constant table. No
 * state is kept between calls, so they need no set order.
 */
#include "platform/dos/dos_error.h"

#include "platform/dos/dos_path.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace dos {

namespace {

struct error_entry {
    int code;
    const char* text;
};

constexpr error_entry error_table[] = {
    {err_invalid_function, "invalid function number"},
    {err_file_not_found, "file not found"},
    {err_path_not_found, "path not found"},
    {err_too_many_open_files, "too many open files"},
    {err_access_denied, "access denied"},
    {err_invalid_handle, "invalid handle"},
    {err_not_enough_memory, "not enough memory"},
    {err_invalid_drive, "invalid drive"},
    {err_not_same_device, "not same device"},
    {err_no_more_files, "no more files"},
    {err_write_protected, "disk is write-protected"},
    {err_drive_not_ready, "drive not ready"},
    {err_general_failure, "general failure"},
    {err_sharing_violation, "sharing violation"},
    {err_file_exists, "file exists"},
    {err_disk_read, "disk read error"},
    {err_disk_write, "disk write error"},
    {err_file_not_open, "file not open"},
    {err_invalid_numeric_format, "invalid numeric format"},
};

}  // namespace

const char* dos_error_text(int code) {
    // err_none has no entry, so code 0 also gives "unknown error". The texts are string literals,
    // so the pointer stays valid for the whole run.
    for (const auto& e : error_table)
        if (e.code == code) return e.text;
    return "unknown error";
}

int dos_error_from_errno(int host_errno) {
    switch (host_errno) {
    case 0: return err_none;
    case ENOENT: return err_file_not_found;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return err_path_not_found;
    case EMFILE:
    case ENFILE: return err_too_many_open_files;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ENOTEMPTY: return err_access_denied;
    case EBADF: return err_invalid_handle;
    case ENOMEM: return err_not_enough_memory;
    case ENODEV: return err_invalid_drive;
    case EXDEV: return err_not_same_device;
    case EROFS: return err_write_protected;
    case ENXIO: return err_drive_not_ready;
    case EBUSY:
    case ETXTBSY: return err_sharing_violation;
    case EEXIST: return err_file_exists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return err_disk_write;
    // EIO lands here as 31, because only the read and write variants know which disk error it
    // means.
    default: return err_general_failure;
    }
}

int dos_read_error(int host_errno) {
    return host_errno == EIO ? err_disk_read : dos_error_from_errno(host_errno);
}

int dos_write_error(int host_errno) {
    return host_errno == EIO ? err_disk_write : dos_error_from_errno(host_errno);
}

int dos_error_at(int host_errno, const std::string& host_path) {
    if (host_errno != ENOENT) return dos_error_from_errno(host_errno);
    if (host_path.empty()) return err_path_not_found;
    struct stat st {};
    std::string dir = host_directory_of(host_path);
    // Any stat failure counts as a missing directory, not just ENOENT. For /r/sub/a.txt the result
    // is 3 when /r/sub is absent or a plain file, and 2 when it is a directory.
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return err_path_not_found;
    return err_file_not_found;
}

std::string dos_error_report(std::string_view program, int code, std::string_view step,
                             std::string_view dos_name, std::string_view host_path) {
    std::string line;
    line += program;
    line += ": Runtime error ";
    line += std::to_string(code);
    line += " (";
    line += dos_error_text(code);
    line += ") at ";
    line += step;
    if (!dos_name.empty()) {
        line += " of \"";
        line += dos_name;
        line += "\"";
    }
    if (!host_path.empty() && host_path != dos_name) {
        line += " (";
        line += host_path;
        line += ")";
    }
    return line;
}

void dos_fail(std::string_view program, int code, std::string_view step, std::string_view dos_name,
              std::string_view host_path) {
    // _Exit does not flush stdio buffers, so pending output must go out here; it also then
    // precedes the report.
    std::fflush(stdout);
    std::string line = dos_error_report(program, code, step, dos_name, host_path) + "\n";
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
    // An exit status holds eight bits, so code 256 would end as 0. Static destructors and atexit
    // handlers do not run.
    std::_Exit(code & 0xFF);
}

}  // namespace dos
