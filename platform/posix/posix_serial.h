// The serial driver on termios: COM1 and COM2 are device paths (a USB adapter, /dev/ttyS0, a
// pseudo-terminal). It owns each open port's fd, its original termios and modem lines (put back
// at close), and the receive and transmit queues of the sizes given at open. It never waits for
// the line: the queues move whenever an operation is called and whenever the host's idle() saw
// the fd ready and called pump(). It calls only the kernel (and the ModemLines seam).
//
// Operations: the pc::SerialDriver table, plus port_path tx_pending set_reconnect_interval_ms
//             emergency_restore
#pragma once
#include <termios.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/open_failure.h"
#include "platform/posix/serial_device.h"
#include "platform/posix/serial_line.h"
#include "platform/serial.h"

namespace host {


class PosixSerial : public pc::SerialDriver {
  public:
    // Device paths of COM1 and COM2. `modem` defaults to the kernel's ioctls.
    PosixSerial(std::string com1, std::string com2, ModemLines* modem = nullptr);
    ~PosixSerial() override;  // closes what is still open (restoring it)

    int port_open(int port, uint32_t rx_size, uint32_t tx_size, int options, int* status) override;
    int port_set_line(int h, uint32_t baud, int parity, int data_bits, int stop_bits) override;
    int port_set_rts(int h, int on) override;
    int port_set_dtr(int h, int on) override;
    int port_get_cts(int h) override;
    int port_get_char(int h) override;
    int port_read(int h, uint8_t* buf, int max) override;
    int port_put_char(int h, uint8_t b) override;
    void port_flush_rx(int h) override;
    int port_rx_count(int h) override;
    int port_take_errors(int h) override;
    void port_close(int h, int options) override;
    std::string open_failure_text() const override;
    // The open fd of a port, or -1 (also once the device has gone away: the host stops polling it).
    int poll_fd(int port) const override;

    // IO_IN, and IO_OUT while transmit bytes are pending. 0 when there is nothing to watch.
    short poll_events(int port) const override;
    // Moves both queues; a hang-up that a read confirms marks the device lost.
    void pump(int port, short revents) override;
    // A device that went away is looked for again at its path, at most once per interval
    // (default 1000 ms): a USB adapter plugged back in, or a by-id link pointing at it again,
    // carries on with the same line settings and modem lines. Bytes that waited to be sent
    // while it was away are dropped, not sent late.
    void set_reconnect_interval_ms(int64_t ms) { reconnect_interval_ms_ = ms; }
    // A one-time message (the device went away, and once that it came back), or "" when
    // there is none. Taken once.
    std::string take_notice() override;
    const std::string& port_path(int port) const { return path_[port & 1]; }
    bool lost(int port) const override;
    uint64_t received_bytes(int port) const override { return port >= 0 && port <= 1 ? ports_[port].received : 0; }
    uint32_t tx_pending(int port) const;

    // Async-signal-safe: puts every open port's original termios and modem lines back. For the
    // host's fatal-signal handler and atexit hook; the port stays open.
    static void emergency_restore();

  private:
    struct Port {
        int fd = -1;
        termios original{};
        termios current{};
        bool have_modem = false;
        int original_modem = 0;
        int rts = 0, dtr = 0;
        std::vector<uint8_t> rx;      // ring of rx_size
        size_t rx_head = 0, rx_count = 0;
        std::deque<uint8_t> tx;
        uint32_t tx_size = 0;
        int errors = 0;
        RxDecoder decoder;
        bool lost = false;
        // The last read found the kernel's queue empty: it is not asked again until poll says
        // there is something (pump), so a drained line costs no read per byte taken.
        bool dry = false;
        uint64_t received = 0;  // bytes read from the device since the port was opened
        int64_t next_retry_ms = 0;
        int64_t lost_base = -1;  // the device's overrun counters at the last look, -1: none
    };
    Port* port_of(int h);
    const Port* port_of(int h) const;
    void fill(int h);          // reads what the fd has, as far as the ring has room
    void drain_tx(int h);      // writes what the fd takes
    void drain_for_close(int h);  // lets the queued bytes go out, bounded by their line time
    void lose(int h, const char* why, int err);
    void reconnect(int h);     // a lost port's device opened again, when it is back
    void push_rx(Port& p, const uint8_t* data, size_t n);  // as much as there is room for
    void fail(OpenFailure f, int* status);

    std::string path_[2];
    ModemLines* modem_;
    Port ports_[2];
    OpenFailure last_failure_;
    std::string notice_;
    int64_t reconnect_interval_ms_ = 1000;
    bool told_lost_ = false, told_back_ = false;
};

}  // namespace host
