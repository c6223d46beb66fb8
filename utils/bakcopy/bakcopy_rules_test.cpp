/*
 * Checks the naming rules of bakcopy as plain functions, with literal names going in and expected
 * text or numbers coming out, so no directory has to exist. Larger groups of inputs sit in tables
 * whose loops use EXPECT checks and print the failing input, so one bad row does not hide the
 * others. The pieces are checked first: extension, number value, padding, base and pattern. The
 * last test then covers their combined effect, where an extension is cut to three characters, read
 * as a number, and the largest one is raised by one.
 */
#include "utils/bakcopy/bakcopy_rules.h"

#include <gtest/gtest.h>

namespace {

using bakcopy::extension_of;
using bakcopy::has_extension;

// NAME. and NAME both give an empty extension, but only the first has one, so both functions are
// checked in each row. In DIR.X\NAME the dot belongs to the directory and does not count.
TEST(Extension, LastDotWithoutBackslashAfterIt) {
    struct {
        const char* name;
        bool has;
        const char* ext;
    } cases[] = {
        {"NAME.CFG", true, "CFG"}, {"NAME.000", true, "000"}, {"NAME.0042", true, "004"},
        {"A.B.C", true, "C"},      {"NAME.", true, ""},       {"NAME", false, ""},
        {"DIR.X\\NAME", false, ""}, {"DIR\\NAME.$10", true, "$10"}, {".", true, ""},
        {"NAME. 5", true, " 5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(has_extension(c.name), c.has) << c.name;
        EXPECT_EQ(extension_of(c.name), c.ext) << c.name;
    }
}

// Zero must stay distinct from no number: "-0" gives 0 while "-" gives nothing. A valid start is
// not enough, so "5X" and "1 " are refused, not read as 5 and 1.
TEST(NumberOf, BlanksSignDecimalOrDollarHex) {
    struct {
        const char* text;
        std::optional<long> value;
    } cases[] = {
        {"000", 0},   {"004", 4},   {"999", 999}, {"42", 42},   {"$10", 16},  {"$ff", 255},
        {"$Fa", 250}, {"-0", 0},    {"-5", -5},   {"+7", 7},    {" 5", 5},    {"  1", 1},
        {"-$1", -1},  {"", std::nullopt},   {" ", std::nullopt},  {"-", std::nullopt},
        {"$", std::nullopt},  {"CFG", std::nullopt}, {"5X", std::nullopt}, {"1 ", std::nullopt},
        {"$G1", std::nullopt}, {"1.5", std::nullopt}, {"--1", std::nullopt}, {"0x1", std::nullopt},
        {"12a", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(bakcopy::number_of(c.text), c.value) << '"' << c.text << '"';
}

// The width is a minimum, not a limit: "1234" keeps its four characters.
TEST(LeftPad, FillsShortTextsOnly) {
    EXPECT_EQ(bakcopy::left_pad("0", '0', 3), "000");
    EXPECT_EQ(bakcopy::left_pad("7", '0', 3), "007");
    EXPECT_EQ(bakcopy::left_pad("42", '0', 3), "042");
    EXPECT_EQ(bakcopy::left_pad("123", '0', 3), "123");
    EXPECT_EQ(bakcopy::left_pad("1234", '0', 3), "1234");
    EXPECT_EQ(bakcopy::left_pad("", '*', 2), "**");
}

// The first dot counts even inside a directory name, so OLD.DIR\NAME.CFG gives "OLD.". A target
// without a dot gives "", which makes its seventh backup name the bare "007".
TEST(BackupBase, UpToAndIncludingTheFirstDot) {
    EXPECT_EQ(bakcopy::backup_base("NAME.CFG"), "NAME.");
    EXPECT_EQ(bakcopy::backup_base("NAME"), "");
    EXPECT_EQ(bakcopy::backup_base("OLD.DIR\\NAME.CFG"), "OLD.");
    EXPECT_EQ(bakcopy::backup_base("C:\\DOS\\A.B.C"), "C:\\DOS\\A.");
    EXPECT_EQ(bakcopy::backup_name("NAME.", 0), "NAME.000");
    EXPECT_EQ(bakcopy::backup_name("NAME.", 42), "NAME.042");
    EXPECT_EQ(bakcopy::backup_name("", 7), "007");
}

// The dot in the pattern is literal: NAME.* matches "NAME." with an empty run but not "NAME". For
// *.CFG against A.B.CFG the star has to run past the first dot.
TEST(WildcardMatch, CaseBlindStarAndQuestionMark) {
    struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"NAME.*", "NAME.000", true}, {"NAME.*", "name.cfg", true}, {"NAME.*", "NAME.", true},
        {"NAME.*", "NAME", false},    {"NAME.*", "NAMES.000", false}, {"NAME.*", "XNAME.000", false},
        {"*", "anything", true},      {"*", "000", true},           {"N?ME.*", "NOME.1", true},
        {"*.CFG", "A.B.CFG", true},   {"*.CFG", "A.CFGX", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bakcopy::wildcard_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// The directory part keeps its closing '\', ':' or '/', so joining both parts gives the pattern
// back.
TEST(SplitPattern, DirectoryAndNamePattern) {
    auto a = bakcopy::split_pattern("NAME.*");
    EXPECT_EQ(a.directory, "");
    EXPECT_EQ(a.name_pattern, "NAME.*");
    auto b = bakcopy::split_pattern("C:\\DOS\\NAME.*");
    EXPECT_EQ(b.directory, "C:\\DOS\\");
    EXPECT_EQ(b.name_pattern, "NAME.*");
    auto c = bakcopy::split_pattern("A:NAME.*");
    EXPECT_EQ(c.directory, "A:");
    EXPECT_EQ(c.name_pattern, "NAME.*");
    auto d = bakcopy::split_pattern("sub/dir/N.*");
    EXPECT_EQ(d.directory, "sub/dir/");
    EXPECT_EQ(d.name_pattern, "N.*");
}

// Gaps are not filled: 000 and 004 lead to 5. "-0" counts as 0 and leads to 1, while -5 leaves the
// result at 0. After 999 the result is 1000, so it is not held at highest_backup_number.
TEST(NextBackupNumber, LargestCountingExtensionPlusOne) {
    using names = std::vector<std::string>;
    struct {
        names found;
        bool dotless;
        int expected;
    } cases[] = {
        {{}, false, 0},
        {{"NAME.CFG"}, false, 0},
        {{"NAME.000", "NAME.004", "NAME.CFG"}, false, 5},
        {{"NAME.$10"}, false, 17},
        {{"NAME.-0"}, false, 1},
        {{"NAME.-5"}, false, 0},
        {{"NAME.999"}, false, 1000},
        {{"NAME.0042"}, false, 5},
        // without a dot in the target, the three-digit names of earlier backups count too
        {{"000", "001", "README"}, true, 2},
        {{"000", "FOO.007"}, true, 8},
        {{"12", "2024", "0001"}, true, 0},
        {{"000"}, false, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bakcopy::next_backup_number(c.found, c.dotless), c.expected)
            << ::testing::PrintToString(c.found);
}

}  // namespace
