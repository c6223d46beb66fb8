// The user's terminal keys, as ncursesw's wget_wch gives them, turned into DOS key codes:
// ordinary keys as their byte (Backspace 8, Enter 13, Ctrl-letters 1-26, Esc 27, characters
// beyond ASCII as their CP437 byte), extended keys as 0 then the PC scan code, the numeric
// keypad as the characters a PC keypad gives. Also the key sequences the console binds itself
// (define_key) beyond what a terminal's terminfo entry lists. Pure: no curses state is touched.
//
// Terminals send Alt+key as Esc then the key, and ncurses hands both over in one burst when the
// key came within its escape delay: an Esc followed by a key in the same burst is that key with
// Alt (its PC code, or nothing where a PC has none), and only an Esc that ends its burst is Esc.
// An escape sequence that ncurses did not know (CSI or SS3) is one key, never an Esc and text.
//
// Operations: decode_keys extra_key_bindings function_key_scan unicode_to_cp437
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

struct TermKey {
    bool function;   // true: a curses KEY_* code (KEY_F(1), KEY_UP, ...); false: a character
    uint32_t code;   // the KEY_* code, or the Unicode code point
};

// Key codes of the console's own, far above curses' KEY_MAX and the codes ncurses gives the
// extended capabilities: a keypad key is KEYPAD_KEY_BASE plus the character it gives
// ('0'-'9', '+', '-', '*', '/', '.', ',', '=', and 13 for Enter).
constexpr int KEYPAD_KEY_BASE = 0x6000;

// One sequence for define_key. `replace`: bound even when terminfo gives it another meaning
// (the keypad's SS3 sequences, which xterm's entry calls Home, End and the like); otherwise
// bound only where the terminal's entry leaves it unbound.
struct KeyBinding {
    const char* sequence;
    int key;
    bool replace;
};
struct KeyBindings {
    const KeyBinding* items;
    size_t count;
};
KeyBindings extra_key_bindings();

// Decodes one burst of keys (all that were waiting at once) into DOS codes, in order. Keys the
// kit has no code for (KEY_RESIZE, mouse, unknown sequences) give nothing.
std::vector<uint8_t> decode_keys(const std::vector<TermKey>& burst);

// Scan code of a curses function key, plain or with Alt held, or 0 when there is none.
uint8_t function_key_scan(int curses_key, bool alt);

// The CP437 byte (0x80-0xFF) showing a Unicode character, or 0 when CP437 has none.
uint8_t unicode_to_cp437(uint32_t cp);

}  // namespace host
