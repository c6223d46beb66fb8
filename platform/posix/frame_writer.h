// The bytes that bring a terminal from what it shows to what the screen model holds: only the
// cells that changed, the cursor moved only where the next cell is not where it stands,
// colours set only when they change, and a block of rows that moved up (the terminal window
// scrolling) moved with the terminal's scroll region when that costs less than rewriting it.
// Pure: the terminal's control strings come in a TermCaps record, so tests read the bytes.
//
// Operations: TermCaps FrameState frame_bytes notice_bytes
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/screen.h"

namespace host {

// What a terminal needs to be told, as its terminfo gives it (rows and columns from 0).
struct TermCaps {
    std::function<std::string(int row, int col)> cup;
    std::function<std::string(int top, int bottom)> csr;  // null: no scroll region
    std::function<std::string(int colour)> setaf, setab;  // curses colour numbers
    std::string sgr0, bold, rev, civis, cnorm, clear, bel;
    std::string ind = "\n";       // scrolls the region up one row from its bottom row
    bool bce = false;             // clearing and scrolling use the current background
    bool sixteen = true;          // colours 8-15 exist (else brightness is bold)
    bool xenl = true;             // writing the last column does not wrap at once
    std::string glyph[256];       // the bytes of each CP437 glyph on this terminal
    bool glyph_reverse[256] = {}; // drawn as a reversed blank (the full block without UTF-8)
    // Fills blank[]: the bytes whose glyph shows no text colour. Call after setting the glyphs.
    void note_blanks();
    bool blank[256] = {};
};

// What the terminal shows, as far as the writer knows.
struct FrameState {
    pc::Cell shown[pc::ROWS][pc::COLS];
    bool valid = false;          // false: nothing is known; the next frame clears and draws all
    int row = -1, col = -1;      // the terminal's cursor, -1 when not known
    int fg = -1, bg = -1;        // colours set on the terminal, -1 when not known
    bool bold = false, rev = false;
    int cursor_visible = -1;
    int scrolls = 0;             // rows moved with the scroll region (for tests and figures)
};

// The bytes of one frame; `state` then describes the terminal with the frame drawn. Rows the
// screen has not marked as changed are taken to be as shown (the caller clears the marks once
// the bytes are written).
std::string frame_bytes(FrameState& state, const TermCaps& caps, const pc::Screen& screen);

// The bytes that show `lines` centred on a terminal of rows x cols (clear first, the cursor
// hidden); `state` becomes not valid, so the next frame draws everything.
std::string notice_bytes(FrameState& state, const TermCaps& caps, int rows, int cols,
                         const std::vector<std::string>& lines);

}  // namespace host
