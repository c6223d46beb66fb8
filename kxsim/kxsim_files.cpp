/*
 * Puts a file or a symlink in place under a name that may already be taken, and removes the link
 * again. The file is completed under a temporary name and then renamed; the link is made only
 * after is_own_link() accepts what stands there. Failures put their errno text in `why` through
 * reason().
 */
#include "kxsim/kxsim_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kxsim {

namespace {

// Reads errno, so it must run before another system call can change it.
std::string reason(const std::string& what) { return what + ": " + std::strerror(errno); }

bool read_link(const std::string& link, std::string& target) {
    std::vector<char> buf(4096);
    // readlink() adds no terminating zero, so the returned length alone marks the end.
    ssize_t n = readlink(link.c_str(), buf.data(), buf.size() - 1);
    if (n < 0) return false;
    target.assign(buf.data(), size_t(n));
    return true;
}

bool write_all(int fd, const uint8_t* data, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        // write() may take only part: if 100 of 128 bytes go out, the next round offers the last
        // 28.
        data += w;
        n -= size_t(w);
    }
    return true;
}

}  // namespace

int write_file_atomic(const std::string& path, const uint8_t* data, size_t n, std::string& why) {
    // mkstemp creates the name with O_EXCL: a link or a file planted under any name fails it.
    std::string tmp = path + ".XXXXXX";
    // mkstemp() overwrites the X's in place, so it needs a writable, zero-terminated copy.
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    if (fd < 0) {
        why = reason("cannot create a temporary file beside " + path);
        return 1;
    }
    tmp = name.data();
    // The mask can only be read by setting it, hence the second call. mkstemp() gives owner-only
    // access; with mask 022 the file gets 0644.
    const mode_t mask = umask(0);
    umask(mask);
    bool ok = fchmod(fd, 0666 & ~mask) == 0 && write_all(fd, data, n) && fsync(fd) == 0;
    if (!ok) why = reason("cannot write " + tmp);
    // The descriptor is closed even after a failure, but the first reason is kept.
    if (close(fd) != 0 && ok) {
        ok = false;
        why = reason("cannot write " + tmp);
    }
    if (ok && rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        why = reason("cannot replace " + path);
    }
    if (!ok) unlink(tmp.c_str());
    return ok ? 0 : 1;
}

bool is_own_link(const std::string& link, const std::string& device) {
    struct stat st {};
    std::string target;
    if (lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || !read_link(link, target)) return false;
    return target.rfind("/dev/pts/", 0) == 0 || target == device;
}

int make_link(const std::string& link, const std::string& device, std::string& why) {
    struct stat st {};
    if (lstat(link.c_str(), &st) == 0) {
        if (!is_own_link(link, device)) {
            why = link + " exists and is not a link to a pseudo-terminal or to " + device +
                  "; it is left as it is";
            return 1;
        }
        // ENOENT means the old link has already gone, which serves as well.
        if (unlink(link.c_str()) != 0 && errno != ENOENT) {
            why = reason("cannot replace the old link " + link);
            return 1;
        }
    } else if (errno != ENOENT) {
        why = reason("cannot look at " + link);
        return 1;
    }
    // symlink() never replaces: whatever appeared at the name meanwhile stays.
    if (symlink(device.c_str(), link.c_str()) != 0) {
        why = reason("cannot create the link " + link);
        return 1;
    }
    return 0;
}

void remove_link(const std::string& link, const std::string& device) {
    std::string target;
    // An exact match is needed here, so a link since pointed at another pseudo-terminal stays.
    if (read_link(link, target) && target == device) unlink(link.c_str());
}

}  // namespace kxsim
