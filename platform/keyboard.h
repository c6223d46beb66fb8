// The PC keyboard: a queue of key codes. Ordinary keys are one byte; an extended key (function,
// cursor and Alt keys) is two codes, 0 then its PC scan code. Backends fill it; nothing here waits.
#pragma once
#include <cstdint>
#include <deque>

namespace pc {

// Scan codes of the extended keys the kit knows.
enum ScanCode : uint8_t {
    SC_F1 = 59, SC_F2, SC_F3, SC_F4, SC_F5, SC_F6, SC_F7, SC_F8, SC_F9, SC_F10,  // 59-68
    SC_HOME = 71, SC_UP = 72, SC_PGUP = 73, SC_LEFT = 75, SC_RIGHT = 77, SC_END = 79,
    SC_DOWN = 80, SC_PGDN = 81, SC_INS = 82, SC_DEL = 83,
    SC_SHIFT_F1 = 84,  // Shift-F1..F10 are 84-93 (Shift-F5 is 88)
    SC_F11 = 133, SC_F12 = 134,
    SC_ALT_S = 31,
};

// Scan code of Alt+letter ('A'-'Z', either case), or 0 when the byte is not a letter.
uint8_t alt_letter_scan_code(int letter);

struct Keyboard {
    virtual ~Keyboard() = default;
    // True when a key code is waiting; the code stays waiting.
    virtual bool key_waiting() = 0;
    // Takes the next code (0-255). Only called when key_waiting() is true.
    virtual uint8_t take_key() = 0;
};

// A plain queue that backends push decoded codes into.
struct KeyQueue : Keyboard {
    std::deque<uint8_t> codes;
    bool key_waiting() override { return !codes.empty(); }
    uint8_t take_key() override {
        uint8_t c = codes.front();
        codes.pop_front();
        return c;
    }
    void push(uint8_t c) { codes.push_back(c); }
    void push_extended(uint8_t scan) { codes.push_back(0); codes.push_back(scan); }
};

}  // namespace pc
