// A fuzz input read as a small stream: single bytes for choices, and the rest as text. Shared
// by the fuzz targets of this folder; nothing else uses it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace fuzz {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool empty() const { return at >= size; }
    // The next byte, or 0 once the input is used up.
    uint8_t byte() { return at < size ? data[at++] : 0; }
    // Up to n bytes as text.
    std::string take(size_t n) {
        size_t k = n < size - at ? n : size - at;
        std::string s(reinterpret_cast<const char*>(data + at), k);
        at += k;
        return s;
    }
    std::string rest() { return take(size - at); }
};

// A broken promise of the code under test: the fuzzer reports it as a crash with its input.
inline void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace fuzz
