// The kernel side of a serial device: taking it (open, lock, exclusive use, line settings),
// its overrun counters, and its modem-control lines through the TIOCM ioctls. Calls the kernel
// only; the driver (posix_serial) builds on it.
#pragma once
#include <termios.h>

#include <cstdint>

#include "platform/posix/open_failure.h"

namespace host {

// The modem-control lines (TIOCM_* bits). A pseudo-terminal has none (ENOTTY), so the driver
// goes through this seam and tests put in a fake that can lie and fail.
struct ModemLines {
    virtual ~ModemLines() = default;
    virtual int get(int fd, int* bits) = 0;         // 0, or -1 with errno (TIOCMGET)
    virtual int raise(int fd, int bits) = 0;        // TIOCMBIS
    virtual int lower(int fd, int bits) = 0;        // TIOCMBIC
    virtual int set_all(int fd, int bits) = 0;      // TIOCMSET (the restore at close)
};
ModemLines& kernel_modem_lines();

// The one way a device is taken, at open and at reconnect: opened at f.path (EINTR retried),
// checked to be a terminal, locked, made exclusive, and set to `settings` (raw 8N1 at its own
// speed when null); the input that waited from before is dropped, the output never. Gives the
// fd, or -1 with f.status and f.err set. *original gets the settings the device had, *applied
// the ones it has now (either may be null).
int acquire_device(OpenFailure& f, const termios* settings, termios* original, termios* applied);

// The bytes the device's overrun counters say were lost (the UART's FIFO overran, or the
// kernel's buffer did), or -1 where the device keeps no such counters (a pty).
int64_t lost_bytes_count(int fd);

}  // namespace host
