// The entry of tarvterm and its one polling loop: the start screen's answer, the
// configuration, the port opening, the main screen, the key dispatch, and the exit sequence.
// Calls every other unit; owns the run state for the whole run.
#pragma once
#include <cstdint>

#include "tarvterm/core/tarv.h"

namespace tarv {

// The whole program from the start screen to "TARV Terminal emulator terminated.".
// Gives the exit status: 0 after Esc or X, 1 when the port could not be opened (200), the
// series is invalid (201) or an internal error ended the run.
int tarvterm_run(Tarv& t);

// Opens the configured port at the series' line speed and sets the RTS receive level.
// Gives 0, 200 (no port; t.open_failure says why) or 201 (series not 1 or 2).
int16_t open_port(Tarv& t);

// The main loop: runs until exit_requested is 1 (Esc, an internal error, or a stop request).
void main_loop(Tarv& t);

// Deselects the drive on RS485, closes the port, and leaves the one-line message.
void exit_sequence(Tarv& t);

}  // namespace tarv
