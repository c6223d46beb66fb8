// kxsim's controller fed any bytes (commands, transfers, bus selection, control keys) with its
// answers drained as a line would: it never fails, every byte received is recorded once, and
// its parameters stay 64 signed 16-bit values that it reports back through an upload image.
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "kxsim/controller.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    kxsim::Options o;
    o.series = data[0] & 1 ? 1 : 2;
    o.rs485 = data[0] & 2;
    o.upload_line_feed = data[0] & 4;
    o.download_echo_upper = data[0] & 8;
    kxsim::Controller c(o);
    int64_t now = 0;
    size_t drained = 0;
    for (size_t i = 1; i < size; ++i) {
        c.receive(data[i], now);
        now += c.char_time_us();
        uint8_t b;
        int64_t ready;
        // Takes what is ready by now, as a line that sends while the PC types.
        while (c.peek_output(b, ready) && ready <= now && drained < 1000000) {
            c.pop_output();
            ++drained;
        }
    }
    fuzz::check(c.received().size() == size - 1);
    uint8_t image[tarv::PARAMETER_FILE_SIZE];
    c.eeprom_image(image);
    for (int n = 0; n < tarv::PARAMETER_COUNT; ++n) fuzz::check(tarv::parameter_at(image, n) == c.eeprom(n));
    return 0;
}
