// The file transfer menu (Ctrl-T) and the main loop's transfer branch: the controller's help
// messages lowered with '-', the menu panel, D/U/Q into the download or the upload, the help box
// given back on page 0, then the controller's reply gathered and '+' to raise its help again.
// Calls the link, the console operations, the transfers and show_help_page.
#pragma once
#include <cstdint>

#include "tarvterm/core/tarv.h"

namespace tarv {

// The menu, given the key that opened it (20). Gives 0 (help box on page 0, terminal window
// active with its cursor back) or the error of the '-', the download or the upload (the panel
// then stays for the main loop's error report).
int16_t transfer_menu(Tarv& t, uint8_t menu_key);

// The main loop's Ctrl-T: the menu; after 0 the reply already received, up to the prompt "> "
// and at most 101 characters, written at once; then '+' (20 ticks) when controller_help_on is
// 1. Gives the pending error for the main loop's error tail.
int16_t file_transfer(Tarv& t);

}  // namespace tarv
