// The help box of tarvterm, rows 18-25: page 0 (the terminal's own keys, laid out by the
// configuration) and the twelve constant pages of the controller's command language, with the
// footer. Draws through the console operations and draw.h only; reads Tarv's config and help_page.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tarvterm/core/tarv.h"

namespace tarv {

constexpr int HELP_PAGE_COUNT = 13;  // page 0 and the controller pages 1-12

// One text of a controller page at its screen position.
struct HelpText {
    int row, col;
    const char* text;
};

// A controller page as data. Each mark repeats characters of an entry in the very cells where
// the entry has them, so drawing the marks in white over the black entries changes colours only.
struct HelpPage {
    int title_col;  // the title sits on row 18
    const char* title;
    const HelpText* entries;
    size_t entry_count;
    const HelpText* marks;
    size_t mark_count;
};

// The data of controller page 1-12; nullptr for any other number.
const HelpPage* controller_page(int page);

// Draws the body of controller page 1-12 into rows 18-24 (grey clear, red title, black
// entries, white marks). Returns with the whole screen active, text colour 15 on background 7.
void draw_controller_page(Tarv& t, int page);

// Draws the body of page 0, rows 18-24, laid out by comm_mode and series. Returns with the
// whole screen active, white on blue.
void draw_terminal_commands_page(Tarv& t);

// Draws the whole help box for `page` (nothing but grey and the footer above 12) and returns
// with the terminal window active in white on blue and the cursor put back where it was,
// clamped into the terminal window.
void show_help_page(Tarv& t, uint16_t page);

}  // namespace tarv
