#include "platform/posix/key_decode.h"

#include <gtest/gtest.h>
#include <ncursesw/curses.h>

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
        {"keypad enter", {fn(KEY_ENTER)}, {13}},
        {"ctrl-j", {ch(10)}, {10}},
        {"tab", {ch(9)}, {9}},
        {"backspace DEL", {ch(0x7F)}, {8}},
        {"backspace key", {fn(KEY_BACKSPACE)}, {8}},
        {"ctrl-h", {ch(8)}, {8}},
        {"ctrl-t", {ch(20)}, {20}},
        {"ctrl-x", {ch(24)}, {24}},
        {"ctrl-c is a key", {ch(3)}, {3}},
        {"ctrl-s and ctrl-q are keys", {ch(0x13), ch(0x11)}, {0x13, 0x11}},
        {"ctrl-space", {ch(0)}, {0, 3}},
        {"esc alone", {ch(27)}, {27}},
        {"F1", {fn(KEY_F(1))}, {0, 59}},
        {"F10", {fn(KEY_F(10))}, {0, 68}},
        {"F11", {fn(KEY_F(11))}, {0, 133}},
        {"F12", {fn(KEY_F(12))}, {0, 134}},
        {"shift-F1 (kf13)", {fn(KEY_F(13))}, {0, 84}},
        {"shift-F5 (kf17)", {fn(KEY_F(17))}, {0, 88}},
        {"shift-F10", {fn(KEY_F(22))}, {0, 93}},
        {"ctrl-F1 (kf25)", {fn(KEY_F(25))}, {0, 94}},
        {"alt-F1 (kf49)", {fn(KEY_F(49))}, {0, 104}},
        {"esc F1 is alt-F1", {ch(27), fn(KEY_F(1))}, {0, 104}},
        {"home", {fn(KEY_HOME)}, {0, 71}},
        {"find is home", {fn(KEY_FIND)}, {0, 71}},
        {"up", {fn(KEY_UP)}, {0, 72}},
        {"pgup", {fn(KEY_PPAGE)}, {0, 73}},
        {"left", {fn(KEY_LEFT)}, {0, 75}},
        {"right", {fn(KEY_RIGHT)}, {0, 77}},
        {"end", {fn(KEY_END)}, {0, 79}},
        {"select is end", {fn(KEY_SELECT)}, {0, 79}},
        {"down", {fn(KEY_DOWN)}, {0, 80}},
        {"pgdn", {fn(KEY_NPAGE)}, {0, 81}},
        {"ins", {fn(KEY_IC)}, {0, 82}},
        {"del", {fn(KEY_DC)}, {0, 83}},
        {"shift-tab", {fn(KEY_BTAB)}, {0, 15}},
        {"alt-s", {ch(27), ch('s')}, {0, 31}},
        {"alt-S", {ch(27), ch('S')}, {0, 31}},
        {"alt-a", {ch(27), ch('a')}, {0, 30}},
        {"alt-x", {ch(27), ch('x')}, {0, 45}},
        {"alt-1", {ch(27), ch('1')}, {0, 120}},
        {"alt-9", {ch(27), ch('9')}, {0, 128}},
        {"alt-0", {ch(27), ch('0')}, {0, 129}},
        {"esc esc", {ch(27), ch(27)}, {27, 27}},
        {"esc esc s", {ch(27), ch(27), ch('s')}, {27, 0, 31}},
        {"esc then space", {ch(27), ch(' ')}, {27, ' '}},
        {"esc then return", {ch(27), ch(13)}, {0, 28}},
        {"resize gives nothing", {fn(KEY_RESIZE)}, {}},
        {"mouse gives nothing", {fn(KEY_MOUSE), ch('a')}, {'a'}},
        {"e acute is CP437 0x82", {ch(0xE9)}, {0x82}},
        {"pound sign is 0x9C", {ch(0xA3)}, {0x9C}},
        {"no CP437 glyph: dropped", {ch(0x20AC), ch('b')}, {'b'}},
        {"a typed word", {ch('l'), ch('1'), ch(13)}, {'l', '1', 13}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_keys(c.burst), c.dos) << c.name;
}

TEST(KeyDecode, UnicodeToCp437) {
    EXPECT_EQ(unicode_to_cp437(0x2588), 0xDB);  // full block
    EXPECT_EQ(unicode_to_cp437(0x00C7), 0x80);
    EXPECT_EQ(unicode_to_cp437('A'), 0);
    EXPECT_EQ(unicode_to_cp437(0x4E00), 0);
}

}  // namespace
}  // namespace host
