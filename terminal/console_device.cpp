/*
 * Plays a byte stream onto a pc::Screen: control codes move the cursor, clear rows or count a
 * bell, and other bytes are drawn in the current colours. console_put handles each byte, and the
 * write functions feed it. Of the functions here, only console_locate can move the cursor down to
 * row 25.
 */
#include "terminal/console_device.h"

#include <algorithm>

namespace terminal {

namespace {

void blank_rows(pc::Screen& s, int top, int bottom) { pc::blank_rect(s, top, 1, bottom, pc::COLS); }

void scroll_rows(pc::Screen& s) { pc::scroll_up(s, 1, 1, SCROLL_ROWS, pc::COLS); }

// Row 25 is outside the scrolling area: a new line there scrolls rows 1-24 and continues on
// row 24, so the bottom row keeps what was written on it.
void new_line(pc::Screen& s) {
    s.col = 1;
    if (s.row < SCROLL_ROWS) {
        ++s.row;
    } else {
        scroll_rows(s);
        s.row = SCROLL_ROWS;
    }
}

void put_glyph(pc::Screen& s, uint8_t byte) {
    s.at(s.row, s.col) = pc::Cell{byte, uint8_t(s.fg), uint8_t(s.bg)};
    s.mark_row(s.row);
    // Wrapping is immediate, so 80 characters from column 1 followed by 13 leave an empty row
    // behind.
    if (++s.col > pc::COLS) new_line(s);
}

}  // namespace

void console_open(pc::Screen& s) {
    pc::set_window(s, 1, 1, pc::ROWS, pc::COLS);
    pc::set_text_colour(s, pc::GREY);
    pc::set_background(s, pc::BLACK);
}

void console_put(pc::Screen& s, uint8_t byte) {
    switch (byte) {
    case 7:
        ++s.bells;
        break;
    case 9: {
        int stop = ((s.col - 1) / TAB_WIDTH + 1) * TAB_WIDTH + 1;
        while (s.col < stop) {
            // Read before put_glyph, which resets the column to 1 on wrapping. With a TAB_WIDTH of
            // 8, column 80 aims at stop 81, which the column never reaches.
            bool last = s.col == pc::COLS;
            put_glyph(s, ' ');
            if (last) break;  // the blank in column 80 wrapped the cursor already
        }
        break;
    }
    // Either code alone starts a new line, so a CR LF pair moves down twice.
    case 10:
    case 13:
        new_line(s);
        break;
    case 11:
        s.row = s.col = 1;
        break;
    case 12:
        blank_rows(s, 1, SCROLL_ROWS);
        s.row = s.col = 1;
        break;
    case 28:
        s.col = std::min(s.col + 1, pc::COLS);
        break;
    case 29:
        s.col = std::max(s.col - 1, 1);
        break;
    case 30:
        s.row = std::max(s.row - 1, 1);
        break;
    case 31:
        // Row 24 is the lowest this reaches; on row 25 the cursor stays put.
        if (s.row < SCROLL_ROWS) ++s.row;
        break;
    default:
        put_glyph(s, byte);
        break;
    }
    ++s.generation;
}

void console_write(pc::Screen& s, std::string_view text) {
    for (char c : text) console_put(s, uint8_t(c));
}

void console_write_line(pc::Screen& s, std::string_view text) {
    console_write(s, text);
    console_put(s, 13);
}

void console_locate(pc::Screen& s, int row, int col) {
    s.row = std::clamp(row, 1, pc::ROWS);
    s.col = std::clamp(col, 1, pc::COLS);
    ++s.generation;
}

}  // namespace terminal
