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

int64_t idle_timeout_us(int64_t now, int64_t hint) {
    int64_t t = pc::next_tick_edge(now) - now;
    if (hint >= 0 && hint - now < t) t = hint - now;
    return t < 0 ? 0 : t;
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

int64_t RealClock::now_us() {
    int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::steady_clock::now().time_since_epoch()).count();
    return (ns - epoch_ns_) / 1000;
}

uint16_t RealClock::ticks() { return pc::ticks_at(now_us(), start_ticks_); }

void RealClock::idle() { host_.idle(); }

void RealClock::wake_by(int64_t us) { host_.wake_by(us); }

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

RealHost::RealHost() : clock_(*this), out_(*this) {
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

int64_t RealHost::now_us() { return clock_.now_us(); }

bool RealHost::open_console() {
    if (console_.is_open()) return true;
    if (!console_.open(console_error_)) return false;
    render();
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

void RealHost::render() {
    if (console_.render(screen_)) ++renders_;
}

void RealHost::read_keys() {
    for (uint8_t code : console_.read_keys()) keys_.push(code);
}

void RealHost::collect_notices() {
    if (!serial_) return;
    std::string n = serial_->take_notice();
    if (!n.empty()) notices_ += std::string(program_name()) + ": " + n + "\n";
}

void RealHost::idle() {
    ++idle_calls_;
    render();
    const int64_t now = now_us();
    int64_t hint = serial_ ? serial_->wake_hint_us() : -1;
    if (wake_by_us_ >= 0 && (hint < 0 || wake_by_us_ < hint)) hint = wake_by_us_;
    wake_by_us_ = -1;
    const int64_t wait = idle_timeout_us(now, hint);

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
    for (int p = 0; p < 2 && serial_; ++p) {
        int fd = serial_->poll_fd(p);
        short ev = serial_->poll_events(p);
        if (fd < 0 || ev == 0) continue;
        ser_i[p] = n;
        fds[n++] = {fd, ev, 0};
    }
    timespec ts{time_t(wait / 1000000), long(wait % 1000000) * 1000};
    int r = ppoll(fds, nfds_t(n), &ts, nullptr);
    if (r < 0) {
        for (int i = 0; i < n; ++i) fds[i].revents = 0;  // EINTR (SIGWINCH among others)
    }
    if (sig_i >= 0 && fds[sig_i].revents) {
        int sig = take_stop_signal();
        if (!stop_signal_) stop_signal_ = sig;
        stop_.requested = true;
    }
    if (con_i >= 0 && (fds[con_i].revents & (POLLHUP | POLLERR | POLLNVAL))) {
        // The user's terminal went away: nothing more to read or draw; the program stops.
        console_.mark_gone();
        stop_.requested = true;
    }
    // Read even when poll saw nothing: ncurses reports a resize (SIGWINCH) only through the
    // next read, as KEY_RESIZE.
    read_keys();
    for (int p = 0; p < 2; ++p)
        if (ser_i[p] >= 0 && fds[ser_i[p]].revents) serial_->pump(p, fds[ser_i[p]].revents);
    collect_notices();
}

}  // namespace host
