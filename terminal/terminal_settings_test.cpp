// TARV.CFG: the exact line written, the item rules of reading it back, and the number form.
#include "terminal/terminal_settings.h"

#include "terminal/device_string.h"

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
    };
    for (const Case& c : cases) {
        TerminalSettings s{2, "KX30"};
        EXPECT_EQ(parse_settings(c.text, s), c.error) << '"' << c.text << '"';
        EXPECT_EQ(s.com_port, 2);
        EXPECT_EQ(s.series_name, "KX30");
    }
}

class terminal_settings_file : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/terminal_cfg_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string read(const std::string& name) {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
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

}  // namespace
}  // namespace terminal
