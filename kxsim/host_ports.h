// The serial ports of a program on this host: COM1 and COM2 each go to the termios driver, or
// to the built-in simulated controller when the device is named "sim". The simulated line is
// wired when the port opens (the program's settings are known by then). The router is the
// driver the host's idle() sees; it passes the idle() calls on to the driver in use, so a real
// device is polled and pumped and the simulated line's next character wakes the host.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "kxsim/controller.h"
#include "platform/posix/host.h"
#include "platform/posix/port_map.h"
#include "platform/posix/posix_serial.h"
#include "platform/sim/sim_serial.h"

namespace kxsim {

// What a program on this host says about itself before it starts: its name, the text after
// the option list of --help, and the --version line.
struct ProgramText {
    const char* name;
    const char* about;
    const char* version;
};

// The options every program takes: a usage error is told on stderr (status 2), --help and
// --version print their text (status 0). Gives -1 when the program is to run.
int handle_host_options(const host::HostOptions& opt, const ProgramText& text);

// Takes over the user's terminal; false after saying on stderr why there is none.
bool open_console(host::RealHost& machine, const ProgramText& text);

// How the simulated controller and its cable look for this run.
struct SimWiring {
    Options controller;
    sim::LineOptions line;
};

class HostPorts : public pc::SerialDriver {
  public:
    HostPorts(const host::HostOptions& opt, host::RealHost& machine);
    // Asked at each open of a port named "sim".
    std::function<SimWiring()> wiring;
    int port_open(int port, uint32_t rx, uint32_t tx, int options, int* status) override;
    int port_set_line(int h, uint32_t b, int p, int d, int s) override { return cur().port_set_line(h, b, p, d, s); }
    int port_set_rts(int h, int on) override { return cur().port_set_rts(h, on); }
    int port_set_dtr(int h, int on) override { return cur().port_set_dtr(h, on); }
    int port_get_cts(int h) override { return cur().port_get_cts(h); }
    int port_get_char(int h) override { return cur().port_get_char(h); }
    int port_put_char(int h, uint8_t b) override { return cur().port_put_char(h, b); }
    void port_flush_rx(int h) override { cur().port_flush_rx(h); }
    int port_rx_count(int h) override { return cur().port_rx_count(h); }
    int port_take_errors(int h) override { return cur().port_take_errors(h); }
    void port_close(int h, int options) override { cur().port_close(h, options); }
    std::string open_failure_text() const override;
    int64_t wake_hint_us() override { return cur().wake_hint_us(); }
    int poll_fd(int port) const override { return cur().poll_fd(port); }
    short poll_events(int port) const override { return cur().poll_events(port); }
    void pump(int port, short revents) override { cur().pump(port, revents); }
    std::string take_notice() override { return cur().take_notice(); }
    bool lost(int port) const override { return cur().lost(port); }

  private:
    pc::SerialDriver& cur() { return current_ ? *current_ : posix_; }
    const pc::SerialDriver& cur() const {
        if (current_) return *current_;
        return posix_;
    }
    host::PosixSerial posix_;
    host::RealHost& host_;
    bool sim_[2] = {false, false};
    std::unique_ptr<Controller> controller_;
    std::unique_ptr<sim::SimSerial> demo_;
    pc::SerialDriver* current_ = nullptr;
    const pc::SerialDriver* failed_ = nullptr;
};

}  // namespace kxsim
