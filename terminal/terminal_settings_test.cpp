// TARV.CFG: the exact line written, the item rules of reading it back, and the number form.
#include "terminal/terminal_settings.h"

#include "terminal/device_string.h"
#include "testing/as_user.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace terminal {
namespace {

TEST(terminal_settings_line, DefaultsAreTheTenBytesOfTheFile) {
    const std::string expected("\x31\x2C\x22\x4B\x58\x32\x30\x22\x0D\x0A", 10);
    EXPECT_EQ(settings_line(TerminalSettings{}), expected);
    EXPECT_EQ(settings_line(TerminalSettings{2, "KX30"}), "2,\"KX30\"\r\n");
}

TEST(terminal_number_form, SignPlaceDigitsAndOneTrailingBlank) {
    EXPECT_EQ(number_form(1), " 1 ");
    EXPECT_EQ(number_form(69), " 69 ");
    EXPECT_EQ(number_form(-3), "-3 ");
    EXPECT_EQ(number_form(1.5), " 1.5 ");
}

TEST(terminal_settings_parse, ItemRules) {
    struct Case {
        const char* text;
        double port;
        const char* series;
    };
    const Case cases[] = {
        {"1,\"KX20\"\r\n", 1, "KX20"},
        {"2,\"KX30\"\r\n", 2, "KX30"},
        {"   2,   \"KX30\"\r\n", 2, "KX30"},        // leading blanks of both items skipped
        {"2,KX30\r\n", 2, "KX30"},                  // unquoted: to the line end
        {"1,KX30,rest\r\n", 1, "KX30"},             // unquoted: to the next comma
        {"1,\"KX,20\" and more\r\n", 1, "KX,20"},   // a quoted comma is text
        {"2,\"kx30\"", 2, "kx30"},                  // no line end needed; case kept
        {"3,\"KX20\"\r\n2,\"KX30\"\r\n", 3, "KX20"},  // only the first two items count
        {"1 ,\"KX30\"\r\n", 1, "KX30"},             // blanks before the comma
        {"1\r\n\"KX30\"\r\n", 1, "KX30"},           // a line end separates items too
        {"1,\r\n", 1, ""},                          // an empty text item
    };
    for (const Case& c : cases) {
        TerminalSettings s{9, "OLD"};
        EXPECT_EQ(parse_settings(c.text, s), 0) << c.text;
        EXPECT_EQ(s.com_port, c.port) << c.text;
        EXPECT_EQ(s.series_name, c.series) << c.text;
    }
}

// Numbers hold the seven significant digits the screens show: a port the start screen shows
// as " 1 " is the whole number 1 and selects COM1; a fraction that counts is shown.
TEST(terminal_settings_parse, ANumberIsWhatItsNumberFormShows) {
    struct Case {
        const char* text;
        const char* form;
        bool selects_a_port;
    };
    const Case cases[] = {
        {"1.00000001,\"KX20\"\r\n", " 1 ", true},
        {"2.000000001,\"KX30\"\r\n", " 2 ", true},
        {"1.5,\"KX20\"\r\n", " 1.5 ", false},
        {"1.001,\"KX20\"\r\n", " 1.001 ", false},
        {"1.0000001,\"KX30\"\r\n", " 1 ", true},
        {"2.0000004,\"KX20\"\r\n", " 2 ", true},
        {"1.000001,\"KX30\"\r\n", " 1.000001 ", false},
        {"1E0,\"KX30\"\r\n", " 1 ", true},
    };
    for (const Case& c : cases) {
        TerminalSettings s;
        ASSERT_EQ(parse_settings(c.text, s), 0) << c.text;
        EXPECT_EQ(number_form(s.com_port), c.form) << c.text;
        EXPECT_EQ(!device_string_for(s).empty(), c.selects_a_port) << c.text;
    }
}

TEST(terminal_settings_parse, FilesThatCannotBeReadKeepTheSettings) {
    struct Case {
        const char* text;
        int16_t error;
    };
    const Case cases[] = {
        {"", ERR_INPUT_PAST_END},
        {"   ", ERR_INPUT_PAST_END},
        {"1", ERR_INPUT_PAST_END},
        {"1,", ERR_INPUT_PAST_END},
        {"\"KX20\",1\r\n", ERR_BAD_NUMBER},
        {"COM1,KX20\r\n", ERR_BAD_NUMBER},
        {"1x,\"KX20\"\r\n", ERR_BAD_NUMBER},
        {"1e999,\"KX20\"\r\n", ERR_BAD_NUMBER},  // too large to hold
        {"1E,\"KX20\"\r\n", ERR_BAD_NUMBER},
    };
    for (const Case& c : cases) {
        TerminalSettings s{2, "KX30"};
        EXPECT_EQ(parse_settings(c.text, s), c.error) << '"' << c.text << '"';
        EXPECT_EQ(s.com_port, 2);
        EXPECT_EQ(s.series_name, "KX30");
    }
}

// What is written reads back as the same settings, shown the same way: the number goes to the
// file in plain digits (2000000000000000, never 2e+15, which the number item would not take).
TEST(terminal_settings_line, WhatIsWrittenReadsBackAsTheSameSettings) {
    struct Case {
        const char* text;
        const char* line;  // the line written back
    } const cases[] = {
        {"2000000000000000,\"KX30\"\r\n", "2000000000000000,\"KX30\"\r\n"},
        {"1.0000001,\"KX30\"\r\n", "1,\"KX30\"\r\n"},
        {"2E+15,\"KX30\"\r\n", "2000000000000000,\"KX30\"\r\n"},
        {"1D3,\"KX20\"\r\n", "1000,\"KX20\"\r\n"},
        {"0.5,\"KX20\"\r\n", ".5,\"KX20\"\r\n"},
        {"-3,\"KX20\"\r\n", "-3,\"KX20\"\r\n"},
        {"1.5e-10,\"KX20\"\r\n", ".00000000015,\"KX20\"\r\n"},
        {"123456789,\"KX20\"\r\n", "123456800,\"KX20\"\r\n"},
        {"3.4e38,kx30\r\n", "340000000000000000000000000000000000000,\"kx30\"\r\n"},
        {"1e300,\"KX20\"\r\n", nullptr},
        {"1.2345678e-300,\"KX20\"\r\n", nullptr},
        {"9.999999e22,\"KX20\"\r\n", nullptr},
        // An unquoted name with a quote inside (found by fuzzing): not cut at the quote.
        {"8 , #)\"  ,", nullptr},
        {"2,KX\"30\r\n", nullptr},
    };
    for (const Case& c : cases) {
        TerminalSettings first;
        ASSERT_EQ(parse_settings(c.text, first), 0) << c.text;
        const std::string line = settings_line(first);
        if (c.line != nullptr) {
            EXPECT_EQ(line, c.line) << c.text;
        }
        EXPECT_EQ(line.find_first_of("eEdD"), std::string::npos) << line;
        TerminalSettings again{9, "OLD"};
        ASSERT_EQ(parse_settings(line, again), 0) << line;
        EXPECT_EQ(again.com_port, first.com_port) << line;
        EXPECT_EQ(again.series_name, first.series_name) << line;
        EXPECT_EQ(number_form(again.com_port), number_form(first.com_port)) << line;
        EXPECT_EQ(settings_line(again), line);
    }
}

class terminal_settings_file : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.made());
        dir = tmp.path;
    }
    std::string read(const std::string& name) {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    tarv_testing::TempDir tmp{"terminal_cfg"};
    std::string dir;
};

TEST_F(terminal_settings_file, WrittenThenReadBack) {
    std::string name = dir + "/TARV.CFG";
    ASSERT_EQ(write_settings_file(name, TerminalSettings{2, "KX30"}), 0);
    EXPECT_EQ(read("TARV.CFG"), "2,\"KX30\"\r\n");
    TerminalSettings s;
    ASSERT_EQ(read_settings_file(name, s), 0);
    EXPECT_EQ(s.com_port, 2);
    EXPECT_EQ(s.series_name, "KX30");
    // Rewritten whole: a shorter line leaves nothing of the longer one behind.
    std::ofstream(name, std::ios::binary) << "2,\"KX30\"\r\n and a long tail of old text\r\n";
    ASSERT_EQ(write_settings_file(name, TerminalSettings{}), 0);
    EXPECT_EQ(read("TARV.CFG"), std::string("1,\"KX20\"\r\n"));
}

TEST_F(terminal_settings_file, AnExistingFileInAnotherCaseIsTheOneMeant) {
    std::ofstream(dir + "/tarv.cfg", std::ios::binary) << "2,\"KX30\"\r\n";
    TerminalSettings s;
    ASSERT_EQ(read_settings_file(dir + "/TARV.CFG", s), 0);
    EXPECT_EQ(s.com_port, 2);
    ASSERT_EQ(write_settings_file(dir + "/TARV.CFG", TerminalSettings{}), 0);
    EXPECT_EQ(read("tarv.cfg"), "1,\"KX20\"\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir + "/TARV.CFG"));
}

TEST_F(terminal_settings_file, MissingOrUnreadableFilesGiveErrors) {
    TerminalSettings s;
    EXPECT_NE(read_settings_file(dir + "/TARV.CFG", s), 0);  // missing
    std::filesystem::create_directory(dir + "/TARV.CFG");
    EXPECT_NE(read_settings_file(dir + "/TARV.CFG", s), 0);  // a directory of that name
    EXPECT_NE(write_settings_file(dir + "/TARV.CFG", s), 0);
}

// A FIFO in the file's place is not opened at all (open() would wait for a writer, and no
// signal would end the wait): reading and writing both give 5 at once, and the FIFO stays.
TEST_F(terminal_settings_file, AFifoInItsPlaceGivesAccessDeniedAtOnce) {
    const std::string name = dir + "/TARV.CFG";
    ASSERT_EQ(mkfifo(name.c_str(), 0644), 0);
    EXPECT_EXIT(
        {
            alarm(5);
            TerminalSettings s;
            int16_t read_rc = read_settings_file(name, s);
            int16_t write_rc = write_settings_file(name, s);
            _exit(read_rc == 5 && write_rc == 5 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    struct stat st {};
    ASSERT_EQ(lstat(name.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(terminal_settings_file, ALinkedFileKeepsItsLink) {
    std::filesystem::create_directory(dir + "/shared");
    std::ofstream(dir + "/shared/tarv.cfg", std::ios::binary) << "2,\"KX30\"\r\n";
    std::filesystem::create_symlink("shared/tarv.cfg", dir + "/TARV.CFG");
    TerminalSettings s;
    ASSERT_EQ(read_settings_file(dir + "/TARV.CFG", s), 0);
    EXPECT_EQ(s.com_port, 2);
    ASSERT_EQ(write_settings_file(dir + "/TARV.CFG", TerminalSettings{}), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/TARV.CFG"));
    EXPECT_EQ(read("shared/tarv.cfg"), "1,\"KX20\"\r\n");
}

// A writable TARV.CFG in a directory the user may not write is saved all the same: rewritten
// in place, as creating (truncating) the file does.
TEST_F(terminal_settings_file, SavedInADirectoryTheUserMayNotWrite) {
    const std::string name = dir + "/TARV.CFG";
    std::ofstream(name, std::ios::binary) << "1,\"KX20\"\r\n";
    ASSERT_TRUE(dos_testing::give_to_ordinary_user(name.c_str()));
    chmod(name.c_str(), 0644);
    chmod(dir.c_str(), 0555);
    auto rc = dos_testing::run_as_ordinary_user([&] { return int(write_settings_file(name, TerminalSettings{2, "KX30"})); });
    chmod(dir.c_str(), 0755);
    if (!rc) GTEST_SKIP() << "no ordinary user's uid can be taken here";
    EXPECT_EQ(*rc, 0);
    EXPECT_EQ(read("TARV.CFG"), "2,\"KX30\"\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

}  // namespace
}  // namespace terminal
