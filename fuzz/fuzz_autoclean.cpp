// autoclean's rules over any start-up file: no line of the cleaned text is a marker line, the
// cleaned text is clean already (a second pass changes nothing), and every kept line is a line
// of the original; the command tail's words hold no blank.
#include <string>

#include "fuzz/fuzz_input.h"
#include "utils/autoclean/autoclean_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string cleaned = autoclean::clean_startup_text(text);
    const auto original = autoclean::split_startup_lines(text);
    const auto kept = autoclean::split_startup_lines(cleaned);
    size_t next = 0;
    for (const std::string& line : kept) {
        fuzz::check(line.size() <= autoclean::longest_line);
        fuzz::check(!autoclean::is_marker_line(line));
        while (next < original.size() && original[next] != line) ++next;  // in order, as a subsequence
        fuzz::check(next < original.size());
        ++next;
    }
    fuzz::check(autoclean::clean_startup_text(cleaned) == cleaned);
    for (const std::string& word : autoclean::split_command_tail(text)) {
        fuzz::check(!word.empty());
        fuzz::check(word.find(' ') == std::string::npos && word.find('\t') == std::string::npos);
    }
    return 0;
}
