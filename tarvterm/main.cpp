// tarvterm on this host: the host options, the real PC (console, keyboard, clock), the serial
// ports (a device through termios, or the built-in simulated controller for the name "sim"),
// the program itself, and the one restore of the user's terminal before the last words.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "kxsim/controller.h"
#include "platform/posix/host.h"
#include "platform/posix/port_map.h"
#include "platform/posix/posix_serial.h"
#include "platform/sim/sim_serial.h"
#include "tarvterm/core/main_loop.h"
#include "tarvterm/core/tarv.h"

namespace {

// COM1 and COM2 each go to the termios driver or to the simulated controller. The simulated
// line is wired when the port opens, after the configuration is known: on RS485 a converter
// switched by RTS (inverted for the RTS inactive mode) and a bus of drives.
class RoutedSerial : public pc::SerialDriver {
  public:
    RoutedSerial(const host::HostOptions& opt, host::RealHost& machine)
        : posix_(opt.com[0], opt.com[1]), machine_(machine), clock_(machine.clock()) {
        for (int p = 0; p < 2; ++p) sim_[p] = host::is_sim_device(opt.com[p]);
    }
    // The configuration that decides how the simulated line is wired.
    void bind(const tarv::Config* config) { config_ = config; }

    int port_open(int port, uint32_t rx, uint32_t tx, int options, int* status) override {
        current_ = nullptr;
        if (port >= 0 && port <= 1 && sim_[port] && config_) {
            const tarv::Config& config = *config_;
            sim::LineOptions line;
            line.rs485 = config.comm_mode == 1 || config.comm_mode == 2;
            line.transmit_rts_level = config.comm_mode == 1 ? 1 : 0;
            kxsim::Options o;
            o.series = config.series == 1 ? 1 : 2;
            o.rs485 = line.rs485;
            o.drive = 1;  // the drive last selected on the bus answers
            controller_ = std::make_unique<kxsim::Controller>(o);
            demo_ = std::make_unique<sim::SimSerial>(clock_, line);
            demo_->attach(controller_.get());
            current_ = demo_.get();
        } else {
            current_ = &posix_;
        }
        int h = current_->port_open(port, rx, tx, options, status);
        if (h < 0) failed_ = current_;
        // The host's idle() watches and pumps the driver that carries the open port.
        machine_.attach_serial(current_);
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
    int64_t wake_hint_us() override { return current_ ? current_->wake_hint_us() : -1; }
    int poll_fd(int port) const override { return current_ == &posix_ ? posix_.poll_fd(port) : -1; }

  private:
    pc::SerialDriver& cur() { return current_ ? *current_ : posix_; }
    host::PosixSerial posix_;
    host::RealHost& machine_;
    pc::Clock& clock_;
    const tarv::Config* config_ = nullptr;
    bool sim_[2] = {false, false};
    std::unique_ptr<kxsim::Controller> controller_;
    std::unique_ptr<sim::SimSerial> demo_;
    pc::SerialDriver* current_ = nullptr;
    const pc::SerialDriver* failed_ = nullptr;
};

struct StopContext {
    host::RealHost* host;
    tarv::Tarv* tarv;
};

// A stop request that arrives while a dialog waits for a key: the exit sequence runs there,
// the terminal is given back, and the process ends.
void stop_inside_a_dialog(void* ctx) {
    auto* c = static_cast<StopContext*>(ctx);
    c->tarv->pc.on_stop = nullptr;
    tarv::exit_sequence(*c->tarv);
    c->host->shutdown();
    std::exit(0);
}

void usage(FILE* to) {
    std::fputs(
        "Usage: tarvterm [--com1 DEV] [--com2 DEV]\n"
        "A terminal for brushless servo controllers on COM1 or COM2: help pages of the\n"
        "controller's commands, drive selection on RS485, upload and download of the 64\n"
        "EEPROM parameters as .PRS files. Settings are kept in TARVTERM.CFG in the current\n"
        "directory.\n\n",
        to);
    std::fputs(host::host_usage("tarvterm").c_str(), to);
}

}  // namespace

int main(int argc, char** argv) {
    host::HostOptions opt = host::parse_host_options(argc, argv, "tarvterm");
    if (!opt.error.empty()) {
        std::fprintf(stderr, "tarvterm: %s\n", opt.error.c_str());
        usage(stderr);
        return 2;
    }
    if (opt.help) {
        usage(stdout);
        return 0;
    }
    if (opt.version) {
        std::printf("tarvterm 2.2 (TARVTERM Ver 2.2, 17 Jun 92; Linux edition)\n");
        return 0;
    }

    host::RealHost machine;
    if (!machine.open_console()) {
        std::fprintf(stderr, "tarvterm: %s\n", machine.console_error().c_str());
        return 1;
    }
    RoutedSerial serial(opt, machine);
    pc::Pc pc = machine.make_pc(serial);
    tarv::Tarv t(pc);
    serial.bind(&t.config);
    StopContext stop_ctx{&machine, &t};
    pc.on_stop = stop_inside_a_dialog;
    pc.on_stop_ctx = &stop_ctx;

    tarv::tarvterm_run(t);

    machine.shutdown();
    if (!t.open_failure.empty()) std::fprintf(stderr, "tarvterm: %s\n", t.open_failure.c_str());
    return 0;
}
