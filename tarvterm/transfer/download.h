// The parameter download: a 128-byte ".PRS" file's 64 values into the controller, each sent as
// its parameter text and confirmed by the controller's count of the characters received.
// Owns the source name dialog, the missing-file question and the exchange; reads the file only.
// Calls the link, the console operations and the DOS name layer.
#pragma once
#include <cstdint>
#include <string>

#include "tarvterm/core/tarv.h"
#include "protocol/wire.h"

namespace tarv {

// Reads the first 128 bytes of the parameter file at host_path into file. Gives the number of
// bytes read (128 for a usable file, fewer for a short one), or -1 when it cannot be read.
int read_parameter_file(const std::string& host_path, uint8_t file[PARAMETER_FILE_SIZE]);

// Takes the controller's count line (five spaces in a row, then a digit, then CR) and gives the
// digit's value in count: 0, or 206 after a silence.
int16_t read_count_line(Tarv& t, int& count);

// The whole download, given the menu key that starts the controller's transfer command (20).
// Gives 0 when all 64 parameters went down, or when the user quit at the question about a
// missing or short file (nothing sent then); else 202/208 (link), 203 (wrong echo) or 206
// (no echo, or a silence where the controller should answer).
int16_t download_parameters(Tarv& t, uint8_t menu_key);

}  // namespace tarv
