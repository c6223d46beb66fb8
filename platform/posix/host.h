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
class RealClock : public pc::Clock {
  public:
    explicit RealClock(RealHost& host);
    uint16_t ticks() override;
    void idle() override;   // the host's idle(): draw, then sleep until input or the next tick edge
    int64_t now_us() override;
    void wake_by(int64_t us) override;

  private:
    RealHost& host_;
    int64_t epoch_ns_;
    uint16_t start_ticks_;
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

// The microseconds idle() may sleep at `now_us`: to the next tick edge, or to the driver's
// wake hint when that is earlier (never negative). Pure.
int64_t idle_timeout_us(int64_t now_us, int64_t wake_hint_us);

class RealHost {
  public:
    // Installs the signal handling (host_signals) and the atexit hook. The console is not
    // opened yet.
    RealHost();
    ~RealHost();  // shutdown(), then the signal handlers go back to what they were
    RealHost(const RealHost&) = delete;
    RealHost& operator=(const RealHost&) = delete;

    // Takes over the user's terminal with ncursesw (stdin/stdout when they are the terminal,
    // else /dev/tty). False when there is no terminal; console_error() says why.
    bool open_console();
    const std::string& console_error() const { return console_error_; }
    bool console_open() const { return console_.is_open(); }

    // The serial driver whose fds idle() watches and pumps, whose wake_hint_us() bounds the
    // sleep, and whose notices go to stderr at shutdown. May be null.
    void attach_serial(pc::SerialDriver* serial) { serial_ = serial; }

    // The Pc record over this host and the given serial driver.
    pc::Pc make_pc(pc::SerialDriver& serial);

    // Gives the user's terminal back: endwin, the final screen left on the terminal as plain
    // text (so the exit message stays, as on the PC), then the driver's notices on stderr.
    // Call it before the final messages on stderr. Safe to call twice.
    void shutdown(bool leave_screen = true);

    pc::Screen& screen() { return screen_; }
    pc::KeyQueue& keyboard() { return keys_; }
    RealClock& clock() { return clock_; }
    RealStdOut& out() { return out_; }
    pc::StopFlag& stop() { return stop_; }
    int stop_signal() const { return stop_signal_; }  // the signal that asked to stop, or 0

    // Used by RealClock and RealStdOut.
    void idle();
    int64_t now_us();
    void wake_by(int64_t us) { if (wake_by_us_ < 0 || us < wake_by_us_) wake_by_us_ = us; }
    bool stdout_is_console() const { return console_.stdout_is_console(); }
    uint64_t idle_calls() const { return idle_calls_; }
    uint64_t renders() const { return renders_; }

  private:
    void render();
    void read_keys();
    void collect_notices();

    pc::Screen screen_;
    pc::KeyQueue keys_;
    RealClock clock_;
    RealStdOut out_;
    pc::StopFlag stop_;
    pc::SerialDriver* serial_ = nullptr;
    Console console_;
    std::string console_error_;
    std::string notices_;
    int stop_signal_ = 0;
    int64_t wake_by_us_ = -1;  // an early wake-up asked for by a running wait, or -1
    uint64_t idle_calls_ = 0, renders_ = 0;
};

}  // namespace host
