// Drive selection against kxsim's RS485 bus of six drives in the simulated world: the wire
// sequence, the number in the status box, the help box and cursor given back, and the refusal
// of keys outside 1-6.
#include "tarvterm/link/drive.h"

#include <gtest/gtest.h>

#include "platform/screen.h"
#include "testing/tarvterm_scenario.h"

namespace {

struct DriveTest : tarv_testing::TarvtermScenario {
    // The PC on an RS485 bus of kxsim drives with RTS active, drive 2 selected, the cursor at
    // row 4, column 12 of the terminal window.
    void start() {
        kxsim::Options o;
        o.rs485 = true;
        TarvtermScenario::start(o, 1);
        t->config.drive = 2;
        pc::set_cursor(world->screen, 4, 12);
        ended = false;
    }
    int16_t select(const std::string& keys) {
        world->keys.type(keys);
        int16_t err = -1;
        try {
            err = tarv::select_drive(*t);
        } catch (const sim::SimEnd&) {
            ended = true;
        }
        return err;
    }
};

TEST_F(DriveTest, Key4SelectsDrive4AndShowsItInTheStatusBox) {
    start();
    t->help_page = 0;
    EXPECT_EQ(select("4"), 0);
    EXPECT_EQ(world->serial.delivered(), "\x13" "4\r");
    EXPECT_EQ(kx->selected(), 4);
    EXPECT_EQ(world->screen.at(3, 48).ch, '4');
    EXPECT_TRUE(world->row_colours(3, 48, 48, 0, 7));
    // The help box is back and the terminal window active with its cursor where it was.
    bool page0 = false;
    for (int r = 18; r <= 24; ++r)
        page0 = page0 || world->row_text(r).find("TERMINAL EMULATOR COMMANDS") != std::string::npos;
    EXPECT_TRUE(page0);
    EXPECT_EQ(world->screen.win.top, 7);
    EXPECT_EQ(world->screen.win.bottom, 15);
    EXPECT_EQ(world->screen.row, 4);
    EXPECT_EQ(world->screen.col, 12);
    EXPECT_EQ(world->screen.fg, 15);
    EXPECT_EQ(world->screen.bg, 1);
    EXPECT_EQ(t->config.drive, 2);
}

TEST_F(DriveTest, PanelAsksForTheNumberWithTheCursorBackInTheTerminalWindow) {
    start();
    select("");
    ASSERT_TRUE(ended);
    EXPECT_EQ(row(20, 21, 56), "  Please enter the new drive number.");
    EXPECT_TRUE(world->row_colours(20, 21, 56, 15, 4));
    EXPECT_TRUE(world->row_colours(21, 21, 56, 15, 4));
    EXPECT_EQ(world->screen.at(19, 20).ch, 0xDB);
    EXPECT_EQ(world->screen.at(19, 21).ch, 0xDF);
    EXPECT_EQ(world->screen.at(22, 56).ch, 0xDC);
    EXPECT_EQ(world->screen.at(22, 57).ch, 0xDB);
    EXPECT_TRUE(world->row_colours(19, 20, 57, 11, 4));
    EXPECT_EQ(world->screen.cursor_row(), 7 + 3);
    EXPECT_EQ(world->screen.cursor_col(), 12);
    EXPECT_EQ(world->serial.delivered(), "\x13");
}

TEST_F(DriveTest, KeyOutside1To6Shows103ThenThePanelAgainAndSendsOnlyTheCtrlS) {
    for (char key : {'0', '7', 'a', 'Z'}) {
        start();
        select(std::string(1, key));
        ASSERT_TRUE(ended) << key;  // waiting on the error panel
        EXPECT_EQ(row(22, 10, 56), "Drive number must be a number in the range 1-6.") << key;
        EXPECT_EQ(world->serial.delivered(), "\x13") << key;

        start();
        select(std::string(1, key) + " ");  // the space dismisses the error panel
        ASSERT_TRUE(ended) << key;          // waiting for a drive number again
        EXPECT_EQ(row(20, 21, 56), "  Please enter the new drive number.") << key;
        EXPECT_EQ(world->serial.delivered(), "\x13") << key;
        EXPECT_EQ(world->screen.at(3, 48).ch, ' ') << key;
    }
}

// Alt-M is 0 then 50, the code of '2': the 0 is refused, and the error panel waits for a key of
// its own instead of being dismissed by the rest of Alt-M. The space dismisses it; 6 selects.
TEST_F(DriveTest, RefusedExtendedKeyLeavesNothingForTheErrorPanel) {
    start();
    world->keys.ext(50);
    EXPECT_EQ(select(" 6"), 0);
    EXPECT_FALSE(ended);
    EXPECT_EQ(world->keys.taken, 4);
    EXPECT_EQ(world->serial.delivered(), "\x13" "6\r");
    EXPECT_EQ(kx->selected(), 6);
}

TEST_F(DriveTest, AfterARefusedKeyAGoodOneStillSelects) {
    start();
    EXPECT_EQ(select("9 6"), 0);
    EXPECT_EQ(world->serial.delivered(), "\x13" "6\r");
    EXPECT_EQ(kx->selected(), 6);
    EXPECT_EQ(world->screen.at(3, 48).ch, '6');
}

}  // namespace
