/*
 * Lets the user choose a transfer on a panel drawn over the help box, runs it and then puts the
 * terminal window back. When the controller's help is on, '-' goes out before the panel and '+'
 * after the reply has been shown. An error from the menu ends file_transfer at once, so neither
 * the reply nor the '+' is handled then.
 */
#include "tarvterm/transfer/menu.h"

#include <cstring>

#include "platform/screen.h"
#include "tarvterm/core/draw.h"
#include "tarvterm/help/help_pages.h"
#include "tarvterm/link/link.h"
#include "tarvterm/transfer/download.h"
#include "tarvterm/transfer/transfer_steps.h"
#include "tarvterm/transfer/upload.h"

namespace tarv {

namespace {

constexpr uint16_t MENU_TIMEOUT = 20;
constexpr size_t REPLY_MAX = sizeof(Tarv::reply_text) - 1;  // 101 characters and the NUL

void draw_menu_panel(Tarv& t) {
    static const TextItem texts[] = {
        {19, 26, "File Transfer function."},
        {20, 18, "'D' to down load from a disk file to the KDU."},
        {21, 18, "'U' to up-load data from the KDU to a disk file."},
        {22, 18, "'Q' to return to emulator."},
        {23, 30, "Please enter option :"},
    };
    pc::Screen& s = t.scr();
    clear_area(s, 18, 1, 24, 80, BLUE, BLUE);
    whole_screen(s);
    set_colours(s, WHITE, RED);
    draw_frame(s, 18, 10, 24, 70);
    // The 59 blanks fill columns 11 to 69 and leave the frame's sides at columns 10 and 70 intact.
    for (int row = 19; row <= 23; ++row) repeat_at(s, row, 11, ' ', 59);
    write_items(s, texts);
}

}  // namespace

int16_t transfer_menu(Tarv& t, uint8_t menu_key) {
    pc::Screen& s = t.scr();
    int16_t err = 0;
    int row = 1, col = 1;
    pc::get_cursor(s, row, col);
    t.saved_row = int16_t(row);
    t.saved_col = int16_t(col);

    if (t.controller_help_on == 1) {
        send_char(t, '-', MENU_TIMEOUT, err);
        wait_for_prompt(t, MENU_TIMEOUT, false);
        if (err != 0) return err;
    }

    draw_menu_panel(t);
    int16_t key = 0;
    do {
        key = read_upper_key(t);
        // A stop request counts as Q, so the loop ends without a valid key and no transfer starts.
        if (t.pc.stop.requested) key = 'Q';
    } while (key != 'D' && key != 'U' && key != 'Q');

    const char* closing = "";
    if (key == 'D') {
        err = download_parameters(t, menu_key);
        closing = "Please wait...\n";
    } else if (key == 'U') {
        err = upload_parameters(t, menu_key);
    }
    if (err != 0) return err;

    terminal_window(s);
    // The saved position belongs to the terminal window, so that window must be active first.
    // Saved at row 3, column 10, the cursor stands at row 4, column 1 after the newline.
    pc::set_cursor(s, t.saved_row, t.saved_col);
    show_help_page(t, 0);
    pc::write_text(s, "\n");
    pc::write_text(s, closing);
    if (key == 'D') wait_for_prompt(t, MENU_TIMEOUT, true);
    return 0;
}

int16_t file_transfer(Tarv& t) {
    int16_t err = transfer_menu(t, MENU_KEY);
    if (err != 0) return err;

    // Only what has arrived already is gathered; a reply longer than the buffer stops the
    // gathering there, and the rest is shown by the idle poll.
    size_t n = 0;
    t.reply_text[0] = 0;
    while (n < REPLY_MAX) {
        int v = t.pc.serial.port_get_char(t.port_handle);
        if (v == pc::RX_EMPTY) break;
        // A zero byte is skipped because it would end the text early when it is written.
        if (v == 0) continue;
        t.reply_text[n++] = char(v);
        t.reply_text[n] = 0;
        // Both characters must match, so in "a>b> " the first > does not stop the gathering; n >=
        // 2 keeps the index from going below 0.
        if (n >= 2 && t.reply_text[n - 2] == '>' && t.reply_text[n - 1] == ' ') break;
    }
    pc::write_text(t.scr(), t.reply_text);

    if (t.controller_help_on == 1 && !t.pc.stop.requested) send_char(t, '+', MENU_TIMEOUT, err);
    return err;
}

}  // namespace tarv
