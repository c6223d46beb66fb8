// COM ports reached over the network through a serial server (ser2net and the like):
// "tcp://HOST:PORT" carries the line's bytes as they are; "rfc2217://HOST:PORT" is telnet with
// the COM-PORT-OPTION, so the server sets the line's baud, data size, parity and stop size and
// its modem lines as the program asks. It owns each port's socket, its receive and transmit
// queues, and the reconnection of a dropped connection (about once a second, never blocking the
// program's loop). Calls the kernel's sockets and the telnet codec only.
//
// Operations: the pc::SerialDriver table with poll_fd poll_events pump take_notice lost;
//             (network names and connecting: net_socket.h)
#pragma once
#include <sys/socket.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/posix/net_socket.h"
#include "platform/posix/telnet_codec.h"
#include "platform/serial.h"

namespace host {

class NetSerial : public pc::SerialDriver {
  public:
    NetSerial(std::string com1, std::string com2);
    ~NetSerial() override;  // closes what is still open

    // Asked before each open: the program runs an RS485 mode on this line. Over a network the
    // converter cannot be switched with RTS on the line's timing, so such an open is refused,
    // unless `auto_direction` says the server's converter switches by itself: RTS is then left
    // alone, CTS reads back as the RTS the program set, and the local echo comes from the bus.
    void set_rs485(bool rs485, bool auto_direction) {
        rs485_ = rs485;
        auto_direction_ = auto_direction;
    }
    void set_reconnect_interval_ms(int64_t ms) { reconnect_interval_ms_ = ms; }
    void set_connect_timeout_ms(int64_t ms) { connect_timeout_ms_ = ms; }

    int port_open(int port, uint32_t rx_size, uint32_t tx_size, int options, int* status) override;
    int port_set_line(int h, uint32_t baud, int parity, int data_bits, int stop_bits) override;
    int port_set_rts(int h, int on) override;
    int port_set_dtr(int h, int on) override;
    int port_get_cts(int h) override;
    int port_get_char(int h) override;
    int port_put_char(int h, uint8_t b) override;
    void port_flush_rx(int h) override;
    int port_rx_count(int h) override;
    int port_take_errors(int h) override;
    void port_close(int h, int options) override;
    std::string open_failure_text() const override { return failure_; }
    int poll_fd(int port) const override;
    short poll_events(int port) const override;
    void pump(int port, short revents) override;
    std::string take_notice() override;
    bool lost(int port) const override;
    uint64_t received_bytes(int port) const override { return port >= 0 && port <= 1 ? ports_[port].received : 0; }

    // What an rfc2217 server reported back of the settings it applied.
    const Rfc2217Report& server_report(int port) const { return ports_[port & 1].decoder.report(); }

  private:
    struct Port {
        bool open = false;
        int fd = -1;
        bool connecting = false;   // a non-blocking connect is under way
        int64_t connect_started_ms = 0;
        bool lost = false;
        int64_t next_retry_ms = 0;
        NetAddress address;
        sockaddr_storage peer{};   // where the first open connected; reconnects go there
        socklen_t peer_len = 0;
        std::deque<uint8_t> rx;
        uint64_t received = 0;  // bytes taken from the socket since the port was opened
        uint32_t rx_size = 0, tx_size = 0;
        std::vector<uint8_t> wire;  // bytes for the socket, framed, not yet taken by the kernel
        TelnetDecoder decoder;
        uint32_t baud = 0;
        int parity = pc::PARITY_EVEN, data_bits = 7, stop_bits = 2;
        bool line_set = false;
        int rts = 0, dtr = 0;
    };
    Port* port_of(int h);
    void service(int h);              // moves the queues, or reconnects a lost port
    void fill(int h);
    void flush_out(int h);
    void greet(int h);                // a connection's opening words: negotiation, line, lines
    void drop_stale(int h);           // at open: what the server had waiting from before
    void lose(int h, const std::string& why);
    void start_reconnect(int h);
    void finish_connect(int h);
    void send_control(int h, uint8_t value);

    std::string path_[2];
    Port ports_[2];
    std::string failure_;
    std::string notice_;
    bool told_lost_ = false, told_back_ = false;
    bool rs485_ = false, auto_direction_ = false;
    int64_t reconnect_interval_ms_ = 1000;
    int64_t connect_timeout_ms_ = 3000;
};

}  // namespace host
