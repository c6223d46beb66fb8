// The serial driver: the operations table the programs use to reach COM1 and COM2. Backends:
// termios on a device path (posix/), and the in-process line to the simulated controller (sim/).
// No operation waits for the line. Receive and transmit queues have the sizes given at open.
//
// Operations: port_open port_set_line port_set_rts port_set_dtr port_get_cts port_get_char
//             port_read port_put_char port_flush_rx port_rx_count port_take_errors port_close;
//             for the host's idle(): poll_fd poll_events pump wake_hint_us take_notice lost
#pragma once
#include <cstdint>
#include <string>

namespace pc {

constexpr int RX_EMPTY = -498;  // port_get_char: the receive queue is empty
constexpr int TX_FULL = -499;   // port_put_char: the transmit queue is full

// Parity codes (the UART's line-control bits 3-5).
constexpr int PARITY_NONE = 0x00;
constexpr int PARITY_ODD = 0x08;
constexpr int PARITY_EVEN = 0x18;

// port_open option bits.
constexpr int OPEN_NO_DTR = 0x01;     // set: leave DTR low (clear: raise DTR)
constexpr int OPEN_KEEP_RTS = 0x02;   // set: leave RTS as it is (clear: lower RTS)

// port_take_errors bits.
constexpr int ERR_LINE = 0x01;       // parity or framing error on received data
constexpr int ERR_OVERFLOW = 0x02;   // received bytes lost: the receive queue was full

// Readiness bits of poll_events() and pump(): the values poll(2) gives them on Linux, so the
// host passes them through unchanged (posix/ checks that they agree).
constexpr short IO_IN = 0x001;
constexpr short IO_OUT = 0x004;
constexpr short IO_ERR = 0x008;
constexpr short IO_HUP = 0x010;
constexpr short IO_NVAL = 0x020;

// Why port_open failed (the status word).
enum OpenStatus : int {
    OPEN_OK = 0,
    OPEN_NO_DEVICE = 1,     // the device path does not exist
    OPEN_DENIED = 2,        // no permission
    OPEN_BUSY = 3,          // another program holds the port
    OPEN_NOT_SERIAL = 4,    // not a terminal device
    OPEN_BAD_PORT = 5,      // port number not 0 or 1
    OPEN_FAILED = 6,        // any other failure (see the reason text)
};

struct SerialDriver {
    virtual ~SerialDriver() = default;
    // Opens port 0 (COM1) or 1 (COM2). Gives a handle >= 0, or -1 with *status saying why.
    virtual int port_open(int port, uint32_t rx_size, uint32_t tx_size, int options, int* status) = 0;
    // Baud rate, parity code, data bits 5-8, stop bits 1-2. 0 when set, -1 when refused.
    virtual int port_set_line(int h, uint32_t baud, int parity, int data_bits, int stop_bits) = 0;
    virtual int port_set_rts(int h, int on) = 0;   // gives the previous RTS state
    virtual int port_set_dtr(int h, int on) = 0;   // gives the previous DTR state
    virtual int port_get_cts(int h) = 0;           // 1 while CTS is asserted
    virtual int port_get_char(int h) = 0;          // oldest received byte, or RX_EMPTY
    // Takes up to `max` received bytes into `buf`, oldest first; gives how many (0 when none
    // waits). The same as that many port_get_char calls, without a call per byte.
    virtual int port_read(int h, uint8_t* buf, int max) {
        int n = 0;
        for (int c; n < max && (c = port_get_char(h)) >= 0; ++n) buf[n] = uint8_t(c);
        return n;
    }
    virtual int port_put_char(int h, uint8_t b) = 0;  // 0 when queued, or TX_FULL
    virtual void port_flush_rx(int h) = 0;
    virtual int port_rx_count(int h) = 0;          // received bytes waiting
    virtual int port_take_errors(int h) = 0;       // ERR_* bits since the last call, then cleared
    // Closes the port once the transmitter has emptied (bounded wait) and restores the
    // device's original settings and modem lines.
    virtual void port_close(int h, int options) = 0;
    // A plain-words reason for the last failed port_open (device, cause, what to do).
    virtual std::string open_failure_text() const = 0;
    // Microsecond time (on the clock's scale) when the driver next has something to deliver
    // without any file descriptor waking the host, or -1. The host's idle() wakes by then.
    virtual int64_t wake_hint_us() { return -1; }

    // What the host's idle() needs of a driver. The defaults suit a driver without file
    // descriptors (the simulated line): nothing to watch, nothing to pump, nothing to tell.
    // A driver with a descriptor reads its device when it is pumped; once it has found the
    // device's queue empty, port_get_char and port_rx_count read again only after a pump says
    // there is more, so taking a drained line's bytes costs no read per byte.
    // The file descriptor of a port that idle() should watch, or -1.
    virtual int poll_fd(int port) const { (void)port; return -1; }
    // The IO_* events to wait for on poll_fd(port); 0 when there is nothing to watch.
    virtual short poll_events(int port) const { return poll_fd(port) >= 0 ? IO_IN : 0; }
    // Called by idle() with what the wait reported for poll_fd(port) (0 when it timed out).
    virtual void pump(int port, short revents) { (void)port; (void)revents; }
    // A one-time message for the user (a device went away, came back), or "". Taken once.
    virtual std::string take_notice() { return {}; }
    // True while the device behind an open port has gone away (a USB adapter pulled).
    virtual bool lost(int port) const { (void)port; return false; }
    // Bytes taken from the device of a port so far (a running count), for the host to see how
    // fast the line sends; 0 for a driver without a device.
    virtual uint64_t received_bytes(int port) const { (void)port; return 0; }
};

}  // namespace pc
