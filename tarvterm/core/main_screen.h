// The main screen of tarvterm: title band, status box, dividers, the blue terminal field and
// help page 0. Drawn once per run; returns with the terminal window active in white on blue.
#pragma once
#include "tarvterm/core/tarv.h"

namespace tarv {

// The terminal window, where everything exchanged with the controller is shown.
constexpr int TERM_TOP = 7, TERM_LEFT = 1, TERM_BOTTOM = 15, TERM_RIGHT = 80;

void draw_main_screen(Tarv& t);

}  // namespace tarv
