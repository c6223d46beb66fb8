/*
 * Puts texts, rows of one character and coloured areas on the screen by setting its window, cursor
 * and colours and then writing. Nothing is restored afterwards, so each call works with the window
 * and colours that earlier ones left.
 */
#include "tarvterm/core/draw.h"

#include <string>

namespace tarv {

void write_at(pc::Screen& s, int row, int col, const char* text) {
    pc::set_cursor(s, row, col);
    pc::write_text(s, text);
}

void write_items(pc::Screen& s, const TextItem* items, size_t n) {
    for (size_t i = 0; i < n; ++i) write_at(s, items[i].row, items[i].col, items[i].text);
}

void repeat_at(pc::Screen& s, int row, int col, uint8_t ch, int count) {
    // The bytes pass through a C string, so ch must not be 0, and count must not be negative
    // because size_t would turn it into a huge length.
    write_at(s, row, col, std::string(size_t(count), char(ch)).c_str());
}

void clear_area(pc::Screen& s, int top, int left, int bottom, int right, int fg, int bg) {
    pc::set_window(s, top, left, bottom, right);
    set_colours(s, fg, bg);
    pc::clear_window(s);
}

void whole_screen(pc::Screen& s) { pc::set_window(s, 1, 1, pc::ROWS, pc::COLS); }

void set_colours(pc::Screen& s, int fg, int bg) {
    pc::set_text_colour(s, fg);
    pc::set_background(s, bg);
}

void terminal_window(pc::Screen& s) {
    pc::set_window(s, 7, 1, 15, 80);
    set_colours(s, WHITE, BLUE);
}

void draw_frame(pc::Screen& s, int top, int left, int bottom, int right) {
    repeat_at(s, top, left, UPPER_HALF, right - left);
    repeat_at(s, bottom, left, LOWER_HALF, right - left);
    // Runs after the two rows so that the corners end up as full blocks.
    for (int row = top; row <= bottom; ++row) {
        repeat_at(s, row, left, FULL_BLOCK, 1);
        repeat_at(s, row, right, FULL_BLOCK, 1);
    }
}

}  // namespace tarv
