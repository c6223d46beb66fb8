#include "platform/posix/screen_text.h"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(ScreenAsText, TheExitMessageStandsOnItsRowAndColumn) {
    pc::Screen s;
    pc::set_text_colour(s, 15);
    pc::set_background(s, 0);
    pc::clear_screen(s);
    pc::set_cursor(s, 4, 22);
    pc::write_text(s, "TARV Terminal emulator terminated.");
    EXPECT_EQ(screen_as_text(s, true),
              "\r\n\r\n\r\n" + std::string(21, ' ') + "TARV Terminal emulator terminated.\r\n");
}

TEST(ScreenAsText, EmptyScreenLeavesNothing) {
    pc::Screen s;
    pc::clear_screen(s);
    EXPECT_EQ(screen_as_text(s, true), "");
    EXPECT_EQ(screen_as_text(s, false), "");
}

TEST(ScreenAsText, BlocksAndGlyphsInEitherCharset) {
    struct Case { uint8_t ch; const char* utf8; const char* ascii; };
    const Case cases[] = {
        {0xDB, "\u2588", "#"},   // full block
        {0xDC, "\u2584", "-"},   // lower half block
        {0xDF, "\u2580", "-"},   // upper half block
        {0x01, "\u263A", "o"},   // a control code has a glyph: the face
        {'A', "A", "A"},
    };
    for (const Case& c : cases) {
        pc::Screen s;
        pc::clear_screen(s);
        s.at(1, 1).ch = c.ch;
        s.at(1, 3).ch = 0;  // a NUL cell shows as a blank, and trailing blanks are cut
        EXPECT_EQ(screen_as_text(s, true), std::string(c.utf8) + "\r\n") << int(c.ch);
        EXPECT_EQ(screen_as_text(s, false), std::string(c.ascii) + "\r\n") << int(c.ch);
    }
}

}  // namespace
}  // namespace host
