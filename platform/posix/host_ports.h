// The serial ports of a program on this host: COM1 and COM2 each go to the termios driver, or
// to a simulated line when the device is named "sim". The far end of that line is made by the
// program (its main hands in a factory, asked at each open, when the program's settings are
// known). The router is the driver the host's idle() sees; it passes the idle() calls on to the
// driver in use, so a real device is polled and pumped and the simulated line wakes the host.
// Around a real device it keeps the session: the UUCP lock files (taken before the device is
// opened, given back when it closes), the session log of everything received, and the lines
// of local text that tell the user on screen when the device went away and came back.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/host.h"
#include "platform/posix/net_serial.h"
#include "platform/posix/port_map.h"
#include "platform/posix/posix_serial.h"
#include "platform/posix/session_log.h"
#include "platform/posix/uucp_lock.h"
#include "platform/sim/line_device.h"
#include "platform/sim/sim_serial.h"

namespace host {

// The far end of a port named "sim" for this run, and how its cable looks.
struct SimLine {
    std::unique_ptr<sim::LineDevice> device;
    sim::LineOptions line;
};
using SimLineFactory = std::function<SimLine()>;

class HostPorts : public pc::SerialDriver {
  public:
    // Attaches itself to the host as its serial driver.
    HostPorts(const HostOptions& opt, RealHost& machine);
    ~HostPorts() override;
    // Asked at each open of a port named "sim"; without it such a port cannot be opened.
    SimLineFactory make_sim;
    // Writes a line of local text on the program's screen ("COM1 (/dev/ttyUSB0) is gone;
    // waiting for it to come back", "... is back"); false while the program cannot show it
    // now (it is kept and offered again at the next idle()).
    std::function<bool(const std::string&)> show_notice;
    // Everything received goes to `log` too (null: no log). Flushed whenever the host is idle.
    void log_to(SessionLog* log) { log_ = log; }
    // Network ports (tcp://, rfc2217://): asked at each open whether the program's line is
    // RS485 (refused there unless rs485_auto says the server's converter switches by itself).
    std::function<bool()> rs485_line;
    bool rs485_auto = false;

    int port_open(int port, uint32_t rx, uint32_t tx, int options, int* status) override;
    int port_set_line(int h, uint32_t b, int p, int d, int s) override { return cur().port_set_line(h, b, p, d, s); }
    int port_set_rts(int h, int on) override { return cur().port_set_rts(h, on); }
    int port_set_dtr(int h, int on) override { return cur().port_set_dtr(h, on); }
    int port_get_cts(int h) override { return cur().port_get_cts(h); }
    int port_get_char(int h) override;
    int port_read(int h, uint8_t* buf, int max) override;
    int port_put_char(int h, uint8_t b) override;
    void port_flush_rx(int h) override;
    int port_rx_count(int h) override;
    int port_take_errors(int h) override;
    void port_close(int h, int options) override;
    std::string open_failure_text() const override;
    int64_t wake_hint_us() override;
    int poll_fd(int port) const override { return cur().poll_fd(port); }
    short poll_events(int port) const override { return cur().poll_events(port); }
    void pump(int port, short revents) override { cur().pump(port, revents); }
    std::string take_notice() override;
    bool lost(int port) const override { return cur().lost(port); }
    uint64_t received_bytes(int port) const override { return cur().received_bytes(port); }

  private:
    pc::SerialDriver& cur() { return current_ ? *current_ : posix_; }
    const pc::SerialDriver& cur() const {
        if (current_) return *current_;
        return posix_;
    }
    PosixSerial posix_;
    NetSerial net_;
    bool net_device_[2] = {false, false};
    RealHost& host_;
    bool sim_[2] = {false, false};
    std::unique_ptr<sim::LineDevice> device_;
    std::unique_ptr<sim::SimSerial> demo_;
    pc::SerialDriver* current_ = nullptr;
    const pc::SerialDriver* failed_ = nullptr;
    bool no_sim_ = false;  // the last open was of "sim" in a program that has none

    bool lock_ports_ = true;
    std::string lock_dir_;
    std::string com_[2];
    UucpLock locks_[2];
    std::string busy_text_;       // the last open failed on a live lock: whose it is
    std::string lock_notes_;      // for stderr: the lock directory could not be written
    bool lock_noted_ = false;
    std::string relock_notes_;    // for stderr: a device came back whose lock another holds
    SessionLog* log_ = nullptr;
    bool open_[2] = {false, false};
    bool seen_lost_[2] = {false, false};
    std::vector<std::string> screen_notices_;
    void log_bytes(const uint8_t* data, size_t n);  // to the session log, when one is open
    void log_byte(int c);                           // a port_get_char result (nothing for RX_EMPTY)
    // Looks for a device that went or came back and offers the notices to the screen. Run
    // after every call that may find it (a read, a write, the host's idle()), so the line is
    // drawn before the host sleeps, not when something next wakes it.
    void watch_devices();
};

}  // namespace host
