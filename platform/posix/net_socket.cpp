/*
 * Connects to a TCP serial server in bounded time and takes the device names apart that say where
 * it is. parse_net_device splits a name into host and service by plain string work.
 * connect_bounded then walks a list of already resolved addresses, with connect_start beginning
 * each attempt and connect_result giving its outcome. The socket it returns is still non-blocking
 * and belongs to the caller; tune_socket is a separate step.
 */
#include "platform/posix/net_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace host {

int64_t monotonic_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void tune_socket(int fd) {
    // With these values probing starts after 5 s of silence and repeats every 2 s. On Linux the
    // user timeout takes the place of the probe count when both are set. Results are not checked:
    // an option the kernel refuses keeps its default.
    int one = 1, idle = 5, interval = 2, count = 3;
    unsigned int user_timeout_ms = 10000;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout_ms, sizeof user_timeout_ms);
}

int connect_start(const sockaddr* addr, socklen_t len, bool& in_progress) {
    in_progress = false;
    int fd = socket(addr->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int r;
    do r = connect(fd, addr, len);
    while (r < 0 && errno == EINTR);
    if (r == 0) return fd;
    if (errno == EINPROGRESS) {
        in_progress = true;
        return fd;
    }
    // close may change errno, and connect_bounded builds its message from the errno of the failed
    // connect.
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
}

// Reading SO_ERROR also clears it, so ask once per attempt.
int connect_result(int fd) {
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
    return err;
}

// The addresses share one deadline: with 3000 ms, a first address that uses 2000 leaves 1000 for
// the next. On failure `why` speaks of the last address tried; an empty list leaves it untouched.
int connect_bounded(addrinfo* list, int64_t timeout_ms, sockaddr_storage& peer, socklen_t& peer_len,
                    std::string& why) {
    const int64_t deadline = monotonic_ms() + timeout_ms;
    for (addrinfo* a = list; a; a = a->ai_next) {
        bool in_progress = false;
        int fd = connect_start(a->ai_addr, a->ai_addrlen, in_progress);
        int err = fd < 0 ? errno : 0;
        while (fd >= 0 && in_progress) {
            const int64_t left = deadline - monotonic_ms();
            pollfd p{fd, POLLOUT, 0};
            int r = left > 0 ? poll(&p, 1, int(left)) : 0;
            // The time left is worked out again on each pass, so signals cannot stretch the bound.
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                err = ETIMEDOUT;
            } else {
                // POLLOUT is raised for a failed connect as well, so only the socket's error tells
                // the two apart.
                err = connect_result(fd);
            }
            in_progress = false;
        }
        if (fd >= 0 && err == 0) {
            // Copied out, so the peer address outlives the list.
            std::memcpy(&peer, a->ai_addr, a->ai_addrlen);
            peer_len = a->ai_addrlen;
            return fd;
        }
        if (fd >= 0) close(fd);
        if (err == ECONNREFUSED)
            why = "the connection was refused: nothing listens there (is the serial server running?)";
        else if (err == ETIMEDOUT)
            why = "no answer within " + std::to_string(timeout_ms / 1000) + " s";
        else
            why = std::string("cannot connect (") + std::strerror(err) + ")";
        if (monotonic_ms() >= deadline) break;
    }
    return -1;
}

bool is_net_device(const std::string& device) {
    return device.rfind("tcp://", 0) == 0 || device.rfind("rfc2217://", 0) == 0;
}

// Call only with a name that is_net_device accepts, since the "://" is taken for granted. On
// false, the address may be partly filled.
bool parse_net_device(const std::string& device, NetAddress& a, std::string& why) {
    a = NetAddress{};
    a.telnet = device.rfind("rfc2217://", 0) == 0;
    std::string rest = device.substr(device.find("://") + 3);
    size_t colon = std::string::npos;
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
            why = "an IPv6 address is written [ADDRESS]:PORT";
            return false;
        }
        // For "[::1]:4001" the bracket closes at 4, so the host is "::1" and the port's colon is
        // at 5.
        a.host = rest.substr(1, close - 1);
        colon = close + 1;
    } else {
        colon = rest.rfind(':');
        if (colon != std::string::npos) a.host = rest.substr(0, colon);
    }
    if (colon == std::string::npos || a.host.empty()) {
        why = "a network port is written tcp://HOST:PORT or rfc2217://HOST:PORT";
        return false;
    }
    a.service = rest.substr(colon + 1);
    // The limit of five digits keeps std::stoi from throwing; 99999 passes here and fails the
    // range test.
    bool digits = !a.service.empty() && a.service.size() <= 5;
    for (char c : a.service) digits &= c >= '0' && c <= '9';
    if (!digits || std::stoi(a.service) < 1 || std::stoi(a.service) > 65535) {
        why = "the port of " + device + " is a number 1-65535";
        return false;
    }
    return true;
}

}  // namespace host
