// The terminal's serial device strings: any text is refused with 64 or gives line settings the
// driver can set.
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "terminal/device_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    terminal::DeviceSettings d;
    const int16_t r = terminal::parse_device_string(std::string_view(reinterpret_cast<const char*>(data), size), d);
    fuzz::check(r == 0 || r == terminal::ERR_BAD_FILE_NAME);
    if (r != 0) return 0;
    fuzz::check(d.port == 1 || d.port == 2);
    fuzz::check(d.baud > 0);
    fuzz::check(d.parity == 'N' || d.parity == 'E' || d.parity == 'O');
    fuzz::check(d.data_bits >= 5 && d.data_bits <= 8);
    fuzz::check(d.stop_bits == 1 || d.stop_bits == 2);
    fuzz::check(d.cts_timeout_ms >= -1 && d.dsr_timeout_ms >= -1);
    return 0;
}
