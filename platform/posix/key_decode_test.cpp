#include "platform/posix/key_decode.h"

#include <gtest/gtest.h>

#include <string>

namespace host {
namespace {

TermKey ch(uint32_t c) { return {false, c}; }
TermKey fn(int k) { return {true, uint32_t(k)}; }

struct Case {
    const char* name;
    std::vector<TermKey> burst;
    std::vector<uint8_t> dos;
};

// Expected codes from the PC keyboard's scan code table (the BIOS key codes).
TEST(KeyDecode, Table) {
    const Case cases[] = {
        {"letter", {ch('a')}, {'a'}},
        {"capital", {ch('P')}, {'P'}},
        {"enter", {ch(13)}, {13}},
        {"keypad enter", {fn(fkey::ENTER)}, {13}},
        {"ctrl-j", {ch(10)}, {10}},
        {"tab", {ch(9)}, {9}},
        {"backspace DEL", {ch(0x7F)}, {8}},
        {"backspace key", {fn(fkey::BACKSPACE)}, {8}},
        {"ctrl-h", {ch(8)}, {8}},
        {"ctrl-t", {ch(20)}, {20}},
        {"ctrl-x", {ch(24)}, {24}},
        {"ctrl-c is a key", {ch(3)}, {3}},
        {"ctrl-s and ctrl-q are keys", {ch(0x13), ch(0x11)}, {0x13, 0x11}},
        {"ctrl-space", {ch(0)}, {0, 3}},
        {"esc alone", {ch(27)}, {27}},
        {"F1", {fn(fkey::F(1))}, {0, 59}},
        {"F10", {fn(fkey::F(10))}, {0, 68}},
        {"F11", {fn(fkey::F(11))}, {0, 133}},
        {"F12", {fn(fkey::F(12))}, {0, 134}},
        {"shift-F1 (kf13)", {fn(fkey::F(13))}, {0, 84}},
        {"shift-F5 (kf17)", {fn(fkey::F(17))}, {0, 88}},
        {"shift-F10", {fn(fkey::F(22))}, {0, 93}},
        {"ctrl-F1 (kf25)", {fn(fkey::F(25))}, {0, 94}},
        {"alt-F1 (kf49)", {fn(fkey::F(49))}, {0, 104}},
        {"esc F1 is alt-F1", {ch(27), fn(fkey::F(1))}, {0, 104}},
        {"home", {fn(fkey::HOME)}, {0, 71}},
        {"find is home", {fn(fkey::FIND)}, {0, 71}},
        {"up", {fn(fkey::UP)}, {0, 72}},
        {"pgup", {fn(fkey::PPAGE)}, {0, 73}},
        {"left", {fn(fkey::LEFT)}, {0, 75}},
        {"right", {fn(fkey::RIGHT)}, {0, 77}},
        {"end", {fn(fkey::END)}, {0, 79}},
        {"select is end", {fn(fkey::SELECT)}, {0, 79}},
        {"down", {fn(fkey::DOWN)}, {0, 80}},
        {"pgdn", {fn(fkey::NPAGE)}, {0, 81}},
        {"ins", {fn(fkey::IC)}, {0, 82}},
        {"del", {fn(fkey::DC)}, {0, 83}},
        {"shift-tab", {fn(fkey::BTAB)}, {0, 15}},
        {"alt-s", {ch(27), ch('s')}, {0, 31}},
        {"alt-S", {ch(27), ch('S')}, {0, 31}},
        {"alt-a", {ch(27), ch('a')}, {0, 30}},
        {"alt-x", {ch(27), ch('x')}, {0, 45}},
        {"alt-1", {ch(27), ch('1')}, {0, 120}},
        {"alt-9", {ch(27), ch('9')}, {0, 128}},
        {"alt-0", {ch(27), ch('0')}, {0, 129}},
        {"esc then return", {ch(27), ch(13)}, {0, 28}},
        {"resize gives nothing", {fn(0x5FFE)}, {}},
        {"mouse gives nothing", {fn(0x5FFF), ch('a')}, {'a'}},
        {"e acute is CP437 0x82", {ch(0xE9)}, {0x82}},
        {"pound sign is 0x9C", {ch(0xA3)}, {0x9C}},
        {"no CP437 glyph: dropped", {ch(0x20AC), ch('b')}, {'b'}},
        {"a typed word", {ch('l'), ch('1'), ch(13)}, {'l', '1', 13}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_keys(c.burst), c.dos) << c.name;
}

TermKey kp(char c) { return fn(KEYPAD_KEY_BASE + c); }

// The numeric keypad gives what a PC keypad gives with Num Lock on, whether ncurses bound its
// sequence (the console's own codes) or handed it over byte by byte (ESC O and the final byte).
TEST(KeyDecode, KeypadGivesTheDigitsAndSignsOfAPcKeypad) {
    const struct {
        char final;  // of the SS3 sequence the terminal sends in keypad transmit mode
        uint8_t pc;
    } keys[] = {
        {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'}, {'t', '4'}, {'u', '5'}, {'v', '6'},
        {'w', '7'}, {'x', '8'}, {'y', '9'}, {'M', 13},  {'k', '+'}, {'m', '-'}, {'j', '*'},
        {'o', '/'}, {'n', '.'},
    };
    for (const auto& k : keys) {
        EXPECT_EQ(decode_keys({kp(char(k.pc))}), std::vector<uint8_t>{k.pc}) << "bound " << k.final;
        EXPECT_EQ(decode_keys({ch(27), ch('O'), ch(uint32_t(k.final))}), std::vector<uint8_t>{k.pc})
            << "raw " << k.final;
        // Every binding of the console names the same key.
        std::string seq = std::string("\033O") + k.final;
        bool bound = false;
        KeyBindings all = extra_key_bindings();
        for (size_t i = 0; i < all.count; ++i)
            if (seq == all.items[i].sequence) {
                bound = true;
                EXPECT_TRUE(all.items[i].replace) << seq;
                EXPECT_EQ(decode_keys({fn(all.items[i].key)}), std::vector<uint8_t>{k.pc}) << seq;
            }
        EXPECT_TRUE(bound) << seq;
    }
    // KPEnter after the error panel: one key, 13, never Alt-O (0, 24) and an M.
    EXPECT_EQ(decode_keys({ch(27), ch('O'), ch('M'), ch('l'), ch('p')}), (std::vector<uint8_t>{13, 'l', 'p'}));
}

// An Esc followed by a key within the escape delay (in the same burst) is that key with Alt:
// its code on a PC's enhanced keyboard, or nothing. It is never a lone Esc.
TEST(KeyDecode, EscAndAKeyIsThatKeyWithAltNeverEsc) {
    const Case cases[] = {
        {"alt-backspace (DEL)", {ch(27), ch(0x7F)}, {0, 14}},
        {"alt-backspace (key)", {ch(27), fn(fkey::BACKSPACE)}, {0, 14}},
        {"alt-backspace (ctrl-h)", {ch(27), ch(8)}, {0, 14}},
        {"alt-,", {ch(27), ch(',')}, {0, 51}},
        {"alt-.", {ch(27), ch('.')}, {0, 52}},
        {"alt-/", {ch(27), ch('/')}, {0, 53}},
        {"alt-;", {ch(27), ch(';')}, {0, 39}},
        {"alt-[ at the end of a burst", {ch(27), ch('[')}, {0, 26}},
        {"alt-]", {ch(27), ch(']')}, {0, 27}},
        {"alt-'", {ch(27), ch('\'')}, {0, 40}},
        {"alt-`", {ch(27), ch('`')}, {0, 41}},
        {"alt-backslash", {ch(27), ch('\\')}, {0, 43}},
        {"alt-- and alt-=", {ch(27), ch('-'), ch(27), ch('=')}, {0, 130, 0, 131}},
        {"alt-shift-1 is alt-1", {ch(27), ch('!')}, {0, 120}},
        {"alt-? is alt-/", {ch(27), ch('?')}, {0, 53}},
        {"ctrl-alt-s is alt-s", {ch(27), ch(0x13)}, {0, 31}},
        {"ctrl-alt-a is alt-a", {ch(27), ch(1)}, {0, 30}},
        {"alt-tab", {ch(27), ch(9)}, {0, 165}},
        {"alt-esc", {ch(27), ch(27)}, {0, 1}},
        {"alt-esc then s", {ch(27), ch(27), ch('s')}, {0, 1, 's'}},
        {"alt-space is a space", {ch(27), ch(' ')}, {' '}},
        {"alt-O at the end of a burst", {ch(27), ch('O')}, {0, 24}},
        {"alt-O then return", {ch(27), ch('O'), ch(13)}, {0, 24, 13}},
        {"alt-e-acute: no PC code", {ch(27), ch(0xE9), ch('a')}, {'a'}},
        {"alt-ctrl-space: no PC code", {ch(27), ch(0)}, {}},
        {"alt-up", {ch(27), fn(fkey::UP)}, {0, 152}},
        {"alt-F12", {ch(27), fn(fkey::F(12))}, {0, 140}},
        {"alt-unknown key: nothing", {ch(27), fn(fkey::B2)}, {}},
        {"alt-keypad enter", {ch(27), kp(13)}, {0, 166}},
        {"alt-keypad enter (kent)", {ch(27), fn(fkey::ENTER)}, {0, 166}},
        {"alt-keypad +", {ch(27), kp('+')}, {0, 78}},
        {"alt-keypad -", {ch(27), kp('-')}, {0, 74}},
        {"alt-keypad *", {ch(27), kp('*')}, {0, 55}},
        {"alt-keypad /", {ch(27), kp('/')}, {0, 164}},
        {"alt-keypad digit: nothing", {ch(27), kp('5')}, {}},
        {"alt-up as esc esc [ A", {ch(27), ch(27), ch('['), ch('A')}, {0, 152}},
        {"alt-keypad 7 as esc esc O w", {ch(27), ch(27), ch('O'), ch('w')}, {}},
        {"alt-F1 as esc esc O P", {ch(27), ch(27), ch('O'), ch('P')}, {0, 104}},
        {"esc at the end of a burst is esc", {ch('a'), ch(27)}, {'a', 27}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_keys(c.burst), c.dos) << c.name;
}

// A sequence ncurses did not know is one key: the kit has no code for it, so nothing, and
// none of its bytes becomes an Esc or a typed character. Esc [ or Esc O and a final byte that
// names no key is Alt-[ or Alt-O typed just before that character.
TEST(KeyDecode, UnknownEscapeSequencesGiveNothing) {
    auto chars = [](const std::string& s) {
        std::vector<TermKey> b;
        for (unsigned char c : s) b.push_back(ch(c));
        return b;
    };
    const struct {
        const char* bytes;
        std::vector<uint8_t> dos;
    } cases[] = {
        {"\033[1;3Q", {}},        {"\033[99~", {}},          {"\033[200~x", {'x'}},
        {"\033O5P", {}},          {"\033OZ", {0, 24, 'Z'}},            {"\033[1;5", {}},
        {"\033[12\r", {13}},      {"\033[ba", {0, 26, 'b', 'a'}},        {"\033OP", {0, 59}},
        {"\033OA", {0, 72}},      {"a\033[99~b", {'a', 'b'}}, {"\033[D", {0, 75}},      {"\033[1;5\033b", {0, 48}},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_keys(chars(c.bytes)), c.dos) << c.bytes;
}

TEST(KeyDecode, UnicodeToCp437) {
    EXPECT_EQ(unicode_to_cp437(0x2588), 0xDB);  // full block
    EXPECT_EQ(unicode_to_cp437(0x00C7), 0x80);
    EXPECT_EQ(unicode_to_cp437('A'), 0);
    EXPECT_EQ(unicode_to_cp437(0x4E00), 0);
}

}  // namespace
}  // namespace host
