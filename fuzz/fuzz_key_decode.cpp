// The key decoder over any burst of characters and function keys: its codes are always
// whole keys (every 0 has a scan code after it), and an Esc comes out only for an Esc that ends
// the burst, so no sequence or Alt key can end the program.

#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/posix/key_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fk = host::fkey;
    constexpr uint32_t KP = host::KEYPAD_KEY_BASE;
    static const uint32_t functions[16] = {
        fk::F(1), fk::F(12), fk::F(49), fk::UP,   fk::HOME, fk::DC,   fk::BACKSPACE, fk::ENTER,
        fk::BTAB, fk::B2,    0x5FFF,    KP + '0', KP + 13,  KP + '+', KP + '/',      0x7FFF,
    };
    static const uint32_t wide[16] = {0xE9, 0xA3, 0x2588, 0x20AC, 0x4E00, 0x80, 0xFF, 0x10FFFF,
                                      0xC7, 0x263A, 0x25B2, 0x2302, 0xD800, 0x1F600, 0x3B1, 0xB0};
    std::vector<host::TermKey> burst;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        if (b >= 0xF0) burst.push_back({true, functions[b & 15]});
        else if (b >= 0xE0) burst.push_back({false, wide[b & 15]});
        else burst.push_back({false, uint32_t(b & 0x7F)});
    }
    const std::vector<uint8_t> out = host::decode_keys(burst);
    const bool ends_in_esc = !burst.empty() && !burst.back().function && burst.back().code == 27;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == 0) {
            fuzz::check(i + 1 < out.size() && out[i + 1] != 0);
            ++i;
            continue;
        }
        if (out[i] == 27) fuzz::check(ends_in_esc && i + 1 == out.size());
    }
    fuzz::check(out.size() <= 2 * burst.size());
    return 0;
}
