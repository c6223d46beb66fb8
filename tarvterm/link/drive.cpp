/*
 * Lets the user pick a drive with one key and passes the choice down the line. select_drive sends
 * Ctrl-S first, then asks until a key from 1 to 6 comes, sends digit and CR, and shows the number
 * in the status box. The panel lies over the help box, so a successful selection ends by drawing
 * the current help page again.
 */
#include "tarvterm/link/drive.h"

#include <cstdio>

#include "platform/screen.h"
#include "tarvterm/core/draw.h"
#include "tarvterm/core/errors.h"
#include "tarvterm/help/help_pages.h"
#include "tarvterm/link/link.h"

namespace tarv {

namespace {

constexpr uint16_t PROMPT_TICKS = 6;

}  // namespace

void draw_drive_panel(Tarv& t) {
    pc::Screen& s = t.scr();
    int row = 1, col = 1;
    pc::get_cursor(s, row, col);
    t.saved_row = int16_t(row);
    t.saved_col = int16_t(col);

    clear_area(s, 18, 1, 24, 80, BLUE, BLUE);
    whole_screen(s);
    set_colours(s, LIGHT_CYAN, RED);
    draw_frame(s, 19, 20, 22, 57);
    set_colours(s, WHITE, RED);
    write_at(s, 20, 21, "  Please enter the new drive number.");
    // 36 blanks fill columns 21-56, the inside of the frame at 20 and 57; the text above has
    // exactly that length.
    repeat_at(s, 21, 21, ' ', 36);

    terminal_window(s);
    pc::set_cursor(s, t.saved_row, t.saved_col);
}

int16_t select_drive(Tarv& t) {
    pc::Screen& s = t.scr();
    int16_t err = 0;
    int drive = 0;

    wait_for_prompt(t, PROMPT_TICKS, false);
    send_char(t, 0x13, 0, err);
    for (;;) {
        // Drawn anew on each pass because show_error puts its own panel over it.
        draw_drive_panel(t);
        int16_t key = pc::read_key(t.pc);
        key = int16_t(pc::ascii_upper(key));
        const bool valid = key >= '1' && key <= '6';
        if (valid) {
            drive = key - '0';
            send_char(t, uint8_t(key), 0, err);
            // CR follows only if the digit was sent without an error.
            if (err == 0) send_char(t, 0x0D, 0, err);
            break;
        }
        // A stop request gives Esc for every key: leave instead of asking for ever.
        if (t.pc.stop.requested) return err;
        show_error(t, E_DRIVE_RANGE);
        if (err != 0) break;
    }
    if (err != 0) return err;

    wait_for_prompt(t, PROMPT_TICKS, false);
    int row = 1, col = 1;
    pc::get_cursor(s, row, col);
    whole_screen(s);
    set_colours(s, BLACK, GREY);
    char number[8];
    std::snprintf(number, sizeof number, "%.1d", drive);
    write_at(s, 3, 48, number);

    terminal_window(s);
    pc::set_cursor(s, row, col);
    show_help_page(t, t.help_page);
    return 0;
}

}  // namespace tarv
