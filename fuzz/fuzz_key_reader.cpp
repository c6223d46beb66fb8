// The key reader over any bytes the user's terminal may send, fed in pieces: every function key
// it gives is one that was bound, every character a code point (or, outside UTF-8, a byte),
// never more keys than bytes, and nothing is held once the keys are taken.
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/posix/key_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in{data, size};
    const uint8_t mode = in.byte();
    const bool utf8 = (mode & 1) != 0;
    const size_t piece = size_t(mode >> 1) + 1;
    host::KeyReader reader(utf8);
    // Bindings of the shapes terminals have, a prefix of another among them.
    const char* sequences[] = {"\033OP", "\033[15~", "\033[1~", "\033[11~", "\033OA", "\033[[A", "\033O"};
    for (size_t i = 0; i < sizeof sequences / sizeof sequences[0]; ++i)
        reader.bind(sequences[i], host::fkey::F(int(i) + 1));
    const std::string bytes = in.rest();
    for (size_t at = 0; at < bytes.size(); at += piece) {
        const size_t n = bytes.size() - at < piece ? bytes.size() - at : piece;
        reader.feed(reinterpret_cast<const uint8_t*>(bytes.data() + at), n);
        (void)reader.partial();
    }
    const std::vector<host::TermKey> keys = reader.take();
    fuzz::check(keys.size() <= bytes.size());
    fuzz::check(!reader.partial());
    fuzz::check(reader.take().empty());
    for (const host::TermKey& k : keys) {
        if (k.function) {
            fuzz::check(k.code >= host::fkey::F(1) && k.code <= host::fkey::F(7));
            continue;
        }
        if (utf8) fuzz::check(k.code <= 0x10FFFF && !(k.code >= 0xD800 && k.code <= 0xDFFF));
        else fuzz::check(k.code <= 0xFF);
    }
    return 0;
}
