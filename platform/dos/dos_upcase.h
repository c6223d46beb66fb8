// The DOS country upper-case conversion for code page 437: a-z to A-Z and each accented small
// letter to its capital, or to the plain capital where the code page has no accented one.
// Pure; no host calls.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace dos {

uint8_t cp437_upper(uint8_t c);
std::string cp437_upper(std::string_view text);

}  // namespace dos
