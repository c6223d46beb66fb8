/*
 * Opens, creates and replaces regular files with POSIX calls and turns their failures into DOS
 * error numbers. A replacement follows the name's links to the last entry, fills and syncs a
 * temporary file in that entry's directory, renames it over the entry and then syncs the
 * directory. Where the directory refuses new files, an existing file is truncated and rewritten
 * instead. No state is kept between calls, and an opened descriptor belongs to the caller once 0
 * is returned.
 */
#include "platform/dos/dos_file.h"

#include "platform/dos/dos_error.h"
#include "platform/dos/dos_path.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace dos {

namespace {

// Links followed before a chain counts as a loop (the kernel's own limit).
constexpr int max_link_hops = 40;

std::string name_of(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A fresh temporary file beside path; 0 and fd and its name, or the DOS number of the failure
// and the host's reason in create_errno.
int make_temp_beside(const std::string& path, std::string& temp, int& fd, int& create_errno) {
    // The temporary file must share the target's directory, since rename() cannot move a file
    // between file systems.
    const std::string dir = host_directory_of(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = dir + "/." + name_of(path) + "." + std::to_string(getpid()) + "." +
               std::to_string(attempt) + ".tmp";
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) return 0;
        create_errno = errno;
        // Only a taken name is worth another try: for PUMP.PRS in process 412,
        // ".PUMP.PRS.412.0.tmp" is followed by ".PUMP.PRS.412.1.tmp".
        if (create_errno != EEXIST) return dos_error_at(create_errno, temp);
    }
    return err_file_exists;
}

// The slower way when no file can be made beside it: the old contents are gone from the
// moment of the truncation, so it is used only where nothing else can work.
int rewrite_in_place(const std::string& path, const void* data, size_t n) {
    int fd = -1;
    if (int rc = dos_open_regular(path, O_WRONLY | O_TRUNC, fd); rc != 0) return rc;
    int rc = dos_write_all(fd, data, n);
    if (rc == 0 && fsync(fd) != 0) rc = dos_write_error(errno);
    // The descriptor is closed whatever happened before, but a close error counts only when
    // nothing failed earlier, so the first cause is the one returned.
    if (close(fd) != 0 && rc == 0) rc = dos_write_error(errno);
    return rc;
}

}  // namespace

int dos_open_regular(const std::string& host_path, int flags, int& fd) {
    fd = -1;
    struct stat st {};
    if (stat(host_path.c_str(), &st) != 0) return dos_error_at(errno, host_path);
    if (!S_ISREG(st.st_mode)) return err_access_denied;
    // O_NONBLOCK: should a FIFO take the file's place after the check, open() still returns.
    int f = open(host_path.c_str(), (flags & ~(O_TRUNC | O_CREAT)) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (f < 0) return dos_error_at(errno, host_path);
    // The name may have changed hands since stat(), so the check is repeated on the descriptor,
    // which can no longer change its file.
    if (fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(f);
        return err_access_denied;
    }
    // Non-blocking mode was needed for open() alone; the caller gets an ordinary blocking
    // descriptor.
    fcntl(f, F_SETFL, fcntl(f, F_GETFL) & ~O_NONBLOCK);
    // O_TRUNC was held back from open() so that nothing is emptied before fstat() has confirmed a
    // regular file.
    if ((flags & O_TRUNC) != 0 && ftruncate(f, 0) != 0) {
        int rc = dos_write_error(errno);
        close(f);
        return rc;
    }
    fd = f;
    return 0;
}

int dos_create_new(const std::string& host_path, int& fd) {
    fd = open(host_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    return fd < 0 ? dos_error_at(errno, host_path) : 0;
}

int dos_link_target(const std::string& host_path, std::string& target) {
    target = host_path;
    // A chain of 40 links still resolves: hops 0 to 39 follow them and hop 40 sees the final
    // entry. A 41st link uses up the last hop and ends in 3.
    for (int hop = 0; hop <= max_link_hops; ++hop) {
        struct stat st {};
        // A missing entry also ends the walk with 0, because it may be the file about to be
        // created.
        if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
        char buf[PATH_MAX];
        ssize_t len = readlink(target.c_str(), buf, sizeof buf - 1);
        if (len < 0) return dos_error_at(errno, target);
        // readlink() writes no terminating zero, so the returned length bounds the string.
        std::string next(buf, size_t(len));
        // A link /w/a holding "../s/b" becomes "/w/../s/b"; the dots are left for the kernel to
        // resolve.
        if (next.empty() || next[0] != '/') next = host_directory_of(target) + "/" + next;
        target = next;
    }
    return err_path_not_found;
}

int dos_write_all(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t got = write(fd, p, n);
        if (got < 0) {
            if (errno == EINTR) continue;
            return dos_write_error(errno);
        }
        // A write that takes nothing would otherwise repeat forever.
        if (got == 0) return err_disk_write;
        p += got;
        n -= size_t(got);
    }
    return 0;
}

// Looks at the owner's mode bit rather than the caller's rights, so a 0444 file counts as
// read-only for root too.
bool dos_is_read_only(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

void dos_sync_directory_of(const std::string& host_path) {
    int fd = open(host_directory_of(host_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

int dos_check_replaceable(const std::string& host_path) {
    std::string path;
    if (int rc = dos_link_target(host_path, path); rc != 0) return rc;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || dos_is_read_only(st)) return err_access_denied;
        // Written in place where no file can be made beside it: the file itself must take it.
        return access(path.c_str(), W_OK) == 0 ? 0 : dos_error_from_errno(errno);
    }
    // errno still comes from the stat() above, as the branch for an existing file has returned.
    if (errno != ENOENT) return dos_error_at(errno, path);
    const std::string dir = host_directory_of(path);
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return err_path_not_found;
    return access(dir.c_str(), W_OK | X_OK) == 0 ? 0 : dos_error_from_errno(errno);
}

int dos_write_file_atomic(const std::string& host_path, const void* data, size_t n) {
    std::string path;
    if (int rc = dos_link_target(host_path, path); rc != 0) return rc;
    struct stat old {};
    bool existed = stat(path.c_str(), &old) == 0;
    if (existed && (!S_ISREG(old.st_mode) || dos_is_read_only(old))) return err_access_denied;

    std::string temp;
    int fd = -1;
    int create_errno = 0;
    if (int rc = make_temp_beside(path, temp, fd, create_errno); rc != 0) {
        // Only a refusal by the directory leads to the rewrite in place. After another failure,
        // such as a full disk, truncating would lose the old contents for nothing.
        const bool not_writable = create_errno == EACCES || create_errno == EPERM || create_errno == EROFS;
        return existed && not_writable ? rewrite_in_place(path, data, n) : rc;
    }
    // Set before the rename, so the file does not appear under its real name with the default mode
    // first.
    if (existed) fchmod(fd, old.st_mode & 07777);
    int rc = dos_write_all(fd, data, n);
    // The data must be on disk before the rename, or a crash could leave the name pointing at
    // incomplete contents.
    if (rc == 0 && fsync(fd) != 0) rc = dos_write_error(errno);
    if (close(fd) != 0 && rc == 0) rc = dos_write_error(errno);
    if (rc == 0 && rename(temp.c_str(), path.c_str()) != 0) rc = dos_error_at(errno, path);
    if (rc != 0) {
        unlink(temp.c_str());
        return rc;
    }
    dos_sync_directory_of(path);
    return 0;
}

}  // namespace dos
