// The whole start of tarvterm in the simulated world, from the start screen through the
// configuration to the main screen or the exit screen, against a real directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/sim/scripted_device.h"
#include "platform/sim/sim_world.h"
#include "tarvterm/core/main_loop.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string EXIT_TEXT = "TARV Terminal emulator terminated.";

// Runs the whole program on a simulated machine, with its configuration file in a temporary
// directory. world precedes t because t is built on world.pc.
struct Startup : ::testing::Test {
    tarv_testing::TempDir tmp{"tarvstart"};
    std::string dir;
    sim::ScriptedDevice far;
    sim::World world;
    tarv::Tarv t{world.pc};

    void SetUp() override {
        ASSERT_TRUE(tmp.made());
        dir = tmp.path;
        t.files_dir = dir;
        world.serial.attach(&far);
    }
    // Runs the program; false when the key script ran out while it waited for more.
    bool run() {
        // SimEnd unwinds the program out of its key wait, so after false the screen and serial
        // port can be examined as they stood at that moment.
        try {
            tarv::tarvterm_run(t);
            return true;
        } catch (const sim::SimEnd&) {
            return false;
        }
    }
    // Binary mode keeps \r\n as written, and the temporary stream closes at the end of the
    // statement, so the file is complete before the program reads it.
    void put(const std::string& bytes) { std::ofstream(dir + "/TARVTERM.CFG", std::ios::binary) << bytes; }
    std::string get() {
        std::ifstream in(dir + "/TARVTERM.CFG", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(Startup, NewUserWithoutAConfigurationReachesTheMainScreen) {
    world.keys.key(13).type("112");  // Return, then RS232, COM1, KX30
    EXPECT_FALSE(run());             // waiting in the main loop
    // The answers 1, 1, 2 appear as mode 0, port 1 in third place and series 2 in second.
    EXPECT_EQ(get(), "0,2,1,1,4\r\n");
    EXPECT_TRUE(world.serial.is_open());
    // opened_port counts from 0, so COM1 is 0.
    EXPECT_EQ(world.serial.opened_port(), 0);
    EXPECT_EQ(world.serial.baud(), 9600u);
    EXPECT_EQ(world.row_text(1, 12, 66), "TARV TERMINAL EMULATOR FOR BRUSHLESS MOTOR CONTROLLERS.");
    EXPECT_EQ(world.row_text(21, 28, 53), "TERMINAL EMULATOR COMMANDS");
    EXPECT_EQ(world.row_text(22, 46, 71), "TAB to change help screen.");
    EXPECT_EQ(far.received, "");
}

TEST_F(Startup, XOnTheStartScreenLeavesNoFileAndOpensNoPort) {
    world.keys.type("x");
    EXPECT_TRUE(run());
    EXPECT_TRUE(fs::is_empty(dir));
    EXPECT_EQ(world.serial.open_count(), 0);
    EXPECT_EQ(world.row_text(4, 22, 55), EXIT_TEXT);
    EXPECT_EQ(far.received, "");
}

TEST_F(Startup, CorruptFileIsReportedReplacedAndTheProgramGoesOn) {
    // The first four numbers add up to 3 but the last says 4; in the other tests' files the last
    // equals that sum.
    put("0,1,1,1,4\r\n");
    world.keys.key(13).key(' ').type("212");  // Return, dismiss 105, RS485 active, COM1
    EXPECT_FALSE(run());
    EXPECT_EQ(get(), "1,2,1,0,4\r\n");
    EXPECT_TRUE(world.serial.is_open());
    EXPECT_EQ(world.row_text(20, 5, 49), "  Alt-S to select new drive. Esc Exit to DOS.");
}

TEST_F(Startup, SeriesThreeReachesError201AndTheExitScreen) {
    // The sum is right here (0 + 3 + 1 + 1 = 5), so series 3 itself is what gets reported.
    put("0,3,1,1,5\r\n");
    world.keys.key(13);
    EXPECT_FALSE(run());  // the panel waits for its key
    EXPECT_EQ(world.row_text(22, 10, 37), "Unexpected value for series.");

    // The first run was cut off at the panel, so a fresh world repeats it on the same file with a
    // key to dismiss the error.
    sim::World w2;
    tarv::Tarv t2(w2.pc);
    t2.files_dir = dir;
    w2.keys.key(13).key('k');
    tarv::tarvterm_run(t2);
    EXPECT_EQ(w2.row_text(4, 22, 55), EXIT_TEXT);
    EXPECT_EQ(w2.serial.open_count(), 0);
}

TEST_F(Startup, PortThreeOpensCom2) {
    put("0,2,3,1,6\r\n");
    world.keys.key(13);
    EXPECT_FALSE(run());
    EXPECT_TRUE(world.serial.is_open());
    EXPECT_EQ(world.serial.opened_port(), 1);
}

TEST_F(Startup, COnTheStartScreenAsksBeforeReadingAndEscEnds) {
    put("0,1,1,1,3\r\n");
    // Mode 3, port 2 and series 2 replace the valid old file, and Esc then ends the main loop, so
    // run returns true.
    world.keys.type("C322").key(27);
    EXPECT_TRUE(run());
    EXPECT_EQ(get(), "2,2,2,0,6\r\n");
    EXPECT_EQ(world.serial.opened_port(), 1);
    EXPECT_EQ(world.row_text(4, 22, 55), EXIT_TEXT);
}

}  // namespace
