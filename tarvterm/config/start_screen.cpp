/*
 * Paints the start screen from back to front, then waits for the answer that decides how the
 * program goes on. Red fills the screen, the grey field, black frame, title and prompt texts
 * follow, and each layer covers part of the earlier ones, so their order matters. The answer comes
 * back both as the returned key and in t.exit_requested.
 */
#include "tarvterm/config/start_screen.h"

#include "tarvterm/config/config.h"
#include "tarvterm/core/draw.h"

namespace tarv {

namespace {


const TextItem title_panel[] = {
    {8, 26, "  TARV BRUSHLESS TECHNOLOGY. "},
    {9, 26, "                             "},
    {10, 26, "          TARVTERM           "},
    {11, 26, "                             "},
    {12, 26, "     Ver 2.2    17 Jun  92   "},
    {13, 26, "                             "},
    {14, 26, START_SCREEN_EDITION},
};

const TextItem prompt_lines[] = {
    {22, 10, "                      Return to continue.                   "},
    {23, 10, "             C to configure emulator,  X to Exit            "},
};

}  // namespace

void draw_start_screen(Tarv& t) {
    pc::Screen& s = t.scr();
    set_colours(s, BLACK, RED);
    pc::clear_screen(s);
    pc::set_background(s, GREY);
    pc::set_window(s, 2, 3, 24, 78);
    pc::clear_window(s);
    pc::set_background(s, BLACK);
    whole_screen(s);
    pc::set_text_colour(s, BLACK);
    // These 32 blocks end at column 55; the loop supplies column 56 and overwrites the corners
    // with lower halves.
    repeat_at(s, 7, 24, FULL_BLOCK, 32);
    for (int row = 7; row <= 15; ++row) {
        repeat_at(s, row, 24, LOWER_HALF, 2);
        repeat_at(s, row, 55, LOWER_HALF, 2);
    }
    repeat_at(s, 15, 25, FULL_BLOCK, 31);
    set_colours(s, YELLOW, CYAN);
    write_items(s, title_panel);
    set_colours(s, YELLOW, BLUE);
    write_items(s, prompt_lines);
}

int16_t start_screen_answer(Tarv& t) {
    for (;;) {
        int16_t key = pc::read_key(t.pc);
        key = int16_t(pc::ascii_upper(key));
        t.exit_requested = 0;
        // Replaces whatever read_key returned, so a stop cannot leave the loop running.
        if (t.pc.stop.requested) key = 'X';
        if (key == 13) return key;
        if (key == 'C') {
            // Answers that cannot be saved are offered for this run at once, rather than
            // asked again or dropped for an old file that is still there.
            if (!run_setup(t)) {
                // A stop during set-up asks for exit although the returned answer is still 'C'.
                if (t.pc.stop.requested) t.exit_requested = 1;
                else keep_unsaved_answers(t, t.config);
            }
            return key;
        }
        if (key == 'X') {
            t.exit_requested = 1;
            return key;
        }
    }
}

}  // namespace tarv
