// How a screen model cell looks in a curses terminal: the PC colours as curses colours and
// colour pairs, and the glyph to draw in a terminal without UTF-8. Pure, so that tests check
// the tables without a terminal.
//
// Operations: curses_colour pair_index AsciiGlyph ascii_glyph
#pragma once
#include <cstdint>

namespace host {

// The curses colour number of a PC colour 0-15: the PC numbers blue 1 and red 4, curses red 1
// and blue 4, so bits 0 and 2 swap; the bright bit 3 stays (colours 8-15).
int curses_colour(int pc_colour);

// The colour pair of a PC foreground (0-15, or 0-7 when the terminal has only 8 colours and
// brightness goes to A_BOLD) on a PC background 0-7. Light grey on black is pair 0, which the
// renderer makes grey on black with assume_default_colors, so 64 pairs cover 8 x 8.
int pair_index(int fg, int bg);

// What to draw for a CP437 byte in a terminal that cannot show its Unicode glyph.
struct AsciiGlyph {
    char ch;        // the ASCII character, or the acs_map letter when acs is set
    bool acs;       // draw the line-drawing character NCURSES_ACS(ch)
    bool reverse;   // draw a blank in reverse video (the full block)
};
AsciiGlyph ascii_glyph(uint8_t cp437);

}  // namespace host
