// The naming rules of bakcopy: base and search pattern of a target, extensions of directory
// entries and the numbers they read as, the three-digit backup names, and the choice of the next
// backup number among the entries a directory search found. Pure; no host calls.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bakcopy {

inline constexpr int highest_backup_number = 999;

// The target text up to and including its first '.', wherever it is; "" when it has none.
std::string backup_base(std::string_view target);

// An entry name has an extension when it has a last '.' with no '\' after it.
bool has_extension(std::string_view name);
// At most three characters after the last '.'; "" when the name has no extension.
std::string extension_of(std::string_view name);

// The whole text as a number: leading blanks, an optional sign, then decimal digits or '$' and
// hexadecimal digits. Nothing when any other character is present or no digit follows.
std::optional<long> number_of(std::string_view text);

// Fill characters in front of text up to width; a text of the width or longer is unchanged.
std::string left_pad(std::string_view text, char fill, size_t width);

// DOS wildcard match of an entry name ('*' any run, '?' any one character), case-blind.
bool wildcard_match(std::string_view pattern, std::string_view name);

// The search pattern split into the directory to read (as a DOS name, "" for the current one)
// and the name pattern within it.
struct search_place {
    std::string directory;
    std::string name_pattern;
};
search_place split_pattern(std::string_view pattern);

// One more than the largest number among the found entries' extensions (0 when none counts).
// For a target without a dot the backups are named by the number alone and carry no extension,
// so there an entry whose whole name is three decimal digits counts as that number as well.
int next_backup_number(const std::vector<std::string>& found_names, bool base_is_empty);

// base followed by the number filled to three digits with '0'.
std::string backup_name(std::string_view base, int number);

}  // namespace bakcopy
