#include "kxsim/line_server.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>

namespace kxsim {

namespace {

int64_t now_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Writes one byte; false when it must wait (the PC is not reading).
bool put_byte(int fd, uint8_t b) {
    for (;;) {
        ssize_t n = write(fd, &b, 1);
        if (n == 1) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

// The line's state between two waits.
struct Line {
    Line(const ServedLine& l, Controller& ctl, ServeStats& st)
        : cfg(l), c(ctl), stats(st), char_us(ctl.char_time_us()) {}
    const ServedLine& cfg;
    Controller& c;
    ServeStats& stats;
    int64_t char_us;
    // From the PC: the character on its way and when its last bit arrives (paced lines).
    bool in_busy = false;
    uint8_t in_byte = 0;
    int64_t in_done = 0;
    std::deque<uint8_t> local_echo;
    // To the PC: the character on its way (paced lines) and when the line is free again.
    bool out_busy = false;
    uint8_t out_byte = 0;
    int64_t out_done = 0;
    int64_t out_free = 0;
    bool blocked = false;  // the descriptor took no more: wait for POLLOUT
    bool hung_up = false;

    void arrived(uint8_t b, int64_t t) {
        if (cfg.rs485) {
            if (local_echo.size() < LOCAL_ECHO_MAX) local_echo.push_back(b);
            else ++stats.local_echo_dropped;
            stats.local_echo_peak = std::max(stats.local_echo_peak, local_echo.size());
        }
        c.receive(b, t);
    }

    // Everything due by `now`: arrivals, local echoes, the controller's characters.
    void run_due(int64_t now) {
        if (in_busy && in_done <= now) {
            in_busy = false;
            arrived(in_byte, in_done);
        }
        blocked = false;
        while (!local_echo.empty()) {
            if (!put_byte(cfg.fd, local_echo.front())) {
                blocked = true;
                return;
            }
            local_echo.pop_front();
        }
        for (;;) {
            uint8_t b;
            int64_t ready;
            if (!out_busy && c.peek_output(b, ready) && std::max(ready, out_free) <= now) {
                c.pop_output();
                out_busy = true;
                out_byte = b;
                out_done = cfg.paced ? std::max(ready, out_free) + char_us : now;
            }
            if (!out_busy || out_done > now) return;
            if (!put_byte(cfg.fd, out_byte)) {
                blocked = true;
                return;
            }
            out_busy = false;
            out_free = out_done;
        }
    }

    // The next time something falls due, or -1 for none.
    int64_t next_due(int64_t now) {
        int64_t t = -1;
        auto take = [&](int64_t v) { t = t < 0 ? v : std::min(t, v); };
        if (in_busy) take(in_done);
        uint8_t b;
        int64_t ready;
        if (blocked) {
            // POLLOUT wakes us when the PC reads again.
        } else if (out_busy) {
            take(out_done);
        } else if (c.peek_output(b, ready)) {
            take(std::max(ready, out_free));
        }
        if (hung_up) take(now + 50000);  // no PC on the line: look again now and then
        return t;
    }

    // Takes what the PC sent: one character when the line is paced, else all there is.
    // False when the descriptor failed for good.
    bool take_input(int64_t now) {
        uint8_t buf[256];
        size_t want = cfg.paced ? 1 : sizeof buf;
        ssize_t n = read(cfg.fd, buf, want);
        if (n > 0) {
            if (cfg.paced) {
                in_busy = true;
                in_byte = buf[0];
                in_done = now + char_us;
            } else {
                for (ssize_t i = 0; i < n; ++i) arrived(buf[i], now);
            }
            return true;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        // End of file or EIO: nobody on the other end (a pty's master or slave closed).
        hung_up = true;
        return n == 0 || errno == EIO;
    }
};

}  // namespace

int serve_line(const ServedLine& cfg, Controller& c, volatile sig_atomic_t* stop,
               volatile sig_atomic_t* dump_request, const std::function<void()>& dump,
               ServeStats& stats) {
    Line line(cfg, c, stats);
    sigset_t wait_mask;
    sigemptyset(&wait_mask);
    while (!*stop) {
        if (*dump_request) {
            *dump_request = 0;
            if (dump) dump();
        }
        int64_t now = now_us();
        line.run_due(now);
        int64_t wake = line.next_due(now);

        // A hung-up descriptor reports POLLHUP at once, whatever is asked: leave it out of
        // the wait until the next look, so the wait never spins.
        pollfd fd{line.hung_up ? -1 : cfg.fd, 0, 0};
        if (!line.in_busy) fd.events |= POLLIN;
        if (line.blocked) fd.events |= POLLOUT;
        timespec ts{};
        timespec* timeout = nullptr;
        if (wake >= 0) {
            int64_t d = std::max<int64_t>(wake - now, 0);
            ts.tv_sec = d / 1000000;
            ts.tv_nsec = long(d % 1000000) * 1000;
            timeout = &ts;
        }
        int r = ppoll(&fd, 1, timeout, &wait_mask);
        if (r < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "kxsim: poll: %s\n", std::strerror(errno));
            return SIGTERM;
        }
        line.hung_up = false;
        if (r > 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR)) && !line.in_busy) {
            if (!line.take_input(now_us())) {
                std::fprintf(stderr, "kxsim: read: %s\n", std::strerror(errno));
                return SIGTERM;
            }
        }
    }
    return *stop;
}

}  // namespace kxsim
