// The one small drawing routine of tarvterm's screens: texts at screen positions in given
// colours, rows of one character, and coloured rectangles. Screens are tables of these.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/screen.h"

namespace tarv {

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

}  // namespace tarv
