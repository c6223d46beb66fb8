/*
 * Paints the main screen in overlapping layers, so the order of the calls decides what stays
 * visible.
 */
#include "tarvterm/core/main_screen.h"

#include "tarvterm/core/draw.h"
#include "tarvterm/help/help_pages.h"

namespace tarv {

void draw_main_screen(Tarv& t) {
    pc::Screen& s = t.scr();
    set_colours(s, CYAN, CYAN);
    pc::clear_screen(s);

    set_colours(s, BLACK, CYAN);
    write_at(s, 1, 12, "TARV TERMINAL EMULATOR FOR BRUSHLESS MOTOR CONTROLLERS.");

    // The status box: light grey inside a black frame.
    set_colours(s, BLACK, GREY);
    draw_frame(s, 2, 2, 4, 79);
    repeat_at(s, 3, 3, ' ', 76);
    write_at(s, 3, 34, "Active drive ");

    clear_area(s, 5, 1, 25, 80, BLACK, BLUE);
    // clear_area leaves its area as the active window; rows 5 and 17 below are counted from the
    // top of the screen.
    whole_screen(s);
    set_colours(s, BLACK, CYAN);
    repeat_at(s, 5, 1, LOWER_HALF, 80);
    set_colours(s, BLUE, BLACK);
    repeat_at(s, 17, 1, UPPER_HALF, 80);

    draw_terminal_commands_page(t);

    clear_area(s, TERM_TOP, TERM_LEFT, TERM_BOTTOM, TERM_RIGHT, BLUE, BLUE);
    set_colours(s, WHITE, BLUE);
    // Relative to the window, so this is screen row 7.
    pc::set_cursor(s, 1, 1);
}

}  // namespace tarv
