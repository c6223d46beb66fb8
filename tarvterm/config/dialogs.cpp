#include "tarvterm/config/dialogs.h"

#include "tarvterm/core/draw.h"

namespace tarv {

namespace {


const TextItem comm_mode_panel[] = {
    {8, 30, "COMMUNICATIONS MODE"},
    {10, 18, "Select a mode."},
    {11, 13, "1.   RS232 mode."},
    {12, 13, "2.   RS485 RTS Active mode."},
    {13, 13, "3.   RS485 RTS Inactive mode. (Grabau 232/485 converter)"},
};

// The blanks go first, then the texts over them, so the prompt lines keep the screen beneath
// outside the columns they write.
const TextItem comm_mode_prompt[] = {
    {22, 20, "                                                  "},
    {22, 12, "Please select the communications mode by entering the"},
    {23, 10, "                                                            "},
    {23, 30, "appropriate number."},
};

const TextItem port_panel[] = {
    {8, 26, "COMMUNICATIONS PORT SELECTION"},
    {9, 26, "                             "},
    {10, 26, "         SERIAL PORT         "},
    {11, 26, "   1.         COM1.          "},
    {12, 26, "   2.         COM2.          "},
    {13, 26, "                             "},
    {14, 26, "                             "},
};

const TextItem series_panel[] = {
    {8, 26, "  CONTROLLER TYPE SELECTION  "},
    {9, 26, "                             "},
    {10, 26, "         SERIES TYPE         "},
    {11, 26, "   1.      KX20 Series       "},
    {12, 26, "   2.      KX30 Series       "},
    {13, 26, "                             "},
    {14, 26, "                             "},
};

const TextItem option_prompt[] = {
    {22, 10, "  Please select an option from those listed in the window  "},
    {23, 10, "          above by entering the appropriate number.        "},
};

// Writes the selection prompt and reads key codes until one lies in first..last; returns its
// offset from first. A stop request ends the wait with offset 0, since read_key then no
// longer waits and the loop would spin.
int16_t select_digit(Tarv& t, char first, char last) {
    pc::Screen& s = t.scr();
    for (;;) {
        write_at(s, 14, 32, " Enter selection ");
        int16_t key = pc::read_key(t.pc);
        if (key >= first && key <= last) return int16_t(key - first);
        if (t.pc.stop.requested) return 0;
    }
}

}  // namespace

int16_t ask_comm_mode(Tarv& t) {
    pc::Screen& s = t.scr();
    clear_area(s, 7, 9, 15, 72, BLUE, BLACK);
    clear_area(s, 8, 11, 14, 70, WHITE, BLUE);
    whole_screen(s);
    write_items(s, comm_mode_panel);
    set_colours(s, YELLOW, BLUE);
    write_items(s, comm_mode_prompt);
    return select_digit(t, '1', '3');
}

int16_t ask_port(Tarv& t) {
    pc::Screen& s = t.scr();
    // The text colour is left as the screen beneath had it: only the backgrounds show.
    pc::set_window(s, 7, 9, 15, 72);
    pc::set_background(s, GREY);
    pc::clear_window(s);
    pc::set_window(s, 7, 24, 15, 56);
    pc::set_background(s, BLACK);
    pc::clear_window(s);
    whole_screen(s);
    set_colours(s, WHITE, BLUE);
    write_items(s, port_panel);
    set_colours(s, YELLOW, BLUE);
    write_items(s, option_prompt);
    return int16_t(select_digit(t, '1', '2') + 1);
}

int16_t ask_series(Tarv& t) {
    pc::Screen& s = t.scr();
    set_colours(s, WHITE, BLUE);
    write_items(s, series_panel);
    set_colours(s, YELLOW, BLUE);
    write_items(s, option_prompt);
    return int16_t(select_digit(t, '1', '2') + 1);
}

int16_t initial_drive() { return 0; }

}  // namespace tarv
