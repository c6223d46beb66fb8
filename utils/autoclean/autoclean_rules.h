// The line rules of autoclean: how the start-up file splits into lines, which lines carry the
// installation's GO2 marker, and how the command tail for the command processor splits into words.
// Pure; uses only the code page 437 upper-casing of the DOS layer.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace autoclean {

inline constexpr size_t longest_line = 255;

// Lines of a start-up file's text: CR ends a line (an LF right after it is skipped, any other LF
// is a character), lines are cut to 255 characters, the text ends at the first Ctrl-Z. A last
// line without CR counts when it holds at least one character.
std::vector<std::string> split_startup_lines(std::string_view text);

// True when the first three characters, in code page 437 capitals, read "GO2".
bool is_marker_line(std::string_view line);

// The cleaned file: every unmarked line followed by CR LF.
std::string clean_startup_text(std::string_view text);

// The words of a command tail as a command processor sees them (split at blanks and tabs).
std::vector<std::string> split_command_tail(std::string_view tail);

}  // namespace autoclean
