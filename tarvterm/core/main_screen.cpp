#include "tarvterm/core/main_screen.h"

#include "tarvterm/core/draw.h"
#include "tarvterm/help/help_pages.h"

namespace tarv {

void draw_main_screen(Tarv& t) {
    pc::Screen& s = t.scr();
    set_colours(s, 3, 3);
    pc::clear_screen(s);

    set_colours(s, 0, 3);
    write_at(s, 1, 12, "TARV TERMINAL EMULATOR FOR BRUSHLESS MOTOR CONTROLLERS.");

    // The status box: light grey inside a black frame.
    set_colours(s, 0, 7);
    repeat_at(s, 2, 3, UPPER_HALF, 77);
    repeat_at(s, 4, 3, LOWER_HALF, 77);
    for (int row = 2; row <= 4; ++row) {
        repeat_at(s, row, 2, FULL_BLOCK, 1);
        repeat_at(s, row, 79, FULL_BLOCK, 1);
    }
    repeat_at(s, 3, 3, ' ', 76);
    write_at(s, 3, 34, "Active drive ");

    clear_area(s, 5, 1, 25, 80, 0, 1);
    whole_screen(s);
    set_colours(s, 0, 3);
    repeat_at(s, 5, 1, LOWER_HALF, 80);
    set_colours(s, 1, 0);
    repeat_at(s, 17, 1, UPPER_HALF, 80);

    draw_terminal_commands_page(t);

    clear_area(s, TERM_TOP, TERM_LEFT, TERM_BOTTOM, TERM_RIGHT, 1, 1);
    set_colours(s, 15, 1);
    pc::set_cursor(s, 1, 1);
}

}  // namespace tarv
