/*
 * Pins the start-up line rules with tables of inputs and expected results, and the clean-up and
 * command tail with single checks. The tables hold the edge cases: odd line ends, Ctrl-Z, the
 * length limit and accented letters. Each loop prints the failing input, since the cases of a
 * table share one assertion.
 */
#include "utils/autoclean/autoclean_rules.h"

#include <gtest/gtest.h>

namespace {

using lines = std::vector<std::string>;

// The length cases lie on both sides of the limit: 255 characters stay whole, 256 and 300 are cut.
// "AB\x1a" "C" is written as two literals because C is a hex digit and would otherwise be read as
// part of the escape.
TEST(SplitStartupLines, LineEndsCtrlZAndLength) {
    const std::string a255(255, 'a');
    struct {
        std::string text;
        lines expected;
    } cases[] = {
        {"", {}},
        {"A", {"A"}},
        {"A\r\n", {"A"}},
        {"A\r\nB", {"A", "B"}},
        {"A\r", {"A"}},
        {"A\rB\r", {"A", "B"}},
        {"\r\n\r\n", {"", ""}},
        {"A\r\r\nB", {"A", "", "B"}},                // only the LF right after a CR is skipped
        {"A\n\nB\r\n", {"A\n\nB"}},                   // other LFs belong to the line
        {"A\r\n\n", {"A", "\n"}},
        {std::string("A\r\n\x1aGO2\r\nB", 10), {"A"}},  // nothing after Ctrl-Z
        {"AB\x1a" "C", {"AB"}},
        {"\x1a", {}},
        {std::string(300, 'a') + "\r\nB", {a255, "B"}},
        {a255 + "\r\n", {a255}},
        {std::string(256, 'a'), {a255}},
    };
    for (const auto& c : cases) EXPECT_EQ(autoclean::split_startup_lines(c.text), c.expected) << c.text;
}

// Bytes 93, 95, a2 and a7 must fold to a plain O, so accented spellings count as marked. A leading
// blank or a zero in place of the O does not.
TEST(MarkerLine, FirstThreeCharactersInCp437Capitals) {
    struct {
        std::string line;
        bool marked;
    } cases[] = {
        {"GO2", true},          {"go2", true},          {"Go2", true},        {"gO2", true},
        {"GO2X", true},         {"GO2 CALL SETUP", true},
        {"G\x93" "2", true},    {"G\x95" "2", true},    {"g\xa2" "2", true},  {"G\xa7" "2x", true},
        {" GO2", false},        {"GO", false},          {"", false},          {"G", false},
        {"G02", false},         {"GOZ", false},         {"XGO2", false},
        {"G\x94" "2", false},   // o diaeresis has its own capital, not a plain O
        {"G\xb0" "2", false},
    };
    for (const auto& c : cases) EXPECT_EQ(autoclean::is_marker_line(c.line), c.marked) << c.line;
}

// The empty line is unmarked and survives, and "last" gains the CR LF it lacked.
TEST(CleanStartupText, DropsMarkedLinesAndEndsEveryLine) {
    EXPECT_EQ(autoclean::clean_startup_text("REM\r\nGO2 x\r\n\r\ngo2\r\nlast"), "REM\r\n\r\nlast\r\n");
    EXPECT_EQ(autoclean::clean_startup_text("GO2\r\n"), "");
    EXPECT_EQ(autoclean::clean_startup_text(""), "");
}

TEST(SplitCommandTail, WordsAtBlanks) {
    // The parentheses around the braced list stop the macro from splitting its arguments at the
    // commas.
    EXPECT_EQ(autoclean::split_command_tail("/C memmaker /batch"), (lines{"/C", "memmaker", "/batch"}));
    EXPECT_EQ(autoclean::split_command_tail("  a\tb  "), (lines{"a", "b"}));
    EXPECT_EQ(autoclean::split_command_tail(""), lines{});
}

}  // namespace
