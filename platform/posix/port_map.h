// Which device each COM port means on this host, and the host options every program shares:
// COM1 -> /dev/ttyS0 and COM2 -> /dev/ttyS1 unless TARV_COM1 / TARV_COM2 say otherwise, and
// --com1 DEV / --com2 DEV (or --com1=DEV) over both. The device name "sim" stands for the
// built-in simulated controller; what to do with it is the program's business. Also the
// options of the session around the port: --log FILE, --log-timestamps, --no-lock, --list.
//
// Operations: default_device is_sim_device parse_host_options host_usage
#pragma once
#include <functional>
#include <string>

namespace host {

struct HostOptions {
    std::string com[2];   // the device of COM1 and COM2, resolved (never empty unless error)
    bool help = false, version = false;
    bool list = false;        // --list: print the serial devices and exit
    std::string log;          // --log FILE: the session log ("" for none)
    bool log_timestamps = false;
    bool no_lock = false;     // --no-lock: no UUCP lock files
    std::string error;    // a usage error in plain words ("" when none); exit status 2
};

using EnvLookup = std::function<const char*(const char*)>;

std::string default_device(int port);          // "/dev/ttyS0", "/dev/ttyS1"
bool is_sim_device(const std::string& device); // the name "sim"

// Reads --com1/--com2/--log/--log-timestamps/--no-lock/--list/--help/-h/--version/-V. Nothing else is accepted: any other argument
// is a usage error. `env` looks up TARV_COM1/TARV_COM2 (the process environment by default).
HostOptions parse_host_options(int argc, char** argv, const char* program);
HostOptions parse_host_options(int argc, char** argv, const char* program, const EnvLookup& env);

// The --help text of the host options, for a program's usage message.
std::string host_usage(const char* program);

}  // namespace host
