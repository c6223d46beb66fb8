#include "platform/posix/program_start.h"

#include <cstdio>

namespace host {

int handle_host_options(const HostOptions& opt, const ProgramText& text) {
    if (!opt.error.empty()) {
        std::fprintf(stderr, "%s\n", opt.error.c_str());
        return 2;
    }
    if (opt.help) {
        std::fputs(host_usage(text.name).c_str(), stdout);
        std::fputs(text.about, stdout);
        return 0;
    }
    if (opt.version) {
        std::printf("%s\n", text.version);
        return 0;
    }
    return -1;
}

bool open_console(RealHost& machine, const ProgramText& text) {
    if (machine.open_console()) return true;
    std::fprintf(stderr, "%s: %s\n", text.name, machine.console_error().c_str());
    return false;
}

}  // namespace host
