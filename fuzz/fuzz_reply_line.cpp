// A controller's reply line: its number text holds only '-' and digits, at most nine of them,
// and reading it as a value never overflows; a text without a digit gives no value.
#include <cstring>
#include <string>

#include "fuzz/fuzz_input.h"
#include "protocol/wire.h"
#include "tarvterm/transfer/exchange.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);  // stops at a NUL, as a C line does
    char text[tarv::NUMBER_TEXT_MAX + 1];
    tarv::number_text(line.c_str(), text);
    const size_t n = std::strlen(text);
    fuzz::check(n <= tarv::NUMBER_TEXT_MAX);
    bool digit = false;
    for (size_t i = 0; i < n; ++i) {
        fuzz::check(text[i] == '-' || (text[i] >= '0' && text[i] <= '9'));
        digit |= text[i] != '-';
    }
    int16_t value = 1;
    const bool ok = tarv::number_value(text, value);
    fuzz::check(ok == digit);
    if (!ok) fuzz::check(value == 0);
    int16_t again = 1;
    fuzz::check(tarv::reply_value(line.c_str(), again) == ok && again == value);

    // A parameter's own text reads back as the parameter.
    if (size >= 2) {
        const int16_t v = int16_t(data[0] << 8 | data[1]);
        char own[8];
        tarv::parameter_text(v, own);
        tarv::number_text(own, text);
        fuzz::check(tarv::number_value(text, again) && again == v);
    }
    return 0;
}
