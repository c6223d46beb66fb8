#include "platform/dos/dos_file.h"

#include "platform/dos/dos_error.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace dos {

namespace {

std::string directory_of(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void sync_directory(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

int dos_write_all(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t got = write(fd, p, n);
        if (got < 0) {
            if (errno == EINTR) continue;
            return dos_write_error(errno);
        }
        if (got == 0) return err_disk_write;
        p += got;
        n -= size_t(got);
    }
    return 0;
}

bool dos_is_read_only(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

int dos_write_file_atomic(const std::string& host_path, const void* data, size_t n) {
    struct stat old {};
    bool existed = stat(host_path.c_str(), &old) == 0;
    if (existed && (S_ISDIR(old.st_mode) || dos_is_read_only(old))) return err_access_denied;

    std::string dir = directory_of(host_path);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = dir + "/." + name_of(host_path) + "." + std::to_string(getpid()) + "." +
               std::to_string(attempt) + ".tmp";
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return dos_error_at(errno, temp);
    }
    if (fd < 0) return err_file_exists;

    int rc = 0;
    if (existed) fchmod(fd, old.st_mode & 07777);
    rc = dos_write_all(fd, data, n);
    if (rc == 0 && fsync(fd) != 0) rc = dos_write_error(errno);
    if (close(fd) != 0 && rc == 0) rc = dos_write_error(errno);
    if (rc == 0 && rename(temp.c_str(), host_path.c_str()) != 0) rc = dos_error_at(errno, host_path);
    if (rc != 0) {
        unlink(temp.c_str());
        return rc;
    }
    sync_directory(dir);
    return 0;
}

}  // namespace dos
