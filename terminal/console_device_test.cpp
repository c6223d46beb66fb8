// The screen as a console output device: printable bytes, wrap, the control codes, and
// scrolling that keeps row 25 out of it.
#include "terminal/console_device.h"

#include <gtest/gtest.h>

#include <string>

namespace terminal {
namespace {

class terminal_console : public ::testing::Test {
protected:
    void SetUp() override { console_open(s); }
    std::string row(int r, int from = 1, int to = pc::COLS) const {
        std::string t;
        for (int c = from; c <= to; ++c) t += char(s.at(r, c).ch);
        return t;
    }
    void put(std::string_view bytes) { console_write(s, bytes); }
    pc::Screen s;
};

// The renderer looks only at rows marked as changed: what the console device writes, scrolls
// and blanks is marked.
TEST_F(terminal_console, EveryRowItChangesIsMarkedForTheRenderer) {
    for (std::string_view bytes : {std::string_view("x\r\n\t\x08y"), std::string_view("\x0c"),
                                   std::string_view("\x0b\x1f\x1f\x1cq\x1e\x1dz")}) {
        s.row = 24;
        s.col = 79;
        for (int r = 1; r <= pc::ROWS; ++r) s.at(r, 1).ch = uint8_t('A' + r);
        s.changed_rows = 0;
        const pc::Screen before = s;
        put(bytes);
        for (int r = 1; r <= pc::ROWS; ++r) {
            bool differs = false;
            for (int c = 1; c <= pc::COLS; ++c) differs = differs || !(before.at(r, c) == s.at(r, c));
            if (differs) {
                EXPECT_TRUE(s.changed_rows >> (r - 1) & 1) << "row " << r;
            }
        }
    }
}

TEST_F(terminal_console, CarriageReturnThenLineFeedAdvancesTwoRows) {
    put("AB\r\nCD");
    EXPECT_EQ(row(1, 1, 2), "AB");
    EXPECT_EQ(row(2, 1, 2), "  ");
    EXPECT_EQ(row(3, 1, 2), "CD");
    EXPECT_EQ(s.row, 3);
    EXPECT_EQ(s.col, 3);
    put("\n");
    EXPECT_EQ(s.row, 4);
    EXPECT_EQ(s.col, 1);
}

TEST_F(terminal_console, FormFeedBlanksRows1To24AndHomes) {
    console_locate(s, 25, 1);
    put("BOTTOM");
    console_locate(s, 10, 5);
    put("MIDDLE\x0C");
    for (int r = 1; r <= 24; ++r) EXPECT_EQ(row(r), std::string(80, ' ')) << r;
    EXPECT_EQ(row(25, 1, 6), "BOTTOM");
    EXPECT_EQ(s.row, 1);
    EXPECT_EQ(s.col, 1);
    console_locate(s, 12, 40);
    put("\x0B");  // 11 homes without blanking
    EXPECT_EQ(s.row, 1);
    EXPECT_EQ(s.col, 1);
}

TEST_F(terminal_console, ControlCodesWithoutAnActionAreGlyphs) {
    put("A\x08" "B");  // backspace does not move back
    EXPECT_EQ(s.at(1, 1).ch, 'A');
    EXPECT_EQ(s.at(1, 2).ch, 8);
    EXPECT_EQ(s.at(1, 3).ch, 'B');
    EXPECT_EQ(s.col, 4);
    put(std::string("\x00\x01\x1B\x7F", 4));
    EXPECT_EQ(s.at(1, 4).ch, 0);
    EXPECT_EQ(s.at(1, 5).ch, 1);
    EXPECT_EQ(s.at(1, 6).ch, 27);
    EXPECT_EQ(s.at(1, 7).ch, 0x7F);
}

TEST_F(terminal_console, TabStopsEveryEightColumns) {
    struct Case {
        int from_col, to_col;
    };
    for (Case c : {Case{1, 9}, Case{2, 9}, Case{8, 9}, Case{9, 17}, Case{16, 17}, Case{72, 73}}) {
        console_locate(s, 5, c.from_col);
        put("\t");
        EXPECT_EQ(s.row, 5) << c.from_col;
        EXPECT_EQ(s.col, c.to_col) << c.from_col;
    }
    // Tab writes blanks over what was there.
    console_locate(s, 6, 1);
    put("XXXXXXXXXX");
    console_locate(s, 6, 3);
    put("\tY");
    EXPECT_EQ(row(6, 1, 10), "XX      YX");
    // From the last stop the blanks run to column 80 and the cursor wraps.
    console_locate(s, 7, 75);
    put("\t");
    EXPECT_EQ(s.row, 8);
    EXPECT_EQ(s.col, 1);
}

TEST_F(terminal_console, WrapsAfterColumn80) {
    console_locate(s, 3, 79);
    put("ABC");
    EXPECT_EQ(row(3, 79, 80), "AB");
    EXPECT_EQ(s.at(4, 1).ch, 'C');
    EXPECT_EQ(s.row, 4);
    EXPECT_EQ(s.col, 2);
}

TEST_F(terminal_console, ScrollingMovesRows1To24AndLeavesRow25Alone) {
    console_locate(s, 25, 17);
    put("PROMPT");
    console_locate(s, 1, 1);
    for (int r = 1; r <= 24; ++r) put("L" + std::to_string(r) + "\r");
    // The cursor on row 24 went to a new line: rows moved up once.
    EXPECT_EQ(row(1, 1, 3), "L2 ");
    EXPECT_EQ(row(23, 1, 3), "L24");
    EXPECT_EQ(row(24), std::string(80, ' '));
    EXPECT_EQ(row(25, 17, 22), "PROMPT");
    EXPECT_EQ(s.row, 24);
    // Wrapping at the end of row 24 scrolls too.
    console_locate(s, 24, 80);
    put("XY");
    EXPECT_EQ(s.at(23, 80).ch, 'X');
    EXPECT_EQ(s.at(24, 1).ch, 'Y');
    EXPECT_EQ(row(25, 17, 22), "PROMPT");
}

TEST_F(terminal_console, CursorMovesAndBell) {
    console_locate(s, 10, 10);
    put("\x1C\x1C\x1F");
    EXPECT_EQ(s.row, 11);
    EXPECT_EQ(s.col, 12);
    put("\x1D\x1E\x1E");
    EXPECT_EQ(s.row, 9);
    EXPECT_EQ(s.col, 11);
    EXPECT_EQ(row(9) + row(10) + row(11), std::string(240, ' '));  // moves write nothing
    console_locate(s, 1, 1);
    put("\x1E\x1D");  // at the edges they stay
    EXPECT_EQ(s.row, 1);
    EXPECT_EQ(s.col, 1);
    console_locate(s, 24, 80);
    put("\x1F\x1C");
    EXPECT_EQ(s.row, 24);
    EXPECT_EQ(s.col, 80);
    put("\x07\x07");
    EXPECT_EQ(s.bells, 2);
    EXPECT_EQ(s.col, 80);
}

TEST_F(terminal_console, DefaultColours) {
    s.fg = 15;
    s.bg = 1;
    console_open(s);
    put("A");
    EXPECT_EQ(s.at(1, 1), (pc::Cell{'A', 7, 0}));
}

}  // namespace
}  // namespace terminal
