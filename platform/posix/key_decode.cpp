#include "platform/posix/key_decode.h"

#include <ncursesw/curses.h>

#include "platform/cp437.h"
#include "platform/keyboard.h"

namespace host {

namespace {

// Scan codes of F1-F12 with no shift, Shift, Ctrl and Alt (the PC's enhanced keyboard).
uint8_t fkey_scan(int n, int shift) {  // n 1-12; shift 0 none, 1 Shift, 2 Ctrl, 3 Alt
    if (n <= 10) {
        static const uint8_t base[4] = {59, 84, 94, 104};
        return uint8_t(base[shift] + n - 1);
    }
    static const uint8_t f11[4] = {133, 135, 137, 139};
    return uint8_t(f11[shift] + (n - 11));
}

}  // namespace

uint8_t function_key_scan(int k, bool alt) {
    if (k >= KEY_F(1) && k <= KEY_F(60)) {
        // xterm's terminfo numbers the modified function keys kf13-kf60 in groups of twelve:
        // Shift, Ctrl, Ctrl-Shift (taken as Ctrl) and Alt.
        int i = k - KEY_F(1);
        int n = i % 12 + 1;
        static const int shift_of_group[5] = {0, 1, 2, 2, 3};
        int shift = shift_of_group[i / 12];
        if (alt) shift = 3;
        return fkey_scan(n, shift);
    }
    struct Pair { int key; uint8_t plain, with_alt; };
    static const Pair table[] = {
        {KEY_HOME, 71, 151},   {KEY_UP, 72, 152},     {KEY_PPAGE, 73, 153}, {KEY_LEFT, 75, 155},
        {KEY_RIGHT, 77, 157},  {KEY_END, 79, 159},    {KEY_DOWN, 80, 160},  {KEY_NPAGE, 81, 161},
        {KEY_IC, 82, 162},     {KEY_DC, 83, 163},
        // Keypad and VT220 names for the same keys.
        {KEY_A1, 71, 151},     {KEY_A3, 73, 153},     {KEY_C1, 79, 159},    {KEY_C3, 81, 161},
        {KEY_FIND, 71, 151},   {KEY_SELECT, 79, 159}, {KEY_LL, 79, 159},
        // Shift with a cursor key gives the plain key on a PC.
        {KEY_SHOME, 71, 151},  {KEY_SR, 72, 152},     {KEY_SPREVIOUS, 73, 153}, {KEY_SLEFT, 75, 155},
        {KEY_SRIGHT, 77, 157}, {KEY_SEND, 79, 159},   {KEY_SF, 80, 160},    {KEY_SNEXT, 81, 161},
        {KEY_SIC, 82, 162},    {KEY_SDC, 83, 163},
        {KEY_BTAB, 15, 165},
    };
    for (const Pair& p : table)
        if (p.key == k) return alt ? p.with_alt : p.plain;
    return 0;
}

uint8_t unicode_to_cp437(uint32_t cp) {
    if (cp < 0x80) return 0;
    for (int b = 0x80; b < 0x100; ++b)
        if (pc::CP437_GLYPH[b] == cp) return uint8_t(b);
    return 0;
}

namespace {

// Appends the codes of one key; false when the kit has no code for it.
bool plain_key(const TermKey& k, std::vector<uint8_t>& out) {
    if (k.function) {
        if (k.code == unsigned(KEY_BACKSPACE)) {
            out.push_back(8);
            return true;
        }
        if (k.code == unsigned(KEY_ENTER)) {
            out.push_back(13);
            return true;
        }
        uint8_t scan = function_key_scan(int(k.code), false);
        if (!scan) return false;
        out.push_back(0);
        out.push_back(scan);
        return true;
    }
    uint32_t c = k.code;
    if (c == 0) {  // Ctrl-@ (Ctrl-Space): the PC gives it as an extended key
        out.push_back(0);
        out.push_back(3);
    } else if (c == 0x7F) {
        out.push_back(8);
    } else if (c < 0x80) {
        out.push_back(uint8_t(c));
    } else if (uint8_t b = unicode_to_cp437(c)) {
        out.push_back(b);
    } else {
        return false;
    }
    return true;
}

// The scan code of Esc+key as Alt+key, or 0 when Esc and the key are two keys.
uint8_t alt_scan(const TermKey& k) {
    if (k.function) return function_key_scan(int(k.code), true);
    uint32_t c = k.code;
    if (c > 0x7F) return 0;
    if (uint8_t s = pc::alt_letter_scan_code(int(c))) return s;
    if (c >= '1' && c <= '9') return uint8_t(120 + (c - '1'));
    if (c == '0') return 129;
    if (c == '-') return 130;
    if (c == '=') return 131;
    if (c == 8 || c == 0x7F) return 14;   // Alt-Backspace
    if (c == 13) return 28;               // Alt-Enter
    if (c == 9) return 165;               // Alt-Tab
    return 0;
}

}  // namespace

std::vector<uint8_t> decode_keys(const std::vector<TermKey>& burst) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < burst.size(); ++i) {
        const TermKey& k = burst[i];
        if (!k.function && k.code == 27) {
            if (i + 1 < burst.size()) {
                if (uint8_t s = alt_scan(burst[i + 1])) {
                    out.push_back(0);
                    out.push_back(s);
                    ++i;
                    continue;
                }
            }
            out.push_back(27);
            continue;
        }
        plain_key(k, out);
    }
    return out;
}

}  // namespace host
