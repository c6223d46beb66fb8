// A small far end for tests of the link and the main loop: it echoes what it receives (when
// `echo` is set) after `delay_us`, and sends scripted text at given times.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include "platform/sim/line_device.h"

namespace sim {

struct ScriptedDevice : LineDevice {
    bool echo = true;
    int64_t delay_us = 200;
    std::string received;
    std::deque<std::pair<uint8_t, int64_t>> out;

    void receive(uint8_t b, int64_t now) override {
        received += char(b);
        if (echo) out.push_back({b, now + delay_us});
    }
    bool peek_output(uint8_t& b, int64_t& ready) override {
        if (out.empty()) return false;
        b = out.front().first;
        ready = out.front().second;
        return true;
    }
    void pop_output() override { out.pop_front(); }
    // Queues text to go out no earlier than at_us.
    void say(const std::string& text, int64_t at_us = 0) {
        for (unsigned char c : text) out.push_back({c, at_us});
    }
};

}  // namespace sim
