// The options of tarvterm's work without the interface: what they take out of the command line,
// what they leave for the host options, and the settings they give.
#include "tarvterm/batch/batch_options.h"

#include <gtest/gtest.h>

namespace {

// Puts "tarvterm" in front as argv[0] and parses. The strings are kept in a static vector because
// the result's `rest` points into them; the next call replaces them, so `rest` has to be read
// before take runs again.
tarv::BatchOptions take(std::vector<std::string> args) {
    static std::vector<std::string> keep;
    keep = args;
    keep.insert(keep.begin(), "tarvterm");
    std::vector<char*> argv;
    for (auto& a : keep) argv.push_back(a.data());
    return tarv::take_batch_options(int(argv.size()), argv.data(), "tarvterm");
}

// Copies the pointers into strings, so that the comparison is by content and not by address.
std::vector<std::string> rest_of(const tarv::BatchOptions& o) {
    std::vector<std::string> r;
    for (char* a : o.rest) r.push_back(a);
    return r;
}

// The two-word form "--upload PUMP1" and the inline form "--drive=3" both vanish from between the
// host options, and the remaining words close up without changing places.
TEST(BatchOptions, HostOptionsStayInTheirOrderForTheHostParser) {
    tarv::BatchOptions o = take({"--com1", "tcp://h:1", "--upload", "PUMP1", "--drive=3", "--com2=/dev/x", "--help"});
    EXPECT_TRUE(o.error.empty()) << o.error;
    EXPECT_EQ(o.action, tarv::BatchAction::UPLOAD);
    EXPECT_EQ(o.name, "PUMP1");
    EXPECT_EQ(o.drive, 3);
    EXPECT_EQ(rest_of(o), (std::vector<std::string>{"tarvterm", "--com1", "tcp://h:1", "--com2=/dev/x", "--help"}));
}

TEST(BatchOptions, SettingsWordsAndDefaults) {
    tarv::BatchOptions o = take({"--download", "P", "--mode", "rs485-rts-inactive", "--series", "kx20", "--port", "2"});
    ASSERT_TRUE(o.error.empty()) << o.error;
    EXPECT_EQ(o.comm_mode, 2);
    EXPECT_EQ(o.series, 1);
    EXPECT_EQ(o.port, 2);
    // Neither --drive nor --retries was given, so these are the defaults.
    EXPECT_EQ(o.drive, 0);
    EXPECT_EQ(o.retries, 3);
    EXPECT_FALSE(o.overwrite);

    // --retries 0 is the lower end of its range and must be stored as 0, not taken for an absent
    // option that falls back to 3.
    tarv::BatchOptions u = take({"--upload", "P", "--mode", "rs485-rts-active", "--series", "kx30", "--retries", "0",
                                 "--overwrite", "--rs485-auto"});
    ASSERT_TRUE(u.error.empty()) << u.error;
    EXPECT_EQ(u.comm_mode, 1);
    EXPECT_EQ(u.series, 2);
    EXPECT_EQ(u.retries, 0);
    EXPECT_TRUE(u.overwrite);
    EXPECT_TRUE(u.rs485_auto);

    // The first file arrives as the value of --diff, the second as the word after it.
    tarv::BatchOptions d = take({"--diff", "A.PRS", "B.PRS", "--csv"});
    ASSERT_TRUE(d.error.empty()) << d.error;
    EXPECT_EQ(d.name, "A.PRS");
    EXPECT_EQ(d.other, "B.PRS");
    EXPECT_TRUE(d.csv);

    // --rs485-auto is accepted with no action chosen, and the action then stays INTERFACE.
    tarv::BatchOptions none = take({"--com1", "sim", "--rs485-auto"});
    EXPECT_TRUE(none.error.empty()) << none.error;
    EXPECT_EQ(none.action, tarv::BatchAction::INTERFACE);
}

// Only part of the message is compared, as the program name stands before it and the help hint
// after it. In the first case "--drive" is not taken as the upload's name; in the second "-1" is
// taken as a value and then fails the range. The last case stops at "--csv=1", before --show is
// read.
TEST(BatchOptions, UsageErrorsSayWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        const char* words;
    } cases[] = {
        {{"--upload", "--drive", "3"}, "option '--upload' needs a value"},
        {{"--upload", "A", "--retries", "-1"}, "--retries is a number 0-1000, not '-1'"},
        {{"--upload", "A", "--retries", "x"}, "--retries is a number 0-1000"},
        {{"--upload", "A", "--port", "3"}, "--port is 1 or 2"},
        {{"--upload", "A", "--drive", "0"}, "--drive is a drive number 1-6"},
        {{"--download", "A", "--overwrite"}, "option '--overwrite' goes with --upload"},
        {{"--download", "A", "--retries", "2"}, "option '--retries' goes with --upload"},
        {{"--mode", "rs232"}, "option '--mode' goes with --upload or --download"},
        {{"--show", "A", "--diff", "A", "B"}, "only one of"},
        {{"--show", "A", "--rs485-auto"}, "option '--rs485-auto' does not go with --show"},
        {{"--csv=1", "--show", "A"}, "option '--csv' takes no value"},
    };
    for (const Case& c : cases) {
        tarv::BatchOptions o = take(c.args);
        EXPECT_NE(o.error.find(c.words), std::string::npos) << c.args[0] << ": " << o.error;
        EXPECT_NE(o.error.find("Try 'tarvterm --help'."), std::string::npos) << o.error;
    }
}

}  // namespace
