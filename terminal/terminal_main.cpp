// terminal on this host: the host options, the real PC (console, keyboard, clock), the serial
// ports (a device through termios, or the built-in simulated controller for the name "sim"),
// the program itself, and the one restore of the user's terminal before the last words.
//
// Exit status: 0 when the program ends (Esc, settings without a device string, a stop
// signal); the error number after the fatal-error report; 1 without a terminal; 2 usage error.
#include <cstdio>
#include <memory>
#include <string>

#include "kxsim/controller.h"

#include "platform/posix/host.h"
#include "platform/posix/port_map.h"
#include "platform/posix/posix_serial.h"
#include "platform/sim/sim_serial.h"
#include "terminal/terminal_program.h"

namespace {

// COM1 and COM2 each go to the termios driver or to the simulated controller, chosen when the
// port opens; the host's idle() is pointed at the driver in use, so it polls and pumps a real
// device and wakes for the simulated line's next character.
class RoutedSerial : public pc::SerialDriver {
  public:
    RoutedSerial(const host::HostOptions& opt, host::RealHost& machine)
        : posix_(opt.com[0], opt.com[1]), host_(machine) {
        for (int p = 0; p < 2; ++p) sim_[p] = host::is_sim_device(opt.com[p]);
        host_.attach_serial(&posix_);
    }
    // The settings whose series the simulated controller takes.
    void bind(const terminal::TerminalSettings* settings) { settings_ = settings; }
    bool lost(int port) const { return current_ == &posix_ && posix_.device_lost(port); }

    int port_open(int port, uint32_t rx, uint32_t tx, int options, int* status) override {
        if (port >= 0 && port <= 1 && sim_[port]) {
            kxsim::Options o;
            o.series = settings_ && settings_->series_name == "KX20" ? 1 : 2;
            controller_ = std::make_unique<kxsim::Controller>(o);
            demo_ = std::make_unique<sim::SimSerial>(host_.clock());
            demo_->attach(controller_.get());
            current_ = demo_.get();
        } else {
            current_ = &posix_;
        }
        host_.attach_serial(current_);
        int h = current_->port_open(port, rx, tx, options, status);
        if (h < 0) failed_ = current_;
        return h;
    }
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
    std::string open_failure_text() const override {
        return failed_ ? failed_->open_failure_text() : posix_.open_failure_text();
    }
    int64_t wake_hint_us() override { return cur().wake_hint_us(); }
    int poll_fd(int port) const override { return current_ == &posix_ ? posix_.poll_fd(port) : -1; }

  private:
    pc::SerialDriver& cur() { return current_ ? *current_ : posix_; }
    host::PosixSerial posix_;
    host::RealHost& host_;
    const terminal::TerminalSettings* settings_ = nullptr;
    bool sim_[2] = {false, false};
    std::unique_ptr<kxsim::Controller> controller_;
    std::unique_ptr<sim::SimSerial> demo_;
    pc::SerialDriver* current_ = nullptr;
    const pc::SerialDriver* failed_ = nullptr;
};

bool device_lost(void* ctx, int port) { return static_cast<RoutedSerial*>(ctx)->lost(port); }

void usage(FILE* to) {
    std::fputs(
        "Usage: terminal [--com1 DEV] [--com2 DEV]\n"
        "A plain terminal for brushless servo controllers on COM1 or COM2: every key goes to\n"
        "the controller unchanged, everything it sends is shown; Esc ends. The port and the\n"
        "controller series are kept in TARV.CFG in the current directory; press S on the\n"
        "start screen to change them.\n\n",
        to);
    std::fputs(host::host_usage("terminal").c_str(), to);
    std::fputs(
        "\nExit status: 0 when the program ends; the error number after a fatal error report\n"
        "(TARV.CFG could not be written); 1 without a terminal; 2 for a usage error.\n",
        to);
}

}  // namespace

int main(int argc, char** argv) {
    host::HostOptions opt = host::parse_host_options(argc, argv, "terminal");
    if (!opt.error.empty()) {
        std::fprintf(stderr, "terminal: %s\n", opt.error.c_str());
        usage(stderr);
        return 2;
    }
    if (opt.help) {
        usage(stdout);
        return 0;
    }
    if (opt.version) {
        std::printf("terminal 2.10 (VERSION 2.10  8/5/91; Linux edition)\n");
        return 0;
    }

    host::RealHost machine;
    if (!machine.open_console()) {
        std::fprintf(stderr, "terminal: %s\n", machine.console_error().c_str());
        return 1;
    }
    RoutedSerial serial(opt, machine);
    pc::Pc pc = machine.make_pc(serial);
    terminal::TerminalOptions options;
    options.device_lost = device_lost;
    options.device_lost_ctx = &serial;
    terminal::TerminalRun run(pc, options);
    serial.bind(&run.settings);

    int code = terminal::run_terminal_program(run);

    machine.shutdown();
    if (!run.open_failure.empty()) std::fprintf(stderr, "terminal: %s\n", run.open_failure.c_str());
    if (!run.fatal_text.empty()) std::fprintf(stderr, "%s\n", run.fatal_text.c_str());
    return code;
}
