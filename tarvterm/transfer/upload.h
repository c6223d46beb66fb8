// The parameter upload: the controller's 64 EEPROM parameters into a 128-byte ".PRS" file
// (64 signed 16-bit values, low byte first, nothing else). Owns the name dialog with its
// overwrite question, the panel over the wire exchange (exchange.h) with its checksum retry,
// and the file writing. Calls the exchange, the console operations, show_error, the DOS layer.
#pragma once
#include <cstdint>

#include "tarvterm/core/tarv.h"
#include "tarvterm/transfer/exchange.h"

namespace tarv {

// The whole upload, given the menu key that starts the controller's transfer command (20).
// Gives 0 when the file has been written (or its writing failed and was reported in the panel),
// or 202/208 (link), 203 (wrong echo), 206 (no echo or no reply), 207 (buffer full). A checksum
// mismatch shows 205 and repeats the 64 requests; it is not returned.
int16_t upload_parameters(Tarv& t, uint8_t menu_key);

}  // namespace tarv
