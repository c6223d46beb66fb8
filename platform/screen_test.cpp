// The console operations of the screen model: window ordering and clamping, cursor clamping,
// background modulo 8, clearing, and write_text's normalise-wrap-scroll rule.
#include "platform/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cp437.h"
#include "platform/keyboard.h"

namespace {

using namespace pc;

// Rows and columns count from 1 and both ends are included, so from 75 to 80 gives six characters.
std::string row_text(const Screen& s, int row, int from, int to) {
    std::string out;
    for (int c = from; c <= to; ++c) out += char(s.at(row, c).ch);
    return out;
}

struct ScreenTest : ::testing::Test {
    Screen s;
    // Rows 7 to 15 make a window nine rows high, so window row r is screen row r + 6. The colours
    // are set before clear_window because the clearing fills with the current ones.
    void terminal_window() {
        set_window(s, 7, 1, 15, 80);
        set_text_colour(s, 15);
        set_background(s, 1);
        clear_window(s);
    }
};

TEST_F(ScreenTest, WindowCornersAreOrderedAndClampedAndTheCursorGoesHome) {
    // The cursor first leaves the home position, otherwise the check for (1,1) below would hold
    // even if set_window never moved it.
    set_cursor(s, 5, 5);
    // The corners arrive swapped: rows 30 and 0 are ordered and clamped to 1 and 25, columns 90
    // and 70 become 70 and 80.
    set_window(s, 30, 90, 0, 70);
    EXPECT_EQ(s.win.top, 1);
    EXPECT_EQ(s.win.bottom, 25);
    EXPECT_EQ(s.win.left, 70);
    EXPECT_EQ(s.win.right, 80);
    int r, c;
    get_cursor(s, r, c);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(c, 1);
}

TEST_F(ScreenTest, SetCursorClampsIntoTheWindow) {
    terminal_window();
    set_cursor(s, 15, 1);  // screen row 15 is the window's row 9
    EXPECT_EQ(s.row, 9);
    EXPECT_EQ(s.cursor_row(), 15);
    // Each coordinate clamps by itself: -3 rises to row 1 and 200 falls to 80, the window's width.
    set_cursor(s, -3, 200);
    EXPECT_EQ(s.row, 1);
    EXPECT_EQ(s.col, 80);
}

TEST_F(ScreenTest, BackgroundCountsModuloEight) {
    set_background(s, 8);
    EXPECT_EQ(s.bg, 0);
    set_background(s, 12);
    EXPECT_EQ(s.bg, 4);
}

TEST_F(ScreenTest, ClearScreenFillsEverythingWhateverTheWindowClearWindowOnlyTheWindow) {
    // The window covers only three rows of eleven cells, so a clear_screen confined to it would
    // fail the full-screen loop below.
    set_window(s, 10, 10, 12, 20);
    set_text_colour(s, 14);
    set_background(s, 4);
    write_text(s, "abc");
    clear_screen(s);
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) ASSERT_EQ(s.at(r, c), (Cell{' ', 14, 4}));
    EXPECT_EQ(s.row, 1);
    EXPECT_EQ(s.col, 1);

    // A second background tells the two clearings apart. The window set at the start still applies
    // after clear_screen: cell (10,10) turns to 2, while its neighbours above and to the right
    // keep 4.
    set_background(s, 2);
    write_text(s, "x");
    clear_window(s);
    EXPECT_EQ(s.at(10, 10), (Cell{' ', 14, 2}));
    EXPECT_EQ(s.at(9, 10).bg, 4);
    EXPECT_EQ(s.at(10, 21).bg, 4);
    write_text(s, "y");
    EXPECT_EQ(s.at(10, 10).ch, 'y');  // the next text begins at the window's top-left cell
}

TEST_F(ScreenTest, EightyCharactersOnTheBottomRowScrollWhenTheWriteEnds) {
    terminal_window();
    write_text(s, "top");
    set_cursor(s, 9, 1);
    // The 80th character moves the cursor past column 80, which wraps to a tenth row the window
    // does not have. The window scrolls at once, so the z's end on screen row 14 and row 15 is
    // blank.
    write_text(s, std::string(80, 'z').c_str());
    EXPECT_EQ(s.row, 9);
    EXPECT_EQ(s.col, 1);
    EXPECT_EQ(row_text(s, 14, 1, 80), std::string(80, 'z'));
    EXPECT_EQ(row_text(s, 15, 1, 80), std::string(80, ' '));
    EXPECT_EQ(s.at(15, 1).bg, 1);
    EXPECT_EQ(row_text(s, 7, 1, 3), "   ");  // the top row was lost
    EXPECT_EQ(s.at(6, 1).ch, ' ');           // nothing outside the window moved
}

// One long write in a small window wraps at its right edge and scrolls only the window; the
// cells beside it keep what they held.
TEST_F(ScreenTest, ALongWriteWrapsAndScrollsInsideANarrowWindow) {
    // Dots everywhere make any cell written or moved outside the window show up in the
    // comparisons.
    for (int r = 1; r <= ROWS; ++r)
        for (int c = 1; c <= COLS; ++c) s.at(r, c).ch = '.';
    set_window(s, 3, 10, 4, 14);
    set_text_colour(s, 14);
    // The window is five columns by two rows. The letters fall into abcde, fghij and kl; the third
    // row forces one scroll, which drops abcde and leaves the cursor at row 2, column 3.
    write_text(s, "abcdefghijkl");
    EXPECT_EQ(row_text(s, 3, 9, 15), ".fghij.");
    EXPECT_EQ(row_text(s, 4, 9, 15), ".kl   .");
    EXPECT_EQ(row_text(s, 5, 9, 15), ".......");
    EXPECT_EQ(s.row, 2);
    EXPECT_EQ(s.col, 3);
    EXPECT_EQ(s.at(4, 11).fg, 14);
    // The m completes klm, the carriage return lets Z overwrite the k, and the line feed scrolls
    // Zlm up. It also returns to column 1, since yz starts at the window's left edge.
    write_text(s, "m\rZ\nyz");
    EXPECT_EQ(row_text(s, 3, 10, 14), "Zlm  ");
    EXPECT_EQ(row_text(s, 4, 10, 14), "yz   ");
}

// The renderer looks only at rows marked as changed: every operation that writes cells marks
// each row it changed, whatever the window, the cursor and the text.
TEST_F(ScreenTest, EveryOperationMarksTheRowsItChanges) {
    // Letters in rows next to each other are 7 apart modulo 26, so a one-row scroll changes every
    // cell it moves. No cell is blank, so clearing shows as well.
    auto fill = [](Screen& x) {
        for (int r = 1; r <= ROWS; ++r)
            for (int c = 1; c <= COLS; ++c) x.at(r, c).ch = uint8_t('a' + (r * 7 + c) % 26);
    };
    struct Case {
        const char* name;
        // A plain function pointer can hold these lambdas only because they capture nothing; all
        // they work on must come through the Screen argument.
        void (*op)(Screen&);
    };
    const Case cases[] = {
        {"write_text wrapping and scrolling a window", [](Screen& x) {
             set_window(x, 3, 10, 6, 20);
             // Window position (4,9) is the last row with three columns left, so the text wraps
             // after "lon" and scrolls straight away.
             set_cursor(x, 4, 9);
             write_text(x, "long text that wraps\nand scrolls\rover");
         }},
        {"write_text on the whole screen's last row", [](Screen& x) {
             // Columns 70 to 80 take eleven of the thirteen characters; the last two wrap and
             // force a scroll.
             set_cursor(x, 25, 70);
             write_text(x, "0123456789abc");
         }},
        {"tty_write within the screen", [](Screen& x) {
             set_cursor(x, 5, 10);
             tty_write(x, "abc\r\nde");
         }},
        {"tty_write past the bottom", [](Screen& x) {
             // Six letters fill row 24, four go to row 25, and the line feed then has to go beyond
             // the last row.
             set_cursor(x, 24, 75);
             tty_write(x, "abcdefghij\nkl");
         }},
        {"blank_rect", [](Screen& x) { blank_rect(x, 8, 5, 11, 60); }},
        {"scroll_up", [](Screen& x) { scroll_up(x, 2, 1, 9, 80); }},
        {"clear_window", [](Screen& x) {
             set_window(x, 12, 1, 14, 40);
             clear_window(x);
         }},
        {"clear_screen", [](Screen& x) { clear_screen(x); }},
    };
    for (const Case& k : cases) {
        Screen before;
        fill(before);
        // Marks left from building the screen are dropped, so those found later come from the
        // operation alone.
        before.changed_rows = 0;
        Screen after = before;
        k.op(after);
        for (int r = 1; r <= ROWS; ++r) {
            bool differs = false;
            // The check runs one way: a row that differs must be marked, but a marked row may be
            // unchanged.
            for (int c = 1; c <= COLS; ++c) differs = differs || !(before.at(r, c) == after.at(r, c));
            if (differs) {
                // Row r is bit r - 1, so row 25 is bit 24. The shift binds tighter than the &,
                // which picks out that single bit.
                EXPECT_TRUE(after.changed_rows >> (r - 1) & 1) << k.name << ": row " << r;
            }
        }
        EXPECT_NE(after.changed_rows, 0u) << k.name;
    }
}

TEST_F(ScreenTest, LineFeedOnTheBottomRowScrollsAtOnceWithABlueNewRow) {
    terminal_window();
    set_cursor(s, 9, 5);
    // The scroll comes with the line feed itself and does not wait for another character: "ab" is
    // already on screen row 14 when the call returns.
    write_text(s, "ab\n");
    EXPECT_EQ(row_text(s, 14, 5, 6), "ab");
    EXPECT_EQ(s.row, 9);
    EXPECT_EQ(s.col, 1);
    EXPECT_EQ(s.at(15, 5), (Cell{' ', 15, 1}));
}

TEST_F(ScreenTest, CarriageReturnGoesToColumnOneOfTheSameRow) {
    terminal_window();
    // The return erases nothing: X replaces only the a, and bcd stays.
    write_text(s, "abcd\rX");
    EXPECT_EQ(row_text(s, 7, 1, 4), "Xbcd");
    EXPECT_EQ(s.row, 1);
    EXPECT_EQ(s.col, 2);
}

TEST_F(ScreenTest, OtherControlCodesShowTheirGlyphsAndAdvance) {
    terminal_window();
    // The literal is split because a hex escape takes in all hex digits that follow; "\x09b" would
    // be the single byte 0x9B.
    write_text(s, "a\x07\x08\x09" "b");
    EXPECT_EQ(s.at(7, 2).ch, 7);
    EXPECT_EQ(s.at(7, 3).ch, 8);
    EXPECT_EQ(s.at(7, 4).ch, 9);
    EXPECT_EQ(s.at(7, 5).ch, 'b');
    EXPECT_EQ(s.col, 6);
    // Code 7 is drawn like any other character here, so write_text must not count it as a bell.
    EXPECT_EQ(s.bells, 0);
}

TEST_F(ScreenTest, TextEndingInColumnEightyOfTheWholeScreenDoesNotScroll) {
    set_window(s, 1, 1, 25, 80);
    set_cursor(s, 23, 66);
    // Fifteen characters from column 66 end exactly in column 80. The cursor wraps to row 24,
    // which still exists, so nothing scrolls.
    write_text(s, "LD Axis number.");
    EXPECT_EQ(s.at(23, 80).ch, '.');
    EXPECT_EQ(s.at(23, 66).ch, 'L');
    EXPECT_EQ(s.row, 24);
    EXPECT_EQ(s.col, 1);
    EXPECT_EQ(s.at(24, 1).ch, ' ');
}

TEST_F(ScreenTest, TtyWriteKeepsTheColoursOfTheCellsItCovers) {
    set_window(s, 1, 1, 25, 80);
    set_text_colour(s, 0);
    set_background(s, 7);
    set_cursor(s, 23, 5);
    write_text(s, std::string(70, ' ').c_str());  // cursor now at (23,75)
    // These cells get colours unlike the current 0 on 7; if tty_write used the current colours,
    // the checks below would fail.
    for (int c = 75; c <= 80; ++c) s.at(23, c) = Cell{' ', 15, 1};  // blue beside the box
    tty_write(s, "Internal Error 300.\n");
    EXPECT_EQ(row_text(s, 23, 75, 80), "Intern");
    EXPECT_EQ(row_text(s, 24, 1, 13), "al Error 300.");
    EXPECT_EQ(s.at(23, 75), (Cell{'I', 15, 1}));
    EXPECT_EQ(s.at(23, 76), (Cell{'n', 15, 1}));
    EXPECT_EQ(s.at(23, 74), (Cell{' ', 0, 7}));
    EXPECT_EQ(s.cursor_row(), 25);
    EXPECT_EQ(s.cursor_col(), 1);
}

TEST(Cp437, ControlCodesAndBlocksHaveGlyphs) {
    EXPECT_EQ(cp437_utf8(0x01), "\u263A");
    // Code 8 must give a picture, not a backspace, to match write_text, which stores such codes as
    // characters.
    EXPECT_EQ(cp437_utf8(0x08), "\u25D8");
    EXPECT_EQ(cp437_utf8(0x7F), "\u2302");
    EXPECT_EQ(cp437_utf8(0xDB), "\u2588");
    EXPECT_EQ(cp437_utf8(0xDC), "\u2584");
    EXPECT_EQ(cp437_utf8(0xDF), "\u2580");
    EXPECT_EQ(cp437_utf8('A'), "A");
}

TEST(Keyboard, AltLetterScanCodes) {
    // Both cases of a letter give the same code, and a character that is not a letter gives 0.
    EXPECT_EQ(alt_letter_scan_code('s'), 31);
    EXPECT_EQ(alt_letter_scan_code('S'), 31);
    EXPECT_EQ(alt_letter_scan_code('Q'), 16);
    EXPECT_EQ(alt_letter_scan_code('M'), 50);
    EXPECT_EQ(alt_letter_scan_code('1'), 0);
}

}  // namespace
