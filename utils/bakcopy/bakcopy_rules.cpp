/*
 * Works out backup names and numbers from strings alone; the caller does the disk work. The base
 * cut from the target becomes a search pattern, which split_pattern divides into a directory and a
 * name part. wildcard_match picks the entries, next_backup_number goes one past the highest number
 * among them, and backup_name joins that number to the base.
 */
#include "utils/bakcopy/bakcopy_rules.h"

#include <climits>

namespace bakcopy {

namespace {

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Letters are decoded as hex first and then held against the radix, so 'A' gives 10 under radix 16
// and -1 under radix 10.
int digit_value(char c, int radix) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    return v < radix ? v : -1;
}

bool is_three_digits(std::string_view name) {
    if (name.size() != 3) return false;
    for (char c : name)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

// The dot stays in the base: NAME.CFG gives "NAME.", ready for "000". A target without a dot gives
// an empty base, which next_backup_number must be told about.
std::string backup_base(std::string_view target) {
    auto dot = target.find('.');
    return dot == std::string_view::npos ? std::string() : std::string(target.substr(0, dot + 1));
}

// A backslash after the last dot means the dot belongs to a directory, so "A.B\C" has no
// extension.
bool has_extension(std::string_view name) {
    auto dot = name.rfind('.');
    return dot != std::string_view::npos && name.find('\\', dot) == std::string_view::npos;
}

// Cut to three characters: "NAME.1234" gives "123".
std::string extension_of(std::string_view name) {
    if (!has_extension(name)) return {};
    return std::string(name.substr(name.rfind('.') + 1, 3));
}

// Accepts leading blanks, one sign and a '$' for hex, then digits up to the end: "$10" is 16, "-0"
// is 0, "1 " is no number.
std::optional<long> number_of(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int radix = 10;
    if (i < text.size() && text[i] == '$') {
        radix = 16;
        ++i;
    }
    // Without this, a blank text or a lone sign or '$' would skip the loop and count as 0.
    if (i == text.size()) return std::nullopt;
    long value = 0;
    for (; i < text.size(); ++i) {
        int d = digit_value(text[i], radix);
        if (d < 0) return std::nullopt;
        // Tested before multiplying, because signed overflow is undefined.
        if (value > (LONG_MAX - d) / radix) return std::nullopt;
        value = value * radix + d;
    }
    return negative ? -value : value;
}

std::string left_pad(std::string_view text, char fill, size_t width) {
    if (text.size() >= width) return std::string(text);
    return std::string(width - text.size(), fill) + std::string(text);
}

bool wildcard_match(std::string_view pattern, std::string_view name) {
    // iterative matcher with one back-track point for the last '*'
    size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || ascii_upper(pattern[p]) == ascii_upper(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string_view::npos) {
            // Lets the last '*' take one more character and retries from there. For "*AB" against
            // "AAB", B fails on the second A, the star takes the first A, and the rest matches.
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// The directory keeps its separator or drive colon, so the two parts joined give the pattern
// again: "C:SUB\NAME.*" splits after the backslash, "C:NAME.*" after the colon.
search_place split_pattern(std::string_view pattern) {
    size_t cut = 0;
    if (pattern.size() >= 2 && pattern[1] == ':') cut = 2;
    auto sep = pattern.find_last_of("\\/");
    if (sep != std::string_view::npos && sep + 1 > cut) cut = sep + 1;
    return {std::string(pattern.substr(0, cut)), std::string(pattern.substr(cut))};
}

int next_backup_number(const std::vector<std::string>& found_names, bool base_is_empty) {
    // Starting at -1 makes the first number 0 when nothing is found; negative extensions never
    // raise it.
    long largest = -1;
    for (const auto& name : found_names) {
        std::optional<long> n;
        if (has_extension(name)) n = number_of(extension_of(name));
        if (n && *n > largest) largest = *n;
        // With an empty base the backups are bare names such as "000", which have no extension to
        // read. Three digits always parse, so the dereference below holds a value.
        if (base_is_empty && is_three_digits(name)) {
            long whole = *number_of(name);
            if (whole > largest) largest = whole;
        }
    }
    if (largest >= INT_MAX) return INT_MAX;
    return int(largest + 1);
}

// Three is a minimum width: 7 gives "007" but 1000 stays "1000", so the caller checks the upper
// limit first.
std::string backup_name(std::string_view base, int number) {
    return std::string(base) + left_pad(std::to_string(number), '0', 3);
}

}  // namespace bakcopy
