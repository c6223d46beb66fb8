/*
 * Keeps the controller help pages as constant tables and draws the help box from them or, for page
 * 0, from the configuration. A full redraw goes through show_help_page: it reads the cursor,
 * clears the box, has one of the two body functions fill it, then writes the footer and returns to
 * the terminal window. The bodies switch to the whole screen because the tables hold screen
 * coordinates, and they leave that window and their own colours behind. So the cursor has to be
 * read before them, and the footer sets its colours again after them.
 */
#include "tarvterm/help/help_pages.h"

#include <iterator>

#include "tarvterm/core/draw.h"

namespace tarv {

namespace {

// Colours of the help box.

const HelpText page1_entries[] = {
    {21, 3, "H for help always."},
    {21, 30, "+ increase help."},
    {21, 60, "- decrease help."},
};
const HelpText page1_marks[] = {{21, 3, "H"}, {21, 30, "+"}, {21, 60, "-"}};

// The last entry starts at column 66 and has 15 characters, so it ends at 66 + 15 - 1 = 80, the
// last column. There is no room for a longer text there.
const HelpText page2_entries[] = {
    {19, 2, "LP Proportional Gain."},  {19, 35, "LI Integral Gain."},  {19, 66, "LN RPM at 10V."},
    {21, 2, "L- Drive Configuration."}, {21, 31, "L* all Parameters."}, {21, 53, "LH Help."},
    {21, 66, "LM Motor Data."},         {23, 2, "LW Filter Bandwidth."}, {23, 35, "LZ Filter Damping."},
    {23, 66, "LD Axis number."},
};
const HelpText page2_marks[] = {
    {19, 2, "LP"}, {19, 35, "LI"}, {19, 66, "LN"}, {21, 2, "L-"}, {21, 31, "L*"},
    {21, 53, "LH"}, {21, 66, "LM"}, {23, 2, "LW"}, {23, 35, "LZ"}, {23, 66, "LD"},
};

const HelpText page3_entries[] = {
    {20, 2, "LLA Automatic Speed Limit."},  {20, 37, "LLM Manual Speed Limit."},
    {22, 2, "LTA Automatic Torque Limit."}, {22, 37, "LTM Manual Torque Limit."},
    {24, 2, "LA Max Acceleration."},        {24, 37, "LE Limit Switch Braking Deceleration."},
};
const HelpText page3_marks[] = {
    {20, 2, "LLA"}, {20, 37, "LLM"}, {22, 2, "LTA"}, {22, 37, "LTM"}, {24, 2, "LA"}, {24, 37, "LE"},
};

const HelpText page4_entries[] = {
    {19, 2, "S* set all tuning parameters."}, {19, 59, "SN set RPM at 10V."},
    {21, 2, "SP set proportional gain."},     {21, 34, "SH set Help."},
    {21, 59, "SI set integral gain."},        {23, 2, "SW set bandwidth of system."},
    {23, 59, "SZ set filter damping."},
};
const HelpText page4_marks[] = {
    {19, 2, "S*"}, {19, 59, "SN"}, {21, 2, "SP"}, {21, 34, "SH"}, {21, 59, "SI"},
    {23, 2, "SW"}, {23, 59, "SZ"},
};

const HelpText page5_entries[] = {
    {20, 2, "SLA set Automatic Speed Limit."},  {20, 37, "SLM set Manual Speed Limit."},
    {22, 2, "STA set Automatic Torque Limit."}, {22, 37, "STM set Manual Torque Limit."},
    {24, 2, "SA set max acceleration."},        {24, 37, "SE set Limit Switch Braking Deceleration."},
};
const HelpText page5_marks[] = {
    {20, 2, "SLA"}, {20, 37, "SLM"}, {22, 2, "STA"}, {22, 37, "STM"}, {24, 2, "SA"}, {24, 37, "SE"},
};

const HelpText page6_entries[] = {
    {20, 2, "?M motor temperature."}, {20, 30, "?B Bridge temperature."}, {20, 60, "?L Limits."},
    {21, 2, "?P Shaft Position."},    {21, 30, "?V Shaft Velocity."},     {21, 60, "?F Faults."},
    {22, 2, "?S controller Status."}, {22, 30, "?H List of ? commands."},
};
// The last mark covers ?H at columns 30-31 only. The second ? of that entry, at column 41, has no
// mark and stays black.
const HelpText page6_marks[] = {
    {20, 2, "?M"}, {20, 30, "?B"}, {20, 60, "?L"}, {21, 2, "?P"},
    {21, 30, "?V"}, {21, 60, "?F"}, {22, 2, "?S"}, {22, 30, "?H"},
};

const HelpText page7_entries[] = {
    {19, 2, "OH help on options."},
    {19, 23, "OR Choose Reference Source."},
    {19, 60, "OT IT Limit setting."},
    {21, 2, "Set Function Generator:- OGN Speed, OGT Torque, OGP Period."},
    {23, 2, "Encoder Simulation:- OEL set no. lines, OEA set pos. offset, OEO turn it off."},
};
// A mark's column is the entry's column plus the characters before it. "Set Function Generator:- "
// has 25 characters and starts at column 2, so OGN is at 27; "OGN Speed, " adds 11, which puts OGT
// at 38. Rewording an entry moves its marks.
const HelpText page7_marks[] = {
    {19, 2, "OH"},   {19, 23, "OR"},  {19, 60, "OT"},  {21, 27, "OGN"}, {21, 38, "OGT"},
    {21, 50, "OGP"}, {23, 23, "OEL"}, {23, 42, "OEA"}, {23, 63, "OEO"},
};

const HelpText page8_entries[] = {
    {20, 2, "Enable/disable:- OM Manual Mode, OD thermal protection, OA Reference Filter."},
    {22, 2, "OC Enter Vel./Torque Mode."},
    {22, 29, "OO Observer On/Off."},
    {22, 51, "OL Limit switches turn on/off."},
    {24, 2, "OI input offset +/-300mV."},
    {24, 29, "OZ automatic offset adjust."},
    {24, 57, "OF Front panel options."},
};
const HelpText page8_marks[] = {
    {20, 19, "OM"}, {20, 35, "OD"}, {20, 58, "OA"}, {22, 2, "OC"}, {22, 29, "OO"},
    {22, 51, "OL"}, {24, 2, "OI"},  {24, 29, "OZ"}, {24, 57, "OF"},
};

// The four spaces in the second entry stand in for a shorter wording: they put "Mode." in columns
// 49-53 on both rows.
const HelpText page9_entries[] = {
    {20, 26, "I Integral Gain Adjust Mode."},
    {22, 26, "P Proportional Gain    Mode."},
    {24, 3, "Gain Adjust Mode :- U Increase, D Decrease, Z Zero, S Set, L List, E Exit."},
};
const HelpText page9_marks[] = {
    {20, 26, "I"}, {22, 26, "P"}, {24, 23, "U"}, {24, 35, "D"},
    {24, 47, "Z"}, {24, 55, "S"}, {24, 62, "L"}, {24, 70, "E"},
};

const HelpText page10_entries[] = {
    {19, 23, "C to store modified values in EEPROM"},
    {21, 23, "Ctrl-X will always cause a reset."},
    {23, 23, "D to re-initialize the drive."},
};
const HelpText page10_marks[] = {{19, 23, "C"}, {21, 23, "Ctrl-X"}, {23, 23, "D"}};

const HelpText page11_entries[] = {
    {20, 3, "MI Enable Motor."},
    {20, 28, "MO Disable Motor."},
    {20, 54, "MB Turn on/off brake."},
    {22, 3, "MV Set controller in velocity mode."},
    {22, 43, "MT Set controller in torque mode."},
};
const HelpText page11_marks[] = {{20, 3, "MI"}, {20, 28, "MO"}, {20, 54, "MB"}, {22, 3, "MV"}, {22, 43, "MT"}};

const HelpText page12_entries[] = {
    {20, 24, "J Observer Inertia Adjust Mode."},
    {22, 3, "Inertia Adjust Mode :- U Increase, D Decrease, Z Zero, S Set, L List, E Exit."},
    {24, 3, "SJ Set Observer Inertia."},
    {24, 43, "LJ List Observer Inertia."},
};
const HelpText page12_marks[] = {
    {20, 24, "J"}, {22, 26, "U"}, {22, 38, "D"}, {22, 50, "Z"}, {22, 58, "S"},
    {22, 65, "L"}, {22, 73, "E"}, {24, 3, "SJ"}, {24, 43, "LJ"},
};

// Pastes the page number into the names of the two tables and takes both counts with std::size, so
// a table can grow without a count to correct. It needs real arrays named page<n>_entries and
// page<n>_marks.
#define TARV_PAGE(col, title, n) \
    HelpPage{col, title, page##n##_entries, std::size(page##n##_entries), page##n##_marks, std::size(page##n##_marks)}

// Page n is element n - 1, since page 0 has no table. The 12 here also stands in controller_page
// and show_help_page, and HELP_PAGE_COUNT is one more; a new page has to change them all.
const HelpPage controller_pages[12] = {
    TARV_PAGE(27, "CONTROLLER HELP COMMANDS.", 1),
    TARV_PAGE(20, "L TO LIST DRIVE PARAMETERS TO THE SCREEN.", 2),
    TARV_PAGE(20, "L TO LIST DRIVE PARAMETERS TO THE SCREEN.", 3),
    TARV_PAGE(20, "S TO SET NEW VALUES FOR MOTOR PARAMETERS.", 4),
    TARV_PAGE(20, "S TO SET NEW VALUES FOR MOTOR PARAMETERS.", 5),
    TARV_PAGE(25, "? TO ENQUIRE ABOUT CONDITIONS.", 6),
    TARV_PAGE(30, "O OPTIONS COMMAND.", 7),
    TARV_PAGE(30, "O OPTIONS COMMAND.", 8),
    TARV_PAGE(30, "GAIN ADJUST COMMANDS.", 9),
    TARV_PAGE(29, "MISCELLANEOUS COMMANDS.", 10),
    TARV_PAGE(33, "MOTOR COMMANDS.", 11),
    TARV_PAGE(31, "OBSERVER COMMANDS.", 12),
};

#undef TARV_PAGE

void write_help_texts(pc::Screen& s, const HelpText* texts, size_t n) {
    for (size_t i = 0; i < n; ++i) write_at(s, texts[i].row, texts[i].col, texts[i].text);
}

// Page 0 on an RS485 line: one panel over rows 19-23 whatever the series.
const TextItem rs485_commands[] = {
    {19, 32, "TERMINAL EMULATOR COMMANDS"},
    {20, 5, "  Alt-S to select new drive. Esc Exit to DOS."},
    {20, 52, "TAB to change help screen."},
    {21, 8, "  ^TD to DOWNLOAD EEPROM Parameters from a disk file to controller."},
    {22, 9, "   ^TU to UPLOAD EEPROM Parameters from controller to a disk file. "},
};

// Page 0 on RS232 with a KX30, which pages and transfers; a KX20 gets Esc alone.
const TextItem rs232_kx30_commands[] = {
    {22, 46, "TAB to change help screen."},
    {23, 8, "^TD to DOWNLOAD EEPROM Parameters."},
    {23, 46, "^TU to UPLOAD EEPROM Parameters."},
};

}  // namespace

const HelpPage* controller_page(int page) {
    if (page < 1 || page > 12) return nullptr;
    return &controller_pages[page - 1];
}

void draw_controller_page(Tarv& t, int page) {
    const HelpPage* p = controller_page(page);
    if (p == nullptr) return;
    pc::Screen& s = t.scr();
    // Clears row 25 as well, so the footer must be written after this function has run.
    clear_area(s, 18, 1, 25, 80, BLACK, GREY);
    whole_screen(s);
    set_colours(s, RED, GREY);
    write_at(s, 18, p->title_col, p->title);
    set_colours(s, BLACK, GREY);
    write_help_texts(s, p->entries, p->entry_count);
    pc::set_text_colour(s, WHITE);
    write_help_texts(s, p->marks, p->mark_count);
}

void draw_terminal_commands_page(Tarv& t) {
    pc::Screen& s = t.scr();
    const Config& c = t.config;
    // Stops at row 24. The grey of row 25 comes from the clear in show_help_page, made before this
    // call.
    clear_area(s, 18, 1, 24, 80, WHITE, BLUE);
    whole_screen(s);
    set_colours(s, WHITE, CYAN);
    if (is_rs485(c)) {
        // 73 cells from column 5 end at column 77, leaving a blue margin of four columns on the
        // left and three on the right.
        for (int row = 19; row <= 23; ++row) repeat_at(s, row, 5, ' ', 73);
        write_items(s, rs485_commands);
    } else {
        for (int row = 21; row <= 23; ++row) repeat_at(s, row, 5, ' ', 73);
        write_at(s, 21, 28, "TERMINAL EMULATOR COMMANDS");
        // Series 1 has this text alone on the row, at column 32. Any other series gets it at
        // column 8, where it ends at 23 and leaves room for the TAB text at 46, though only series
        // 2 adds that text.
        write_at(s, 22, c.series == 1 ? 32 : 8, "Esc Exit to DOS.");
        if (c.series == 2) write_items(s, rs232_kx30_commands);
    }
    set_colours(s, WHITE, BLUE);
}

void show_help_page(Tarv& t, uint16_t page) {
    pc::Screen& s = t.scr();
    int row = 1, col = 1;
    // Cursor positions count from the top of the active window, so this must come before
    // clear_area, which makes the cleared area the active window.
    pc::get_cursor(s, row, col);
    clear_area(s, 18, 1, 25, 80, BLUE, GREY);
    whole_screen(s);
    if (page == 0) {
        draw_terminal_commands_page(t);
    } else if (page <= 12) {
        draw_controller_page(t, page);
    }
    // Each body leaves its own colours set, so the footer needs its pair again whichever page was
    // drawn.
    set_colours(s, BLUE, GREY);
    write_at(s, 25, 18, "TAB to change K91702-004 software help screen.");
    terminal_window(s);
    // The position counts within the terminal window, so that window must be active first. A saved
    // row 4 gives screen row 10; a row beyond the window's nine, such as 22, ends on its last row,
    // 15.
    pc::set_cursor(s, row, col);
}

}  // namespace tarv
