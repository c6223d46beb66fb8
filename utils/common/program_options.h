// The options every utility of the kit answers before it acts: --help and --version, and a
// usage message with exit status 2 for any other argument that begins with "--". Other
// arguments are the program's own. Writes to stdout/stderr only.
#pragma once
#include <string>
#include <vector>

namespace utils {

struct ProgramText {
    const char* name;      // "bakcopy"
    const char* synopsis;  // "SOURCE TARGET", "" for none
    const char* about;     // what the program does, one or more lines ending in '\n'
};

// The --version line: the program's name and the kit's version.
std::string version_line(const ProgramText& text);

// What the arguments ask for. Pure.
struct OptionAnswer {
    enum Kind { go_on, help, version, usage_error } kind = go_on;
    std::string bad;  // the refused argument of a usage error
};
OptionAnswer read_program_options(const std::vector<std::string>& args);

// The text of --help.
std::string help_text(const ProgramText& text);

// Answers the options of argv: -1 when the program goes on, else the exit status after the help
// or version text (0) or the usage message on stderr (2). A usage error wins over --help.
int answer_program_options(int argc, char** argv, const ProgramText& text);

}  // namespace utils
