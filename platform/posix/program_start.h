// The start of a program on this host, before its own code runs: the host options every program
// takes (--help, --version, a usage error) and taking over the user's terminal. Calls the port
// map's option parser and the RealHost.
#pragma once
#include "platform/posix/host.h"
#include "platform/posix/port_map.h"
#include "platform/posix/session_log.h"

namespace host {

// What a program on this host says about itself before it starts: its name, the text after
// the option list of --help, and the --version line.
struct ProgramText {
    const char* name;
    const char* about;
    const char* version;
};

// The options every program takes: a usage error is told on stderr (status 2), --help,
// --version and --list print their text (status 0). Gives -1 when the program is to run.
// --list looks in $TARV_DEV_ROOT/dev and $TARV_DEV_ROOT/sys when that is set (a test's tree).
int handle_host_options(const HostOptions& opt, const ProgramText& text);

// Opens the session log that --log names, before the screen starts. Gives -1 when there is
// none or it is open, else 2 after saying on stderr why it cannot be opened.
int open_session_log(const HostOptions& opt, SessionLog& log, const ProgramText& text);
// After the exit: tells on stderr, once, that the log could not be written to the end.
void close_session_log(SessionLog& log, const ProgramText& text);

// Takes over the user's terminal; false after saying on stderr why there is none.
bool open_console(RealHost& machine, const ProgramText& text);

}  // namespace host
