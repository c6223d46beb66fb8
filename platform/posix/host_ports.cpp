#include "platform/posix/host_ports.h"

namespace host {

HostPorts::HostPorts(const HostOptions& opt, RealHost& machine)
    : posix_(opt.com[0], opt.com[1]), host_(machine) {
    for (int p = 0; p < 2; ++p) sim_[p] = is_sim_device(opt.com[p]);
    host_.attach_serial(this);
}

int HostPorts::port_open(int port, uint32_t rx, uint32_t tx, int options, int* status) {
    no_sim_ = false;
    if (port >= 0 && port <= 1 && sim_[port]) {
        if (!make_sim) {
            no_sim_ = true;
            failed_ = nullptr;
            if (status) *status = pc::OPEN_FAILED;
            return -1;
        }
        SimLine s = make_sim();
        demo_.reset();  // the old line lets go of its device before the device goes
        device_ = std::move(s.device);
        demo_ = std::make_unique<sim::SimSerial>(host_.clock(), s.line);
        demo_->attach(device_.get());
        current_ = demo_.get();
    } else {
        current_ = &posix_;
    }
    int h = current_->port_open(port, rx, tx, options, status);
    if (h < 0) failed_ = current_;
    return h;
}

std::string HostPorts::open_failure_text() const {
    if (no_sim_) return "this program has no simulated controller for the device name \"sim\"";
    return failed_ ? failed_->open_failure_text() : posix_.open_failure_text();
}

}  // namespace host
