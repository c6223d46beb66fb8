// The serial driver on termios: COM1 and COM2 are device paths (a USB adapter, /dev/ttyS0, a
// pseudo-terminal). It owns each open port's fd, its original termios and modem lines (put back
// at close), and the receive and transmit queues of the sizes given at open. It never waits for
// the line: the queues move whenever an operation is called and whenever the host's idle() saw
// the fd ready and called pump(). It calls only the kernel (and the ModemLines seam).
//
// Operations: the pc::SerialDriver table, plus port_path tx_pending
//             make_line_termios (pure) RxDecoder (pure) open_failure_words (pure)
#pragma once
#include <termios.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/serial.h"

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

// The raw termios for a line setting, c_cflag built from scratch (nothing of `base` but its
// c_line and unrelated c_cc slots survives): CREAD|CLOCAL|CSx, PARENB(+PARODD), CSTOPB; no
// CRTSCTS, no IXON/IXOFF (0x11 and 0x13 are data); INPCK|PARMRK without IGNPAR, so a byte with
// a parity or framing error arrives as FF 00 x and a literal FF as FF FF; VMIN 1 so that a
// non-blocking read of nothing gives EAGAIN and 0 only means hang-up. baud 0 keeps base's
// speed. nullopt for a speed, parity code, data bit count (5-8) or stop bit count (1-2) that
// the driver does not know.
std::optional<termios> make_line_termios(uint32_t baud, int parity, int data_bits, int stop_bits,
                                         const termios& base);
// B110 ... B115200 for a baud rate, or 0 when there is no such constant.
speed_t baud_constant(uint32_t baud);

// Undoes PARMRK marking across reads: FF FF gives FF, FF 00 x flags a line error and drops x,
// everything else passes.
struct RxDecoder {
    int state = 0;  // 0 plain, 1 after FF, 2 after FF 00
    // Appends the data bytes of `in` to `out`; gives true when a line error was seen.
    bool decode(const uint8_t* in, size_t n, std::vector<uint8_t>& out);
};

// The plain-words reason for a failed open (pure; the driver fills in what it looked up).
struct OpenFailure {
    int status = pc::OPEN_OK;
    int port = 0;                 // 0 COM1, 1 COM2
    std::string path;
    int err = 0;                  // errno of the failing call
    std::string group;            // the device's group (denied)
    std::string user;             // who we are (denied)
    bool user_in_group_db = false;    // /etc/group lists the user (or it is the primary group)
    bool process_in_group = false;    // this process has the group now
    std::string mode;             // "crw-rw----" (denied)
    std::string what_it_is;       // "a regular file", "a directory" (not serial)
};
std::string open_failure_words(const OpenFailure& f);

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
        int64_t next_retry_ms = 0;
    };
    Port* port_of(int h);
    const Port* port_of(int h) const;
    void fill(int h);          // reads everything the fd has into the ring
    void drain_tx(int h);      // writes what the fd takes
    void lose(int h, const char* why, int err);
    void reconnect(int h);     // a lost port's device opened again, when it is back
    void push_rx(Port& p, uint8_t b);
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
