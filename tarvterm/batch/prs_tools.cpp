/*
 * Reads a 128-byte parameter file into 64 signed values and formats one or two such sets as text.
 * Loading fills its output only after the kind of file, the reading and the length have all
 * passed, so a failure gives a reason and leaves the values as they were. The formatting functions
 * number parameters from 1, while the array counts from 0.
 */
#include "tarvterm/batch/prs_tools.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"

namespace tarv {

bool load_parameter_values(const std::string& host_path, ParameterValues& out, std::string& reason) {
    // Only a regular file is opened: a FIFO would hold open() until a writer came.
    struct stat st{};
    if (stat(host_path.c_str(), &st) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = "not a regular file";
        return false;
    }
    int fd = -1;
    if (int rc = dos::dos_open_regular(host_path, O_RDONLY, fd); rc != 0) {
        reason = dos::dos_error_text(rc);
        return false;
    }
    // One byte more than a parameter file holds tells a long file from an exact one, even
    // where the size on record is not to be trusted (a file still growing).
    uint8_t bytes[PARAMETER_FILE_SIZE + 1];
    size_t got = 0;
    bool failed = false;
    // read may give fewer bytes than asked for, so the loop runs to the end of the file or to the
    // 129th byte.
    while (got < sizeof bytes) {
        ssize_t n = read(fd, bytes + got, sizeof bytes - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = std::strerror(errno);
            failed = true;
            break;
        }
        if (n == 0) break;
        got += size_t(n);
    }
    close(fd);
    if (failed) return false;
    if (got != size_t(PARAMETER_FILE_SIZE)) {
        // Reading stops at 129 bytes, so a longer file takes its size from stat: one of 130 bytes
        // is reported as 130.
        const long long size = got > size_t(PARAMETER_FILE_SIZE) ? static_cast<long long>(st.st_size) : static_cast<long long>(got);
        reason = "has " + std::to_string(size) + (size == 1 ? " byte" : " bytes") +
                 "; a parameter file has exactly 128";
        return false;
    }
    for (int n = 0; n < PARAMETER_COUNT; ++n) out.v[n] = parameter_at(bytes, n);
    return true;
}

std::string parameter_listing(const ParameterValues& p, bool csv) {
    std::string text = csv ? "parameter,value\n" : "";
    char line[32];
    for (int n = 0; n < PARAMETER_COUNT; ++n) {
        std::snprintf(line, sizeof line, csv ? "%d,%d\n" : "%2d %6d\n", n + 1, int(p.v[n]));
        text += line;
    }
    return text;
}

std::string parameter_differences(const ParameterValues& a, const ParameterValues& b, bool csv,
                                  int& differing) {
    std::string text;
    differing = 0;
    char line[40];
    for (int n = 0; n < PARAMETER_COUNT; ++n) {
        if (a.v[n] == b.v[n]) continue;
        // The count is tested before it rises, which puts the header ahead of the first difference
        // only.
        if (differing++ == 0 && csv) text += "parameter,a,b\n";
        std::snprintf(line, sizeof line, csv ? "%d,%d,%d\n" : "%2d %6d %6d\n", n + 1, int(a.v[n]),
                      int(b.v[n]));
        text += line;
    }
    return text;
}

}  // namespace tarv
