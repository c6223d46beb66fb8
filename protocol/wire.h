// The parameter transfer wire protocol between tarvterm and a controller, shared by the
// transfers, the simulated controller and the tests: its bytes, the text of a parameter value,
// the number text of a reply line, the upload checksum rule and the parameter image of a file.
// Uses the standard library only.
//
// Upload:   PC 0x14 (echo) | 'U' (echo, then one value line ended by CR) x 64 |
//           'A' 'A' (echoes, then the checksum line ended by CR) | 'Y' (echo)
// Download: PC 0x14 (echo) | 'd' (echo 'd' or 'D') | per parameter: controller 'X', PC the
//           parameter text and CR (each echoed), controller "     n" CR (n = characters
//           received including the CR), PC 'Y' or 'N' (no echo; 'N' resends the same text) |
//           after the 64th, the controller sends a line feed.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tarv {

constexpr uint8_t MENU_KEY = 0x14;        // Ctrl-T, the first byte of both transfers
constexpr uint8_t UPLOAD_REQUEST = 'U';
constexpr uint8_t UPLOAD_SUM_REQUEST = 'A';
constexpr uint8_t DOWNLOAD_COMMAND = 'd';
constexpr uint8_t DOWNLOAD_REQUEST = 'X';
constexpr uint8_t ACCEPT = 'Y';
constexpr uint8_t REJECT = 'N';
constexpr int PARAMETER_COUNT = 64;
constexpr int PARAMETER_FILE_SIZE = 128;
constexpr size_t NUMBER_TEXT_MAX = 9;

// " %.5d" for v >= 0, "-%.5d" of -v for v < 0; -32768 stays negative, giving "--32768".
// Writes the NUL-terminated text into out (8 bytes) and gives its length (6, or 7).
int parameter_text(int16_t v, char out[8]);

// Every '-' and digit of the line in order, at most NUMBER_TEXT_MAX of them; a text holding
// "--" becomes "-32768". out holds NUMBER_TEXT_MAX + 1 bytes.
void number_text(const char* line, char out[NUMBER_TEXT_MAX + 1]);
// The value of a number text read as a signed decimal into 16 bits; false when it holds no
// digit (the value is then 0).
bool number_value(const char* text, int16_t& value);

// The running sum modulo 32768, truncated toward zero so that it keeps the sum's sign.
inline int16_t upload_checksum(int32_t sum) { return static_cast<int16_t>(sum % 32768); }

// The parameter image: parameter n (0-based) of a 128-byte file, low byte first. put writes
// the two bytes of v at parameter n; at reads them back.
inline int16_t parameter_at(const uint8_t* file, int n) {
    return static_cast<int16_t>(uint16_t(file[2 * n]) | uint16_t(file[2 * n + 1]) << 8);
}
inline void put_parameter(uint8_t* file, int n, int16_t v) {
    const uint16_t bits = static_cast<uint16_t>(v);
    file[2 * n] = static_cast<uint8_t>(bits & 0xFF);
    file[2 * n + 1] = static_cast<uint8_t>(bits >> 8);
}

}  // namespace tarv
