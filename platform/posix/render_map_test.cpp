#include "platform/posix/render_map.h"

#include <gtest/gtest.h>
#include <ncursesw/curses.h>

namespace host {
namespace {

TEST(RenderMap, PcColoursToCurses) {
    // PC: 0 black 1 blue 2 green 3 cyan 4 red 5 magenta 6 brown 7 grey, +8 bright.
    const int want[16] = {COLOR_BLACK, COLOR_BLUE,  COLOR_GREEN, COLOR_CYAN,  COLOR_RED,    COLOR_MAGENTA,
                          COLOR_YELLOW, COLOR_WHITE, 8 + COLOR_BLACK, 8 + COLOR_BLUE, 8 + COLOR_GREEN,
                          8 + COLOR_CYAN, 8 + COLOR_RED, 8 + COLOR_MAGENTA, 8 + COLOR_YELLOW, 8 + COLOR_WHITE};
    for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(curses_colour(pc), want[pc]) << pc;
}

TEST(RenderMap, PairsAreDistinctAndGreyOnBlackIsPairZero) {
    EXPECT_EQ(pair_index(7, 0), 0);
    bool seen[128] = {};
    for (int fg = 0; fg < 16; ++fg)
        for (int bg = 0; bg < 8; ++bg) {
            int p = pair_index(fg, bg);
            ASSERT_GE(p, 0);
            ASSERT_LT(p, 128);
            EXPECT_FALSE(seen[p]) << fg << "," << bg;
            seen[p] = true;
            if (fg < 8) {
                EXPECT_LT(p, 64) << "8 x 8 pairs fit a terminal with 64 pairs";
            }
            // The renderer's init_pair(i, colour((i/8)^7), colour(i%8)) gives back this pair.
            EXPECT_EQ((p / 8) ^ 7, fg);
            EXPECT_EQ(p % 8, bg);
        }
}

TEST(RenderMap, AsciiFallbacks) {
    EXPECT_EQ(ascii_glyph('A').ch, 'A');
    EXPECT_FALSE(ascii_glyph('A').acs);
    EXPECT_TRUE(ascii_glyph(0xDB).reverse);           // full block: a reversed blank
    EXPECT_TRUE(ascii_glyph(0xC4).acs);               // single horizontal line
    EXPECT_EQ(ascii_glyph(0xC4).ch, 'q');
    EXPECT_EQ(ascii_glyph(0xCD).ch, 'q');             // double line drawn single
    EXPECT_EQ(ascii_glyph(0xC9).ch, 'l');
    EXPECT_EQ(ascii_glyph(0x82).ch, 'e');             // e acute
    EXPECT_EQ(ascii_glyph(0xA5).ch, 'N');
    EXPECT_EQ(ascii_glyph(0x10).ch, '>');             // right triangle
    EXPECT_EQ(ascii_glyph(0x00).ch, ' ');
    for (int b = 0; b < 256; ++b) EXPECT_NE(ascii_glyph(uint8_t(b)).ch, 0) << b;
}

}  // namespace
}  // namespace host
