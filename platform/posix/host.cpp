#include "platform/posix/host.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/posix/host_signals.h"
static_assert(pc::IO_IN == POLLIN && pc::IO_OUT == POLLOUT && pc::IO_ERR == POLLERR &&
                  pc::IO_HUP == POLLHUP && pc::IO_NVAL == POLLNVAL,
              "the driver's readiness bits are poll(2)'s");

namespace host {

namespace {

// The host the atexit hook gives the terminal back for (one at a time).
RealHost* g_host = nullptr;

// exit() from deep in a program skips main's destructors: the terminal and any open port still
// get their settings back.
void at_exit_hook() {
    if (g_host) g_host->shutdown(false);
}

const char* program_name() {
    return program_invocation_short_name ? program_invocation_short_name : "tarvterm";
}

}  // namespace

int64_t idle_timeout_us(int64_t now, const WakeNeeds& w) {
    int64_t at = -1;
    auto earliest = [&at](int64_t t) {
        if (t >= 0 && (at < 0 || t < at)) at = t;
    };
    if (w.timed) earliest(pc::next_tick_edge(now));
    earliest(w.wake_by_us);
    earliest(w.driver_hint_us);
    earliest(w.frame_us);
    if (w.device_lost) earliest(now + LOST_DEVICE_POLL_US);
    if (at < 0) return -1;
    return at > now ? at - now : 0;
}

RealClock::RealClock(RealHost& host) : host_(host) {
    epoch_ns_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now().time_since_epoch()).count();
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    int64_t since_midnight = int64_t(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec;
    start_ticks_ = pc::ticks_at(since_midnight * 1000000);
}

int64_t RealClock::host_now_us() const {
    int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::steady_clock::now().time_since_epoch()).count();
    return (ns - epoch_ns_) / 1000;
}

int64_t RealClock::now_us() {
    timed_ = true;
    return host_now_us();
}

uint16_t RealClock::ticks() { return pc::ticks_at(now_us(), start_ticks_); }

void RealClock::idle() { host_.idle(); }

void RealClock::wake_by(int64_t us) { host_.wake_by(us); }

RealKeyboard::RealKeyboard(RealHost& host) : host_(host) { max_keys = pc::TYPE_AHEAD_KEYS; }

bool RealKeyboard::key_waiting() {
    host_.serve_between();
    return KeyQueue::key_waiting();
}

void RealStdOut::write(const char* text) {
    if (host_.stdout_is_console()) {
        pc::tty_write(host_.screen(), text);
        return;
    }
    size_t n = std::strlen(text);
    while (n > 0) {
        ssize_t w = ::write(1, text, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        text += w;
        n -= size_t(w);
    }
}

RealHost::RealHost() : keys_(*this), clock_(*this), out_(*this) {
    g_host = this;
    signals_install();
    set_exit_hook(at_exit_hook);
}

RealHost::~RealHost() {
    shutdown();
    signals_remove();
    if (g_host == this) g_host = nullptr;
}

pc::Pc RealHost::make_pc(pc::SerialDriver& serial) {
    return pc::Pc{screen_, keys_, clock_, serial, out_, stop_};
}

int64_t RealHost::now_us() { return clock_.host_now_us(); }

bool RealHost::open_console() {
    if (console_.is_open()) return true;
    if (!console_.open(console_error_)) return false;
    render(clock_.host_now_us());
    return true;
}

void RealHost::shutdown(bool leave_screen) {
    if (!console_.is_open()) return;
    console_.close(screen_, leave_screen);
    if (!notices_.empty()) {
        std::fputs(notices_.c_str(), stderr);
        notices_.clear();
    }
}

void RealHost::render(int64_t now) {
    if (!console_.render(screen_)) return;
    ++renders_;
    if (serial_) {
        const uint64_t got = serial_->received_bytes(0) + serial_->received_bytes(1);
        rx_per_frame_ = got >= rx_at_frame_ ? got - rx_at_frame_ : 0;
        rx_at_frame_ = got;
    }
    last_frame_us_ = now;
}

void RealHost::read_keys() {
    const bool small = console_.too_small();
    std::vector<uint8_t> codes = console_.read_keys();
    // While the screen cannot be shown, nothing typed is acted on: the user cannot see it.
    if (small || console_.too_small()) {
        keys_dropped_small_ += codes.size();
        return;
    }
    keys_.push_codes(codes);
}

void RealHost::collect_notices() {
    if (!serial_) return;
    std::string n = serial_->take_notice();
    if (!n.empty()) notices_ += std::string(program_name()) + ": " + n + "\n";
}

// Draws a due frame now when the last one is a frame's time ago; otherwise gives the time the
// held frame is drawn (-1 when there is nothing to draw). While input keeps coming, the next
// input's wake-up draws it; the timer is for when the input stops.
int64_t RealHost::held_frame(int64_t now) {
    if (!console_.frame_due(screen_)) return -1;
    if (now - last_frame_us_ >= FRAME_US) {
        render(now);
        return -1;
    }
    const int64_t due = last_frame_us_ + FRAME_US, quiet = last_input_us_ + QUIET_US;
    return due > quiet ? due : quiet;
}

// One wait in ppoll (timeout -1: none) on the signal pipe, the console and, `with_serial`, the
// serial driver's descriptors; then what it saw is served. False when it timed out.
bool RealHost::wait(int64_t timeout_us, bool with_serial) {
    pollfd fds[4];
    int n = 0, sig_i = -1, con_i = -1, ser_i[2] = {-1, -1};
    if (signal_fd() >= 0) {
        sig_i = n;
        fds[n++] = {signal_fd(), POLLIN, 0};
    }
    if (console_.input_fd() >= 0) {
        con_i = n;
        fds[n++] = {console_.input_fd(), POLLIN, 0};
    }
    for (int p = 0; p < 2 && with_serial && serial_; ++p) {
        int fd = serial_->poll_fd(p);
        short ev = fd >= 0 ? serial_->poll_events(p) : 0;
        if (ev == 0) continue;
        ser_i[p] = n;
        fds[n++] = {fd, ev, 0};
    }
    timespec ts{time_t(timeout_us / 1000000), long(timeout_us % 1000000) * 1000};
    int r = ppoll(fds, nfds_t(n), timeout_us < 0 ? nullptr : &ts, nullptr);
    if (r < 0)
        for (int i = 0; i < n; ++i) fds[i].revents = 0;  // EINTR: the signal is in the pipe
    if (sig_i >= 0 && fds[sig_i].revents) {
        int sig = 0;
        bool resized = false;
        take_signals(sig, resized);
        if (resized) console_.note_resize();
        if (sig) {
            if (!stop_signal_) stop_signal_ = sig;
            stop_.requested = true;
        }
    }
    if (con_i >= 0 && (fds[con_i].revents & (POLLHUP | POLLERR | POLLNVAL))) {
        // The user's terminal went away: nothing more to read or draw; the program stops.
        console_.mark_gone();
        stop_.requested = true;
    }
    if (con_i >= 0 && fds[con_i].revents) read_keys();
    bool line = false;
    for (int p = 0; p < 2; ++p)
        if (ser_i[p] >= 0 && fds[ser_i[p]].revents) {
            serial_->pump(p, fds[ser_i[p]].revents);
            line = true;
        }
    if (r > 0) last_input_us_ = clock_.host_now_us();
    if (line) last_line_us_ = last_input_us_;
    return r != 0;
}

// Reads what the line holds without a poll first (a drained port finds nothing and says so).
// True when bytes came or a device was found gone: the program then has something to do, and
// the next wait is worked out again.
bool RealHost::take_line(int64_t now) {
    const uint64_t before = serial_->received_bytes(0) + serial_->received_bytes(1);
    bool lost = false;
    for (int p = 0; p < 2; ++p)
        if (serial_->poll_fd(p) >= 0 && (serial_->poll_events(p) & pc::IO_IN)) {
            serial_->pump(p, pc::IO_IN);
            lost = lost || serial_->lost(p);
        }
    if (lost) return true;
    if (serial_->received_bytes(0) + serial_->received_bytes(1) == before) return false;
    last_input_us_ = last_line_us_ = now;
    return true;
}

void RealHost::idle() {
    ++idle_calls_;
    const int64_t now = clock_.host_now_us();
    WakeNeeds needs;
    needs.frame_us = held_frame(now);
    needs.wake_by_us = wake_by_us_;
    wake_by_us_ = -1;
    if (serial_) {
        needs.driver_hint_us = serial_->wake_hint_us();
        needs.device_lost = serial_->lost(0) || serial_->lost(1);
    }
    // Taken last: the driver's hint may itself read the clock.
    needs.timed = clock_.take_timed();
    int64_t from = now;
    // While the line keeps sending and a frame has just been drawn, the line is left alone
    // for REST_US: what comes meanwhile waits in the kernel (which holds a pty's writer back
    // and buffers a UART) and is then taken, shown and drawn in one batch, so a steady stream
    // costs one wake-up a rest, not one per burst. Keys and signals still wake the host at
    // once, and a timed wait always watches the line. A line that sent a good part of a
    // kernel buffer between the last two frames is read as fast as it comes.
    if (!needs.timed && serial_ && last_frame_us_ == now && now - last_line_us_ < FRAME_US &&
        rx_per_frame_ < REST_MAX_BYTES) {
        WakeNeeds rest = needs;
        const int64_t rest_end = now + REST_US;
        if (rest.wake_by_us < 0 || rest_end < rest.wake_by_us) rest.wake_by_us = rest_end;
        if (wait(idle_timeout_us(now, rest), false)) {
            collect_notices();
            last_serve_us_ = clock_.host_now_us();
            return;  // a key or a signal
        }
        from = clock_.host_now_us();
        if (needs.wake_by_us >= 0 && from >= needs.wake_by_us) {
            last_serve_us_ = from;
            return;  // the wake-up the program asked for
        }
        // The line has most likely sent meanwhile: take it without asking poll first.
        if (take_line(from)) {
            collect_notices();
            last_serve_us_ = from;
            return;
        }
    }
    const bool woken = wait(idle_timeout_us(from, needs), true);
    const int64_t after = clock_.host_now_us();
    if (!woken && needs.frame_us >= 0 && after >= needs.frame_us) render(after);
    collect_notices();
    last_serve_us_ = after;
}

void RealHost::serve_between() {
    // Asked once per received byte in a flood: the clock is read only now and then.
    if (++serve_asks_ % 32 != 0) return;
    const int64_t now = clock_.host_now_us();
    if (now - last_serve_us_ < FRAME_US) return;
    last_serve_us_ = now;
    wait(0, false);
    held_frame(now);
}

}  // namespace host
