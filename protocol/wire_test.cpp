// The wire protocol's texts and the parameter image, against the examples of the transfers.
#include "protocol/wire.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A value goes in and comes back at the same index. -5 is 0xFFFB in two's complement, so 0xFB
// belongs at byte 2n and 0xFF at 2n + 1, and the read has to restore the sign.
TEST(WireImage, ValuesAndTheirBytesLowByteFirst) {
    struct Case {
        int16_t value;
        uint8_t low, high;
    } cases[] = {{123, 0x7B, 0x00}, {-5, 0xFB, 0xFF}, {-32768, 0x00, 0x80}, {32767, 0xFF, 0x7F}};
    uint8_t file[tarv::PARAMETER_FILE_SIZE] = {};
    int n = 0;
    for (const Case& c : cases) {
        tarv::put_parameter(file, n, c.value);
        EXPECT_EQ(file[2 * n], c.low) << c.value;
        EXPECT_EQ(file[2 * n + 1], c.high) << c.value;
        EXPECT_EQ(tarv::parameter_at(file, n), c.value);
        ++n;
    }
    tarv::put_parameter(file, tarv::PARAMETER_COUNT - 1, -1);  // the last pair of the 128 bytes
    EXPECT_EQ(file[126], 0xFF);
    EXPECT_EQ(file[127], 0xFF);
    // n is 4 after the loop, so this is byte 8, the first one past the four cases.
    EXPECT_EQ(file[2 * n], 0x00);  // nothing written between them
}

// The text of -32768 has a second '-' and is 7 characters long; with its NUL it fills the 8 bytes
// of out exactly.
TEST(WireText, ParameterTextsOfTheDownload) {
    struct Case {
        int16_t value;
        const char* text;
    } cases[] = {{123, " 00123"}, {-5, "-00005"}, {-32768, "--32768"}, {0, " 00000"}};
    for (const Case& c : cases) {
        char out[8];
        const int length = tarv::parameter_text(c.value, out);
        EXPECT_EQ(std::string(out), c.text);
        EXPECT_EQ(length, int(std::string(c.text).size()));
    }
}

// The line goes through number_text, then number_value. "P12: 7" is reduced to "127", and "x--1"
// to "--1", which is then replaced as a whole.
TEST(WireText, NumberTextAndValueOfReplyLines) {
    struct Case {
        const char* line;
        bool has_digit;
        int16_t value;
    } cases[] = {
        {" 00123", true, 123},
        {"-00005", true, -5},
        {"--32768", true, -32768},
        {"x--1", true, -32768},  // "--" anywhere
        {"P12: 7", true, 127},   // a label's digits count too
        {"00123", true, 123},
        {"no digit", false, 0},
    };
    for (const Case& c : cases) {
        char text[tarv::NUMBER_TEXT_MAX + 1];
        tarv::number_text(c.line, text);
        // Starts at 99 so that the 0 expected for "no digit" proves that number_value wrote it.
        int16_t v = 99;
        EXPECT_EQ(tarv::number_value(text, v), c.has_digit) << c.line;
        EXPECT_EQ(v, c.value) << c.line;
    }
}

// 63 * 512 + 612 is 32868, which leaves 100; the negated sum leaves -100, not 32668.
TEST(WireChecksum, SumModulo32768KeepsItsSign) {
    EXPECT_EQ(tarv::upload_checksum(64 * 512), 0);
    EXPECT_EQ(tarv::upload_checksum(63 * 512 + 612), 100);
    EXPECT_EQ(tarv::upload_checksum(-(63 * 512 + 612)), -100);
}

}  // namespace
