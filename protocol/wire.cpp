#include "protocol/wire.h"

#include <cstdio>
#include <cstring>

namespace tarv {

int parameter_text(int16_t v, char out[8]) {
    if (v >= 0) return std::snprintf(out, 8, " %.5d", v);
    int16_t negated = static_cast<int16_t>(-v);  // -32768 stays -32768 in 16 bits
    return std::snprintf(out, 8, "-%.5d", negated);
}

void number_text(const char* line, char out[NUMBER_TEXT_MAX + 1]) {
    size_t n = 0;
    for (const char* p = line; *p && n < NUMBER_TEXT_MAX; ++p)
        if (*p == '-' || (*p >= '0' && *p <= '9')) out[n++] = *p;
    out[n] = 0;
    if (std::strstr(out, "--")) std::strcpy(out, "-32768");
}

bool number_value(const char* text, int16_t& value) {
    // The text is a run of '-' and digits; read it as %d would: optional sign, then digits.
    const char* p = text;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    if (*p < '0' || *p > '9') {
        value = 0;
        return false;
    }
    uint32_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) v = v * 10 + uint32_t(*p - '0');
    value = static_cast<int16_t>(negative ? uint16_t(0u - v) : uint16_t(v));
    return true;
}

}  // namespace tarv
