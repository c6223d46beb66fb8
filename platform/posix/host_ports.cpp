#include "platform/posix/host_ports.h"

#include <cstdlib>

namespace host {

namespace {

std::string port_label(int port, const std::string& device) {
    return std::string(port == 1 ? "COM2" : "COM1") + " (" + device + ")";
}

}  // namespace

HostPorts::HostPorts(const HostOptions& opt, RealHost& machine)
    : posix_(opt.com[0], opt.com[1]), net_(opt.com[0], opt.com[1]), host_(machine), lock_ports_(!opt.no_lock),
      lock_dir_(lock_dir([](const char* name) { return std::getenv(name); })), com_{opt.com[0], opt.com[1]} {
    for (int p = 0; p < 2; ++p) {
        sim_[p] = is_sim_device(opt.com[p]);
        net_device_[p] = is_net_device(opt.com[p]);
    }
    host_.attach_serial(this);
}

HostPorts::~HostPorts() {
    if (log_) log_->flush();
}

int HostPorts::port_open(int port, uint32_t rx, uint32_t tx, int options, int* status) {
    no_sim_ = false;
    busy_text_.clear();
    const bool real = !(port >= 0 && port <= 1 && sim_[port]);
    if (!real) {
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
    } else if (port >= 0 && port <= 1 && net_device_[port]) {
        net_.set_rs485(rs485_line && rs485_line(), rs485_auto);
        current_ = &net_;
    } else {
        current_ = &posix_;
    }
    // The lock comes first: a port that another program holds is not even opened, so its
    // settings and modem lines stay as that program keeps them.
    // A network port has no device file here to lock; its server decides who may connect.
    const bool device_file = real && current_ == &posix_;
    if (device_file && lock_ports_ && port >= 0 && port <= 1) {
        UucpLock& lock = locks_[port];
        LockStatus ls = lock.acquire(com_[port], lock_dir_);
        if (ls == LOCK_BUSY) {
            busy_text_ = port_label(port, com_[port]) + " is in use by process " + std::to_string(lock.owner()) +
                         " (lock file " + lock.busy_file() + ").";
            failed_ = nullptr;
            if (status) *status = pc::OPEN_BUSY;
            return -1;
        }
        if (ls == LOCK_NO_DIR && !lock_noted_) {
            lock_noted_ = true;  // told once per run
            lock_notes_ = port_label(port, com_[port]) + ": " + lock.note() +
                          "; the port was opened without a lock file, exclusively.";
        }
    }
    int h = current_->port_open(port, rx, tx, options, status);
    if (h < 0) {
        failed_ = current_;
        if (port >= 0 && port <= 1) locks_[port].release();
        return h;
    }
    if (port >= 0 && port <= 1) {
        open_[port] = real;
        seen_lost_[port] = false;
    }
    return h;
}

void HostPorts::log_bytes(const uint8_t* data, size_t n) {
    if (log_ && n > 0 && log_->active()) log_->received(data, n);
}

void HostPorts::log_byte(int c) {
    if (c < 0) return;
    const uint8_t b = uint8_t(c);
    log_bytes(&b, 1);
}

// A device that went away gives nothing, and one that came back has nothing queued yet: the
// devices are looked at when a read finds the queue empty, not for every byte of a flood.
int HostPorts::port_get_char(int h) {
    int c = cur().port_get_char(h);
    if (c < 0) watch_devices();
    else log_byte(c);
    return c;
}

int HostPorts::port_read(int h, uint8_t* buf, int max) {
    const int n = cur().port_read(h, buf, max);
    if (n == 0) watch_devices();
    else log_bytes(buf, size_t(n));
    return n;
}

int HostPorts::port_put_char(int h, uint8_t b) {
    int r = cur().port_put_char(h, b);
    watch_devices();
    return r;
}

int HostPorts::port_rx_count(int h) {
    int n = cur().port_rx_count(h);
    if (n == 0) watch_devices();
    return n;
}

int HostPorts::port_take_errors(int h) {
    int e = cur().port_take_errors(h);
    watch_devices();
    return e;
}

void HostPorts::port_flush_rx(int h) {
    // Dropped by the program, but received from the controller all the same: the log keeps it.
    if (log_ && log_->active()) {
        for (int guard = 0; guard < 65536; ++guard) {
            int c = cur().port_get_char(h);
            if (c < 0) break;
            log_byte(c);
        }
    }
    cur().port_flush_rx(h);
}

void HostPorts::port_close(int h, int options) {
    if (log_ && log_->active()) {
        for (int guard = 0; guard < 65536; ++guard) {
            int c = cur().port_get_char(h);
            if (c < 0) break;
            log_byte(c);
        }
        log_->flush();
    }
    cur().port_close(h, options);
    if (h >= 0 && h <= 1) {
        locks_[h].release();
        open_[h] = false;
        seen_lost_[h] = false;
    }
}

std::string HostPorts::open_failure_text() const {
    if (!busy_text_.empty()) return busy_text_;
    if (no_sim_) return "this program has no simulated controller for the device name \"sim\"";
    return failed_ ? failed_->open_failure_text() : posix_.open_failure_text();
}

// The host asks this once per idle(), just before it sleeps: the moment the log is written.
int64_t HostPorts::wake_hint_us() {
    if (log_) log_->flush();
    return cur().wake_hint_us();
}

void HostPorts::watch_devices() {
    for (int p = 0; p < 2; ++p) {
        if (!open_[p] || (current_ != &posix_ && current_ != &net_)) continue;
        const bool now_lost = current_->lost(p);
        if (now_lost == seen_lost_[p]) continue;
        seen_lost_[p] = now_lost;
        screen_notices_.push_back(port_label(p, com_[p]) +
                                  (now_lost ? " is gone; waiting for it to come back" : " is back"));
        // A link may point at another device now (the adapter came back as ttyUSB1 while we
        // still held ttyUSB0): the locks follow it, so no other program opens it meanwhile.
        if (now_lost && current_ == &posix_) locks_[p].release_target();
        if (!now_lost && current_ == &posix_ && lock_ports_ && locks_[p].acquire(com_[p], lock_dir_) == LOCK_BUSY)
            relock_notes_ += port_label(p, com_[p]) + " is back, but process " + std::to_string(locks_[p].owner()) +
                             " holds its lock file " + locks_[p].busy_file() + ".";
    }
    while (!screen_notices_.empty() && show_notice && show_notice(screen_notices_.front()))
        screen_notices_.erase(screen_notices_.begin());
    if (!show_notice) screen_notices_.clear();
}

// Called by the host at every idle(): the moment to look for a device that went or came back.
std::string HostPorts::take_notice() {
    watch_devices();
    for (std::string* notes : {&lock_notes_, &relock_notes_}) {
        if (notes->empty()) continue;
        std::string n;
        n.swap(*notes);
        return n;
    }
    return cur().take_notice();
}

}  // namespace host
