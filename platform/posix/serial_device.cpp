/*
 * Takes a serial device in steps that rest on each other: open, terminal check, lock, settings,
 * and only then the input flush. A failure after the open closes the descriptor and leaves the
 * caller's termios outputs untouched. The modem lines and the overrun counters work on a
 * descriptor that the caller passes in.
 */
#include "platform/posix/serial_device.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <optional>

#include "platform/posix/serial_line.h"

namespace host {

namespace {

struct KernelModemLines : ModemLines {
    int get(int fd, int* bits) override { return ioctl(fd, TIOCMGET, bits); }
    int raise(int fd, int bits) override { return ioctl(fd, TIOCMBIS, &bits); }
    int lower(int fd, int bits) override { return ioctl(fd, TIOCMBIC, &bits); }
    int set_all(int fd, int bits) override { return ioctl(fd, TIOCMSET, &bits); }
};

}  // namespace

ModemLines& kernel_modem_lines() {
    static KernelModemLines lines;
    return lines;
}

int acquire_device(OpenFailure& f, const termios* settings, termios* original, termios* applied) {
    int fd;
    // O_NONBLOCK keeps the open from waiting for carrier, and O_NOCTTY keeps the device from
    // becoming the controlling terminal.
    do fd = ::open(f.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        f.err = errno;
        f.status = open_status_for(f.err);
        if (f.err == EISDIR) f.what_it_is = "a directory";
        return -1;
    }
    auto give_up = [&](int status, int err) {
        f.status = status;
        f.err = err;
        ::close(fd);
        return -1;
    };
    if (!isatty(fd)) return give_up(pc::OPEN_NOT_SERIAL, ENOTTY);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return give_up(errno == EWOULDBLOCK ? pc::OPEN_BUSY : pc::OPEN_FAILED, errno);
    termios found{};
    if (tcgetattr(fd, &found) != 0) return give_up(errno == EIO ? pc::OPEN_NO_DEVICE : pc::OPEN_NOT_SERIAL, errno);
    std::optional<termios> want;
    if (settings) want = *settings;
    else want = make_line_termios(0, pc::PARITY_NONE, 8, 1, found);
    if (!want && !settings) want = make_line_termios(9600, pc::PARITY_NONE, 8, 1, found);
    ioctl(fd, TIOCEXCL);
    if (!want || tcsetattr(fd, TCSANOW, &*want) != 0) {
        int err = errno;
        // The exclusive mark belongs to the terminal, not to fd, so it could outlast the close
        // while another process has the device open. The error is saved first because this ioctl
        // may change errno.
        ioctl(fd, TIOCNXCL);
        return give_up(pc::OPEN_FAILED, err);
    }
    // Stale input from before we came is not ours. Output is never flushed: on a pty that
    // would throw away what the far end has not read yet.
    tcflush(fd, TCIFLUSH);
    if (original) *original = found;
    if (applied) *applied = *want;
    return fd;
}

int64_t lost_bytes_count(int fd) {
    serial_icounter_struct ic{};
    if (ioctl(fd, TIOCGICOUNT, &ic) != 0) return -1;
    // Each count is widened before the addition, so the sum cannot overflow an int; 3 and 2 give
    // 5.
    return int64_t(ic.overrun) + int64_t(ic.buf_overrun);
}

}  // namespace host
