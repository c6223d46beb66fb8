// File helpers of the DOS layer: the one way the kit opens a file it reads or rewrites (a
// regular file only, never a wait in open()), the exclusive creation of a new file, whole writes
// with DOS error numbers, and the atomic replacement of a file's contents (through a link, at
// its target). Calls only POSIX; returns DOS error numbers (dos_error.h), never throws.
#pragma once
#include <cstddef>
#include <string>
#include <sys/stat.h>

namespace dos {

// Opens host_path with flags (O_RDONLY, O_WRONLY or O_RDWR, optionally O_TRUNC) when it names a
// regular file, a link to one included. A FIFO, device, socket or directory in its place is
// refused with 5 before it is opened, so nothing waits for a writer or wakes a device, and
// nothing is truncated before the check. Gives 0 and fd (close-on-exec), or a DOS number.
int dos_open_regular(const std::string& host_path, int flags, int& fd);

// Creates host_path as a new, empty file open for writing: never through a link, never over an
// existing entry (80 when one is there). Gives 0 and fd (close-on-exec), or a DOS number.
int dos_create_new(const std::string& host_path, int& fd);

// The file a name means: host_path itself, or, when it is a symbolic link, the entry at the end
// of its chain (relative links taken from the link's directory). 3 for a loop of links.
int dos_link_target(const std::string& host_path, std::string& target);

// Writes all n bytes to fd; 0, or the DOS number of the failure (101 when the disk takes fewer
// bytes than asked for).
int dos_write_all(int fd, const void* data, size_t n);

// True when the entry carries the DOS read-only attribute: its owner may not write it.
bool dos_is_read_only(const struct stat& st);

// Replaces the contents of host_path in one rename(2): readers see the old or the new contents,
// never a mixture and never no file. A link stays a link and its target gets the contents. An
// existing file keeps its permission bits (and its name); a read-only one, or anything but a
// regular file, is refused with 5, as DOS refuses to rewrite it. A new file gets 0666 & ~umask.
// Where no temporary file can be made beside it (a directory the user may not write), an
// existing file is rewritten in place: emptied, written, synced.
// Returns 0 or a DOS number (101 for a short write or a full disk, 3 for a missing directory).
int dos_write_file_atomic(const std::string& host_path, const void* data, size_t n);

// Makes the directory holding host_path durable on disk (its entries: a rename or a new
// name in it survives a crash). Best effort: nothing is reported.
void dos_sync_directory_of(const std::string& host_path);

// Whether dos_write_file_atomic could write host_path now, judged before any work is done for
// it: 0, or the DOS number of what stands in the way (3 no such directory, 5 not a regular
// file, read-only or a directory the user may not write, 19 a write-protected disk).
int dos_check_replaceable(const std::string& host_path);

}  // namespace dos
