// Drive selection against kxsim's RS485 bus of six drives in the simulated world: the wire
// sequence, the number in the status box, the help box and cursor given back, and the refusal
// of keys outside 1-6.
#include "tarvterm/link/drive.h"

#include <gtest/gtest.h>

#include <memory>

#include "kxsim/controller.h"
#include "platform/screen.h"
#include "platform/sim/sim_world.h"
#include "tarvterm/core/tarv.h"

namespace {

struct DriveTest : ::testing::Test {
    std::unique_ptr<sim::World> world;
    std::unique_ptr<kxsim::Controller> kx;
    std::unique_ptr<tarv::Tarv> t;
    bool ended = false;

    void start() {
        sim::LineOptions line;
        line.rs485 = true;
        line.transmit_rts_level = 1;
        kxsim::Options o;
        o.rs485 = true;
        kx = std::make_unique<kxsim::Controller>(o);
        world = std::make_unique<sim::World>(line);
        world->serial.attach(kx.get());
        t = std::make_unique<tarv::Tarv>(world->pc);
        t->config.comm_mode = 1;
        t->config.series = 2;
        t->config.drive = 2;
        int status = 0;
        t->port_handle = world->serial.port_open(0, 2000, 10, pc::OPEN_KEEP_RTS, &status);
        world->serial.port_set_line(t->port_handle, 9600, pc::PARITY_EVEN, 7, 2);
        world->serial.port_set_rts(t->port_handle, 0);
        pc::set_window(world->screen, 7, 1, 15, 80);
        pc::set_text_colour(world->screen, 15);
        pc::set_background(world->screen, 1);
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
    std::string row(int r, int from, int to) const { return world->row_text(r, from, to); }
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
