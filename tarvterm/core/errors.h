// Error codes of tarvterm and the error panel. Every failure is one of these 16-bit codes;
// show_error paints its message over the help box, waits for a key and redraws the help page.
// A code outside the table is an internal error that ends the program.
#pragma once
#include <cstdint>

#include "tarvterm/core/tarv.h"

namespace tarv {

enum ErrorCode : int16_t {
    E_OK = 0,
    E_COMMS_FAULT = 101,
    E_RS232_COMMAND = 102,
    E_DRIVE_RANGE = 103,
    E_NO_DATA_FILE = 104,
    E_CORRUPT_CONFIG = 105,
    E_PORT_INIT = 200,
    E_SERIES = 201,
    E_TRANSMIT = 202,
    E_ECHO = 203,
    E_CONFIG_FORMAT = 204,
    E_CHECKSUM = 205,
    E_TIMEOUT = 206,
    E_BUFFER = 207,
    E_LOCAL_ECHO = 208,
};

// The message of a code of the table, or nullptr for any other code.
const char* error_text(int16_t code);

// Paints the panel; 0 for a code of the table, 1 for any other (then the line
// "Internal Error %d.\n" has gone to the standard output).
int16_t show_error_panel(Tarv& t, int16_t code);
// Panel, one key, help box redrawn; sets exit_requested (1 for a code outside the table).
void show_error(Tarv& t, int16_t code);

}  // namespace tarv
