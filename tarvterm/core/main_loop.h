// The entry of tarvterm and its one polling loop: the start screen's answer, the
// configuration, the port opening, the main screen, the key dispatch, and the exit sequence.
// Calls every other unit; owns the run state for the whole run.
#pragma once
#include <cstdint>

#include "tarvterm/core/tarv.h"

namespace tarv {

// The whole program from the start screen to "TARV Terminal emulator terminated.".
// Gives 0 (the exit status is not used by the kit).
int tarvterm_run(Tarv& t);

// Opens the configured port at the series' line speed and sets the RTS receive level.
// Gives 0, 200 (no port; t.open_failure says why) or 201 (series not 1 or 2).
int16_t open_port(Tarv& t);

// The main loop: runs until exit_requested is 1 (Esc, an internal error, or a stop request).
void main_loop(Tarv& t);

// Deselects the drive on RS485, closes the port, and leaves the one-line message.
void exit_sequence(Tarv& t);

}  // namespace tarv
