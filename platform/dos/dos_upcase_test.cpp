#include "platform/dos/dos_upcase.h"

#include <gtest/gtest.h>

namespace {

struct upper_case {
    uint8_t in;
    uint8_t out;
};

TEST(Cp437Upper, LettersAndAccentedLetters) {
    const upper_case cases[] = {
        {'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'2', '2'}, {'{', '{'}, {'`', '`'},
        // the four that read as a plain O
        {147, 'O'}, {149, 'O'}, {162, 'O'}, {167, 'O'},
        // letters with their own capital in the code page
        {148, 153}, {129, 154}, {130, 144}, {132, 142}, {134, 143}, {135, 128}, {145, 146},
        {164, 165},
        // letters folded to a plain capital
        {131, 'A'}, {133, 'A'}, {160, 'A'}, {136, 'E'}, {138, 'E'}, {139, 'I'}, {161, 'I'},
        {150, 'U'}, {163, 'U'}, {152, 'Y'},
        // capitals, graphics and Greek stay
        {153, 153}, {142, 142}, {128, 128}, {176, 176}, {224, 224}, {225, 225}, {255, 255},
    };
    for (const auto& c : cases) EXPECT_EQ(dos::cp437_upper(c.in), c.out) << int(c.in);
}

TEST(Cp437Upper, WholeText) {
    EXPECT_EQ(dos::cp437_upper(std::string_view("go2 x\x95\xa2")), "GO2 XOO");
}

}  // namespace
