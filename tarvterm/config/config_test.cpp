// TARVTERM.CFG: the line format over a table of lines, the checksum, and the set-up and loading
// loop against a real directory with a scripted keyboard: the bytes written, 105 and 204, the
// C and X answers of the start screen, a file spelled in another case, and a place where the
// file cannot be saved.
#include "tarvterm/config/config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sim/sim_world.h"
#include "tarvterm/config/start_screen.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct LineCase {
    std::string bytes;
    int16_t err;
    tarv::Config want;  // checked only when err is 0
};

TEST(ReadConfig, TableOfLines) {
    const std::string zeros69(69, '0'), zeros70(70, '0');
    const LineCase cases[] = {
        {"0,1,1,1,3\r\n", 0, {0, 1, 1, 1, 3}},
        {"0,1,1,1,3\n", 0, {0, 1, 1, 1, 3}},
        {"2,2,2,0,6\r\n", 0, {2, 2, 2, 0, 6}},
        {"00,01,1,1,3\r\n", 0, {0, 1, 1, 1, 3}},
        {"0,1,1,1,3\r\nnot a config line\r\n", 0, {0, 1, 1, 1, 3}},
        {"0,1,1,1,3\nX", 0, {0, 1, 1, 1, 3}},
        {"0,1,1,5,7\r\n", 0, {0, 1, 1, 5, 7}},
        {"0,3,1,1,5\r\n", 0, {0, 3, 1, 1, 5}},   // series is not judged here
        {"0,1,1,1,4\r\n", 0, {0, 1, 1, 1, 4}},   // nor the checksum
        {"1,1,1,0,3\n", 0, {1, 1, 1, 0, 3}},
        {"0,1,1,1," + zeros69 + "3\n", 0, {0, 1, 1, 1, 3}},  // 79 characters with its line end
        {"0,1,1,1," + zeros70 + "3\n", 204, {}},             // the line end lies past 79
        {"", 204, {}},
        {"\n", 204, {}},
        {"\r\n", 204, {}},
        {"0,1,1,1,3", 204, {}},
        {"0,1,1,1,3\r", 204, {}},
        {"0,1,1,1,3\rX\n", 204, {}},
        {" 0,1,1,1,3\n", 204, {}},
        {"0, 1,1,1,3\n", 204, {}},
        {"0,1,1,1,3 \n", 204, {}},
        {"0 ,1,1,1,3\n", 204, {}},
        {"+0,1,1,1,3\n", 204, {}},
        {"0,-1,1,1,1\n", 204, {}},
        {"0,,1,1,2\n", 204, {}},
        {",0,1,1,1,3\n", 204, {}},
        {"0,1,1,1,3,4\n", 204, {}},
        {"0,1,1,1\n", 204, {}},
        {"0,1,1,1,\n", 204, {}},
        {"0,A,1,1,3\n", 204, {}},
        {"0;1;1;1;3\n", 204, {}},
        {"0,1,1,1,3\t\n", 204, {}},
        {std::string("0,1,1,1,3\0\n", 11), 204, {}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE("line \"" + c.bytes + "\"");
        tarv::Config cfg{9, 9, 9, 9, 9};
        EXPECT_EQ(tarv::read_config_text(cfg, c.bytes), c.err);
        if (c.err == 0) {
            EXPECT_EQ(cfg.comm_mode, c.want.comm_mode);
            EXPECT_EQ(cfg.series, c.want.series);
            EXPECT_EQ(cfg.port, c.want.port);
            EXPECT_EQ(cfg.drive, c.want.drive);
            EXPECT_EQ(cfg.checksum, c.want.checksum);
        }
    }
}

TEST(ReadConfig, FieldsBeforeTheFaultKeepTheirNewValues) {
    tarv::Config cfg{9, 9, 9, 9, 9};
    EXPECT_EQ(tarv::read_config_text(cfg, "2,1,x,1,4\n"), 204);
    EXPECT_EQ(cfg.comm_mode, 2);
    EXPECT_EQ(cfg.series, 1);
    EXPECT_EQ(cfg.port, 9);
    EXPECT_EQ(cfg.drive, 9);
}

TEST(ReadConfig, OpenFileAndNoFile) {
    tarv::Config cfg;
    EXPECT_EQ(tarv::read_config(cfg, nullptr), 204);
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fputs("1,2,2,0,5\r\n", f);
    std::rewind(f);
    EXPECT_EQ(tarv::read_config(cfg, f), 0);
    std::fclose(f);
    EXPECT_EQ(cfg.port, 2);
    EXPECT_EQ(cfg.checksum, 5);
}

TEST(ConfigSum, AddsTheFourFields) {
    EXPECT_EQ(tarv::config_sum({0, 1, 1, 1, 0}), 3);
    EXPECT_EQ(tarv::config_sum({2, 2, 2, 0, 0}), 6);
    EXPECT_EQ(tarv::config_sum({0, 1, 1, 5, 99}), 7);
}

// A directory of its own per test, and the program over the simulated world.
struct ConfigFiles : ::testing::Test {
    tarv_testing::TempDir tmp{"tarvcfg"};
    std::string dir;
    sim::World world;
    tarv::Tarv t{world.pc};

    void SetUp() override {
        ASSERT_TRUE(tmp.made());
        dir = tmp.path;
        t.files_dir = dir;
        tarv::draw_start_screen(t);
    }
    std::string file(const std::string& name = "TARVTERM.CFG") const { return dir + "/" + name; }
    void put(const std::string& bytes, const std::string& name = "TARVTERM.CFG") const {
        std::ofstream(file(name), std::ios::binary) << bytes;
    }
    std::string get(const std::string& name = "TARVTERM.CFG") const {
        std::ifstream in(file(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bool exists(const std::string& name = "TARVTERM.CFG") const { return fs::exists(file(name)); }
    std::vector<std::string> names() const {
        std::vector<std::string> v;
        for (auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
        return v;
    }
    void expect_config(int16_t mode, int16_t series, int16_t port, int16_t drive, int16_t sum) {
        EXPECT_EQ(t.config.comm_mode, mode);
        EXPECT_EQ(t.config.series, series);
        EXPECT_EQ(t.config.port, port);
        EXPECT_EQ(t.config.drive, drive);
        EXPECT_EQ(t.config.checksum, sum);
    }
};

TEST_F(ConfigFiles, Rs232SetupWritesTheLineWithCrLf) {
    world.keys.type("111");
    EXPECT_TRUE(tarv::run_setup(t));
    EXPECT_EQ(get(), "0,1,1,1,3\r\n");
    EXPECT_EQ(world.keys.taken, 3);
    EXPECT_EQ(names(), std::vector<std::string>{"TARVTERM.CFG"});  // no temporary left behind
}

TEST_F(ConfigFiles, Rs485SetupAsksNoSeries) {
    world.keys.type("32");
    EXPECT_TRUE(tarv::run_setup(t));
    EXPECT_EQ(get(), "2,2,2,0,6\r\n");
    EXPECT_EQ(world.keys.taken, 2);
    EXPECT_EQ(world.row_text(8, 26, 54), "COMMUNICATIONS PORT SELECTION");  // the last dialog shown
}

TEST_F(ConfigFiles, MissingFileRunsTheSetupAndReadsItBack) {
    world.keys.type("212");
    EXPECT_TRUE(tarv::load_config(t));
    expect_config(1, 2, 1, 0, 4);
    EXPECT_EQ(get(), "1,2,1,0,4\r\n");
}

TEST_F(ConfigFiles, ValidFileIsReadWithoutAQuestion) {
    put("0,2,2,1,5\n");
    EXPECT_TRUE(tarv::load_config(t));  // a question would wait for a key and end the scenario
    expect_config(0, 2, 2, 1, 5);
    EXPECT_EQ(world.keys.taken, 0);
}

TEST_F(ConfigFiles, FileInAnotherCaseIsTheSameFile) {
    put("1,2,1,0,4\r\n", "tarvterm.cfg");
    EXPECT_TRUE(tarv::load_config(t));
    expect_config(1, 2, 1, 0, 4);
    world.keys.type("111");
    EXPECT_TRUE(tarv::run_setup(t));
    EXPECT_EQ(get("tarvterm.cfg"), "0,1,1,1,3\r\n");
    EXPECT_EQ(names(), std::vector<std::string>{"tarvterm.cfg"});
}

TEST_F(ConfigFiles, BadChecksumShowsCorruptDeletesAndTheDialogsFollow) {
    put("0,1,1,1,4\r\n");
    EXPECT_THROW(tarv::load_config(t), sim::SimEnd);  // waiting on the panel
    EXPECT_EQ(world.row_text(22, 10, 29), "Corrupt config. file");
    EXPECT_TRUE(exists());

    world.keys.key(27);  // any key dismisses the panel
    EXPECT_THROW(tarv::load_config(t), sim::SimEnd);
    EXPECT_FALSE(exists());
    EXPECT_EQ(world.row_text(8, 30, 48), "COMMUNICATIONS MODE");
}

TEST_F(ConfigFiles, BadChecksumFileIsReplacedByTheSetup) {
    put("0,1,1,1,4\r\n");
    world.keys.type(" 111");
    EXPECT_TRUE(tarv::load_config(t));
    expect_config(0, 1, 1, 1, 3);
    EXPECT_EQ(get(), "0,1,1,1,3\r\n");
}

TEST_F(ConfigFiles, BadFormatIsReportedOnceThenTheSetupReplacesTheFile) {
    put("0,1,1,1,3");  // no line end
    EXPECT_THROW(tarv::load_config(t), sim::SimEnd);
    EXPECT_EQ(world.row_text(22, 10, 56), "Bad format in configuration file, TARVTERM.CFG.");

    world.keys.key('k');
    EXPECT_THROW(tarv::load_config(t), sim::SimEnd);
    EXPECT_EQ(world.row_text(8, 30, 48), "COMMUNICATIONS MODE");  // not the same panel again
    EXPECT_EQ(get(), "0,1,1,1,3");                             // kept until the new one is written

    world.keys.key('k').type("322");
    EXPECT_TRUE(tarv::load_config(t));
    expect_config(2, 2, 2, 0, 6);
    EXPECT_EQ(get(), "2,2,2,0,6\r\n");
}

TEST_F(ConfigFiles, StartScreenCOverwritesAValidFileBeforeItIsRead) {
    put("0,1,1,1,3\r\n");
    world.keys.type("c32");
    EXPECT_EQ(tarv::start_screen_answer(t), 'C');
    EXPECT_EQ(t.exit_requested, 0);
    EXPECT_EQ(get(), "2,2,2,0,6\r\n");
    EXPECT_TRUE(tarv::load_config(t));
    expect_config(2, 2, 2, 0, 6);
}

TEST_F(ConfigFiles, StartScreenXLeavesNoFile) {
    world.keys.type("x");
    EXPECT_EQ(tarv::start_screen_answer(t), 'X');
    EXPECT_EQ(t.exit_requested, 1);
    EXPECT_TRUE(names().empty());
}

// No directory to save into: the user is told, and Return goes on with the answers.
TEST_F(ConfigFiles, UnsavableSetupGoesOnWithTheAnswersOnReturn) {
    t.files_dir = dir + "/gone";
    world.keys.type("112").type("7a").key(13);
    EXPECT_TRUE(tarv::load_config(t));
    expect_config(0, 2, 1, 1, 4);
    EXPECT_EQ(world.row_text(14, 32, 75), " Enter selection Error writing TarvTerm.Cfg.");
    EXPECT_TRUE(world.row_colours(14, 49, 75, 14, 1));
    EXPECT_EQ(world.row_text(22, 10, 69), "   TARVTERM.CFG cannot be saved here. Settings not stored.  ");
    EXPECT_EQ(world.row_text(23, 10, 69), "   Return to go on with them for this run,  X to Exit       ");
    EXPECT_TRUE(world.row_colours(22, 10, 69, 14, 1));
    EXPECT_EQ(world.keys.taken, 6);
    EXPECT_FALSE(fs::exists(dir + "/gone"));
}

TEST_F(ConfigFiles, UnsavableSetupLeavesOnX) {
    t.files_dir = dir + "/gone";
    world.keys.type("31x");
    EXPECT_FALSE(tarv::load_config(t));
    EXPECT_EQ(t.exit_requested, 1);
}

TEST_F(ConfigFiles, ReadOnlyFileKeepsItsGoodContents) {
    put("0,1,1,1,3\r\n");
    ::chmod(file().c_str(), 0444);
    world.keys.type("32");
    EXPECT_FALSE(tarv::run_setup(t));
    EXPECT_EQ(get(), "0,1,1,1,3\r\n");
    EXPECT_EQ(world.row_text(14, 49, 75), "Error writing TarvTerm.Cfg.");
    EXPECT_TRUE(world.row_colours(14, 49, 75, 14, 1));
    // Its line feed leaves the cursor at the start of row 15.
    EXPECT_EQ(world.screen.cursor_row(), 15);
    EXPECT_EQ(world.screen.cursor_col(), 1);
    EXPECT_EQ(names(), std::vector<std::string>{"TARVTERM.CFG"});
}

// A FIFO in the file's place is never opened (open() would wait for a writer and no key or
// signal would end it): it counts as no file, the set-up follows, and its save is refused.
TEST_F(ConfigFiles, FifoInTheFilesPlaceIsNoFileAndCannotBeSaved) {
    ASSERT_EQ(::mkfifo(file().c_str(), 0644), 0);
    world.keys.type("112").key(13);
    ::alarm(5);  // a wait in open() ends the test run instead of hanging it
    EXPECT_TRUE(tarv::load_config(t));
    ::alarm(0);
    expect_config(0, 2, 1, 1, 4);
    EXPECT_EQ(world.row_text(14, 49, 75), "Error writing TarvTerm.Cfg.");
    EXPECT_EQ(world.row_text(22, 10, 69), "   TARVTERM.CFG cannot be saved here. Settings not stored.  ");
    struct stat st {};
    ASSERT_EQ(::lstat(file().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A TARVTERM.CFG that is a link to a shared file: the shared file gets the new line and the
// link stays.
TEST_F(ConfigFiles, LinkedFileGetsTheNewLineAndStaysALink) {
    fs::create_directory(dir + "/shared");
    put("0,1,1,1,3\r\n", "shared/shared.cfg");
    fs::create_symlink("shared/shared.cfg", file());
    EXPECT_TRUE(tarv::load_config(t));
    expect_config(0, 1, 1, 1, 3);
    world.keys.type("32");
    EXPECT_TRUE(tarv::run_setup(t));
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(get("shared/shared.cfg"), "2,2,2,0,6\r\n");
    EXPECT_EQ(names().size(), 2u);
}

// C on the start screen where the answers cannot be saved: the user is told at once and
// chooses; the answers are neither asked again nor dropped for the old file.
TEST_F(ConfigFiles, StartScreenCThatCannotBeSavedOffersTheAnswersForThisRun) {
    put("0,1,1,1,3\r\n");
    ::chmod(file().c_str(), 0444);
    world.keys.type("c32").key(13);
    EXPECT_EQ(tarv::start_screen_answer(t), 'C');
    EXPECT_EQ(t.exit_requested, 0);
    EXPECT_EQ(world.row_text(22, 10, 69), "   TARVTERM.CFG cannot be saved here. Settings not stored.  ");
    EXPECT_TRUE(tarv::load_config(t));
    expect_config(2, 2, 2, 0, 6);
    EXPECT_EQ(get(), "0,1,1,1,3\r\n");
    EXPECT_EQ(world.keys.taken, 4);

    // Without any file and nowhere to write one, the dialogs are asked once only.
    tarv::Tarv fresh{world.pc};
    fresh.files_dir = dir + "/gone";
    world.keys.type("c112").key(13);
    EXPECT_EQ(tarv::start_screen_answer(fresh), 'C');
    EXPECT_TRUE(tarv::load_config(fresh));
    EXPECT_EQ(fresh.config.comm_mode, 0);
    EXPECT_EQ(fresh.config.series, 2);
    EXPECT_EQ(fresh.config.checksum, 4);
    EXPECT_EQ(world.keys.taken, 9);
}

TEST_F(ConfigFiles, StartScreenCThatCannotBeSavedLeavesOnX) {
    t.files_dir = dir + "/gone";
    world.keys.type("c31x");
    EXPECT_EQ(tarv::start_screen_answer(t), 'C');
    EXPECT_EQ(t.exit_requested, 1);
}

TEST_F(ConfigFiles, StopRequestDuringTheSetupLeavesWithoutWriting) {
    world.stop.requested = true;
    EXPECT_FALSE(tarv::load_config(t));
    EXPECT_EQ(t.exit_requested, 1);
    EXPECT_TRUE(names().empty());
}

struct AnswerCase {
    const char* name;
    std::function<void(sim::SimKeyboard&)> keys;
    int16_t answer;
    int16_t exit_requested;
    int taken;
};

TEST_F(ConfigFiles, StartScreenAnswerJudgesOneCodeAtATime) {
    const AnswerCase cases[] = {
        {"Return", [](sim::SimKeyboard& k) { k.key(13); }, 13, 0, 1},
        {"X", [](sim::SimKeyboard& k) { k.type("X"); }, 'X', 1, 1},
        {"x", [](sim::SimKeyboard& k) { k.type("x"); }, 'X', 1, 1},
        {"Shift-F5", [](sim::SimKeyboard& k) { k.ext(pc::SC_SHIFT_F1 + 4); }, 'X', 1, 2},
        {"F9", [](sim::SimKeyboard& k) { k.ext(pc::SC_F9).type("111"); }, 'C', 0, 5},
        {"others ignored",
         [](sim::SimKeyboard& k) { k.type("abq9 \x1b\t").ext(pc::SC_F1).key(0xC8).key(13); }, 13, 0, 11},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::World w;
        tarv::Tarv tt(w.pc);
        tt.files_dir = dir;
        tt.exit_requested = c.answer == 'X' ? 0 : 1;  // every key sets it afresh
        c.keys(w.keys);
        EXPECT_EQ(tarv::start_screen_answer(tt), c.answer);
        EXPECT_EQ(tt.exit_requested, c.exit_requested);
        EXPECT_EQ(w.keys.taken, c.taken);
    }
}

}  // namespace
