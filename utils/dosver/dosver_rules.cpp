/*
 * Turns version text into two bytes and back into the line that dosver prints. Both readers share
 * read_number, which moves pos past the digits and flags values above 255. The override reader is
 * strict and refuses any deviation, while the release reader takes what it finds and caps it.
 */
#include "utils/dosver/dosver_rules.h"

namespace dosver {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads decimal digits from text at pos, at most the value 255 counted as exact;
// returns false when there is no digit. Larger values are reported through overflow.
bool read_number(std::string_view text, size_t& pos, unsigned& value, bool& overflow) {
    size_t start = pos;
    value = 0;
    overflow = false;
    while (pos < text.size() && is_digit(text[pos])) {
        value = value * 10 + unsigned(text[pos] - '0');
        // Holding the value at 256 keeps long digit runs from wrapping: the next step gives at
        // most 2569 and is cut back again. The remaining digits are still consumed, so pos ends
        // behind the whole number.
        if (value > 255) {
            overflow = true;
            value = 256;
        }
        ++pos;
    }
    return pos > start;
}

}  // namespace

std::optional<dos_version> parse_version_override(std::string_view text) {
    size_t pos = 0;
    unsigned major = 0, minor = 0;
    bool over_major = false, over_minor = false;
    if (!read_number(text, pos, major, over_major)) return std::nullopt;
    if (pos >= text.size() || text[pos] != '.') return std::nullopt;
    ++pos;
    if (!read_number(text, pos, minor, over_minor)) return std::nullopt;
    if (pos != text.size() || over_major || over_minor) return std::nullopt;
    return dos_version{uint8_t(major), uint8_t(minor)};
}

dos_version version_from_release(std::string_view release) {
    size_t pos = 0;
    unsigned major = 0, minor = 0;
    bool over = false;
    // The result can be ignored because a missing number leaves 0 in major.
    read_number(release, pos, major, over);
    if (pos < release.size() && release[pos] == '.') {
        ++pos;
        read_number(release, pos, minor, over);
    }
    // The cap must come before the cast, since 256 as a uint8_t would become 0.
    return dos_version{uint8_t(major > 255 ? 255 : major), uint8_t(minor > 255 ? 255 : minor)};
}

std::string version_line(dos_version v) {
    return "This is DOS version " + std::to_string(v.major) + "." + std::to_string(v.minor) + "\r\n";
}

}  // namespace dosver
