/*
 * Finds the common options among the arguments and turns them into an answer text and an exit
 * status. The scan only decides and prints nothing; answer_program_options runs it, then writes
 * the text and returns the status, or -1 when the program should carry on. The strings of
 * ProgramText are read without a null check, so an absent synopsis must be "".
 */
#include "utils/common/program_options.h"

#include <cstdio>

namespace utils {

OptionAnswer read_program_options(const std::vector<std::string>& args) {
    OptionAnswer answer;
    for (const auto& a : args) {
        if (a == "--help") {
            answer.kind = OptionAnswer::help;  // help wins over version
        } else if (a == "--version") {
            // Replaces only go_on, so a --version after --help does not undo the help.
            if (answer.kind == OptionAnswer::go_on) answer.kind = OptionAnswer::version;
        } else if (a.rfind("--", 0) == 0) {
            // Returning at once lets the first refused argument win over a --help already seen. A
            // bare "--" ends here too.
            answer.kind = OptionAnswer::usage_error;
            answer.bad = a;
            return answer;
        }
    }
    return answer;
}

std::string version_line(const ProgramText& text) {
    return std::string(text.name) + " " + TARV_KIT_VERSION + " (tarv kit installation utilities; Linux edition)";
}

std::string help_text(const ProgramText& text) {
    std::string usage = std::string("Usage: ") + text.name;
    if (*text.synopsis != '\0') usage += std::string(" ") + text.synopsis;
    // The about text brings its own line end, so the extra one leaves a blank line before the
    // options.
    return usage + "\n" + text.about + "\n  --help       show this text and exit\n" +
           "  --version    show the version and exit\n";
}

int answer_program_options(int argc, char** argv, const ProgramText& text) {
    std::vector<std::string> args;
    // Starts at 1 to skip the program's own name.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    OptionAnswer answer = read_program_options(args);
    switch (answer.kind) {
    case OptionAnswer::go_on: return -1;
    case OptionAnswer::help: std::fputs(help_text(text).c_str(), stdout); return 0;
    case OptionAnswer::version: std::printf("%s\n", version_line(text).c_str()); return 0;
    case OptionAnswer::usage_error: break;
    }
    std::string synopsis = *text.synopsis != '\0' ? std::string(" ") + text.synopsis : "";
    std::fprintf(stderr, "%s: unknown option '%s'\nUsage: %s%s\nTry '%s --help'.\n", text.name,
                 answer.bad.c_str(), text.name, synopsis.c_str(), text.name);
    return 2;
}

}  // namespace utils
