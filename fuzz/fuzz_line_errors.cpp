// The decoder of the kernel's parity marks (FF FF, FF 00 x) over a stream cut into reads of
// any sizes: the same data and the same line-error verdict as one read of the whole stream,
// and never more data bytes than came in.
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/posix/serial_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t cut = data[0];
    const uint8_t* stream = data + 1;
    const size_t n = size - 1;

    host::RxDecoder whole;
    std::vector<uint8_t> all;
    const bool whole_error = whole.decode(stream, n, all);
    fuzz::check(all.size() <= n);

    host::RxDecoder parts;
    std::vector<uint8_t> pieces;
    bool parts_error = false;
    size_t at = 0, step = 1 + cut % 7;
    while (at < n) {
        size_t k = step < n - at ? step : n - at;
        parts_error |= parts.decode(stream + at, k, pieces);
        at += k;
        step = 1 + (step * 5 + cut) % 11;
    }
    fuzz::check(pieces == all);
    fuzz::check(parts_error == whole_error);
    return 0;
}
