// The set-up dialogs of tarvterm: communications mode, serial port and controller series, each
// a panel over rows 7-15 with a prompt on rows 22-23, painted over whatever the screen shows.
// Each reads key codes one at a time until one of its digits comes; no key cancels a dialog.
#pragma once
#include <cstdint>

#include "tarvterm/core/tarv.h"

namespace tarv {

// 0 for '1' (RS232), 1 for '2' (RS485 RTS active), 2 for '3' (RS485 RTS inactive).
int16_t ask_comm_mode(Tarv& t);
// 1 for '1' (COM1), 2 for '2' (COM2).
int16_t ask_port(Tarv& t);
// 1 for '1' (KX20), 2 for '2' (KX30). Reuses the port dialog's grey area and black border.
int16_t ask_series(Tarv& t);
// The drive number of an RS485 set-up: always 0. Draws nothing, reads no key.
int16_t initial_drive();

// Every dialog returns with the whole screen active, yellow on blue, the cursor at row 14,
// column 49. When the host asks the program to stop while a dialog waits, the dialog returns
// its first value at once; the caller sees t.pc.stop.requested and writes nothing.

}  // namespace tarv
