// DOS error numbers for the kit's small DOS programs: mapping from host errno, the message table,
// and the run time's standard error report (one line on stderr, exit code = the number).
// Calls only the C library; every program of the kit may use it.
#pragma once
#include <string>
#include <string_view>

namespace dos {

// DOS and run-time error numbers used by the kit.
enum : int {
    err_none = 0,
    err_invalid_function = 1,
    err_file_not_found = 2,
    err_path_not_found = 3,
    err_too_many_open_files = 4,
    err_access_denied = 5,
    err_invalid_handle = 6,
    err_not_enough_memory = 8,
    err_invalid_drive = 15,
    err_not_same_device = 17,
    err_no_more_files = 18,
    err_write_protected = 19,
    err_drive_not_ready = 21,
    err_general_failure = 31,
    err_sharing_violation = 32,
    err_file_exists = 80,
    err_disk_read = 100,
    err_disk_write = 101,
    err_file_not_open = 103,
    err_invalid_numeric_format = 106,
};

// Message of a DOS error number, e.g. "file not found"; "unknown error" for numbers not in the table.
const char* dos_error_text(int code);

// DOS number for a host errno of any request (ENOENT gives 2; use dos_error_at for 2 versus 3).
int dos_error_from_errno(int host_errno);
// As dos_error_from_errno, for a read request (EIO gives 100 "disk read error").
int dos_read_error(int host_errno);
// As dos_error_from_errno, for a write request: disk full, quota, too big and EIO give 101.
int dos_write_error(int host_errno);
// As dos_error_from_errno for a request on host_path: ENOENT gives 3 when the directory that
// should hold host_path does not exist, 2 when only the entry itself is missing.
int dos_error_at(int host_errno, const std::string& host_path);

// The one-line report, e.g.
//   autoclean: Runtime error 2 (file not found) at open of "\autoexec.bat" (/r/autoexec.bat)
// dos_name and host_path may be empty; host_path is shown only when it differs from dos_name.
std::string dos_error_report(std::string_view program, int code, std::string_view step,
                             std::string_view dos_name, std::string_view host_path);
// Writes the report to stderr and ends the process with the number as exit code.
[[noreturn]] void dos_fail(std::string_view program, int code, std::string_view step,
                           std::string_view dos_name = {}, std::string_view host_path = {});

}  // namespace dos
