// Paging the help box with TAB through the main loop: thirteen pages round on a KX30, nothing
// on a KX20, and the terminal's cursor left where it was.
#include <gtest/gtest.h>

#include <memory>

#include "platform/sim/scripted_device.h"
#include "platform/sim/sim_world.h"
#include "tarvterm/core/main_loop.h"
#include "tarvterm/core/main_screen.h"

namespace {

// Members are destroyed in reverse order, so the Tarv goes before the World it refers to, and the
// World before the device attached to it.
struct Paging : ::testing::Test {
    sim::ScriptedDevice far;
    std::unique_ptr<sim::World> world;
    std::unique_ptr<tarv::Tarv> t;

    void start(int16_t series) {
        world = std::make_unique<sim::World>();
        world->serial.attach(&far);
        t = std::make_unique<tarv::Tarv>(world->pc);
        // RS232, the given series, port 1, drive 1. The last field is the sum of the other four: 0
        // + 2 + 1 + 1 = 4 for series 2.
        t->config = tarv::Config{0, series, 1, 1, int16_t(2 + series)};
        ASSERT_EQ(tarv::open_port(*t), 0);
        tarv::draw_main_screen(*t);
    }
    void run() {
        // SimEnd is caught here so that the test can go on to look at the screen and state the
        // loop left behind.
        try {
            tarv::main_loop(*t);
        } catch (const sim::SimEnd&) {
        }
    }
    void tabs(int n) {
        for (int i = 0; i < n; ++i) world->keys.key(9);
    }
};

// Each start makes a new World and Tarv, so help_page begins at 0 every time: 13 steps through 13
// pages end on 0 again, 14 on page 1.
TEST_F(Paging, ThirteenTabsBringPageZeroBackAndTheFourteenthShowsPageOne) {
    start(2);
    tabs(1);
    run();
    EXPECT_EQ(t->help_page, 1);
    EXPECT_EQ(world->row_text(18, 27, 51), "CONTROLLER HELP COMMANDS.");

    start(2);
    tabs(13);
    run();
    EXPECT_EQ(t->help_page, 0);
    EXPECT_EQ(world->row_text(21, 28, 53), "TERMINAL EMULATOR COMMANDS");
    EXPECT_TRUE(world->row_colours(21, 5, 77, 15, 3));
    EXPECT_EQ(world->row_text(25, 18, 63), "TAB to change K91702-004 software help screen.");

    start(2);
    tabs(14);
    run();
    EXPECT_EQ(t->help_page, 1);
    EXPECT_EQ(world->row_text(18, 27, 51), "CONTROLLER HELP COMMANDS.");
    EXPECT_EQ(far.received, "");
}

TEST_F(Paging, TabOnAKx20ChangesNothingAndSendsNothing) {
    start(1);
    // A copy, not a reference, since the loop goes on working on the same screen.
    pc::Screen before = world->screen;
    tabs(3);
    run();
    EXPECT_EQ(t->help_page, 0);
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) ASSERT_EQ(world->screen.at(r, c), before.at(r, c)) << r << "," << c;
    EXPECT_EQ(far.received, "");
}

TEST_F(Paging, CursorReturnsToItsCellAfterPaging) {
    start(2);
    world->keys.type("AB");
    tabs(2);
    run();
    EXPECT_EQ(far.received, "AB");
    EXPECT_EQ(world->row_text(7, 1, 2), "AB");
    // Two typed characters leave the cursor at column 3 of the terminal's first row, and paging
    // must not move it from there.
    EXPECT_EQ(world->screen.cursor_row(), 7);
    EXPECT_EQ(world->screen.cursor_col(), 3);
    EXPECT_EQ(world->row_text(18, 20, 60), "L TO LIST DRIVE PARAMETERS TO THE SCREEN.");
}

}  // namespace
