// Local text of this host in tarvterm's terminal window: a line about the port (its device went
// away, came back), in yellow on blue so that it stands apart from the controller's white text.
// Calls only the screen model.
#pragma once
#include <string>

#include "tarvterm/core/tarv.h"

namespace tarv {

// Writes `text` as a line of its own at the cursor of the terminal window (a new line first
// when the cursor is not at column 1) and leaves the cursor at the start of the next line,
// with the window's colours as they were. False, and nothing drawn, while another window is
// active (a panel or dialog is open): the caller offers it again later.
bool show_notice(Tarv& t, const std::string& text);

}  // namespace tarv
