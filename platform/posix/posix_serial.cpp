#include "platform/posix/posix_serial.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace host {

namespace {

struct KernelModemLines : ModemLines {
    int get(int fd, int* bits) override { return ioctl(fd, TIOCMGET, bits); }
    int raise(int fd, int bits) override { return ioctl(fd, TIOCMBIS, &bits); }
    int lower(int fd, int bits) override { return ioctl(fd, TIOCMBIC, &bits); }
    int set_all(int fd, int bits) override { return ioctl(fd, TIOCMSET, &bits); }
};

// What the fatal-signal handler may put back without touching the driver's objects.
struct Emergency {
    volatile sig_atomic_t active = 0;
    int fd = -1;
    termios original{};
    int have_modem = 0;
    int modem = 0;
};
Emergency g_emergency[2];

int64_t monotonic_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

const char* com_name(int port) { return port == 1 ? "COM2" : "COM1"; }

}  // namespace

ModemLines& kernel_modem_lines() {
    static KernelModemLines lines;
    return lines;
}

speed_t baud_constant(uint32_t baud) {
    switch (baud) {
        case 50: return B50;
        case 75: return B75;
        case 110: return B110;
        case 134: return B134;
        case 150: return B150;
        case 200: return B200;
        case 300: return B300;
        case 600: return B600;
        case 1200: return B1200;
        case 1800: return B1800;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        default: return 0;
    }
}

std::optional<termios> make_line_termios(uint32_t baud, int parity, int data_bits, int stop_bits,
                                         const termios& base) {
    tcflag_t size;
    switch (data_bits) {
        case 5: size = CS5; break;
        case 6: size = CS6; break;
        case 7: size = CS7; break;
        case 8: size = CS8; break;
        default: return std::nullopt;
    }
    if (stop_bits != 1 && stop_bits != 2) return std::nullopt;
    if (parity != pc::PARITY_NONE && parity != pc::PARITY_ODD && parity != pc::PARITY_EVEN)
        return std::nullopt;
    speed_t speed = baud == 0 ? cfgetospeed(&base) : baud_constant(baud);
    if (speed == 0 || speed == B0) return std::nullopt;

    termios t = base;
    t.c_iflag = INPCK | PARMRK;
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cflag = CREAD | CLOCAL | size;
    if (parity != pc::PARITY_NONE) t.c_cflag |= PARENB;
    if (parity == pc::PARITY_ODD) t.c_cflag |= PARODD;
    if (stop_bits == 2) t.c_cflag |= CSTOPB;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0) return std::nullopt;
    return t;
}

bool RxDecoder::decode(const uint8_t* in, size_t n, std::vector<uint8_t>& out) {
    bool line_error = false;
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = in[i];
        switch (state) {
            case 0:
                if (b == 0xFF) state = 1;
                else out.push_back(b);
                break;
            case 1:
                if (b == 0xFF) {
                    out.push_back(0xFF);
                    state = 0;
                } else if (b == 0x00) {
                    state = 2;
                } else {
                    // Not a mark the kernel makes; keep both bytes rather than lose data.
                    out.push_back(0xFF);
                    out.push_back(b);
                    state = 0;
                }
                break;
            default:
                line_error = true;  // the byte that came with a parity or framing error (or a break)
                state = 0;
                break;
        }
    }
    return line_error;
}

std::string open_failure_words(const OpenFailure& f) {
    std::string who = std::string(com_name(f.port)) + " (" + f.path + "): ";
    std::string flag = f.port == 1 ? "--com2" : "--com1";
    std::string env = f.port == 1 ? "TARV_COM2" : "TARV_COM1";
    switch (f.status) {
        case pc::OPEN_NO_DEVICE:
            if (f.err == ENOENT)
                return who + "the device does not exist. Plug in the serial adapter, or name the "
                             "right device with " + flag + " DEV or " + env +
                       "=DEV (see ls /dev/serial/by-id/).";
            return who + "the device is there but no serial hardware answers (" + std::strerror(f.err) +
                   "). Check the adapter, or name another device with " + flag + " DEV or " + env +
                   "=DEV.";
        case pc::OPEN_DENIED: {
            std::string s = who + "permission denied.";
            if (f.group.empty()) return s + " Ask the administrator for access to the device.";
            s += " The device belongs to group '" + f.group + "' (" + f.mode + ")";
            if (f.process_in_group)
                return s + ", you are in that group, but the device's permissions do not let the group "
                           "read and write it.";
            if (f.user_in_group_db)
                return s + " and " + f.user + " is in that group, but this login started before it was "
                       "added: log out and in again (or run 'newgrp " + f.group + "').";
            return s + " and " + f.user + " is not in that group. Add yourself with\n  sudo usermod -aG " +
                   f.group + " $USER\nthen log out and in again (or run 'newgrp " + f.group + "').";
        }
        case pc::OPEN_BUSY:
            return who + "busy: another program holds the port (a terminal program such as picocom, "
                         "minicom or screen, or another copy of this one). Close it and try again.";
        case pc::OPEN_NOT_SERIAL:
            return who + "not a serial device" + (f.what_it_is.empty() ? "" : " (it is " + f.what_it_is + ")") +
                   ". Name a serial port such as /dev/ttyUSB0 with " + flag + " DEV or " + env + "=DEV.";
        case pc::OPEN_BAD_PORT:
            return "there is no such port: only COM1 and COM2 exist.";
        case pc::OPEN_FAILED:
            return who + "cannot be opened: " + std::strerror(f.err) + ".";
        default:
            return "";
    }
}

PosixSerial::PosixSerial(std::string com1, std::string com2, ModemLines* modem)
    : path_{std::move(com1), std::move(com2)}, modem_(modem ? modem : &kernel_modem_lines()) {}

PosixSerial::~PosixSerial() {
    for (int h = 0; h < 2; ++h)
        if (ports_[h].fd >= 0) port_close(h, 0);
}

PosixSerial::Port* PosixSerial::port_of(int h) {
    if (h < 0 || h > 1 || ports_[h].fd < 0) return nullptr;
    return &ports_[h];
}
const PosixSerial::Port* PosixSerial::port_of(int h) const {
    if (h < 0 || h > 1 || ports_[h].fd < 0) return nullptr;
    return &ports_[h];
}

void PosixSerial::fail(OpenFailure f, int* status) {
    last_failure_ = std::move(f);
    if (status) *status = last_failure_.status;
}

namespace {

std::string mode_string(mode_t m) {
    std::string s = S_ISCHR(m) ? "c" : S_ISDIR(m) ? "d" : S_ISBLK(m) ? "b" : "-";
    const char* rwx = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i) s += (m & (0400 >> i)) ? rwx[i] : '-';
    return s;
}

void fill_permission_facts(OpenFailure& f) {
    struct stat st;
    if (stat(f.path.c_str(), &st) != 0) return;
    f.mode = mode_string(st.st_mode);
    if (group* g = getgrgid(st.st_gid)) {
        f.group = g->gr_name;
        if (passwd* pw = getpwuid(getuid())) {
            f.user = pw->pw_name;
            if (pw->pw_gid == st.st_gid) f.user_in_group_db = true;
            for (char** m = g->gr_mem; m && *m; ++m)
                if (f.user == *m) f.user_in_group_db = true;
        }
    }
    gid_t groups[256];
    int n = getgroups(256, groups);
    if (getegid() == st.st_gid) f.process_in_group = true;
    for (int i = 0; i < n; ++i)
        if (groups[i] == st.st_gid) f.process_in_group = true;
    if (f.user.empty()) f.user = "you";
}

std::string what_it_is(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return "";
    if (S_ISREG(st.st_mode)) return "a regular file";
    if (S_ISDIR(st.st_mode)) return "a directory";
    if (S_ISFIFO(st.st_mode)) return "a pipe";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISCHR(st.st_mode)) return "a character device that is not a terminal";
    return "";
}

}  // namespace

int PosixSerial::port_open(int port, uint32_t rx_size, uint32_t tx_size, int options, int* status) {
    OpenFailure f;
    f.port = port;
    if (port < 0 || port > 1) {
        f.status = pc::OPEN_BAD_PORT;
        fail(f, status);
        return -1;
    }
    f.path = path_[port];
    if (ports_[port].fd >= 0) {
        f.status = pc::OPEN_BUSY;
        fail(f, status);
        return -1;
    }
    int fd;
    do fd = ::open(f.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        f.err = errno;
        switch (f.err) {
            case ENOENT: case ENXIO: case ENODEV: case EIO: f.status = pc::OPEN_NO_DEVICE; break;
            case EACCES: case EPERM: case EROFS:
                f.status = pc::OPEN_DENIED;
                fill_permission_facts(f);
                break;
            case EBUSY: f.status = pc::OPEN_BUSY; break;
            case EISDIR: f.status = pc::OPEN_NOT_SERIAL; f.what_it_is = "a directory"; break;
            default: f.status = pc::OPEN_FAILED; break;
        }
        fail(f, status);
        return -1;
    }
    auto give_up = [&](int st) {
        f.status = st;
        ::close(fd);
        fail(f, status);
        return -1;
    };
    if (!isatty(fd)) {
        f.err = ENOTTY;
        f.what_it_is = what_it_is(f.path);
        return give_up(pc::OPEN_NOT_SERIAL);
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        f.err = errno;
        return give_up(errno == EWOULDBLOCK ? pc::OPEN_BUSY : pc::OPEN_FAILED);
    }
    Port& p = ports_[port];
    if (tcgetattr(fd, &p.original) != 0) {
        f.err = errno;
        return give_up(f.err == EIO ? pc::OPEN_NO_DEVICE : pc::OPEN_NOT_SERIAL);
    }
    ioctl(fd, TIOCEXCL);
    auto raw = make_line_termios(0, pc::PARITY_NONE, 8, 1, p.original);
    if (!raw) raw = make_line_termios(9600, pc::PARITY_NONE, 8, 1, p.original);
    if (!raw || tcsetattr(fd, TCSANOW, &*raw) != 0) {
        f.err = errno;
        ioctl(fd, TIOCNXCL);
        return give_up(pc::OPEN_FAILED);
    }
    p.current = *raw;
    tcflush(fd, TCIOFLUSH);  // stale bytes from before we came are not ours

    p.fd = fd;
    p.have_modem = modem_->get(fd, &p.original_modem) == 0;
    p.rts = p.have_modem ? ((p.original_modem & TIOCM_RTS) ? 1 : 0) : 0;
    p.dtr = p.have_modem ? ((p.original_modem & TIOCM_DTR) ? 1 : 0) : 0;
    p.rx.assign(rx_size, 0);
    p.rx_head = p.rx_count = 0;
    p.tx.clear();
    p.tx_size = tx_size;
    p.errors = 0;
    p.decoder = RxDecoder{};
    p.lost = false;

    Emergency& e = g_emergency[port];
    e.active = 0;
    e.fd = fd;
    e.original = p.original;
    e.have_modem = p.have_modem;
    e.modem = p.original_modem;
    e.active = 1;

    if (!(options & pc::OPEN_NO_DTR)) port_set_dtr(port, 1);
    if (!(options & pc::OPEN_KEEP_RTS)) port_set_rts(port, 0);
    last_failure_ = OpenFailure{};
    if (status) *status = pc::OPEN_OK;
    return port;
}

int PosixSerial::port_set_line(int h, uint32_t baud, int parity, int data_bits, int stop_bits) {
    Port* p = port_of(h);
    if (!p || baud == 0) return -1;
    auto t = make_line_termios(baud, parity, data_bits, stop_bits, p->current);
    if (!t) return -1;
    if (tcsetattr(p->fd, TCSANOW, &*t) != 0) return -1;
    // tcsetattr succeeds when any part was taken; an adapter that refuses the rate shows it here.
    termios back;
    if (tcgetattr(p->fd, &back) == 0 && cfgetospeed(&back) != cfgetospeed(&*t)) {
        tcsetattr(p->fd, TCSANOW, &p->current);
        return -1;
    }
    p->current = *t;
    return 0;
}

int PosixSerial::port_set_rts(int h, int on) {
    Port* p = port_of(h);
    if (!p) return 0;
    int old = p->rts;
    p->rts = on ? 1 : 0;
    if (p->have_modem && !p->lost) {
        if (on) modem_->raise(p->fd, TIOCM_RTS);
        else modem_->lower(p->fd, TIOCM_RTS);
    }
    return old;
}

int PosixSerial::port_set_dtr(int h, int on) {
    Port* p = port_of(h);
    if (!p) return 0;
    int old = p->dtr;
    p->dtr = on ? 1 : 0;
    if (p->have_modem && !p->lost) {
        if (on) modem_->raise(p->fd, TIOCM_DTR);
        else modem_->lower(p->fd, TIOCM_DTR);
    }
    return old;
}

int PosixSerial::port_get_cts(int h) {
    Port* p = port_of(h);
    if (!p || !p->have_modem || p->lost) return 0;
    int bits = 0;
    if (modem_->get(p->fd, &bits) != 0) return 0;
    return (bits & TIOCM_CTS) ? 1 : 0;
}

void PosixSerial::push_rx(Port& p, uint8_t b) {
    if (p.rx_count >= p.rx.size()) {
        p.errors |= pc::ERR_OVERFLOW;
        return;
    }
    p.rx[(p.rx_head + p.rx_count) % p.rx.size()] = b;
    ++p.rx_count;
}

void PosixSerial::lose(int h, const char* why, int err) {
    Port& p = ports_[h];
    if (p.lost) return;
    p.lost = true;
    p.next_retry_ms = 0;
    if (!told_lost_) {
        told_lost_ = true;
        notice_ += std::string(com_name(h)) + " (" + path_[h] + "): the device went away (" + why;
        if (err) notice_ += std::string(": ") + std::strerror(err);
        notice_ += ").";
    }
}

void PosixSerial::reconnect(int h) {
    Port& p = ports_[h];
    if (p.fd < 0 || !p.lost) return;
    const int64_t now = monotonic_ms();
    if (now < p.next_retry_ms) return;
    p.next_retry_ms = now + reconnect_interval_ms_;
    int fd = ::open(path_[h].c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    if (!isatty(fd) || flock(fd, LOCK_EX | LOCK_NB) != 0 || tcsetattr(fd, TCSANOW, &p.current) != 0) {
        ::close(fd);
        return;
    }
    ioctl(fd, TIOCEXCL);
    tcflush(fd, TCIOFLUSH);
    Emergency& e = g_emergency[h];
    e.active = 0;
    ::close(p.fd);  // the descriptor of the device that went away
    p.fd = fd;
    int bits = 0;
    p.have_modem = modem_->get(fd, &bits) == 0;
    if (p.have_modem) {
        if (p.rts) modem_->raise(fd, TIOCM_RTS);
        else modem_->lower(fd, TIOCM_RTS);
        if (p.dtr) modem_->raise(fd, TIOCM_DTR);
        else modem_->lower(fd, TIOCM_DTR);
    }
    p.tx.clear();
    p.decoder = RxDecoder{};
    p.lost = false;
    e.fd = fd;
    e.have_modem = p.have_modem;
    e.active = 1;
    if (!told_back_) {
        told_back_ = true;
        if (!notice_.empty()) notice_ += "\n";
        notice_ += std::string(com_name(h)) + " (" + path_[h] + "): the device is back; the terminal went on with it.";
    }
}

void PosixSerial::fill(int h) {
    Port& p = ports_[h];
    if (p.fd < 0 || p.lost) return;
    uint8_t buf[4096];
    std::vector<uint8_t> data;
    // Everything the kernel holds is taken now, as the UART's interrupt would have: what does not
    // fit the queue is lost. The bound keeps a flooding line from holding the caller forever.
    for (int rounds = 0; rounds < 64; ++rounds) {
        ssize_t n = ::read(p.fd, buf, sizeof buf);
        if (n > 0) {
            data.clear();
            if (p.decoder.decode(buf, size_t(n), data)) p.errors |= pc::ERR_LINE;
            for (uint8_t b : data) push_rx(p, b);
            if (size_t(n) < sizeof buf) break;
            continue;
        }
        if (n == 0) {
            lose(h, "end of file", 0);
            break;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        lose(h, "read error", errno);
        break;
    }
}

void PosixSerial::drain_tx(int h) {
    Port& p = ports_[h];
    if (p.fd < 0 || p.lost) return;
    while (!p.tx.empty()) {
        uint8_t buf[512];
        size_t n = 0;
        for (auto it = p.tx.begin(); it != p.tx.end() && n < sizeof buf; ++it) buf[n++] = *it;
        ssize_t w = ::write(p.fd, buf, n);
        if (w > 0) {
            p.tx.erase(p.tx.begin(), p.tx.begin() + w);  // a partial write keeps the tail
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        lose(h, "write error", w < 0 ? errno : 0);
        break;
    }
}

int PosixSerial::port_get_char(int h) {
    Port* p = port_of(h);
    if (!p) return pc::RX_EMPTY;
    if (p->lost && p->rx_count == 0) reconnect(h);
    drain_tx(h);
    fill(h);
    if (p->rx_count == 0) return pc::RX_EMPTY;
    uint8_t b = p->rx[p->rx_head];
    p->rx_head = (p->rx_head + 1) % p->rx.size();
    --p->rx_count;
    return b;
}

int PosixSerial::port_put_char(int h, uint8_t b) {
    Port* p = port_of(h);
    if (!p) return pc::TX_FULL;
    reconnect(h);
    drain_tx(h);
    if (p->tx.size() >= p->tx_size) return pc::TX_FULL;
    p->tx.push_back(b);
    drain_tx(h);
    return 0;
}

void PosixSerial::port_flush_rx(int h) {
    Port* p = port_of(h);
    if (!p) return;
    fill(h);
    p->rx_head = p->rx_count = 0;
}

int PosixSerial::port_rx_count(int h) {
    Port* p = port_of(h);
    if (!p) return 0;
    if (p->lost && p->rx_count == 0) reconnect(h);
    drain_tx(h);
    fill(h);
    return int(p->rx_count);
}

int PosixSerial::port_take_errors(int h) {
    Port* p = port_of(h);
    if (!p) return 0;
    fill(h);
    int e = p->errors;
    p->errors = 0;
    return e;
}

void PosixSerial::port_close(int h, int) {
    Port* p = port_of(h);
    if (!p) return;
    // A bounded drain: tcdrain can block for ever on a port held back by flow control.
    const int64_t deadline = monotonic_ms() + 1500;
    while (!p->lost && !p->tx.empty() && monotonic_ms() < deadline) {
        drain_tx(h);
        if (p->tx.empty()) break;
        pollfd pfd{p->fd, POLLOUT, 0};
        poll(&pfd, 1, 20);
    }
    while (!p->lost && monotonic_ms() < deadline) {
        int queued = 0;
        if (ioctl(p->fd, TIOCOUTQ, &queued) != 0 || queued <= 0) break;
        usleep(5000);
    }
    tcflush(p->fd, TCIOFLUSH);
    g_emergency[h].active = 0;
    tcsetattr(p->fd, TCSANOW, &p->original);
    if (p->have_modem) modem_->set_all(p->fd, p->original_modem);
    ioctl(p->fd, TIOCNXCL);
    flock(p->fd, LOCK_UN);
    ::close(p->fd);
    *p = Port{};
}

std::string PosixSerial::open_failure_text() const { return open_failure_words(last_failure_); }

int PosixSerial::poll_fd(int port) const {
    const Port* p = port_of(port);
    if (!p || p->lost) return -1;
    return p->fd;
}

short PosixSerial::poll_events(int port) const {
    const Port* p = port_of(port);
    if (!p || p->lost) return 0;
    return short(POLLIN | (p->tx.empty() ? 0 : POLLOUT));
}

void PosixSerial::pump(int port, short revents) {
    Port* p = port_of(port);
    if (!p || p->lost) return;
    drain_tx(port);
    fill(port);  // also takes the last bytes before a hang-up
    if (!p->lost && (revents & (POLLHUP | POLLERR | POLLNVAL))) {
        // A real port can report POLLERR for a moment; only a hang-up that read confirms counts.
        uint8_t b;
        ssize_t n = ::read(p->fd, &b, 1);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR && errno != EWOULDBLOCK) ||
            (revents & POLLNVAL))
            lose(port, "hang-up", n < 0 ? errno : 0);
        else if (n == 1) {
            std::vector<uint8_t> data;
            if (p->decoder.decode(&b, 1, data)) p->errors |= pc::ERR_LINE;
            for (uint8_t x : data) push_rx(*p, x);
        }
    }
}

std::string PosixSerial::take_notice() {
    std::string n;
    n.swap(notice_);
    return n;
}

bool PosixSerial::lost(int port) const {
    const Port* p = port_of(port);
    return p && p->lost;
}

uint32_t PosixSerial::tx_pending(int port) const {
    const Port* p = port_of(port);
    return p ? uint32_t(p->tx.size()) : 0;
}

void PosixSerial::emergency_restore() {
    for (auto& e : g_emergency) {
        if (!e.active) continue;
        tcsetattr(e.fd, TCSANOW, &e.original);
        if (e.have_modem) {
            int bits = e.modem;
            ioctl(e.fd, TIOCMSET, &bits);
        }
    }
}

}  // namespace host
