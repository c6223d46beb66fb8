// The start screen's regions cell by cell, and the set-up dialogs: what each paints, that a
// rejected key leaves the screen as it was, and which codes each accepts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/sim/sim_world.h"
#include "tarvterm/config/dialogs.h"
#include "tarvterm/config/start_screen.h"

namespace {

// The same codes as FULL_BLOCK and LOWER_HALF in draw.h, held separately here, so a changed value
// there makes the region test fail instead of moving the expectation along with it.
constexpr uint8_t FULL = 0xDB, LOWER = 0xDC;

// The fixture starts each test from a drawn start screen in a simulated machine. world must stay
// declared before t, because members are built in declaration order and t is built on world.pc.
struct Screens : ::testing::Test {
    sim::World world;
    tarv::Tarv t{world.pc};
    void SetUp() override {
        // Every cell first gets a character and colours that no start screen region has, so a cell
        // the drawing misses fails the checks instead of passing by luck.
        for (int r = 1; r <= 25; ++r)
            for (int c = 1; c <= 80; ++c) world.screen.at(r, c) = pc::Cell{'#', 5, 6};
        tarv::draw_start_screen(t);
    }
    // All four edges count as inside: in(8, 26, 8, 26, 14, 54) is true.
    bool in(int r, int c, int top, int left, int bottom, int right) {
        return r >= top && r <= bottom && c >= left && c <= right;
    }
};

// Sorts each of the 2000 cells into one region by the first test that matches. The title panel
// lies inside the frame's rectangle, so it has to be tested before it: row 10 column 30 is in both
// and counts as panel, while row 10 column 25 is frame.
TEST_F(Screens, StartScreenRegions) {
    // The panel spans columns 26 to 54, which is 29 cells; a shorter text would leave cells
    // uncovered and a longer one would run into the frame.
    ASSERT_EQ(std::strlen(tarv::START_SCREEN_EDITION), 29u);
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) {
            SCOPED_TRACE("row " + std::to_string(r) + " col " + std::to_string(c));
            const pc::Cell& cell = world.screen.at(r, c);
            if (!in(r, c, 2, 3, 24, 78)) {  // red margin
                ASSERT_EQ(cell.ch, ' ');
                ASSERT_EQ(cell.bg, 4);
            } else if (in(r, c, 8, 26, 14, 54)) {  // title panel
                ASSERT_EQ(cell.fg, 14);
                ASSERT_EQ(cell.bg, 3);
            } else if (in(r, c, 7, 24, 15, 56)) {  // frame, black on black
                // Black on black hides the characters, so only this check on the codes tells a
                // drawn frame cell from a blank one.
                ASSERT_TRUE(cell.ch == FULL || cell.ch == LOWER);
                ASSERT_EQ(cell.fg, 0);
                ASSERT_EQ(cell.bg, 0);
            } else if (in(r, c, 22, 10, 23, 69)) {  // prompt band
                ASSERT_EQ(cell.fg, 14);
                ASSERT_EQ(cell.bg, 1);
            } else {  // grey field
                ASSERT_EQ(cell.ch, ' ');
                ASSERT_EQ(cell.bg, 7);
            }
        }
    EXPECT_EQ(world.row_text(8, 26, 54), "  TARV BRUSHLESS TECHNOLOGY. ");
    EXPECT_EQ(world.row_text(9, 26, 54), std::string(29, ' '));
    EXPECT_EQ(world.row_text(10, 26, 54), "          TARVTERM           ");
    EXPECT_EQ(world.row_text(12, 26, 54), "     Ver 2.2    17 Jun  92   ");
    EXPECT_EQ(world.row_text(13, 26, 54), std::string(29, ' '));
    EXPECT_EQ(world.row_text(14, 26, 54), tarv::START_SCREEN_EDITION);
    EXPECT_EQ(world.row_text(22, 10, 69), "                      Return to continue.                   ");
    EXPECT_EQ(world.row_text(23, 10, 69), "             C to configure emulator,  X to Exit            ");
    EXPECT_EQ(world.screen.at(7, 30).ch, FULL);
    EXPECT_EQ(world.screen.at(11, 24).ch, LOWER);
    EXPECT_EQ(world.screen.at(15, 40).ch, FULL);
    // Where it leaves the console.
    EXPECT_EQ(world.screen.win.top, 1);
    EXPECT_EQ(world.screen.win.bottom, 25);
    EXPECT_EQ(world.screen.cursor_row(), 23);
    // The last prompt line is 60 characters from column 10, so it fills up to column 69 and leaves
    // the cursor one further.
    EXPECT_EQ(world.screen.cursor_col(), 70);
    EXPECT_EQ(world.screen.fg, 14);
    EXPECT_EQ(world.screen.bg, 1);
}

TEST_F(Screens, StartScreenReadsNoKey) {
    // The key is queued so that a read during drawing would succeed and raise taken to 1.
    world.keys.type("x");
    tarv::draw_start_screen(t);
    EXPECT_EQ(world.keys.taken, 0);
    EXPECT_EQ(t.exit_requested, 0);
}

TEST_F(Screens, CommModeDialogPaintsItsPanelAndPrompt) {
    // With no key queued the dialog paints, then its first read throws SimEnd, which leaves the
    // screen as the user sees it while the dialog waits.
    EXPECT_THROW(tarv::ask_comm_mode(t), sim::SimEnd);
    for (int r = 7; r <= 15; ++r)
        for (int c = 9; c <= 72; ++c) {
            int bg = in(r, c, 8, 11, 14, 70) ? 1 : 0;
            ASSERT_EQ(world.screen.at(r, c).bg, bg) << r << "," << c;
        }
    EXPECT_EQ(world.row_text(8, 30, 48), "COMMUNICATIONS MODE");
    EXPECT_EQ(world.row_text(13, 13, 68), "3.   RS485 RTS Inactive mode. (Grabau 232/485 converter)");
    EXPECT_TRUE(world.row_colours(13, 13, 68, 15, 1));
    EXPECT_EQ(world.row_text(14, 32, 48), " Enter selection ");
    EXPECT_TRUE(world.row_colours(14, 32, 48, 14, 1));
    // The text is 53 characters from column 12 and ends at column 64; the blanks written before it
    // reach column 69, hence five spaces at the end.
    EXPECT_EQ(world.row_text(22, 12, 69), "Please select the communications mode by entering the     ");
    EXPECT_EQ(world.row_text(23, 10, 69), std::string(20, ' ') + "appropriate number." + std::string(21, ' '));
    EXPECT_TRUE(world.row_colours(22, 12, 69, 14, 1));
    // Outside the columns it writes, the start screen shows through.
    EXPECT_TRUE(world.row_colours(22, 3, 9, 0, 7));
    // The dialog starts writing row 22 at column 12, so these two cells are still the start
    // screen's own prompt band, which has the same yellow on blue.
    EXPECT_TRUE(world.row_colours(22, 10, 11, 14, 1));
    EXPECT_TRUE(world.row_colours(23, 70, 78, 0, 7));
    EXPECT_EQ(world.screen.at(22, 1).bg, 4);
}

// The dialogs run in set-up order on one screen, because ask_series clears nothing and relies on
// the area and border that ask_port painted.
TEST_F(Screens, PortThenSeriesDialogs) {
    world.keys.key('1');
    EXPECT_EQ(tarv::ask_comm_mode(t), 0);
    EXPECT_THROW(tarv::ask_port(t), sim::SimEnd);
    for (int r = 7; r <= 15; ++r)
        for (int c = 9; c <= 72; ++c) {
            // Tested from the inside out: blue text panel, then black border, then the grey area
            // around them.
            int bg = in(r, c, 8, 26, 14, 54) ? 1 : in(r, c, 7, 24, 15, 56) ? 0 : 7;
            ASSERT_EQ(world.screen.at(r, c).bg, bg) << r << "," << c;
        }
    EXPECT_EQ(world.row_text(8, 26, 54), "COMMUNICATIONS PORT SELECTION");
    EXPECT_EQ(world.row_text(12, 26, 54), "   2.         COM2.          ");
    EXPECT_TRUE(world.row_colours(12, 26, 54, 15, 1));
    EXPECT_EQ(world.row_text(22, 10, 68), "  Please select an option from those listed in the window  ");
    EXPECT_EQ(world.row_text(23, 10, 68), "          above by entering the appropriate number.        ");
    EXPECT_TRUE(world.row_colours(23, 10, 68, 14, 1));

    world.keys.key('2');
    EXPECT_EQ(tarv::ask_port(t), 2);
    EXPECT_THROW(tarv::ask_series(t), sim::SimEnd);
    EXPECT_EQ(world.row_text(8, 26, 54), "  CONTROLLER TYPE SELECTION  ");
    EXPECT_EQ(world.row_text(11, 26, 54), "   1.      KX20 Series       ");
    EXPECT_EQ(world.row_text(12, 26, 54), "   2.      KX30 Series       ");
    EXPECT_EQ(world.screen.at(10, 24).bg, 0);  // the port dialog's border stays
    EXPECT_EQ(world.screen.at(10, 20).bg, 7);
    world.keys.key('1');
    EXPECT_EQ(tarv::ask_series(t), 1);
    EXPECT_EQ(world.screen.cursor_row(), 14);
    // The prompt is 17 characters from column 32, so it ends at column 48 and the cursor rests at
    // 49.
    EXPECT_EQ(world.screen.cursor_col(), 49);
    EXPECT_EQ(world.screen.fg, 14);
    EXPECT_EQ(world.screen.bg, 1);
}

// One dialog with the codes it must refuse, one digit it must take, and the value it must then
// return.
struct DialogCase {
    const char* name;
    std::function<int16_t(tarv::Tarv&)> ask;
    std::function<void(tarv::Tarv&)> before;  // the dialogs shown before this one
    std::string rejected;                      // single codes, each rejected
    char accept;
    int16_t value;
};

// Runs each dialog in three separate worlds: untouched, after rejected codes only, and with an
// accepted digit after the rejected ones. Comparing the first two cell by cell shows that a
// refused key leaves no trace on the screen.
TEST_F(Screens, RejectedKeysLeaveEachDialogUnchanged) {
    auto none = [](tarv::Tarv&) {};
    // The lengths are given explicitly. In the mode case 9 takes in the literal's closing zero, so
    // code 0 is also among the rejected ones.
    const DialogCase cases[] = {
        {"mode", tarv::ask_comm_mode, none, std::string("40aZ\x1b\r\t ", 9), '3', 2},
        {"port", tarv::ask_port, none, std::string("30\x1b\rx9", 6), '2', 2},
        {"series", tarv::ask_series, [](tarv::Tarv& tt) {
             // The cast is unchecked and holds only because the keyboard here belongs to a
             // sim::World. The '1' is queued before the rejected codes, so the port dialog takes
             // it and they are left for the series dialog.
             sim::SimKeyboard& k = static_cast<sim::SimKeyboard&>(tt.pc.keyboard);
             k.key('1');
             tarv::ask_port(tt);
         },
         std::string("3\x1bq0", 4), '1', 1},
    };
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(c.name);
        // First: the dialog as it waits for its first key.
        sim::World w1;
        tarv::Tarv t1(w1.pc);
        tarv::draw_start_screen(t1);
        c.before(t1);
        EXPECT_THROW(c.ask(t1), sim::SimEnd);

        // Then: the same after every rejected code, an extended key among them.
        sim::World w2;
        tarv::Tarv t2(w2.pc);
        tarv::draw_start_screen(t2);
        c.before(t2);
        // 0xB1 is '1' with the top bit set, so it would be accepted if codes were cut to seven
        // bits.
        w2.keys.type(c.rejected).ext(pc::SC_F1).key(0xB1);
        EXPECT_THROW(c.ask(t2), sim::SimEnd);
        // The extended key counts as two codes and 0xB1 as one, hence the 3. The series case adds
        // the key that its port dialog took: 1 + 4 + 3 = 8.
        EXPECT_EQ(w2.keys.taken, (c.name == std::string("series") ? 1 : 0) + int(c.rejected.size()) + 3);
        for (int r = 1; r <= 25; ++r)
            for (int col = 1; col <= 80; ++col)
                ASSERT_EQ(w1.screen.at(r, col), w2.screen.at(r, col)) << r << "," << col;
        EXPECT_EQ(w1.screen.cursor_row(), w2.screen.cursor_row());
        EXPECT_EQ(w1.screen.cursor_col(), w2.screen.cursor_col());

        // And the offered digit still counts after them.
        sim::World w3;
        tarv::Tarv t3(w3.pc);
        c.before(t3);
        // No start screen is drawn in this world, since only the returned value is checked.
        w3.keys.type(c.rejected).key(uint8_t(c.accept));
        EXPECT_EQ(c.ask(t3), c.value);
    }
}

// A keyboard that spoils the prompt cells whenever it hands out a code that no dialog offers,
// so the prompt reads right afterwards only when each rejected code has it written again.
struct SpoilingKeys : pc::KeyQueue {
    pc::Screen* screen = nullptr;
    uint8_t take_key() override {
        uint8_t code = KeyQueue::take_key();
        // '3' spoils nothing although the port and series dialogs refuse it, so the test below
        // sends those two other codes to refuse.
        if (code < '1' || code > '3')
            for (int c = 32; c <= 48; ++c) screen->at(14, c) = pc::Cell{'?', 5, 6};
        return code;
    }
};

// Each dialog gets refused codes and then a valid digit. The digit does not spoil the cells, so
// the prompt found afterwards is the one written after the last refusal.
TEST_F(Screens, PromptIsWrittenAgainAfterEveryRejectedKey) {
    SpoilingKeys keys;
    keys.screen = &world.screen;
    // Borrows the world's devices but swaps in the spoiling keyboard; keys.screen has to be set
    // before the first code is taken.
    pc::Pc machine{world.screen, keys, world.clock, world.serial, world.out, world.stop};
    tarv::Tarv tk(machine);
    auto expect_prompt = [&](const char* dialog) {
        EXPECT_EQ(world.row_text(14, 32, 48), " Enter selection ") << dialog;
        EXPECT_TRUE(world.row_colours(14, 32, 48, 14, 1)) << dialog;
    };
    for (uint8_t c : {uint8_t('9'), uint8_t(27), uint8_t('3')}) keys.push(c);
    EXPECT_EQ(tarv::ask_comm_mode(tk), 2);
    expect_prompt("mode");
    keys.push('q');
    keys.push_extended(pc::SC_F1);
    keys.push('2');
    EXPECT_EQ(tarv::ask_port(tk), 2);
    expect_prompt("port");
    for (uint8_t c : {uint8_t(13), uint8_t('0'), uint8_t('1')}) keys.push(c);
    EXPECT_EQ(tarv::ask_series(tk), 1);
    expect_prompt("series");
    // An empty queue shows that each dialog stopped at its own digit and that none was left
    // unread.
    EXPECT_TRUE(keys.codes.empty());
}

// Dialogs read one code at a time and do not pair a leading 0 with the scan code after it. For
// ext('3') the 0 is refused, then 51 - 49 gives mode 2.
TEST_F(Screens, ScanCodeEqualToADigitIsThatDigit) {
    world.keys.ext('2');  // 0 is rejected, then the code 50 counts as '2'
    EXPECT_EQ(tarv::ask_port(t), 2);
    world.keys.ext('3');
    EXPECT_EQ(tarv::ask_comm_mode(t), 2);
    world.keys.type("1");
    EXPECT_EQ(tarv::ask_comm_mode(t), 0);
    world.keys.type("2");
    EXPECT_EQ(tarv::ask_comm_mode(t), 1);
    EXPECT_EQ(tarv::initial_drive(), 0);
}

}  // namespace
