/*
 * Turns start-up text into lines, drops the marked ones and joins the rest again.
 * clean_startup_text takes its length limit and its end of text from split_startup_lines, so a
 * change to the split also changes what gets written back. Splitting a command tail shares nothing
 * with that path.
 */
#include "utils/autoclean/autoclean_rules.h"

#include "platform/dos/dos_upcase.h"

namespace autoclean {

std::vector<std::string> split_startup_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::string line;
    bool open_line = false;  // characters seen since the last line end
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\x1a') break;
        if (c == '\r') {
            lines.push_back(line);
            line.clear();
            open_line = false;
            // Takes one LF at most: in "A\r\n\n" the second LF opens a new line.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            continue;
        }
        open_line = true;
        // Characters past the limit are dropped, not carried over, so 300 characters before a CR
        // give one line of 255.
        if (line.size() < longest_line) line += c;
    }
    if (open_line) lines.push_back(line);
    return lines;
}

bool is_marker_line(std::string_view line) {
    return dos::cp437_upper(line.substr(0, 3)) == "GO2";
}

std::string clean_startup_text(std::string_view text) {
    std::string out;
    for (const auto& line : split_startup_lines(text)) {
        if (is_marker_line(line)) continue;
        out += line;
        out += "\r\n";
    }
    return out;
}

std::vector<std::string> split_command_tail(std::string_view tail) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < tail.size()) {
        while (i < tail.size() && (tail[i] == ' ' || tail[i] == '\t')) ++i;
        size_t start = i;
        while (i < tail.size() && tail[i] != ' ' && tail[i] != '\t') ++i;
        // Trailing blanks leave start at the end of the tail; the test keeps them from adding an
        // empty word.
        if (i > start) words.emplace_back(tail.substr(start, i - start));
    }
    return words;
}

}  // namespace autoclean
