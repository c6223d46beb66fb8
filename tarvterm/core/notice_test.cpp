// Local notices in the terminal window: a line of their own in yellow on blue, the window's
// colours and cursor left for the controller's next text, and nothing drawn over a panel.
#include "tarvterm/core/notice.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/sim/sim_world.h"
#include "tarvterm/core/draw.h"

namespace {

struct NoticeTest : ::testing::Test {
    sim::World world;
    tarv::Tarv t{world.pc};
    const std::string gone = "COM1 (/dev/ttyUSB0) is gone; waiting for it to come back";

    void SetUp() override { tarv::terminal_window(world.screen); }
    std::string row(int r) {
        std::string s = world.row_text(r);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
};

TEST_F(NoticeTest, ALineOfItsOwnInYellowThenTheControllersTextGoesOnBelow) {
    pc::write_text(world.screen, "> ");
    ASSERT_TRUE(tarv::show_notice(t, gone));
    EXPECT_EQ(row(7), ">");
    EXPECT_EQ(row(8), gone);
    for (int c = 1; c <= int(gone.size()); ++c) {
        EXPECT_EQ(world.screen.at(8, c).fg, 14) << c;
        EXPECT_EQ(world.screen.at(8, c).bg, 1) << c;
    }
    // The controller's next text: white on blue at the start of the next row.
    pc::write_text(world.screen, "P");
    EXPECT_EQ(row(9), "P");
    EXPECT_EQ(world.screen.at(9, 1).fg, 15);
    EXPECT_EQ(world.screen.at(9, 1).bg, 1);
}

TEST_F(NoticeTest, AtColumnOneNoBlankLineComesFirst) {
    ASSERT_TRUE(tarv::show_notice(t, gone));
    EXPECT_EQ(row(7), gone);
    EXPECT_EQ(world.screen.cursor_row(), 8);
    EXPECT_EQ(world.screen.cursor_col(), 1);
}

TEST_F(NoticeTest, OnTheBottomRowTheWindowScrollsAndTheRestOfTheScreenStays) {
    tarv::whole_screen(world.screen);
    tarv::set_colours(world.screen, 7, 0);
    tarv::write_at(world.screen, 16, 1, "BELOW");
    tarv::terminal_window(world.screen);
    pc::set_cursor(world.screen, 9, 5);
    ASSERT_TRUE(tarv::show_notice(t, gone));
    EXPECT_EQ(row(14), gone);
    EXPECT_EQ(row(16), "BELOW");
    EXPECT_EQ(world.screen.cursor_row(), 15);
}

TEST_F(NoticeTest, NothingIsDrawnWhileAnotherWindowIsActive) {
    tarv::clear_area(world.screen, 18, 1, 24, 80, 15, 1);  // a panel over the help box
    const uint32_t before = world.screen.generation;
    EXPECT_FALSE(tarv::show_notice(t, gone));
    EXPECT_EQ(world.screen.generation, before);
    EXPECT_EQ(world.screen.win.top, 18);
}

}  // namespace
