// The parameter download: a 128-byte ".PRS" file's 64 values into the controller, each sent as
// its parameter text and confirmed by the controller's count of the characters received.
// Owns the source name dialog, the missing-file question and the panel over the exchange
// (exchange.h); reads the file only. Calls the exchange, the console operations, the DOS layer.
#pragma once
#include <cstdint>
#include <string>

#include "tarvterm/core/tarv.h"
#include "tarvterm/transfer/exchange.h"

namespace tarv {

// The whole download, given the menu key that starts the controller's transfer command (20).
// Gives 0 when all 64 parameters went down, or when the user quit at the question about a
// missing or short file (nothing sent then); else 202/208 (link), 203 (wrong echo) or 206
// (no echo, or a silence where the controller should answer).
int16_t download_parameters(Tarv& t, uint8_t menu_key);

}  // namespace tarv
