/*
 * Plays the writer's bytes into a small terminal emulator and compares its cells with the screen
 * model. A test keeps one Screen, one FrameState and one FakeTerminal in step: it changes the
 * model, asks for a frame and runs the bytes. Frames must be run in the order they were made,
 * since each is only the difference from the one before. The capabilities and the emulator have to
 * be given the same bce value, or the writer would count on a background the emulator does not
 * paint.
 */
#include "platform/posix/frame_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/posix/render_map.h"

namespace host {
namespace {

// A terminal that speaks a readable dialect: {C r,c} cursor, {R t,b} scroll region, {F n} and
// {B n} colours, {0} attributes off, {X} clear, LF scrolls the region at its bottom row. It
// runs the bytes, so the tests check what the user would see, not the bytes themselves.
TermCaps fake_caps(bool bce) {
    TermCaps k;
    k.cup = [](int r, int c) { return "{C" + std::to_string(r) + "," + std::to_string(c) + "}"; };
    k.csr = [](int t, int b) { return "{R" + std::to_string(t) + "," + std::to_string(b) + "}"; };
    k.setaf = [](int n) { return "{F" + std::to_string(n) + "}"; };
    k.setab = [](int n) { return "{B" + std::to_string(n) + "}"; };
    k.sgr0 = "{0}";
    k.clear = "{X}";
    k.civis = "{H}";
    k.cnorm = "{V}";
    k.bce = bce;
    // Each byte is its own glyph, which makes the space the one blank that note_blanks finds.
    for (int b = 0; b < 256; ++b) k.glyph[b] = std::string(1, char(b));
    // Has to follow the loop, because it reads the glyphs just set.
    k.note_blanks();
    return k;
}

struct FakeTerminal {
    pc::Cell cells[pc::ROWS][pc::COLS];
    int row = 0, col = 0, top = 0, bottom = pc::ROWS - 1, fg = 7, bg = 0;
    bool bce;
    explicit FakeTerminal(bool b) : bce(b) {}

    // Moves only the rows inside the region, from the top down so that each row is read before it
    // is overwritten. The new bottom row takes the current background with bce and colour 0
    // without.
    void scroll_up() {
        for (int r = top; r < bottom; ++r)
            for (int c = 0; c < pc::COLS; ++c) cells[r][c] = cells[r + 1][c];
        for (int c = 0; c < pc::COLS; ++c) cells[bottom][c] = pc::Cell{' ', 7, uint8_t(bce ? bg : 0)};
    }
    void run(const std::string& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            char ch = bytes[i];
            if (ch == '\n') {
                // A line feed scrolls only on the region's bottom row; elsewhere it moves down one
                // row. The column stays as it is in both cases.
                if (row == bottom) scroll_up();
                else if (row < pc::ROWS - 1) ++row;
                continue;
            }
            // A '{' always starts a control token here, so text written by these tests must not
            // contain one.
            if (ch != '{') {
                // Text past the last column is dropped, so a writer that failed to move the cursor
                // after a full row would leave cells missing and shows would fail.
                if (col < pc::COLS) cells[row][col++] = pc::Cell{uint8_t(ch), uint8_t(fg), uint8_t(bg)};
                continue;
            }
            size_t end = bytes.find('}', i);
            std::string tok = bytes.substr(i + 1, end - i - 1);
            i = end;
            int a = 0, b = 0;
            // Reads the numbers after the letter: "C6,0" gives a = 6 and b = 0, while "F7" sets a
            // alone and leaves b at 0.
            sscanf(tok.c_str() + 1, "%d,%d", &a, &b);
            switch (tok[0]) {
                case 'C': row = a, col = b; break;
                // Setting the region also sends the cursor home, so the writer has to move it
                // again before it writes or scrolls.
                case 'R': top = a, bottom = b, row = col = 0; break;
                case 'F': fg = a; break;
                case 'B': bg = a; break;
                case '0': fg = 7, bg = 0; break;
                case 'X':
                    for (auto& r : cells)
                        for (auto& c : r) c = pc::Cell{' ', 7, uint8_t(bg)};
                    break;
                // The cursor's visibility tokens end up here; shows does not check them.
                default: break;
            }
        }
    }
    // What the model would look like here: text colour and background as curses numbers.
    ::testing::AssertionResult shows(const pc::Screen& s) const {
        for (int r = 0; r < pc::ROWS; ++r)
            for (int c = 0; c < pc::COLS; ++c) {
                const pc::Cell& m = s.cells[r][c];
                const pc::Cell& t = cells[r][c];
                // The writer may leave a blank's text colour stale because it cannot be seen, so
                // it is not compared for spaces.
                const bool blank = m.ch == ' ';
                // The terminal's cells hold the numbers sent by setaf and setab, so the model's
                // colours go through curses_colour before they are compared.
                if (t.ch != m.ch || t.bg != curses_colour(m.bg) || (!blank && t.fg != curses_colour(m.fg)))
                    return ::testing::AssertionFailure() << "row " << r + 1 << " col " << c + 1 << ": shows '"
                                                         << char(t.ch) << "' where the model has '" << char(m.ch) << "'";
            }
        return ::testing::AssertionSuccess();
    }
};

// The main screen's terminal window: rows 7-15 in white on blue, with the rest in cyan.
pc::Screen terminal_window() {
    pc::Screen s;
    pc::set_text_colour(s, 0);
    pc::set_background(s, 3);
    pc::clear_screen(s);
    // Window rows count from 1, while the emulator and the tokens count from 0: rows 7 to 15 are
    // indexes 6 to 14.
    pc::set_window(s, 7, 1, 15, 80);
    pc::set_text_colour(s, 15);
    pc::set_background(s, 1);
    pc::clear_window(s);
    return s;
}

TEST(FrameWriter, TextAtTheCursorIsJustItsBytes) {
    pc::Screen s = terminal_window();
    FrameState st;
    TermCaps caps = fake_caps(true);
    FakeTerminal term(true);
    term.run(frame_bytes(st, caps, s));
    pc::write_text(s, "P");
    // This frame leaves the cursor just after the P with the window's colours set, so the next one
    // needs neither a move nor a colour.
    term.run(frame_bytes(st, caps, s));
    pc::write_text(s, "ARAM 12");
    const std::string bytes = frame_bytes(st, caps, s);
    EXPECT_EQ(bytes, "ARAM 12") << "no cursor move and no colour change between frames of one line";
    term.run(bytes);
    EXPECT_TRUE(term.shows(s));
    EXPECT_EQ(frame_bytes(st, caps, s), "") << "nothing changed, nothing sent";
}

TEST(FrameWriter, TheTerminalWindowScrollsWithTheScrollRegion) {
    for (bool bce : {true, false}) {
        pc::Screen s = terminal_window();
        FrameState st;
        TermCaps caps = fake_caps(bce);
        FakeTerminal term(bce);
        // Nine lines, each with a line feed, fill the nine-row window and scroll it once, leaving
        // the bottom row blank.
        for (int i = 0; i < 9; ++i) {
            std::string line = "line " + std::to_string(i) + " of the controller's long listing\r\n";
            pc::write_text(s, line.c_str());
        }
        term.run(frame_bytes(st, caps, s));
        ASSERT_TRUE(term.shows(s));
        // The new line lands on the blank bottom row and its line feed scrolls the window by one,
        // so every row but the last differs from what is shown.
        pc::write_text(s, "more text\r\n");
        const std::string bytes = frame_bytes(st, caps, s);
        term.run(bytes);
        EXPECT_TRUE(term.shows(s)) << "bce " << bce;
        // The window's top row is screen row 7; its blank bottom row need not move.
        EXPECT_EQ(bytes.rfind("{R6,", 0), 0u) << bytes;
        // scrolls counts the rows moved, not the scroll operations.
        EXPECT_EQ(st.scrolls, 1);
        // Rewriting the eight rows that moved would take over 300 bytes.
        EXPECT_LT(bytes.size(), bce ? 60u : 140u) << bytes;
    }
}

TEST(FrameWriter, AScrollMidLineAndManyRowsAtOnceStillShowTheModel) {
    pc::Screen s = terminal_window();
    FrameState st;
    TermCaps caps = fake_caps(true);
    FakeTerminal term(true);
    // The pieces break off in the middle of lines, then bring several lines at once, then more
    // line feeds than the window has rows.
    const char* parts[] = {"P 12 = 3", "4\r\nP 13 = ", "77\r\nP 14\r\nP 15\r\nP 16\r\n", "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nX",
                           "\x01\x02 tail"};
    for (const char* p : parts) {
        pc::write_text(s, p);
        // Running every piece on the same terminal lets an error in the writer's record of it show
        // up in later frames as well.
        term.run(frame_bytes(st, caps, s));
        EXPECT_TRUE(term.shows(s)) << "after \"" << p << "\"";
    }
}

TEST(FrameWriter, APanelInOtherColoursAndAClearedStateRedrawEverything) {
    pc::Screen s = terminal_window();
    FrameState st;
    TermCaps caps = fake_caps(false);
    FakeTerminal term(false);
    term.run(frame_bytes(st, caps, s));
    pc::set_window(s, 1, 1, 25, 80);
    pc::set_text_colour(s, 14);
    pc::set_background(s, 4);
    pc::set_cursor(s, 20, 30);
    pc::write_text(s, "ERROR");
    term.run(frame_bytes(st, caps, s));
    EXPECT_TRUE(term.shows(s));
    st.valid = false;  // a resize: nothing on the terminal can be trusted
    // This terminal has seen none of the earlier frames, so it can match the model only if the
    // next frame sends the whole screen again.
    FakeTerminal fresh(false);
    fresh.run(frame_bytes(st, caps, s));
    EXPECT_TRUE(fresh.shows(s));
}

}  // namespace
}  // namespace host
