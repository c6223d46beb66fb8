// Selection of the active drive on an RS485 line: the drive panel in the help box, one key,
// the controller's sequence Ctrl-S, digit, CR, and the number in the status box. Calls the link,
// the console operations, show_error and show_help_page; the Config record is left as it is.
#pragma once
#include <cstdint>

#include "tarvterm/core/tarv.h"

namespace tarv {

// Asks for a drive 1-6 (103 and the question again for any other key) and selects it.
// Gives 0, or the link's error of the failed send (the panel then stays on the screen).
int16_t select_drive(Tarv& t);

// Draws the drive panel over rows 18-24 and returns with the terminal window active, white on
// blue, the cursor where it was (kept in saved_row and saved_col).
void draw_drive_panel(Tarv& t);

}  // namespace tarv
