// File helpers of the DOS layer: whole writes with DOS error numbers and the atomic replacement
// of a file's contents (temp file in the same directory, fsync, one rename over the old name).
// Calls only POSIX; returns DOS error numbers (dos_error.h), never throws.
#pragma once
#include <cstddef>
#include <string>
#include <sys/stat.h>

namespace dos {

// Writes all n bytes to fd; 0, or the DOS number of the failure (101 when the disk takes fewer
// bytes than asked for).
int dos_write_all(int fd, const void* data, size_t n);

// True when the entry carries the DOS read-only attribute: its owner may not write it.
bool dos_is_read_only(const struct stat& st);

// Replaces the contents of host_path in one rename(2): readers see the old or the new contents,
// never a mixture and never no file. An existing file keeps its permission bits (and its name);
// a read-only one is refused with 5, as DOS refuses to rewrite it. A new file gets 0666 & ~umask.
// Returns 0 or a DOS number (101 for a short write or a full disk, 3 for a missing directory).
int dos_write_file_atomic(const std::string& host_path, const void* data, size_t n);

}  // namespace dos
