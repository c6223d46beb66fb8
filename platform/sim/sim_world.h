// The test world: a virtual clock, a scripted keyboard, the simulated line, a captured standard
// output and the Pc record over them. Time moves only in idle(), to the next tick edge or the
// next scheduled event, whichever is first, so a 20-tick timeout costs microseconds.
// A scenario ends by SimEnd, thrown when the keyboard script has run out and the program has
// waited `grace_us` for a key, or when virtual time passes `limit_us`.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/pc.h"
#include "platform/sim/sim_serial.h"

namespace sim {

struct SimEnd {
    std::string why;
};

class SimClock : public pc::Clock {
  public:
    explicit SimClock(uint16_t start_ticks = 0) : start_(start_ticks) {}
    uint16_t ticks() override { return pc::ticks_at(now_, start_); }
    int64_t now_us() override { return now_; }
    void idle() override;
    void wake_by(int64_t us) override { if (wake_by_ < 0 || us < wake_by_) wake_by_ = us; }
    void advance_to(int64_t t) { if (t > now_) now_ = t; }
    // Sources of scheduled events: each gives the time of its next event, or -1.
    std::vector<std::function<int64_t()>> wake_sources;
    int64_t limit_us = 3600LL * 1000000;  // one virtual hour
    uint64_t idle_calls = 0;

  private:
    uint16_t start_;
    int64_t now_ = 0;
    int64_t wake_by_ = -1;  // an early wake-up asked for, or -1
};

class SimKeyboard : public pc::Keyboard {
  public:
    explicit SimKeyboard(SimClock& clock) : clock_(clock) {}
    bool key_waiting() override;
    uint8_t take_key() override;
    // Script: each key becomes available `delay_us` after the previous one was taken.
    SimKeyboard& key(uint8_t code, int64_t delay_us = 0);
    SimKeyboard& type(const std::string& text, int64_t delay_us = 0);
    SimKeyboard& ext(uint8_t scan, int64_t delay_us = 0);  // 0 then the scan code
    SimKeyboard& pause_ticks(int ticks);                     // adds to the next key's delay
    bool empty() const { return script_.empty(); }
    int64_t next_event_us() const;
    int64_t grace_us = 5LL * 1000000;
    int taken = 0;

  private:
    struct Entry {
        uint8_t code;
        int64_t delay_us;
    };
    SimClock& clock_;
    std::deque<Entry> script_;
    int64_t last_take_us_ = 0;
    int64_t extra_delay_ = 0;
};

// Captured DOS standard output.
struct CapturedOut : pc::StdOut {
    std::string text;
    void write(const char* t) override { text += t; }
};

struct World {
    explicit World(LineOptions line = {}, uint16_t start_ticks = 0);
    pc::Screen screen;
    SimClock clock;
    SimKeyboard keys;
    SimSerial serial;
    CapturedOut out;
    pc::StopFlag stop;
    pc::Pc pc;

    // Text of screen row `row` (1-25), columns from..to, as CP437 bytes.
    std::string row_text(int row, int from = 1, int to = pc::COLS) const;
    // The row's cells from..to all have this foreground / background.
    bool row_colours(int row, int from, int to, int fg, int bg) const;
};

}  // namespace sim
