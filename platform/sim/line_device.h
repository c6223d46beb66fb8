// What sits at the far end of the simulated cable: the simulated controller (kxsim) or a test
// double. The line delivers whole characters to it and takes its output one character at a time.
#pragma once
#include <cstdint>

namespace sim {

struct LineDevice {
    virtual ~LineDevice() = default;
    // A whole character has arrived from the PC at time now_us.
    virtual void receive(uint8_t byte, int64_t now_us) = 0;
    // The next byte the device wants to send and the earliest time it may start; false if none.
    virtual bool peek_output(uint8_t& byte, int64_t& ready_us) = 0;
    // The byte of the last peek_output has gone onto the line.
    virtual void pop_output() = 0;
    // The line speed changed (port_set_line): the device may follow it or not.
    virtual void line_speed(uint32_t baud) { (void)baud; }
};

}  // namespace sim
