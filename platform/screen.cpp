/*
 * Carries out drawing on a Screen's cells. write_text works in window coordinates, writes in the
 * current colours and leaves wrapping and scrolling to normalise; tty_write works in screen
 * coordinates and keeps the colours of the cells it writes. Both scroll through scroll_up, which
 * blanks the freed row with blank_rect. Those two mark changed rows but do not bump generation;
 * their callers here do.
 */
#include "screen.h"

#include <algorithm>

namespace pc {

namespace {

int width(const Screen& s) { return s.win.right - s.win.left + 1; }
int height(const Screen& s) { return s.win.bottom - s.win.top + 1; }

// Brings a cursor one step outside back in: in an 80-column window, column 81 becomes column 1 of
// the next row. Scrolling one row is enough because write_text calls this before every byte or
// run.
void normalise(Screen& s) {
    if (s.col > width(s)) {
        s.col = 1;
        ++s.row;
    }
    if (s.row > height(s)) {
        scroll_up(s, s.win.top, s.win.left, s.win.bottom, s.win.right);
        s.row = height(s);
    }
}

}  // namespace

void blank_rect(Screen& s, int top, int left, int bottom, int right) {
    if (left > right) return;
    s.mark_rows(top, bottom);
    const Cell blank{' ', uint8_t(s.fg), uint8_t(s.bg)};
    // The end pointer is one past the right cell. Going row by row spares the cells beside the
    // rectangle.
    for (int r = top; r <= bottom; ++r) std::fill(&s.at(r, left), &s.at(r, right) + 1, blank);
}

void scroll_up(Screen& s, int top, int left, int bottom, int right) {
    if (left > right) return;
    s.mark_rows(top, bottom);
    // Runs downwards, so each row is copied up before it is overwritten. A single-row rectangle
    // skips the loop and is just blanked.
    for (int r = top; r < bottom; ++r) std::copy(&s.at(r + 1, left), &s.at(r + 1, right) + 1, &s.at(r, left));
    blank_rect(s, bottom, left, bottom, right);
}

void set_window(Screen& s, int top, int left, int bottom, int right) {
    if (top > bottom) std::swap(top, bottom);
    if (left > right) std::swap(left, right);
    s.win = Rect{std::clamp(top, 1, ROWS), std::clamp(left, 1, COLS), std::clamp(bottom, 1, ROWS),
                 std::clamp(right, 1, COLS)};
    s.row = s.col = 1;
    ++s.generation;
}

void set_text_colour(Screen& s, int colour) { s.fg = colour & 15; }

// % keeps the sign in C++, so 8 is added: -1 gives 7.
void set_background(Screen& s, int colour) { s.bg = ((colour % 8) + 8) % 8; }

void clear_screen(Screen& s) {
    blank_rect(s, 1, 1, ROWS, COLS);
    s.row = s.col = 1;
    ++s.generation;
}

void clear_window(Screen& s) {
    blank_rect(s, s.win.top, s.win.left, s.win.bottom, s.win.right);
    s.row = s.col = 1;
    ++s.generation;
}

void set_cursor(Screen& s, int row, int col) {
    s.row = std::clamp(row, 1, height(s));
    s.col = std::clamp(col, 1, width(s));
    ++s.generation;
}

void get_cursor(const Screen& s, int& row, int& col) {
    row = s.row;
    col = s.col;
}

void write_text(Screen& s, const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        normalise(s);
        if (*p == 10) {
            s.col = 1;
            ++s.row;
        } else if (*p == 13) {
            s.col = 1;
        } else {
            // A run of text up to the window's right edge goes in without a check per cell.
            s.mark_row(s.cursor_row());
            Cell* row = &s.at(s.cursor_row(), s.win.left);
            const uint8_t fg = uint8_t(s.fg), bg = uint8_t(s.bg);
            const int w = width(s);
            for (;;) {
                row[s.col - 1] = Cell{*p, fg, bg};
                ++s.col;
                // Looks ahead without moving, so the outer loop's ++p lands on the byte that ended
                // the run and the terminating NUL is not passed.
                if (s.col > w || p[1] == 0 || p[1] == 10 || p[1] == 13) break;
                ++p;
            }
        }
    }
    normalise(s);
    ++s.generation;
}

void tty_write(Screen& s, const char* text) {
    int r = s.cursor_row(), c = s.cursor_col();
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p == 10) {
            c = 1;
            ++r;
        } else if (*p == 13) {
            c = 1;
        } else {
            s.at(r, c).ch = *p;
            s.mark_row(r);
            if (++c > COLS) {
                c = 1;
                ++r;
            }
        }
        // Checked after every byte, so the next one finds a valid row.
        if (r > ROWS) {
            scroll_up(s, 1, 1, ROWS, COLS);
            r = ROWS;
        }
    }
    // The cursor follows the output; outside the active window it is kept at the window's
    // nearest cell, as the console operations would see it.
    s.row = std::clamp(r - s.win.top + 1, 1, height(s));
    // With a window starting at column 10, output ending at column 5 gives -4, clamped to 1.
    s.col = std::clamp(c - s.win.left + 1, 1, width(s));
    ++s.generation;
}

}  // namespace pc
