// Long streams of arbitrary bytes from the controller through the console device: whatever
// arrives, the cursor stays on the screen within rows 1-24 and row 25 is never touched.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "terminal/console_device.h"

namespace {

TEST(ConsoleStream, ArbitraryBytesNeverReachRow25) {
    pc::Screen s;
    terminal::console_open(s);
    pc::clear_screen(s);
    terminal::console_locate(s, 25, 17);
    terminal::console_write(s, "PRESS 'S' FOR SET-UP OR ANY OTHER KEY TO START");
    std::string row25;
    for (int c = 1; c <= 80; ++c) row25 += char(s.at(25, c).ch);
    terminal::console_locate(s, 1, 1);

    std::mt19937 random(1991);
    for (int i = 0; i < 200000; ++i) {
        terminal::console_put(s, uint8_t(random() % 256));
        ASSERT_GE(s.cursor_row(), 1);
        ASSERT_LE(s.cursor_row(), 24);
        ASSERT_GE(s.cursor_col(), 1);
        ASSERT_LE(s.cursor_col(), 80);
    }
    std::string after;
    for (int c = 1; c <= 80; ++c) after += char(s.at(25, c).ch);
    EXPECT_EQ(after, row25);
}

}  // namespace
