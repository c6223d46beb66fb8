#include "platform/posix/posix_serial.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace host {

namespace {

// What the fatal-signal handler may put back without touching the driver's objects.
struct Emergency {
    volatile sig_atomic_t active = 0;
    int fd = -1;
    termios original{};
    int have_modem = 0;
    int modem = 0;
};
Emergency g_emergency[2];

int64_t monotonic_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}
int64_t monotonic_ms() { return monotonic_us() / 1000; }

// What the close waits beyond the queued bytes' line time: a UART's FIFO and a USB adapter's
// own buffer take their time to empty too.
constexpr int64_t CLOSE_MARGIN_US = 250000;

const char* com_name(int port) { return port == 1 ? "COM2" : "COM1"; }

}  // namespace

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
    Port& p = ports_[port];
    const int fd = acquire_device(f, nullptr, &p.original, &p.current);
    if (fd < 0) {
        if (f.status == pc::OPEN_DENIED) fill_permission_facts(f);
        if (f.status == pc::OPEN_NOT_SERIAL && f.what_it_is.empty()) f.what_it_is = what_it_is(f.path);
        fail(f, status);
        return -1;
    }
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
    p.dry = false;
    p.lost = false;
    p.lost_base = lost_bytes_count(fd);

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

void PosixSerial::push_rx(Port& p, const uint8_t* data, size_t n) {
    const size_t size = p.rx.size();
    n = std::min(n, size - p.rx_count);
    const size_t tail = (p.rx_head + p.rx_count) % size;
    const size_t first = std::min(n, size - tail);  // up to the ring's end, then from its start
    std::memcpy(p.rx.data() + tail, data, first);
    std::memcpy(p.rx.data(), data + first, n - first);
    p.rx_count += n;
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
    OpenFailure f;
    f.port = h;
    f.path = path_[h];
    const int fd = acquire_device(f, &p.current, nullptr, nullptr);
    if (fd < 0) return;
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
    p.dry = false;
    p.lost = false;
    p.lost_base = lost_bytes_count(fd);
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
    if (p.fd < 0 || p.lost || p.dry) return;
    uint8_t buf[4096];
    std::vector<uint8_t> data;
    // Only as much as the queue has room for: the rest stays in the kernel, which holds a pty's
    // writer back and buffers a UART. A marked byte shrinks in decoding, never grows, so what
    // is read always fits. The bound keeps a flooding line from holding the caller for ever.
    for (int rounds = 0; rounds < 64; ++rounds) {
        const size_t room = p.rx.size() - p.rx_count;
        if (room == 0) break;
        const size_t want = room < sizeof buf ? room : sizeof buf;
        ssize_t n = ::read(p.fd, buf, want);
        if (n > 0) {
            p.received += uint64_t(n);
            if (p.decoder.state == 0 && std::memchr(buf, 0xFF, size_t(n)) == nullptr) {
                push_rx(p, buf, size_t(n));  // no marks in it: the bytes are the data
            } else {
                data.clear();
                if (p.decoder.decode(buf, size_t(n), data)) p.errors |= pc::ERR_LINE;
                push_rx(p, data.data(), data.size());
            }
            if (size_t(n) < want) {
                p.dry = true;  // a tty read gives all it holds, up to what was asked
                break;
            }
            continue;
        }
        if (n == 0) {
            lose(h, "end of file", 0);
            break;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            p.dry = true;
            break;
        }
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
    uint8_t b;
    return port_read(h, &b, 1) == 1 ? b : pc::RX_EMPTY;
}

int PosixSerial::port_read(int h, uint8_t* buf, int max) {
    Port* p = port_of(h);
    if (!p || max <= 0) return 0;
    if (p->lost) reconnect(h);
    if (!p->tx.empty()) drain_tx(h);
    // The kernel is asked only when the queue is empty: one read per batch, not per byte.
    if (p->rx_count == 0) fill(h);
    const size_t size = p->rx.size();
    const size_t n = std::min(size_t(max), p->rx_count);
    const size_t first = std::min(n, size - p->rx_head);  // up to the ring's end, then from its start
    std::memcpy(buf, p->rx.data() + p->rx_head, first);
    std::memcpy(buf + first, p->rx.data(), n - first);
    p->rx_head = (p->rx_head + n) % size;
    p->rx_count -= n;
    return int(n);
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
    // The bytes the kernel still holds for us were received too: they go with the queue.
    if (!p->lost) tcflush(p->fd, TCIFLUSH);
    p->decoder = RxDecoder{};
    p->rx_head = p->rx_count = 0;
}

int PosixSerial::port_rx_count(int h) {
    Port* p = port_of(h);
    if (!p) return 0;
    if (p->lost) reconnect(h);
    if (!p->tx.empty()) drain_tx(h);
    if (p->rx_count == 0) fill(h);
    return int(p->rx_count);
}

int PosixSerial::port_take_errors(int h) {
    Port* p = port_of(h);
    if (!p) return 0;
    fill(h);
    if (!p->lost && p->lost_base >= 0) {
        const int64_t lost = lost_bytes_count(p->fd);
        if (lost > p->lost_base) p->errors |= pc::ERR_OVERFLOW;
        if (lost >= 0) p->lost_base = lost;
    }
    int e = p->errors;
    p->errors = 0;
    return e;
}

void PosixSerial::drain_for_close(int h) {
    Port& p = ports_[h];
    // Bounded by what is queued at the line speed: tcdrain can block for ever on a port held
    // back by flow control, and a pty nobody reads takes nothing.
    const int64_t char_us = line_char_us(p.current);
    int queued = 0;
    if (ioctl(p.fd, TIOCOUTQ, &queued) != 0 || queued < 0) queued = 0;
    const int64_t deadline = monotonic_us() + int64_t(p.tx.size() + size_t(queued)) * char_us + CLOSE_MARGIN_US;
    while (!p.lost && !p.tx.empty()) {
        drain_tx(h);
        const int64_t left = deadline - monotonic_us();
        if (p.tx.empty() || left <= 0) break;
        pollfd pfd{p.fd, POLLOUT, 0};
        poll(&pfd, 1, int(left / 1000) + 1);
    }
    // What the kernel still holds goes out at the line speed: sleep for its line time.
    while (!p.lost) {
        const int64_t left = deadline - monotonic_us();
        if (left <= 0 || ioctl(p.fd, TIOCOUTQ, &queued) != 0 || queued <= 0) break;
        int64_t nap = int64_t(queued) * char_us + 1000;
        if (nap > left) nap = left;
        timespec ts{time_t(nap / 1000000), long(nap % 1000000) * 1000};
        nanosleep(&ts, nullptr);
    }
}

void PosixSerial::port_close(int h, int) {
    Port* p = port_of(h);
    if (!p) return;
    if (!p->lost) drain_for_close(h);
    tcflush(p->fd, TCIFLUSH);  // never the output: that would throw away the last bytes sent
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
    // No IO_IN while the receive queue is full: the kernel keeps the bytes until there is room.
    const bool room = p->rx_count < p->rx.size();
    return short((room ? pc::IO_IN : 0) | (p->tx.empty() ? 0 : pc::IO_OUT));
}

void PosixSerial::pump(int port, short revents) {
    Port* p = port_of(port);
    if (!p || p->lost) return;
    drain_tx(port);
    if (revents & (pc::IO_IN | pc::IO_HUP | pc::IO_ERR)) p->dry = false;
    fill(port);  // also takes the last bytes before a hang-up
    if (!p->lost && (revents & (pc::IO_HUP | pc::IO_ERR | pc::IO_NVAL)) && p->rx_count < p->rx.size()) {
        // A real port can report POLLERR for a moment; only a hang-up that read confirms counts.
        uint8_t b;
        ssize_t n = ::read(p->fd, &b, 1);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR && errno != EWOULDBLOCK) ||
            (revents & pc::IO_NVAL))
            lose(port, "hang-up", n < 0 ? errno : 0);
        else if (n == 1) {
            std::vector<uint8_t> data;
            if (p->decoder.decode(&b, 1, data)) p->errors |= pc::ERR_LINE;
            push_rx(*p, data.data(), data.size());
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
