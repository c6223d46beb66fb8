// The screen model as plain text: what stays on the user's terminal when the program gives it
// back (the PC left its last screen, the exit message, standing). Pure: it reads cells only.
//
// Operations: screen_as_text
#pragma once
#include <string>

#include "platform/screen.h"

namespace host {

// Rows 1 to the last row holding a visible character, each with its trailing blanks cut and
// ending in CR LF (the terminal is raw until the very end). Glyphs as UTF-8 when `utf8`, else
// as the ASCII stand-ins of ascii_glyph, with '#' for the full block and '-' for the other
// line and block characters. An empty screen gives "".
std::string screen_as_text(const pc::Screen& screen, bool utf8);

}  // namespace host
