// Long streams of arbitrary bytes, as a noisy line delivers them, through write_text in the
// terminal window: whatever arrives, the cursor stays inside the window, nothing outside the
// window changes, and every cell keeps a valid colour.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/screen.h"

namespace {

TEST(ScreenStream, ArbitraryBytesStayInsideTheTerminalWindow) {
    pc::Screen s;
    pc::set_window(s, 1, 1, 25, 80);
    pc::set_text_colour(s, 3);
    pc::set_background(s, 3);
    pc::clear_screen(s);
    const pc::Screen before = s;
    pc::set_window(s, 7, 1, 15, 80);
    pc::set_text_colour(s, 15);
    pc::set_background(s, 1);

    std::mt19937 random(20261223);
    for (int burst = 0; burst < 2000; ++burst) {
        std::string text;
        int n = int(random() % 200);
        for (int i = 0; i < n; ++i) {
            char c = char(random() % 256);
            text += c == 0 ? '\n' : c;  // a NUL would end the text
        }
        pc::write_text(s, text.c_str());
        ASSERT_GE(s.row, 1);
        ASSERT_LE(s.row, 9);
        ASSERT_GE(s.col, 1);
        ASSERT_LE(s.col, 80);
    }
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) {
            if (r >= 7 && r <= 15) {
                ASSERT_EQ(s.at(r, c).fg, 15);
                ASSERT_EQ(s.at(r, c).bg, 1);
            } else {
                ASSERT_EQ(s.at(r, c), before.at(r, c)) << r << "," << c;
            }
        }
}

}  // namespace
