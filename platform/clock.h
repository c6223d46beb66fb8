// Time and waiting. ticks() is the PC's 16-bit tick count (about 18.2065 a second, wrapping at
// 65536). idle() is called by every polling loop when a pass found nothing: the real backend
// sleeps in poll() until input, or until the next tick edge while a timed wait runs (the
// program read the clock since the last idle()); the simulated one advances virtual time.
#pragma once
#include <cstdint>

namespace pc {

constexpr double TICKS_PER_SECOND = 1193182.0 / 65536.0;  // 18.2065
constexpr int64_t US_PER_TICK_NUM = 65536LL * 1000000LL;  // a tick is 65536/1193182 s
constexpr int64_t US_PER_TICK_DEN = 1193182LL;

// Tick count at `us` microseconds after an epoch, as the 16-bit counter shows it.
inline uint16_t ticks_at(int64_t us, uint16_t start = 0) {
    return static_cast<uint16_t>(start + (us * US_PER_TICK_DEN) / US_PER_TICK_NUM);
}
// First microsecond at or after `us` where the tick count changes (the next tick edge).
inline int64_t next_tick_edge(int64_t us) {
    int64_t n = (us * US_PER_TICK_DEN) / US_PER_TICK_NUM + 1;
    return (n * US_PER_TICK_NUM + US_PER_TICK_DEN - 1) / US_PER_TICK_DEN;
}

struct Clock {
    virtual ~Clock() = default;
    virtual uint16_t ticks() = 0;
    // Waits for something to happen: at most until the next tick edge when the clock was read
    // since the last idle() (a timed wait is running), else until input or a signal.
    virtual void idle() = 0;
    // Microseconds since the clock's epoch (for the serial line model and timeouts of our own).
    virtual int64_t now_us() = 0;
    // Asks for an early wake-up: the next idle() returns by `us` (on the now_us() scale) at the
    // latest, even before the next tick edge. For a running wait that needs a finer step than a
    // tick; the request is used up by that idle().
    virtual void wake_by(int64_t us) = 0;
};

}  // namespace pc
