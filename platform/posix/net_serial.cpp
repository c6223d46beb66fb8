/*
 * Runs up to two serial ports over non-blocking sockets, with no thread of its own: bytes move
 * only while the program calls in. Received bytes go from the socket through the telnet decoder,
 * where the address asks for it, into rx; outgoing bytes and control commands share the wire
 * buffer, so they leave in the order they were queued. A failed send or receive marks the port
 * lost but leaves it open, and later calls to service reconnect it. The line settings, RTS and DTR
 * are kept in the port so that greet can repeat them to the server on a new connection.
 */
#include "platform/posix/net_serial.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

namespace {

constexpr size_t WIRE_MAX = 4096;         // framed bytes the driver holds before TX_FULL
constexpr int64_t CLOSE_DRAIN_MS = 500;   // the bound on sending what is left at close
// At open, what the server passes on at once is output from before this connection (it waited
// in the device): dropped until it has been quiet this long, within the bound.
constexpr int64_t STALE_QUIET_MS = 100, STALE_MAX_MS = 500;

const char* com_name(int port) { return port == 1 ? "COM2" : "COM1"; }

}  // namespace

NetSerial::NetSerial(std::string com1, std::string com2) {
    path_[0] = std::move(com1);
    path_[1] = std::move(com2);
}

// Each open port may wait up to CLOSE_DRAIN_MS for its output, so destroying the driver can take
// about a second.
NetSerial::~NetSerial() {
    for (int h = 0; h < 2; ++h)
        if (ports_[h].open) port_close(h, 0);
}

// A handle is simply the port's index, 0 or 1, as port_open returns it. Null means out of range or
// not open, and callers test for it before touching the port.
NetSerial::Port* NetSerial::port_of(int h) {
    if (h < 0 || h > 1 || !ports_[h].open) return nullptr;
    return &ports_[h];
}

int NetSerial::port_open(int port, uint32_t rx_size, uint32_t tx_size, int options, int* status) {
    // Ends a failed open: the text is kept for open_failure_text. The port & 1 keeps the index
    // within path_ even for a bad number, so port 2 reads path_[0].
    auto refuse = [&](int st, const std::string& why) {
        failure_ = std::string(com_name(port)) + " (" + path_[port & 1] + "): " + why;
        if (status) *status = st;
        return -1;
    };
    if (port < 0 || port > 1) return refuse(pc::OPEN_BAD_PORT, "no such port");
    Port& p = ports_[port];
    if (p.open) return refuse(pc::OPEN_BUSY, "the port is open already");
    NetAddress address;
    std::string why;
    if (!parse_net_device(path_[port], address, why)) return refuse(pc::OPEN_NO_DEVICE, why);
    if (rs485_ && !auto_direction_)
        return refuse(pc::OPEN_FAILED,
                      "an RS485 mode switches the converter with RTS on the line's own timing, which "
                      "a network port cannot give. Use RS232 on this port, or --rs485-auto when the "
                      "serial server's converter switches direction by itself.");

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    // Accepts IPv4 and IPv6 addresses, and a numeric service only. On EAI_SYSTEM the cause is in
    // errno, not in the returned code.
    int g = getaddrinfo(address.host.c_str(), address.service.c_str(), &hints, &list);
    if (g != 0)
        return refuse(pc::OPEN_NO_DEVICE, "the name " + address.host + " does not resolve (" +
                                              (g == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(g)) + ")");
    // Receives the address that answered; reconnects use it directly, so they never wait on a name
    // lookup.
    sockaddr_storage peer{};
    socklen_t peer_len = 0;
    int fd = connect_bounded(list, connect_timeout_ms_, peer, peer_len, why);
    freeaddrinfo(list);
    if (fd < 0) return refuse(pc::OPEN_NO_DEVICE, why);

    // Starts from a blank port, so line settings, queued bytes and the received count of an
    // earlier open do not carry over.
    p = Port{};
    p.open = true;
    p.fd = fd;
    p.address = address;
    p.peer = peer;
    p.peer_len = peer_len;
    // A size of 0 becomes 1, since fill reads only while rx is shorter than rx_size and would
    // otherwise never read.
    p.rx_size = rx_size ? rx_size : 1;
    p.tx_size = tx_size ? tx_size : 1;
    p.dtr = (options & pc::OPEN_NO_DTR) ? 0 : 1;
    p.rts = 0;
    tune_socket(fd);
    greet(port);
    // greet sends RTS only when a line has been set, which is not yet so on a fresh open; this is
    // where its first state is sent.
    if (!(options & pc::OPEN_KEEP_RTS)) send_control(port, CPO_RTS_OFF);
    drop_stale(port);
    failure_.clear();
    if (status) *status = pc::OPEN_OK;
    return port;
}

// Serves both the first open and a reconnect. The decoder is replaced because telnet negotiation
// starts anew with each connection, and the greeting goes to the front of wire so that it precedes
// the commands.
void NetSerial::greet(int h) {
    Port& p = ports_[h];
    p.decoder = TelnetDecoder{};
    if (!p.address.telnet) return;
    std::vector<uint8_t> g = rfc2217_greeting();
    p.wire.insert(p.wire.begin(), g.begin(), g.end());
    p.decoder.greeted();
    send_control(h, CPO_NO_FLOW_CONTROL);
    send_control(h, p.dtr ? CPO_DTR_ON : CPO_DTR_OFF);
    std::vector<uint8_t> purge = rfc2217_purge();
    p.wire.insert(p.wire.end(), purge.begin(), purge.end());
    // The server tells the errors its port sees on received bytes, as a local port's counters do.
    std::vector<uint8_t> mask = rfc2217_linestate_mask(CPO_LINE_OVERRUN | CPO_LINE_PARITY | CPO_LINE_FRAMING);
    p.wire.insert(p.wire.end(), mask.begin(), mask.end());
    // False at the first open, when the program has not chosen a line yet. After a reconnect it
    // repeats the chosen settings, which the server may no longer hold.
    if (p.line_set) {
        std::vector<uint8_t> line = rfc2217_line(p.baud, p.parity, p.data_bits, p.stop_bits);
        p.wire.insert(p.wire.end(), line.begin(), line.end());
        if (!auto_direction_) send_control(h, p.rts ? CPO_RTS_ON : CPO_RTS_OFF);
    }
    flush_out(h);
}

void NetSerial::drop_stale(int h) {
    Port& p = ports_[h];
    const int64_t end = monotonic_ms() + STALE_MAX_MS;
    int64_t last = monotonic_ms();
    std::vector<uint8_t> data, reply;
    // Each arrival restarts the quiet period: with bytes at 0 and 50 ms the loop ends near 150 ms,
    // while a steady stream is cut off at 500 ms. A silent server costs the open about 100 ms.
    while (p.fd >= 0 && monotonic_ms() < end && monotonic_ms() - last < STALE_QUIET_MS) {
        pollfd pf{p.fd, POLLIN, 0};
        if (poll(&pf, 1, 10) <= 0) continue;
        uint8_t buf[512];
        ssize_t n = recv(p.fd, buf, sizeof buf, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) {
            lose(h, n == 0 ? "the server closed the connection" : std::strerror(errno));
            return;
        }
        last = monotonic_ms();
        // The data is thrown away, but the bytes still pass through the decoder so that
        // negotiation among them is not lost; its replies are sent after the loop.
        if (p.address.telnet) p.decoder.decode(buf, size_t(n), data, reply);
    }
    if (!reply.empty() && p.fd >= 0) {
        p.wire.insert(p.wire.end(), reply.begin(), reply.end());
        flush_out(h);
    }
}

// Does nothing on a raw TCP port or without a finished connection. Callers store the new state in
// the port first, so greet can send it later.
void NetSerial::send_control(int h, uint8_t value) {
    Port& p = ports_[h];
    if (!p.address.telnet || p.fd < 0 || p.connecting) return;
    if ((value == CPO_RTS_ON || value == CPO_RTS_OFF) && auto_direction_) return;
    std::vector<uint8_t> c = rfc2217_control(value);
    p.wire.insert(p.wire.end(), c.begin(), c.end());
    flush_out(h);
}

int NetSerial::port_set_line(int h, uint32_t baud, int parity, int data_bits, int stop_bits) {
    Port* p = port_of(h);
    if (!p) return -1;
    // Encoded before anything is stored, so settings that yield no command leave the previous ones
    // in place. A raw or disconnected port still stores them and returns 0.
    std::vector<uint8_t> line = rfc2217_line(baud, parity, data_bits, stop_bits);
    if (line.empty()) return -1;
    p->baud = baud;
    p->parity = parity;
    p->data_bits = data_bits;
    p->stop_bits = stop_bits;
    p->line_set = true;
    if (p->address.telnet && p->fd >= 0 && !p->connecting) {
        p->wire.insert(p->wire.end(), line.begin(), line.end());
        flush_out(h);
    }
    return 0;
}

// Returns the previous state and sends a command only on a change, so repeated calls put no
// traffic on the wire.
int NetSerial::port_set_rts(int h, int on) {
    Port* p = port_of(h);
    if (!p) return 0;
    const int before = p->rts;
    p->rts = on ? 1 : 0;
    if (before != p->rts) send_control(h, p->rts ? CPO_RTS_ON : CPO_RTS_OFF);
    return before;
}

int NetSerial::port_set_dtr(int h, int on) {
    Port* p = port_of(h);
    if (!p) return 0;
    const int before = p->dtr;
    p->dtr = on ? 1 : 0;
    if (before != p->dtr) send_control(h, p->dtr ? CPO_DTR_ON : CPO_DTR_OFF);
    return before;
}

int NetSerial::port_get_cts(int h) {
    Port* p = port_of(h);
    if (!p) return 0;
    // A converter that switches by itself loops the direction back the way RTS would.
    if (auto_direction_) return p->rts;
    service(h);
    // A negative modem state reads as CTS off.
    const int state = p->decoder.report().modem_state;
    return state >= 0 && (state & CPO_MODEM_CTS) ? 1 : 0;
}

int NetSerial::port_get_char(int h) {
    Port* p = port_of(h);
    if (!p) return pc::RX_EMPTY;
    // Queued bytes are handed out before the socket is looked at, so those received before a loss
    // can still be read.
    if (p->rx.empty()) service(h);
    if (p->rx.empty()) return pc::RX_EMPTY;
    const uint8_t b = p->rx.front();
    p->rx.pop_front();
    return b;
}

int NetSerial::port_put_char(int h, uint8_t b) {
    Port* p = port_of(h);
    if (!p) return pc::TX_FULL;
    if (p->lost || p->connecting) return 0;  // dropped, as a line that is not there drops it
    // The limit counts framed bytes and is tested before the new one is added, so an escaped byte
    // may take wire slightly past it. One flush is tried before the caller is told to wait.
    if (p->wire.size() >= WIRE_MAX) {
        flush_out(h);
        if (p->wire.size() >= WIRE_MAX) return pc::TX_FULL;
    }
    const bool cr_nul = p->address.telnet && !p->decoder.client_binary();
    if (p->address.telnet) telnet_escape(&b, 1, p->wire, cr_nul);
    else p->wire.push_back(b);
    flush_out(h);
    return 0;
}

void NetSerial::port_flush_rx(int h) {
    Port* p = port_of(h);
    if (!p) return;
    // Pulls in what the kernel already holds first, so that it is dropped too rather than turning
    // up at the next read.
    service(h);
    p->rx.clear();
}

int NetSerial::port_rx_count(int h) {
    Port* p = port_of(h);
    if (!p) return 0;
    service(h);
    return int(p->rx.size());
}

int NetSerial::port_take_errors(int h) {
    // Bytes are read only as far as the queue has room, so none is lost here; what the server's
    // port lost or received badly it tells in NOTIFY-LINESTATE.
    Port* p = port_of(h);
    if (!p) return 0;
    const uint8_t e = p->decoder.take_line_errors();
    return ((e & CPO_LINE_OVERRUN) ? pc::ERR_OVERFLOW : 0) | ((e & (CPO_LINE_PARITY | CPO_LINE_FRAMING)) ? pc::ERR_LINE : 0);
}

void NetSerial::port_close(int h, int) {
    Port* p = port_of(h);
    if (!p) return;
    const int64_t deadline = monotonic_ms() + CLOSE_DRAIN_MS;
    // Waits in steps of at most 50 ms for the socket to take more. If flush_out loses the
    // connection, fd becomes -1 and the loop ends early.
    while (p->fd >= 0 && !p->connecting && !p->wire.empty() && monotonic_ms() < deadline) {
        pollfd pf{p->fd, POLLOUT, 0};
        if (poll(&pf, 1, 50) > 0) flush_out(h);
    }
    if (p->fd >= 0) close(p->fd);
    *p = Port{};
}

int NetSerial::poll_fd(int port) const {
    if (port < 0 || port > 1 || !ports_[port].open) return -1;
    return ports_[port].fd;
}

short NetSerial::poll_events(int port) const {
    if (poll_fd(port) < 0) return 0;
    const Port& p = ports_[port];
    // A non-blocking connect reports its end, good or bad, as the socket becoming writable.
    if (p.connecting) return pc::IO_OUT;
    short ev = 0;
    // A full receive queue leaves the bytes with the kernel, and the wait does not wake for them.
    if (p.rx.size() < p.rx_size) ev |= pc::IO_IN;
    if (!p.wire.empty()) ev |= pc::IO_OUT;
    return ev;
}

void NetSerial::pump(int port, short revents) {
    if (!port_of(port)) return;
    Port& p = ports_[port];
    if (p.connecting) {
        if (revents & (pc::IO_OUT | pc::IO_ERR | pc::IO_HUP)) finish_connect(port);
        return;
    }
    // Hang-ups and errors go to fill as well, since recv there reveals the cause and leads to
    // lose. That may close the socket, hence the fd test before flushing.
    if (revents & (pc::IO_IN | pc::IO_HUP | pc::IO_ERR)) fill(port);
    if (p.fd >= 0 && (revents & pc::IO_OUT)) flush_out(port);
}

std::string NetSerial::take_notice() {
    std::string n;
    n.swap(notice_);
    return n;
}

bool NetSerial::lost(int port) const { return port >= 0 && port <= 1 && ports_[port].open && ports_[port].lost; }

// The only way into a new connection attempt: while a lost port has no socket, poll_fd gives -1
// and pump cannot revive it, so the reading calls must keep coming.
void NetSerial::service(int h) {
    Port& p = ports_[h];
    if (p.lost || p.connecting) {
        start_reconnect(h);
        return;
    }
    fill(h);
    if (p.fd >= 0) flush_out(h);
}

void NetSerial::fill(int h) {
    Port& p = ports_[h];
    std::vector<uint8_t> data, reply;
    while (p.fd >= 0 && !p.connecting && p.rx.size() < p.rx_size) {
        uint8_t buf[512];
        // Never reads more than the queue can hold: with rx_size 600 and 500 bytes queued it asks
        // for 100, and the rest stays with the kernel.
        const size_t room = std::min(sizeof buf, size_t(p.rx_size - p.rx.size()));
        ssize_t n = recv(p.fd, buf, room, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            lose(h, n == 0 ? "the server closed the connection" : std::strerror(errno));
            break;
        }
        p.received += uint64_t(n);
        data.clear();
        if (p.address.telnet) p.decoder.decode(buf, size_t(n), data, reply);
        else data.assign(buf, buf + n);
        p.rx.insert(p.rx.end(), data.begin(), data.end());
    }
    if (!reply.empty() && p.fd >= 0) {
        p.wire.insert(p.wire.end(), reply.begin(), reply.end());
        flush_out(h);
    }
}

void NetSerial::flush_out(int h) {
    Port& p = ports_[h];
    size_t sent = 0;
    while (p.fd >= 0 && !p.connecting && sent < p.wire.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error handled below, instead
        // of a SIGPIPE that could end the program.
        ssize_t n = send(p.fd, p.wire.data() + sent, p.wire.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n < 0) {
            lose(h, std::strerror(errno));
            // lose has emptied wire, so erasing the sent bytes below would run past its end.
            return;
        }
        sent += size_t(n);
    }
    // Keeps what the kernel did not take: of 10 bytes with 4 accepted, the last 6 wait for the
    // next call.
    p.wire.erase(p.wire.begin(), p.wire.begin() + long(sent));
}

void NetSerial::lose(int h, const std::string& why) {
    Port& p = ports_[h];
    if (p.fd >= 0) close(p.fd);
    p.fd = -1;
    p.connecting = false;
    // Unsent bytes belong to the dead connection; a half-sent telnet command must not open the
    // next one.
    p.wire.clear();
    if (p.lost) return;
    p.lost = true;
    // Zero lets the first attempt start at the next service call; the interval applies only after
    // that.
    p.next_retry_ms = 0;
    if (!told_lost_) {
        told_lost_ = true;
        if (!notice_.empty()) notice_ += "\n";
        notice_ += std::string(com_name(h)) + " (" + path_[h] + "): the device went away (" + why + ").";
    }
}

void NetSerial::start_reconnect(int h) {
    Port& p = ports_[h];
    const int64_t now = monotonic_ms();
    if (p.connecting) {
        // Looked at again on every call, so a completion the wait did not report is not missed.
        pollfd pf{p.fd, POLLOUT, 0};
        if (poll(&pf, 1, 0) > 0) finish_connect(h);
        else if (now - p.connect_started_ms >= connect_timeout_ms_) {
            close(p.fd);
            p.fd = -1;
            p.connecting = false;
        }
        return;
    }
    if (now < p.next_retry_ms) return;
    // Set before the attempt, so a failure is paced too: a try at 5000 ms with an interval of 1000
    // allows the next from 6000.
    p.next_retry_ms = now + reconnect_interval_ms_;
    bool in_progress = false;
    int fd = connect_start(reinterpret_cast<const sockaddr*>(&p.peer), p.peer_len, in_progress);
    if (fd < 0) return;
    p.fd = fd;
    p.connecting = in_progress;
    p.connect_started_ms = now;
    if (!in_progress) finish_connect(h);
}

void NetSerial::finish_connect(int h) {
    Port& p = ports_[h];
    // Must be cleared before greet, because send_control and flush_out do nothing while a connect
    // is under way.
    p.connecting = false;
    // On failure lost stays true, so start_reconnect tries again once next_retry_ms has passed.
    if (connect_result(p.fd) != 0) {
        close(p.fd);
        p.fd = -1;
        return;
    }
    tune_socket(p.fd);
    p.lost = false;
    p.wire.clear();
    greet(h);
    if (!told_back_) {
        told_back_ = true;
        if (!notice_.empty()) notice_ += "\n";
        notice_ += std::string(com_name(h)) + " (" + path_[h] + "): the device is back; the terminal went on with it.";
    }
}

}  // namespace host
