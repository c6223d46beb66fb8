// The network side of a network COM port: its device name ("tcp://HOST:PORT",
// "rfc2217://HOST:PORT") taken apart, and the sockets under it: a connect bounded in time (never
// a wait without end on a server that does not answer) and the keepalive that finds a dead path.
// Calls the kernel's sockets only.
//
// Operations: is_net_device parse_net_device (pure); monotonic_ms tune_socket connect_start
//             connect_result connect_bounded
#pragma once
#include <netdb.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

namespace host {

// A network COM port's device name taken apart.
struct NetAddress {
    bool telnet = false;  // rfc2217:// (else tcp://)
    std::string host;     // a name, an IPv4 address, or an IPv6 address given in [ ]
    std::string service;  // the port number
};

// True when the device names a network port (begins with tcp:// or rfc2217://).
bool is_net_device(const std::string& device);
// Takes "tcp://HOST:PORT" or "rfc2217://HOST:PORT" apart; false with the reason in plain words.
bool parse_net_device(const std::string& device, NetAddress& address, std::string& why);

// Milliseconds of a steady clock (for the bounds of connects and drains).
int64_t monotonic_ms();
// A dead path (a cable pulled behind the server, a server that froze) is found by the kernel:
// keepalive probes after 5 s of quiet, and unacknowledged writes given up after 10 s.
void tune_socket(int fd);
// Starts a non-blocking connect: the socket (connected or on its way), or -1 with errno.
int connect_start(const sockaddr* addr, socklen_t len, bool& in_progress);
// The outcome of a connect that was under way: 0, or the errno it failed with.
int connect_result(int fd);
// Connects to one of the addresses within timeout_ms in all; the socket, or -1 with `why`.
int connect_bounded(addrinfo* list, int64_t timeout_ms, sockaddr_storage& peer, socklen_t& peer_len,
                    std::string& why);

}  // namespace host
