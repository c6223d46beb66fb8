// The one small drawing routine of tarvterm's screens: texts at screen positions in given
// colours, rows of one character, and coloured rectangles. Screens are tables of these.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/screen.h"

namespace tarv {

using enum pc::Colour;  // BLACK ... WHITE

constexpr uint8_t FULL_BLOCK = 0xDB;
constexpr uint8_t LOWER_HALF = 0xDC;
constexpr uint8_t UPPER_HALF = 0xDF;

struct TextItem {
    int row, col;
    const char* text;
};

// Writes each text at its screen position in the current colours (the whole screen is the
// active window while screens are drawn).
void write_at(pc::Screen& s, int row, int col, const char* text);
void write_items(pc::Screen& s, const TextItem* items, size_t n);
template <size_t N>
void write_items(pc::Screen& s, const TextItem (&items)[N]) { write_items(s, items, N); }
// `count` copies of one byte from (row, col), in the current colours.
void repeat_at(pc::Screen& s, int row, int col, uint8_t ch, int count);
// Window (top,left,bottom,right), colours, clear_window; the window stays active.
void clear_area(pc::Screen& s, int top, int left, int bottom, int right, int fg, int bg);
void whole_screen(pc::Screen& s);
void set_colours(pc::Screen& s, int fg, int bg);
// The terminal window (rows 7-15) active in white on blue, as while the terminal runs; the
// cursor goes to its (1,1).
void terminal_window(pc::Screen& s);
// A panel frame in the current colours: upper half blocks along the top row and lower half
// blocks along the bottom row, from `left` up to the column before `right`, and a full block
// at `left` and at `right` on every row from top to bottom.
void draw_frame(pc::Screen& s, int top, int left, int bottom, int right);

}  // namespace tarv
