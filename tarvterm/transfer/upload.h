// The parameter upload: the controller's 64 EEPROM parameters into a 128-byte ".PRS" file
// (64 signed 16-bit values, low byte first, nothing else). Owns the name dialog with its
// overwrite question, the wire exchange with its checksum retry, and the file writing.
// Calls the link, the console operations, show_error and the DOS file layer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tarvterm/core/tarv.h"
#include "protocol/wire.h"

namespace tarv {

// The bytes of one upload, in the order the file holds them.
struct UploadBuffer {
    uint8_t bytes[PARAMETER_FILE_SIZE] = {};
    int16_t count = 0;
};

constexpr size_t PARAMETER_LINE_MAX = 41;  // characters kept of a value reply line
constexpr size_t CHECKSUM_LINE_MAX = 9;    // characters kept of the checksum reply line

// Adds one byte at the count: 0, or 207 with the buffer full (nothing added).
int16_t upload_append(UploadBuffer& buffer, uint8_t byte);

// A reply line's value: the number text of the line read as a 16-bit value. False (value 0)
// when the line holds no digit.
bool reply_value(const char* line, int16_t& value);

// Reads a reply line up to its CR into line (max characters kept, the rest of the line dropped,
// NUL-terminated; line holds max + 1 bytes): 0, or 206 after a silence.
int16_t read_reply_line(Tarv& t, char* line, size_t max);

// The whole upload, given the menu key that starts the controller's transfer command (20).
// Gives 0 when the file has been written (or its writing failed and was reported in the panel),
// or 202/208 (link), 203 (wrong echo), 206 (no echo or no reply), 207 (buffer full). A checksum
// mismatch shows 205 and repeats the 64 requests; it is not returned.
int16_t upload_parameters(Tarv& t, uint8_t menu_key);

}  // namespace tarv
