// The start screen of tarvterm (title box, version, the three choices) and the answer read on
// it: Return goes on, C runs the set-up first, X leaves. Draws through draw.h; the answer
// calls run_setup of config.h.
#pragma once
#include <cstdint>

#include "tarvterm/core/tarv.h"

namespace tarv {

// Row 14 of the title panel, exactly 29 characters like the other panel lines.
constexpr const char* START_SCREEN_EDITION = "   Linux edition  2026       ";

// Draws the whole start screen. Returns with the whole screen active, yellow on blue, and the
// cursor at row 23, column 70. Reads no key.
void draw_start_screen(Tarv& t);

// Reads key codes until Return, C or X (lower case folded; every other code ignored, one code
// at a time, so F9 = 0,67 acts as C). C runs run_setup. Sets exit_requested to 0, or to 1 for
// X. Returns the answer: 13, 'C' or 'X'. A stop request from the host counts as X.
int16_t start_screen_answer(Tarv& t);

}  // namespace tarv
