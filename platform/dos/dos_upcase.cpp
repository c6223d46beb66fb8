#include "platform/dos/dos_upcase.h"

namespace dos {

namespace {

struct upper_pair {
    uint8_t small;
    uint8_t capital;
};

// Accented small letters of code page 437 and their capitals.
constexpr upper_pair accented[] = {
    {129, 154},  // u diaeresis -> U diaeresis
    {130, 144},  // e acute -> E acute
    {131, 'A'},  // a circumflex
    {132, 142},  // a diaeresis -> A diaeresis
    {133, 'A'},  // a grave
    {134, 143},  // a ring -> A ring
    {135, 128},  // c cedilla -> C cedilla
    {136, 'E'},  // e circumflex
    {137, 'E'},  // e diaeresis
    {138, 'E'},  // e grave
    {139, 'I'},  // i diaeresis
    {140, 'I'},  // i circumflex
    {141, 'I'},  // i grave
    {145, 146},  // ae -> AE
    {147, 'O'},  // o circumflex
    {148, 153},  // o diaeresis -> O diaeresis
    {149, 'O'},  // o grave
    {150, 'U'},  // u circumflex
    {151, 'U'},  // u grave
    {152, 'Y'},  // y diaeresis
    {160, 'A'},  // a acute
    {161, 'I'},  // i acute
    {162, 'O'},  // o acute
    {163, 'U'},  // u acute
    {164, 165},  // n tilde -> N tilde
    {166, 'A'},  // feminine ordinal (small a)
    {167, 'O'},  // masculine ordinal (small o)
};

}  // namespace

uint8_t cp437_upper(uint8_t c) {
    if (c >= 'a' && c <= 'z') return uint8_t(c - 'a' + 'A');
    if (c < 128) return c;
    for (const auto& p : accented)
        if (p.small == c) return p.capital;
    return c;
}

std::string cp437_upper(std::string_view text) {
    std::string out(text);
    for (auto& ch : out) ch = char(cp437_upper(uint8_t(ch)));
    return out;
}

}  // namespace dos
