/*
 * Checks the reading of version text and the printed line without running dosver. The two readers
 * get similar input but differ in what they accept: the override must fit exactly, while a kernel
 * release always yields some version.
 */
#include "utils/dosver/dosver_rules.h"

#include <gtest/gtest.h>

namespace {

// Leading zeros are allowed, so 7.05 has the minor number 5. The twenty nines would overflow an
// unsigned and must still be refused, not wrap into range.
TEST(VersionOverride, MajorDotMinorEachAByte) {
    struct {
        const char* text;
        bool valid;
        int major, minor;
    } cases[] = {
        {"6.22", true, 6, 22}, {"5.0", true, 5, 0},    {"3.30", true, 3, 30}, {"6.20", true, 6, 20},
        {"6.2", true, 6, 2},   {"0.0", true, 0, 0},    {"255.255", true, 255, 255},
        {"7.05", true, 7, 5},
        {"256.0", false, 0, 0}, {"6.256", false, 0, 0}, {"6", false, 0, 0},   {"6.", false, 0, 0},
        {".5", false, 0, 0},    {"6.22.1", false, 0, 0}, {" 6.22", false, 0, 0}, {"6.22 ", false, 0, 0},
        {"-6.1", false, 0, 0},  {"six.two", false, 0, 0}, {"", false, 0, 0},
        {"99999999999999999999.1", false, 0, 0},
    };
    for (const auto& c : cases) {
        auto v = dosver::parse_version_override(c.text);
        // ASSERT stops the test here on a mismatch, before the numbers of the wrong outcome are
        // compared.
        ASSERT_EQ(v.has_value(), c.valid) << c.text;
        if (v) {
            EXPECT_EQ(v->major, c.major) << c.text;
            EXPECT_EQ(v->minor, c.minor) << c.text;
        }
    }
}

// An empty release gives 0.0 and "3" gives 3.0, while 300.400.1 is capped to 255.255.
TEST(VersionFromRelease, LeadingMajorAndMinor) {
    struct {
        const char* release;
        int major, minor;
    } cases[] = {
        {"6.1.0-18-amd64", 6, 1}, {"5.15.153.1-microsoft-standard-WSL2", 5, 15},
        {"4.19", 4, 19},          {"3", 3, 0},   {"", 0, 0},   {"300.400.1", 255, 255},
    };
    for (const auto& c : cases) {
        auto v = dosver::version_from_release(c.release);
        EXPECT_EQ(v.major, c.major) << c.release;
        EXPECT_EQ(v.minor, c.minor) << c.release;
    }
}

// The 255.255 case shows that the bytes are printed as numbers, not as characters.
TEST(VersionLine, NoLeadingZerosAndCrLf) {
    EXPECT_EQ(dosver::version_line({6, 22}), "This is DOS version 6.22\r\n");
    EXPECT_EQ(dosver::version_line({5, 0}), "This is DOS version 5.0\r\n");
    EXPECT_EQ(dosver::version_line({6, 2}), "This is DOS version 6.2\r\n");
    EXPECT_EQ(dosver::version_line({255, 255}), "This is DOS version 255.255\r\n");
}

}  // namespace
