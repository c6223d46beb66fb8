// The PC keyboard: a queue of key codes. Ordinary keys are one byte; an extended key (function,
// cursor and Alt keys) is two codes, 0 then its PC scan code. Backends fill it; nothing here waits.
#pragma once
#include <cstdint>
#include <cstddef>
#include <deque>
#include <vector>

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
// A key or byte with 'a'-'z' turned into 'A'-'Z' and every other value as it is (no code page:
// the kit's prompts and the controller's command letters are ASCII).
constexpr int ascii_upper(int c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

struct Keyboard {
    virtual ~Keyboard() = default;
    // True when a key code is waiting; the code stays waiting.
    virtual bool key_waiting() = 0;
    // Takes the next code (0-255). Only called when key_waiting() is true.
    virtual uint8_t take_key() = 0;
};

// The PC's keyboard buffer held 15 keys; more were dropped.
constexpr size_t TYPE_AHEAD_KEYS = 15;

// A plain queue that backends push decoded codes into. With a bound (`max_keys`, counted in
// keys: 0 and its scan code are one), a key pushed into a full queue makes room by dropping the
// oldest whole key, so the key typed last (an Esc after a long paste) always gets in and never
// waits behind more than the bound. A key whose 0 has been taken keeps its scan code.
struct KeyQueue : Keyboard {
    std::deque<uint8_t> codes;
    size_t max_keys = 0;   // 0: no bound
    uint64_t dropped = 0;  // keys dropped to keep the bound
    bool key_waiting() override { return !codes.empty(); }
    uint8_t take_key() override;
    void push(uint8_t c) { push_key(&c, 1); }
    void push_extended(uint8_t scan) {
        const uint8_t key[2] = {0, scan};
        push_key(key, 2);
    }
    // Codes as a decoder gives them, in order: 0 followed by a code is one extended key.
    void push_codes(const std::vector<uint8_t>& in);
    // Keys waiting (a started extended key's scan code counts as none).
    size_t keys() const;

  private:
    void push_key(const uint8_t* key, size_t n);
    bool tail_ = false;  // the front code is the scan code of a key whose 0 was taken
};

}  // namespace pc
