#include "platform/posix/key_decode.h"

#include "platform/cp437.h"
#include "platform/keyboard.h"

namespace host {

namespace {

constexpr uint32_t KP = KEYPAD_KEY_BASE;
using namespace fkey;

const KeyBinding bindings[] = {
    // Function keys that common terminals send but their terminfo entries do not list: PuTTY's
    // F1-F4, the Linux console's F1-F5, and Home and End in their other spellings.
    {"\033[11~", F(1), false}, {"\033[12~", F(2), false}, {"\033[13~", F(3), false},
    {"\033[14~", F(4), false}, {"\033[[A", F(1), false},  {"\033[[B", F(2), false},
    {"\033[[C", F(3), false},  {"\033[[D", F(4), false},  {"\033[[E", F(5), false},
    {"\033[1~", HOME, false},  {"\033[4~", END, false},   {"\033[H", HOME, false},
    {"\033[F", END, false},    {"\033OH", HOME, false},   {"\033OF", END, false},
    // The numeric keypad in keypad transmit mode, which the console turns on: a PC keypad
    // gives the digits and signs, whatever the terminal's entry calls these keys.
    {"\033Op", KP + '0', true}, {"\033Oq", KP + '1', true}, {"\033Or", KP + '2', true},
    {"\033Os", KP + '3', true}, {"\033Ot", KP + '4', true}, {"\033Ou", KP + '5', true},
    {"\033Ov", KP + '6', true}, {"\033Ow", KP + '7', true}, {"\033Ox", KP + '8', true},
    {"\033Oy", KP + '9', true}, {"\033OM", KP + 13, true},  {"\033Ok", KP + '+', true},
    {"\033Om", KP + '-', true}, {"\033Oj", KP + '*', true}, {"\033Oo", KP + '/', true},
    {"\033On", KP + '.', true}, {"\033Ol", KP + ',', true}, {"\033OX", KP + '=', true},
};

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

const TerminfoKey terminfo_names[] = {
    {"kcuu1", UP},      {"kcud1", DOWN},    {"kcub1", LEFT},    {"kcuf1", RIGHT},  {"khome", HOME},
    {"kend", END},      {"kpp", PPAGE},     {"knp", NPAGE},     {"kich1", IC},     {"kdch1", DC},
    {"kbs", BACKSPACE}, {"kent", ENTER},    {"ka1", A1},        {"ka3", A3},       {"kb2", B2},
    {"kc1", C1},        {"kc3", C3},        {"kfnd", FIND},     {"kslt", SELECT},  {"kll", LL},
    {"kHOM", SHOME},    {"kri", SR},        {"kPRV", SPREVIOUS}, {"kLFT", SLEFT},  {"kRIT", SRIGHT},
    {"kEND", SEND},     {"kind", SF},       {"kNXT", SNEXT},    {"kIC", SIC},      {"kDC", SDC},
    {"kcbt", BTAB},
};

KeyBindings extra_key_bindings() { return {bindings, sizeof bindings / sizeof bindings[0]}; }

TerminfoKeys terminfo_keys() { return {terminfo_names, sizeof terminfo_names / sizeof terminfo_names[0]}; }

uint8_t function_key_scan(uint32_t k, bool alt) {
    if (k >= F(1) && k <= F(60)) {
        // xterm's terminfo numbers the modified function keys kf13-kf60 in groups of twelve:
        // Shift, Ctrl, Ctrl-Shift (taken as Ctrl) and Alt.
        int i = int(k - F(1));
        int n = i % 12 + 1;
        static const int shift_of_group[5] = {0, 1, 2, 2, 3};
        int shift = shift_of_group[i / 12];
        if (alt) shift = 3;
        return fkey_scan(n, shift);
    }
    struct Pair { uint32_t key; uint8_t plain, with_alt; };
    static const Pair table[] = {
        {HOME, 71, 151},   {UP, 72, 152},     {PPAGE, 73, 153}, {LEFT, 75, 155},
        {RIGHT, 77, 157},  {END, 79, 159},    {DOWN, 80, 160},  {NPAGE, 81, 161},
        {IC, 82, 162},     {DC, 83, 163},
        // Keypad and VT220 names for the same keys.
        {A1, 71, 151},     {A3, 73, 153},     {C1, 79, 159},    {C3, 81, 161},
        {FIND, 71, 151},   {SELECT, 79, 159}, {LL, 79, 159},
        // Shift with a cursor key gives the plain key on a PC.
        {SHOME, 71, 151},  {SR, 72, 152},     {SPREVIOUS, 73, 153}, {SLEFT, 75, 155},
        {SRIGHT, 77, 157}, {SEND, 79, 159},   {SF, 80, 160},    {SNEXT, 81, 161},
        {SIC, 82, 162},    {SDC, 83, 163},
        {BTAB, 15, 165},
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

// One key of a burst: a character, a function key (the console's keypad codes included), or
// a key the kit has no code for.
struct Key {
    enum Kind { NONE, CHAR, FUNC } kind;
    uint32_t code;
};

bool is_char(const TermKey& k, uint32_t c) { return !k.function && k.code == c; }

bool is_keypad_code(uint32_t code) { return code >= uint32_t(KP) && code < uint32_t(KP) + 0x80; }

// The key an SS3 sequence without parameters stands for, ESC O and its final byte.
Key ss3_key(uint32_t final) {
    if (final >= 'p' && final <= 'y') return {Key::FUNC, uint32_t(KP + '0' + int(final - 'p'))};
    struct Pair { char final; uint32_t key; };
    static const Pair table[] = {
        {'M', KP + 13},   {'k', KP + '+'},  {'m', KP + '-'},   {'j', KP + '*'},   {'o', KP + '/'},
        {'n', KP + '.'},  {'l', KP + ','},  {'X', KP + '='},   {'P', F(1)},   {'Q', F(2)},
        {'R', F(3)},  {'S', F(4)},  {'A', UP},     {'B', DOWN},   {'C', RIGHT},
        {'D', LEFT},  {'H', HOME},  {'F', END},
    };
    for (const Pair& p : table)
        if (uint32_t(p.final) == final) return {Key::FUNC, uint32_t(p.key)};
    return {Key::NONE, 0};
}

// The key a CSI sequence without parameters stands for: ESC [ and its final byte.
Key csi_key(uint32_t final) {
    struct Pair { char final; uint32_t key; };
    static const Pair table[] = {
        {'A', UP}, {'B', DOWN}, {'C', RIGHT}, {'D', LEFT},
        {'H', HOME}, {'F', END}, {'Z', BTAB},
    };
    for (const Pair& p : table)
        if (uint32_t(p.final) == final) return {Key::FUNC, uint32_t(p.key)};
    return {Key::NONE, 0};
}

// An escape sequence the reader handed over byte by byte: '[' (CSI) or 'O' (SS3) at b[j], after
// an Esc, then parameter and intermediate bytes (0x20-0x3F) and a final byte (0x40-0x7E).
// Gives the entries it takes from j on, or 0 when b[j] opens no sequence (the Esc and the
// character are then Alt and that key). A sequence with parameters that names no key, or one
// cut short, is one unknown key.
size_t sequence_at(const std::vector<TermKey>& b, size_t j, Key& key) {
    if (j >= b.size() || !(is_char(b[j], '[') || is_char(b[j], 'O'))) return 0;
    size_t k = j + 1;
    while (k < b.size() && !b[k].function && b[k].code >= 0x20 && b[k].code <= 0x3F) ++k;
    const bool complete = k < b.size() && !b[k].function && b[k].code >= 0x40 && b[k].code <= 0x7E;
    key = {Key::NONE, 0};
    if (!complete) return k == j + 1 ? 0 : k - j;
    if (k > j + 1) return k - j + 1;
    // Without parameters only a final byte that names a key makes a sequence: Esc [ b is
    // Alt-[ typed just before b.
    key = b[j].code == 'O' ? ss3_key(b[k].code) : csi_key(b[k].code);
    return key.kind == Key::NONE ? 0 : 2;
}

Key entry_key(const TermKey& k) { return {k.function ? Key::FUNC : Key::CHAR, k.code}; }

// Reads the key at b[i], with `alt` set when an Esc before it made it an Alt key; gives the
// number of entries taken.
size_t read_one(const std::vector<TermKey>& b, size_t i, Key& key, bool& alt) {
    alt = false;
    key = entry_key(b[i]);
    if (!is_char(b[i], 27) || i + 1 == b.size()) return 1;
    if (size_t n = sequence_at(b, i + 1, key)) return 1 + n;
    alt = true;
    // Esc before an escape sequence: that key with Alt (xterm's Alt-Up is Esc Esc [ A).
    if (is_char(b[i + 1], 27))
        if (size_t n = sequence_at(b, i + 2, key)) return 2 + n;
    key = entry_key(b[i + 1]);
    return 2;
}

void push_extended(std::vector<uint8_t>& out, uint8_t scan) {
    out.push_back(0);
    out.push_back(scan);
}

void plain_codes(const Key& k, std::vector<uint8_t>& out) {
    if (k.kind == Key::NONE) return;
    if (k.kind == Key::FUNC) {
        if (k.code == unsigned(BACKSPACE)) out.push_back(8);
        else if (k.code == unsigned(ENTER)) out.push_back(13);
        else if (is_keypad_code(k.code)) out.push_back(uint8_t(k.code - KP));
        else if (uint8_t scan = function_key_scan(k.code, false)) push_extended(out, scan);
        return;
    }
    uint32_t c = k.code;
    if (c == 0) push_extended(out, 3);  // Ctrl-@ (Ctrl-Space): the PC gives it as an extended key
    else if (c == 0x7F) out.push_back(8);
    else if (c < 0x80) out.push_back(uint8_t(c));
    else if (uint8_t b = unicode_to_cp437(c)) out.push_back(b);
}

// Alt with a character key, by the PC's enhanced keyboard. The BIOS looks at Alt before Shift
// and Ctrl, so Alt-! is Alt-1 and Ctrl-Alt-S is Alt-S; Alt-Space gives a plain space.
void alt_char_codes(uint32_t c, std::vector<uint8_t>& out) {
    struct Pair { char ch; uint8_t scan; };
    static const Pair keys[] = {
        {'1', 120}, {'2', 121}, {'3', 122}, {'4', 123}, {'5', 124}, {'6', 125}, {'7', 126},
        {'8', 127}, {'9', 128}, {'0', 129}, {'-', 130}, {'=', 131}, {'[', 26},  {']', 27},
        {';', 39},  {'\'', 40}, {'`', 41},  {'\\', 43}, {',', 51},  {'.', 52},  {'/', 53},
        // The same keys with Shift (a US layout).
        {'!', 120}, {'@', 121}, {'#', 122}, {'$', 123}, {'%', 124}, {'^', 125}, {'&', 126},
        {'*', 127}, {'(', 128}, {')', 129}, {'_', 130}, {'+', 131}, {'{', 26},  {'}', 27},
        {':', 39},  {'"', 40},  {'~', 41},  {'|', 43},  {'<', 51},  {'>', 52},  {'?', 53},
        // Ctrl-\ Ctrl-] Ctrl-^ Ctrl-_ with Alt.
        {28, 43},   {29, 27},   {30, 125},  {31, 130},
        {27, 1},    {8, 14},    {0x7F, 14}, {9, 165},   {13, 28},
    };
    if (c == ' ') {
        out.push_back(' ');
        return;
    }
    for (const Pair& p : keys)
        if (uint32_t(uint8_t(p.ch)) == c) return push_extended(out, p.scan);
    if (c >= 1 && c <= 26) c += 'A' - 1;  // Ctrl-letter
    if (c < 0x80)
        if (uint8_t scan = pc::alt_letter_scan_code(int(c))) push_extended(out, scan);
}

// Alt with a function or keypad key. Alt with a keypad digit gives nothing: the PC composes a
// character from such digits when Alt is released, which a terminal never reports.
void alt_codes(const Key& k, std::vector<uint8_t>& out) {
    if (k.kind == Key::NONE) return;
    if (k.kind == Key::CHAR) return alt_char_codes(k.code, out);
    uint8_t scan = 0;
    if (k.code == unsigned(BACKSPACE)) scan = 14;
    else if (k.code == unsigned(ENTER) || k.code == unsigned(KP + 13)) scan = 166;
    else if (k.code == unsigned(KP + '+')) scan = 78;
    else if (k.code == unsigned(KP + '-')) scan = 74;
    else if (k.code == unsigned(KP + '*')) scan = 55;
    else if (k.code == unsigned(KP + '/')) scan = 164;
    else if (!is_keypad_code(k.code)) scan = function_key_scan(k.code, true);
    if (scan) push_extended(out, scan);
}

}  // namespace

std::vector<uint8_t> decode_keys(const std::vector<TermKey>& burst) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < burst.size();) {
        Key key{Key::NONE, 0};
        bool alt = false;
        i += read_one(burst, i, key, alt);
        if (alt) alt_codes(key, out);
        else plain_codes(key, out);
    }
    return out;
}

}  // namespace host
