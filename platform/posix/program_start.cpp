/*
 * Decides whether a program goes on to run, with -1 as the go-ahead and 0 or 2 as the status to
 * stop with. The options are tested in a fixed order, so a usage error wins over --help, and
 * --help over --version. Log and console failures go to stderr after the program's name.
 */
#include "platform/posix/program_start.h"

#include <cstdio>
#include <cstdlib>

#include "platform/posix/device_list.h"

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
    if (opt.list) {
        const char* root = std::getenv("TARV_DEV_ROOT");
        std::fputs(format_device_list(find_serial_devices(root ? root : "", opt.com), opt.com).c_str(), stdout);
        return 0;
    }
    return -1;
}

int open_session_log(const HostOptions& opt, SessionLog& log, const ProgramText& text) {
    if (opt.log.empty() || log.open(opt.log, opt.log_timestamps)) return -1;
    std::fprintf(stderr, "%s: %s\n", text.name, log.open_error().c_str());
    return 2;
}

void close_session_log(SessionLog& log, const ProgramText& text) {
    log.close();
    // Asked only after close(), so that a failure met while closing can be told too.
    if (!log.failure().empty()) std::fprintf(stderr, "%s: %s\n", text.name, log.failure().c_str());
}

bool open_console(RealHost& machine, const ProgramText& text) {
    if (machine.open_console()) return true;
    std::fprintf(stderr, "%s: %s\n", text.name, machine.console_error().c_str());
    return false;
}

}  // namespace host
