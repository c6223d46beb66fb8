// The screen opened as a console output device ("SCRN:"): bytes written to it act on the whole
// 25 x 80 screen model as the PC's console does. Rows 1-24 scroll, row 25 never scrolls; the
// control codes 7, 9, 10, 11, 12, 13 and 28-31 act, every other code below 32 is its glyph.
// Calls only the screen model; text is drawn in the screen's current colours.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/screen.h"

namespace terminal {

constexpr int SCROLL_ROWS = 24;  // the rows that take part in scrolling
constexpr int TAB_WIDTH = 8;     // tab stops at columns 9, 17, 25, ...

// Makes the whole screen the active window, in the default colours (light grey on black), so
// the cursor's window position is its screen position.
void console_open(pc::Screen& s);
// One byte of console output at the cursor. After column 80 the cursor wraps to column 1 of the
// next row; LF and CR each go to column 1 of the next row (scrolling rows 1-24 on row 24; on
// row 25 rows 1-24 scroll and the cursor goes to row 24). 28-31 move the cursor one cell
// right, left, up or down and stop at the edge of rows 1-24 (up and down) or of the row.
void console_put(pc::Screen& s, uint8_t byte);
void console_write(pc::Screen& s, std::string_view text);
// The text, then the cursor to column 1 of the next row.
void console_write_line(pc::Screen& s, std::string_view text);
// Cursor to a screen position (row 1-25, column 1-80; clamped).
void console_locate(pc::Screen& s, int row, int col);

}  // namespace terminal
