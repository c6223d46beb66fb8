// The user's terminal keys, as the console's key reader gives them, turned into DOS key codes:
// ordinary keys as their byte (Backspace 8, Enter 13, Ctrl-letters 1-26, Esc 27, characters
// beyond ASCII as their CP437 byte), extended keys as 0 then the PC scan code, the numeric
// keypad as the characters a PC keypad gives. Also the function key codes, the terminfo names
// that give them, and the key sequences the console binds beyond what a terminal's terminfo
// entry lists. Pure: no terminal is touched.
//
// Terminals send Alt+key as Esc then the key, and the reader hands both over in one burst when
// the key came within the escape delay: an Esc followed by a key in the same burst is that key
// with Alt (its PC code, or nothing where a PC has none), and only an Esc that ends its burst is
// Esc. An escape sequence that names no bound key (CSI or SS3) is one key, never Esc and text.
//
// Operations: decode_keys extra_key_bindings terminfo_keys function_key_scan unicode_to_cp437
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

struct TermKey {
    bool function;   // true: a function key code (fkey::F(1), fkey::UP, ...); false: a character
    uint32_t code;   // the function key code, or the Unicode code point
};

// Function key codes: the keys a terminfo entry names (kf0-kf63, kcuu1, khome, ...).
namespace fkey {
constexpr uint32_t F0 = 0x100;  // F(n) is function key n, 0-63 (kf13-kf60 are the modified F1-F12)
constexpr uint32_t F(int n) { return F0 + uint32_t(n); }
enum : uint32_t {
    UP = 0x180, DOWN, LEFT, RIGHT, HOME, END, PPAGE, NPAGE, IC, DC, BACKSPACE, ENTER,
    A1, A3, B2, C1, C3, FIND, SELECT, LL,
    SHOME, SR, SPREVIOUS, SLEFT, SRIGHT, SEND, SF, SNEXT, SIC, SDC, BTAB,
};
}  // namespace fkey

// Key codes of the console's own, above every function key code: a keypad key is
// KEYPAD_KEY_BASE plus the character it gives ('0'-'9', '+', '-', '*', '/', '.', ',', '=', and
// 13 for Enter).
constexpr int KEYPAD_KEY_BASE = 0x6000;

// The terminfo capability that names each function key besides kf0-kf63 (which go by number).
struct TerminfoKey {
    const char* cap;
    uint32_t key;
};
struct TerminfoKeys {
    const TerminfoKey* items;
    size_t count;
};
TerminfoKeys terminfo_keys();

// One sequence the console binds itself. `replace`: bound even when terminfo gives it another
// meaning (the keypad's SS3 sequences, which xterm's entry calls Home, End and the like);
// otherwise bound only where the terminal's entry leaves it unbound.
struct KeyBinding {
    const char* sequence;
    uint32_t key;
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

// Scan code of a function key, plain or with Alt held, or 0 when there is none.
uint8_t function_key_scan(uint32_t key, bool alt);

// The CP437 byte (0x80-0xFF) showing a Unicode character, or 0 when CP437 has none.
uint8_t unicode_to_cp437(uint32_t cp);

}  // namespace host
