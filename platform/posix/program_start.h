// The start of a program on this host, before its own code runs: the host options every program
// takes (--help, --version, a usage error) and taking over the user's terminal. Calls the port
// map's option parser and the RealHost.
#pragma once
#include "platform/posix/host.h"
#include "platform/posix/port_map.h"

namespace host {

// What a program on this host says about itself before it starts: its name, the text after
// the option list of --help, and the --version line.
struct ProgramText {
    const char* name;
    const char* about;
    const char* version;
};

// The options every program takes: a usage error is told on stderr (status 2), --help and
// --version print their text (status 0). Gives -1 when the program is to run.
int handle_host_options(const HostOptions& opt, const ProgramText& text);

// Takes over the user's terminal; false after saying on stderr why there is none.
bool open_console(RealHost& machine, const ProgramText& text);

}  // namespace host
