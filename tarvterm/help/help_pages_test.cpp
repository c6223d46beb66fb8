// The help box against its rules: what each page leaves in rows 18-25 (texts, colours, nothing
// else), marks that recolour without changing a character, page 0 by configuration, the footer,
// and the cursor given back in the terminal window.
#include "tarvterm/help/help_pages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/sim/sim_world.h"
#include "tarvterm/core/draw.h"

namespace {

using tarv::HelpPage;
using tarv::HelpText;

// 46 characters from column 18 end at column 63, with 17 blank columns on either side. The column
// ranges and padding in the checks below follow from this length.
const std::string FOOTER = "TAB to change K91702-004 software help screen.";

struct HelpTest : ::testing::Test {
    sim::World world;
    tarv::Tarv t{world.pc};

    // Fills the whole screen with a pattern no page draws, so every cell a page leaves
    // untouched shows.
    void fill_with_junk() {
        for (int r = 1; r <= 25; ++r)
            for (int c = 1; c <= 80; ++c) world.screen.at(r, c) = pc::Cell{'#', 5, 6};
    }
    // Row and column count within the window of screen rows 7-15: row 4 here is screen row 10.
    void enter_terminal_window(int row, int col) {
        pc::set_window(world.screen, 7, 1, 15, 80);
        tarv::set_colours(world.screen, 15, 1);
        pc::set_cursor(world.screen, row, col);
    }
};

// What one cell of the help box must hold after show_help_page for a controller page.
struct Expect {
    char ch = ' ';
    int fg = -1;  // -1: any text colour (a blank cell shows only its background)
};

// Builds the expected box from the page's own tables and compares it cell by cell with the screen.
// This checks placing, colours and clearing; a changed wording would pass here, and the spot
// checks below hold some of the texts literally.
TEST_F(HelpTest, EveryControllerPageHoldsOnlyItsTextsInTheirColours) {
    for (int page = 1; page <= 12; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        const HelpPage* p = tarv::controller_page(page);
        ASSERT_NE(p, nullptr);

        // One element for each cell of rows 18-25, indexed by row - 18 and column - 1. What no
        // text covers stays a blank of any text colour.
        Expect want[8][80];
        // The range checks come before the write because they keep it inside the array. An ASSERT
        // in a lambda leaves only the lambda, so a bad text is reported and skipped while the rest
        // of the page is still compared.
        auto put = [&](int row, int col, const char* text, int fg) {
            ASSERT_GE(row, 18);
            ASSERT_LE(row, 25);
            ASSERT_GE(col, 1);
            ASSERT_LE(col + int(std::strlen(text)) - 1, 80) << "spills out of row " << row << ": " << text;
            for (size_t i = 0; text[i] != 0; ++i) want[row - 18][col - 1 + int(i)] = {text[i], fg};
        };
        // Colours are given as plain numbers: title 4, entries 0, marks 15, footer 1, all on
        // background 7.
        put(18, p->title_col, p->title, 4);
        for (size_t i = 0; i < p->entry_count; ++i) {
            const HelpText& e = p->entries[i];
            ASSERT_GE(e.row, 19);
            ASSERT_LE(e.row, 24) << e.text;  // row 25 belongs to the footer
            ASSERT_GE(e.col, 2) << e.text;
            put(e.row, e.col, e.text, 0);
        }
        // A mark lies inside one entry of its row, repeating that entry's characters.
        for (size_t i = 0; i < p->mark_count; ++i) {
            const HelpText& m = p->marks[i];
            int len = int(std::strlen(m.text));
            ASSERT_GT(len, 0);
            bool inside = false;
            for (size_t j = 0; j < p->entry_count; ++j) {
                const HelpText& e = p->entries[j];
                int elen = int(std::strlen(e.text));
                // The mark must begin and end within the entry, and the same characters must stand
                // at that offset. OGN at column 27 in the entry at column 2 is compared from
                // offset 25.
                if (e.row == m.row && m.col >= e.col && m.col + len <= e.col + elen &&
                    std::strncmp(e.text + (m.col - e.col), m.text, size_t(len)) == 0)
                    inside = true;
            }
            EXPECT_TRUE(inside) << "mark \"" << m.text << "\" at " << m.row << "," << m.col;
            // Only the expected colour changes. The expected character is still the entry's, so a
            // mark that drew something else would fail the comparison below.
            for (int k = 0; k < len; ++k) want[m.row - 18][m.col - 1 + k].fg = 15;
        }
        put(25, 18, FOOTER.c_str(), 1);

        // The pattern has to be on the screen before the page is drawn: a box cell left uncleared
        // shows as '#', and rows 1-17 must still hold it afterwards.
        fill_with_junk();
        enter_terminal_window(3, 17);
        tarv::show_help_page(t, uint16_t(page));

        for (int r = 18; r <= 25; ++r)
            for (int c = 1; c <= 80; ++c) {
                const pc::Cell& cell = world.screen.at(r, c);
                const Expect& e = want[r - 18][c - 1];
                ASSERT_EQ(char(cell.ch), e.ch) << "row " << r << " col " << c;
                ASSERT_EQ(cell.bg, 7) << "row " << r << " col " << c;
                // Spaces inside a text went through put and have a definite colour, so they are
                // checked too; only cells outside the texts are skipped.
                if (e.fg >= 0) {
                    ASSERT_EQ(cell.fg, e.fg) << "row " << r << " col " << c;
                }
            }
        for (int r = 1; r <= 17; ++r) ASSERT_EQ(world.row_text(r), std::string(80, '#')) << "row " << r;
    }
}

// The pages are drawn one over another on the same screen without clearing between them, so
// remains of an earlier page would also show in these checks.
TEST_F(HelpTest, PageTextsSpotChecks) {
    tarv::show_help_page(t, 2);
    EXPECT_EQ(world.row_text(18, 20, 60), "L TO LIST DRIVE PARAMETERS TO THE SCREEN.");
    EXPECT_EQ(world.row_text(23, 66, 80), "LD Axis number.");
    EXPECT_TRUE(world.row_colours(23, 66, 67, 15, 7));
    EXPECT_TRUE(world.row_colours(23, 68, 80, 0, 7));
    EXPECT_EQ(world.row_text(24), std::string(80, ' '));  // the entry ending in column 80 did not wrap

    tarv::show_help_page(t, 3);  // same title as page 2, told apart by its entries
    EXPECT_EQ(world.row_text(18, 20, 60), "L TO LIST DRIVE PARAMETERS TO THE SCREEN.");
    EXPECT_EQ(world.row_text(24, 37, 73), "LE Limit Switch Braking Deceleration.");

    tarv::show_help_page(t, 6);
    EXPECT_EQ(world.row_text(22, 30, 51), "?H List of ? commands.");
    EXPECT_TRUE(world.row_colours(22, 30, 31, 15, 7));
    EXPECT_TRUE(world.row_colours(22, 32, 51, 0, 7));  // the second '?' stays black

    tarv::show_help_page(t, 9);
    // Both rows end in "Mode." at the same columns, which holds only while the four spaces in the
    // second entry are kept.
    EXPECT_EQ(world.row_text(20, 49, 53), "Mode.");
    EXPECT_EQ(world.row_text(22, 49, 53), "Mode.");
    EXPECT_EQ(world.row_text(24, 3, 76),
              "Gain Adjust Mode :- U Increase, D Decrease, Z Zero, S Set, L List, E Exit.");
    EXPECT_TRUE(world.row_colours(24, 23, 23, 15, 7));
    EXPECT_TRUE(world.row_colours(24, 70, 70, 15, 7));
    // Columns 3-22 hold the 20 characters before the first mark, "Gain Adjust Mode :- ", and must
    // stay black.
    EXPECT_TRUE(world.row_colours(24, 3, 22, 0, 7));

    tarv::show_help_page(t, 10);
    EXPECT_EQ(world.row_text(21, 23, 55), "Ctrl-X will always cause a reset.");
    EXPECT_TRUE(world.row_colours(21, 23, 28, 15, 7));
    EXPECT_TRUE(world.row_colours(21, 29, 55, 0, 7));

    tarv::show_help_page(t, 4);
    EXPECT_EQ(world.row_text(23, 59, 80), "SZ set filter damping.");
    tarv::show_help_page(t, 8);
    EXPECT_EQ(world.row_text(22, 51, 80), "OL Limit switches turn on/off.");
    // Page 4, drawn just before, has texts on row 23 and page 8 has none, so a blank row shows
    // that the old page was cleared.
    EXPECT_EQ(world.row_text(23), std::string(80, ' '));
    EXPECT_TRUE(world.row_colours(18, 30, 47, 4, 7));
    EXPECT_EQ(world.row_text(18, 30, 47), "O OPTIONS COMMAND.");
}

// Calls the body function directly, because show_help_page changes window and colours again before
// it returns.
TEST_F(HelpTest, DrawControllerPageLeavesWholeScreenWhiteOnGrey) {
    tarv::draw_controller_page(t, 11);
    EXPECT_EQ(world.screen.win.top, 1);
    EXPECT_EQ(world.screen.win.bottom, 25);
    EXPECT_EQ(world.screen.fg, 15);
    EXPECT_EQ(world.screen.bg, 7);
    EXPECT_EQ(world.row_text(20, 3, 18), "MI Enable Motor.");
}

TEST_F(HelpTest, PageAboveTwelveGivesGreyBoxWithFooterOnly) {
    // 13 is the first number past the last page and 0xFFFF the largest the parameter can hold.
    for (uint16_t page : {uint16_t(13), uint16_t(0xFFFF)}) {
        fill_with_junk();
        tarv::show_help_page(t, page);
        for (int r = 18; r <= 24; ++r) {
            EXPECT_EQ(world.row_text(r), std::string(80, ' ')) << page;
            // Text colour 1 on the blanks comes from the clear in show_help_page; a controller
            // page would have cleared with text colour 0.
            EXPECT_TRUE(world.row_colours(r, 1, 80, 1, 7)) << page;
        }
        EXPECT_EQ(world.row_text(25), std::string(17, ' ') + FOOTER + std::string(17, ' '));
        EXPECT_TRUE(world.row_colours(25, 1, 80, 1, 7));
    }
}

struct PageZeroCase {
    int16_t comm_mode, series;
    int panel_top;  // first cyan row; the panel ends on row 23
    std::vector<std::tuple<int, int, std::string>> texts;
};

TEST_F(HelpTest, PageZeroFollowsTheConfiguration) {
    const std::vector<std::tuple<int, int, std::string>> rs485 = {
        {19, 32, "TERMINAL EMULATOR COMMANDS"},
        {20, 5, "  Alt-S to select new drive. Esc Exit to DOS."},
        {20, 52, "TAB to change help screen."},
        {21, 8, "  ^TD to DOWNLOAD EEPROM Parameters from a disk file to controller."},
        {22, 9, "   ^TU to UPLOAD EEPROM Parameters from controller to a disk file. "},
    };
    // Both RS485 modes must give the same page. On RS232, series 3 stands for a value that is
    // neither 1 nor 2: Esc at column 8, as for series 2, but no TAB or transfer texts.
    const PageZeroCase cases[] = {
        {1, 2, 19, rs485},
        {2, 2, 19, rs485},
        {1, 1, 19, rs485},  // an RS485 page looks at no series
        {0, 1, 21, {{21, 28, "TERMINAL EMULATOR COMMANDS"}, {22, 32, "Esc Exit to DOS."}}},
        {0, 2, 21,
         {{21, 28, "TERMINAL EMULATOR COMMANDS"},
          {22, 8, "Esc Exit to DOS."},
          {22, 46, "TAB to change help screen."},
          {23, 8, "^TD to DOWNLOAD EEPROM Parameters."},
          {23, 46, "^TU to UPLOAD EEPROM Parameters."}}},
        {0, 3, 21, {{21, 28, "TERMINAL EMULATOR COMMANDS"}, {22, 8, "Esc Exit to DOS."}}},
    };
    for (const PageZeroCase& pc0 : cases) {
        SCOPED_TRACE("comm_mode " + std::to_string(pc0.comm_mode) + " series " + std::to_string(pc0.series));
        t.config.comm_mode = pc0.comm_mode;
        t.config.series = pc0.series;
        fill_with_junk();
        tarv::show_help_page(t, 0);

        // The expected rows: blanks everywhere, then the listed texts over them.
        std::string rows[7];
        for (auto& r : rows) r = std::string(80, ' ');
        // Replaces as many characters as the text has, so each row keeps its 80 columns. Row and
        // column turn into indexes by subtracting 18 and 1.
        for (const auto& [row, col, text] : pc0.texts) rows[row - 18].replace(size_t(col - 1), text.size(), text);
        for (int r = 18; r <= 24; ++r) {
            EXPECT_EQ(world.row_text(r), rows[r - 18]) << "row " << r;
            // With panel_top 21 the cyan rows are 21-23, with 19 they are 19-23. Rows 18 and 24
            // are blue in either layout.
            bool panel = r >= pc0.panel_top && r <= 23;
            if (panel) {
                EXPECT_TRUE(world.row_colours(r, 1, 4, 15, 1)) << "row " << r;
                EXPECT_TRUE(world.row_colours(r, 5, 77, 15, 3)) << "row " << r;
                EXPECT_TRUE(world.row_colours(r, 78, 80, 15, 1)) << "row " << r;
            } else {
                EXPECT_TRUE(world.row_colours(r, 1, 80, 15, 1)) << "row " << r;
            }
        }
        EXPECT_EQ(world.row_text(25, 18, 63), FOOTER);
        // Row 25 must be grey over its full width although the page 0 body clears only down to row
        // 24.
        EXPECT_TRUE(world.row_colours(25, 1, 80, 1, 7));
    }
}

// Rows 17 and 25 are the neighbours of the area the body may touch, so the pattern must survive in
// both.
TEST_F(HelpTest, DrawingPageZeroAloneLeavesRowTwentyFiveAlone) {
    fill_with_junk();
    t.config.comm_mode = 1;
    tarv::draw_terminal_commands_page(t);
    EXPECT_EQ(world.row_text(25), std::string(80, '#'));
    EXPECT_EQ(world.row_text(17), std::string(80, '#'));
    EXPECT_EQ(world.screen.fg, 15);
    EXPECT_EQ(world.screen.bg, 1);
}

TEST_F(HelpTest, CursorComesBackToItsCellInTheTerminalWindow) {
    // One value for each way through show_help_page: page 0, two controller pages, and a number
    // with no body at all.
    for (uint16_t page : {uint16_t(0), uint16_t(5), uint16_t(12), uint16_t(40)}) {
        enter_terminal_window(4, 37);
        // A text colour other than the terminal's shows that the function ends in white on blue
        // and does not give back the caller's colours.
        pc::set_text_colour(world.screen, 3);
        tarv::show_help_page(t, page);
        EXPECT_EQ(world.screen.win.top, 7);
        EXPECT_EQ(world.screen.win.left, 1);
        EXPECT_EQ(world.screen.win.bottom, 15);
        EXPECT_EQ(world.screen.win.right, 80);
        // Row 4 of a window that starts at screen row 7 is 7 + 4 - 1 = 10.
        EXPECT_EQ(world.screen.cursor_row(), 10);
        EXPECT_EQ(world.screen.cursor_col(), 37);
        EXPECT_EQ(world.screen.fg, 15);
        EXPECT_EQ(world.screen.bg, 1);
    }
}

TEST_F(HelpTest, CursorSavedOutsideTheTerminalWindowIsClamped) {
    // As show_error calls it: whole screen, cursor at (15,1), which lies in the terminal's last row.
    tarv::whole_screen(world.screen);
    // With the whole screen active, 15 is also the row that gets saved. The terminal window has
    // nine rows, so 15 is cut to 9, which is screen row 15 again.
    pc::set_cursor(world.screen, 15, 1);
    tarv::show_help_page(t, 1);
    EXPECT_EQ(world.screen.cursor_row(), 15);
    EXPECT_EQ(world.screen.cursor_col(), 1);

    tarv::whole_screen(world.screen);
    // Row 22 is cut to the last row in the same way, while column 50 fits the 80 columns and is
    // kept.
    pc::set_cursor(world.screen, 22, 50);
    tarv::show_help_page(t, 1);
    EXPECT_EQ(world.screen.cursor_row(), 15);  // clamped to the window's last row
    EXPECT_EQ(world.screen.cursor_col(), 50);
}

}  // namespace
