// The PC text screen as data: 25 x 80 cells of CP437 bytes with a text colour (0-15) and a
// background (0-7), the active window, the cursor and the current colours, and the console
// operations the kit draws with. It calls nothing; renderers and tests read the cells.
//
// Operations: set_window set_text_colour set_background clear_screen clear_window
//             set_cursor get_cursor write_text   (+ tty_write for the DOS standard output)
#pragma once
#include <cstdint>

namespace pc {

constexpr int ROWS = 25;
constexpr int COLS = 80;

// The 16 text colours of the PC; a background is one of the first eight.
enum Colour : int {
    BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, GREY,
    DARK_GREY, LIGHT_BLUE, LIGHT_GREEN, LIGHT_CYAN, LIGHT_RED, LIGHT_MAGENTA, YELLOW, WHITE,
};

struct Cell {
    uint8_t ch = ' ';
    uint8_t fg = 7;
    uint8_t bg = 0;
    bool operator==(const Cell&) const = default;
};

struct Rect {
    int top, left, bottom, right;  // screen coordinates, counted from 1
};

struct Screen {
    Cell cells[ROWS][COLS];       // cells[row - 1][col - 1]
    Rect win{1, 1, ROWS, COLS};   // active window
    int row = 1, col = 1;         // cursor, relative to the active window
    int fg = 7, bg = 0;           // colours of the text written next
    bool cursor_visible = true;
    uint32_t generation = 0;      // bumped on every change, so a renderer knows when to draw
    int bells = 0;                // bells rung (the renderer beeps and clears it)
    // Rows (bit row - 1) whose cells may have changed since the renderer last drew them; it
    // looks at no other row, and clears the bits once drawn. The operations below mark what
    // they write; code that writes cells itself calls mark_row.
    static constexpr uint32_t ALL_ROWS = (1u << ROWS) - 1;
    uint32_t changed_rows = ALL_ROWS;

    Cell& at(int screen_row, int screen_col) { return cells[screen_row - 1][screen_col - 1]; }
    const Cell& at(int screen_row, int screen_col) const { return cells[screen_row - 1][screen_col - 1]; }
    void mark_row(int screen_row) { changed_rows |= 1u << (screen_row - 1); }
    void mark_rows(int top, int bottom) {
        for (int r = top; r <= bottom; ++r) mark_row(r);
    }
    // The cursor's screen position.
    int cursor_row() const { return win.top + row - 1; }
    int cursor_col() const { return win.left + col - 1; }
};

// Blanks the screen rectangle (rows top..bottom, columns left..right) in the current colours.
void blank_rect(Screen& s, int top, int left, int bottom, int right);
// Moves rows top+1..bottom of columns left..right up by one and blanks the bottom row.
void scroll_up(Screen& s, int top, int left, int bottom, int right);
// Makes the rectangle the active window; rows and columns are put in order and clamped to
// the screen; the cursor goes to (1,1) of the window.
void set_window(Screen& s, int top, int left, int bottom, int right);
void set_text_colour(Screen& s, int colour);   // 0-15 (kept modulo 16)
void set_background(Screen& s, int colour);    // counted modulo 8
// Blanks all 25 x 80 cells in the current colours; cursor to (1,1) of the active window.
void clear_screen(Screen& s);
// Blanks the active window in the current colours; cursor to (1,1) of the window.
void clear_window(Screen& s);
// Cursor to (row, col) of the active window, each clamped into the window.
void set_cursor(Screen& s, int row, int col);
void get_cursor(const Screen& s, int& row, int& col);
// Writes a NUL-terminated byte string at the cursor: position normalised before every byte
// (wrap past the right edge, scroll the window past its bottom), LF to column 1 of the next
// row, CR to column 1, every other byte stored as its glyph; normalised once more at the end.
void write_text(Screen& s, const char* text);

// DOS standard output on the console: bytes go at the cursor's screen cell keeping that
// cell's colours, wrap after column 80, LF is CR LF, and the whole screen scrolls past row 25.
// The active window and colours are not changed; the cursor moves.
void tty_write(Screen& s, const char* text);

}  // namespace pc
