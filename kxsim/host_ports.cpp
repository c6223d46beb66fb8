/*
 * Answers options that end a program early, opens its terminal, and chooses a driver at each port
 * open. port_open() leaves its choice in current_, one pointer for both ports, which the header's
 * forwarding overrides use until the next open. Before the first open they fall back to posix_.
 */
#include "kxsim/host_ports.h"

#include <cstdio>

namespace kxsim {

int handle_host_options(const host::HostOptions& opt, const ProgramText& text) {
    if (!opt.error.empty()) {
        std::fprintf(stderr, "%s\n", opt.error.c_str());
        return 2;
    }
    if (opt.help) {
        std::fputs(host::host_usage(text.name).c_str(), stdout);
        std::fputs(text.about, stdout);
        return 0;
    }
    if (opt.version) {
        std::printf("%s\n", text.version);
        return 0;
    }
    return -1;
}

bool open_console(host::RealHost& machine, const ProgramText& text) {
    if (machine.open_console()) return true;
    std::fprintf(stderr, "%s: %s\n", text.name, machine.console_error().c_str());
    return false;
}

HostPorts::HostPorts(const host::HostOptions& opt, host::RealHost& machine)
    : posix_(opt.com[0], opt.com[1]), host_(machine) {
    for (int p = 0; p < 2; ++p) sim_[p] = host::is_sim_device(opt.com[p]);
    host_.attach_serial(this);
}

int HostPorts::port_open(int port, uint32_t rx, uint32_t tx, int options, int* status) {
    // The range test comes first because sim_ has two entries; other port numbers go to posix_.
    if (port >= 0 && port <= 1 && sim_[port]) {
        SimWiring w = wiring ? wiring() : SimWiring{};
        // Each open builds a new controller, so changes made during an earlier one do not carry
        // over.
        controller_ = std::make_unique<Controller>(w.controller);
        demo_ = std::make_unique<sim::SimSerial>(host_.clock(), w.line);
        demo_->attach(controller_.get());
        current_ = demo_.get();
    } else {
        current_ = &posix_;
    }
    int h = current_->port_open(port, rx, tx, options, status);
    // A later success leaves failed_ set, so open_failure_text() keeps asking the driver that
    // failed last.
    if (h < 0) failed_ = current_;
    return h;
}

std::string HostPorts::open_failure_text() const {
    return failed_ ? failed_->open_failure_text() : posix_.open_failure_text();
}

}  // namespace kxsim
