// The real PC beneath a program, all but the serial driver: the screen model drawn on the
// user's terminal (console), the keyboard decoded into DOS codes, the tick count from a steady
// clock whose idle() sleeps in poll() (console, serial fds, signal pipe) up to the next tick
// edge, the DOS standard output, and the stop flag that the stop signals set (host_signals).
// It owns the user's terminal: every exit path (destructor, atexit, fatal signals) restores it.
// One RealHost at a time (the atexit hook needs to find it).
//
// Operations: open_console attach_serial make_pc shutdown; the parts screen keyboard clock out stop
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/pc.h"
#include "platform/posix/console.h"

namespace host {

class RealHost;

// Ticks from a steady clock, seeded with the ticks since local midnight as the BIOS count is.
// A program that reads the clock (ticks() or now_us()) is running a timed wait: the next idle()
// wakes at the next tick edge. Otherwise idle() sleeps until something happens.
class RealClock : public pc::Clock {
  public:
    explicit RealClock(RealHost& host);
    uint16_t ticks() override;
    void idle() override;   // the host's idle(): draw, then sleep until something happens
    int64_t now_us() override;
    void wake_by(int64_t us) override;

    // The time without counting as a read by the program (the host's own bookkeeping).
    int64_t host_now_us() const;
    // True when the program read the clock since the last call.
    bool take_timed() {
        bool t = timed_;
        timed_ = false;
        return t;
    }

  private:
    RealHost& host_;
    int64_t epoch_ns_;
    uint16_t start_ticks_;
    bool timed_ = false;
};

// The keyboard queue, bounded as the PC's type-ahead buffer was. Asking whether a key waits is
// also where the host serves the keyboard, the signals and the drawing when the program has
// not idled for a frame (a flood of received bytes keeps it busy).
class RealKeyboard : public pc::KeyQueue {
  public:
    explicit RealKeyboard(RealHost& host);
    bool key_waiting() override;

  private:
    RealHost& host_;
};

// The DOS standard output: into the screen model (pc::tty_write) while fd 1 is the terminal the
// console draws on, else straight to fd 1.
class RealStdOut : public pc::StdOut {
  public:
    explicit RealStdOut(RealHost& host) : host_(host) {}
    void write(const char* text) override;

  private:
    RealHost& host_;
};

// What idle() must wake up for besides input and signals (times on the clock's scale, -1 none).
struct WakeNeeds {
    bool timed = false;           // a timed wait is running: the next tick edge
    int64_t wake_by_us = -1;      // an early wake-up a running wait asked for
    int64_t driver_hint_us = -1;  // the driver delivers something by itself (the simulated line)
    bool device_lost = false;     // a vanished device is looked for again now and then
    int64_t frame_us = -1;        // a frame held back to keep the frame rate
};
// How often a vanished device is looked for while nothing else wakes the host.
constexpr int64_t LOST_DEVICE_POLL_US = 250000;
// Drawing: at most one frame in this time while input keeps coming (about 60 a second), and a
// held frame drawn once the input has been quiet this long.
constexpr int64_t FRAME_US = 16667;
constexpr int64_t QUIET_US = FRAME_US / 2;
// While a line sends at a modest rate, the host leaves it alone this long after each frame
// (about 30 frames a second: each wake-up costs more than the few bytes it takes), and only
// while the line sent at most REST_MAX_BYTES between the last two frames: a quarter of the
// kernel's 4 KiB line buffer, so what waits in the kernel meanwhile always fits.
constexpr int64_t REST_US = 2 * FRAME_US;
constexpr uint64_t REST_MAX_BYTES = 1024;

// The microseconds idle() may sleep at `now_us`: to the earliest of the needs (never negative),
// or -1 (no timeout at all) when there are none. Pure.
int64_t idle_timeout_us(int64_t now_us, const WakeNeeds& needs);

class RealHost {
  public:
    // Installs the signal handling (host_signals) and the atexit hook. The console is not
    // opened yet.
    RealHost();
    ~RealHost();  // shutdown(), then the signal handlers go back to what they were
    RealHost(const RealHost&) = delete;
    RealHost& operator=(const RealHost&) = delete;

    // Takes over the user's terminal (stdin/stdout when they are the terminal,
    // else /dev/tty). False when there is no terminal; console_error() says why.
    bool open_console();
    const std::string& console_error() const { return console_error_; }
    bool console_open() const { return console_.is_open(); }

    // The serial driver whose fds idle() watches and pumps, whose wake_hint_us() bounds the
    // sleep, and whose notices go to stderr at shutdown. May be null.
    void attach_serial(pc::SerialDriver* serial) { serial_ = serial; }

    // The Pc record over this host and the given serial driver.
    pc::Pc make_pc(pc::SerialDriver& serial);

    // Gives the user's terminal back (its settings, its normal screen), the final screen left
    // on it as plain text (so the exit message stays, as on the PC), then the driver's notices
    // on stderr.
    // Call it before the final messages on stderr. Safe to call twice.
    void shutdown(bool leave_screen = true);

    pc::Screen& screen() { return screen_; }
    pc::KeyQueue& keyboard() { return keys_; }
    uint64_t keys_dropped_small() const { return keys_dropped_small_; }
    RealClock& clock() { return clock_; }
    RealStdOut& out() { return out_; }
    pc::StopFlag& stop() { return stop_; }
    int stop_signal() const { return stop_signal_; }  // the signal that asked to stop, or 0

    // Used by RealClock, RealKeyboard and RealStdOut.
    void idle();
    void serve_between();  // keys, signals and a due frame, when no idle() came for a frame
    int64_t now_us();
    void wake_by(int64_t us) { if (wake_by_us_ < 0 || us < wake_by_us_) wake_by_us_ = us; }
    bool stdout_is_console() const { return console_.stdout_is_console(); }
    uint64_t idle_calls() const { return idle_calls_; }
    uint64_t renders() const { return renders_; }

  private:
    void render(int64_t now);
    void read_keys();
    void collect_notices();
    int64_t held_frame(int64_t now);
    bool wait(int64_t timeout_us, bool with_serial);
    bool take_line(int64_t now);

    pc::Screen screen_;
    RealKeyboard keys_;
    RealClock clock_;
    RealStdOut out_;
    pc::StopFlag stop_;
    pc::SerialDriver* serial_ = nullptr;
    Console console_;
    std::string console_error_;
    std::string notices_;
    int stop_signal_ = 0;
    int64_t wake_by_us_ = -1;  // an early wake-up asked for by a running wait, or -1
    uint64_t idle_calls_ = 0, renders_ = 0, keys_dropped_small_ = 0, serve_asks_ = 0;
    int64_t last_frame_us_ = -FRAME_US, last_serve_us_ = 0, last_input_us_ = 0;
    int64_t last_line_us_ = -FRAME_US;  // when the serial line last had bytes for us
    uint64_t rx_at_frame_ = 0;          // the driver's received count at the last frame
    uint64_t rx_per_frame_ = 0;         // bytes received between the last two frames
};

}  // namespace host
