// The user's terminal keys, as ncursesw's wget_wch gives them, turned into DOS key codes:
// ordinary keys as their byte (Backspace 8, Enter 13, Ctrl-letters 1-26, Esc 27, characters
// beyond ASCII as their CP437 byte), extended keys as 0 then the PC scan code. Terminals send
// Alt+key as Esc then the key; ncurses hands both over at once after its escape delay, so an
// Esc followed in the same burst by a letter, a digit or a function key is an Alt key, and an
// Esc at the end of a burst is Esc. Pure: no curses state is touched.
//
// Operations: decode_keys function_key_scan unicode_to_cp437
#pragma once
#include <cstdint>
#include <vector>

namespace host {

struct TermKey {
    bool function;   // true: a curses KEY_* code (KEY_F(1), KEY_UP, ...); false: a character
    uint32_t code;   // the KEY_* code, or the Unicode code point
};

// Decodes one burst of keys (all that were waiting at once) into DOS codes, in order. Keys the
// kit has no code for (KEY_RESIZE, mouse, unknown) give nothing.
std::vector<uint8_t> decode_keys(const std::vector<TermKey>& burst);

// Scan code of a curses function key, plain or with Alt held, or 0 when there is none.
uint8_t function_key_scan(int curses_key, bool alt);

// The CP437 byte (0x80-0xFF) showing a Unicode character, or 0 when CP437 has none.
uint8_t unicode_to_cp437(uint32_t cp);

}  // namespace host
