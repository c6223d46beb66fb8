// TARVTERM.CFG as bytes on disk: the line parser never reads outside the text and gives 0 or
// 204; and a line in the file's own format with non-negative fields (all the set-up writes)
// reads back as those five fields.
#include <cstdio>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "tarvterm/config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tarv::Config c;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const int16_t r = tarv::read_config_text(c, text);
    fuzz::check(r == 0 || r == 204);

    fuzz::Input in{data, size};
    int16_t f[5];
    for (int16_t& v : f) v = int16_t((in.byte() << 8 | in.byte()) & 0x7FFF);
    char line[96];
    int n = std::snprintf(line, sizeof line, "%.1d,%.1d,%.1d,%.1d,%.1d\r\n", f[0], f[1], f[2], f[3], f[4]);
    tarv::Config back;
    fuzz::check(tarv::read_config_text(back, std::string_view(line, size_t(n))) == 0);
    fuzz::check(back.comm_mode == f[0] && back.series == f[1] && back.port == f[2] && back.drive == f[3] &&
                back.checksum == f[4]);
    return 0;
}
