// Code page 437 glyphs as Unicode code points, for drawing the PC screen in a UTF-8 terminal.
// Every byte has a glyph, the control range included (0x01 is a smiling face, 0x7F a house).
#pragma once
#include <cstdint>
#include <string>

namespace pc {

extern const char32_t CP437_GLYPH[256];

// The UTF-8 bytes of the glyph of a CP437 byte.
std::string cp437_utf8(uint8_t byte);

}  // namespace pc
