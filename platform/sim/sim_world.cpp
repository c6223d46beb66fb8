/*
 * Moves virtual time, plays the scripted keys and joins both with the serial line. The clock asks
 * the keyboard and the line when their next event is due and jumps there, so the program's next
 * poll finds it ready.
 */
#include "platform/sim/sim_world.h"

#include <algorithm>

namespace sim {

void SimClock::idle() {
    ++idle_calls;
    int64_t next = pc::next_tick_edge(now_);
    for (auto& source : wake_sources) {
        int64_t t = source();
        // Times not after now_ are skipped, including -1 for no event, so that a key already
        // waiting cannot hold the clock still.
        if (t > now_ && t < next) next = t;
    }
    if (wake_by_ >= 0) {
        // An early wake-up still moves time on, by at least a microsecond.
        int64_t t = wake_by_ > now_ ? wake_by_ : now_ + 1;
        if (t < next) next = t;
        // The request is spent even when a nearer event ended this idle.
        wake_by_ = -1;
    }
    now_ = next;
    if (now_ > limit_us) throw SimEnd{"virtual time limit reached"};
}

bool SimKeyboard::key_waiting() {
    if (script_.empty()) {
        if (clock_.now_us() - last_take_us_ > grace_us) throw SimEnd{"keyboard script finished"};
        return false;
    }
    return clock_.now_us() >= last_take_us_ + script_.front().delay_us;
}

uint8_t SimKeyboard::take_key() {
    // The script must not be empty here; key_waiting() has to have returned true first.
    uint8_t c = script_.front().code;
    script_.pop_front();
    last_take_us_ = clock_.now_us();
    ++taken;
    return c;
}

int64_t SimKeyboard::next_event_us() const {
    if (script_.empty()) return -1;
    return last_take_us_ + script_.front().delay_us;
}

SimKeyboard& SimKeyboard::key(uint8_t code, int64_t delay_us) {
    script_.push_back({code, delay_us + extra_delay_});
    extra_delay_ = 0;
    return *this;
}

SimKeyboard& SimKeyboard::type(const std::string& text, int64_t delay_us) {
    for (unsigned char c : text) key(c, delay_us);
    return *this;
}

SimKeyboard& SimKeyboard::ext(uint8_t scan, int64_t delay_us) {
    // The delay, with any pending pause, goes to the leading 0; the scan code is available as soon
    // as that is taken.
    key(0, delay_us);
    return key(scan);
}

SimKeyboard& SimKeyboard::pause_ticks(int ticks) {
    // Rounds up, so a pause of 10 ticks does not end just short of the tenth edge.
    extra_delay_ += (ticks * pc::US_PER_TICK_NUM + pc::US_PER_TICK_DEN - 1) / pc::US_PER_TICK_DEN;
    return *this;
}

World::World(LineOptions line, uint16_t start_ticks)
    : clock(start_ticks), keys(clock), serial(clock, line), pc{screen, keys, clock, serial, out, stop} {
    // Both sources capture this, so the World must stay where it was built.
    clock.wake_sources.push_back([this] { return keys.next_event_us(); });
    clock.wake_sources.push_back([this] { return serial.wake_hint_us(); });
}

std::string World::row_text(int row, int from, int to) const {
    std::string s;
    for (int c = from; c <= to; ++c) s += char(screen.at(row, c).ch);
    return s;
}

bool World::row_colours(int row, int from, int to, int fg, int bg) const {
    for (int c = from; c <= to; ++c) {
        const pc::Cell& cell = screen.at(row, c);
        if (cell.fg != fg || cell.bg != bg) return false;
    }
    return true;
}

}  // namespace sim
