#include "platform/posix/port_map.h"

#include <cstdlib>
#include <cstring>

namespace host {

std::string default_device(int port) { return port == 1 ? "/dev/ttyS1" : "/dev/ttyS0"; }

bool is_sim_device(const std::string& device) { return device == "sim"; }

HostOptions parse_host_options(int argc, char** argv, const char* program) {
    return parse_host_options(argc, argv, program, [](const char* name) { return std::getenv(name); });
}

HostOptions parse_host_options(int argc, char** argv, const char* program, const EnvLookup& env) {
    HostOptions o;
    const std::string prog = program ? program : "tarvterm";
    const std::string try_help = "\nTry '" + prog + " --help'.";
    std::string given[2];
    bool have[2] = {false, false};
    for (int i = 1; i < argc && o.error.empty(); ++i) {
        std::string a = argv[i] ? argv[i] : "";
        if (a == "--help" || a == "-h") {
            o.help = true;
            continue;
        }
        if (a == "--version" || a == "-V") {
            o.version = true;
            continue;
        }
        int port = -1;
        std::string value;
        bool inline_value = false;
        for (int p = 0; p < 2; ++p) {
            std::string name = p == 0 ? "--com1" : "--com2";
            if (a == name) port = p;
            else if (a.rfind(name + "=", 0) == 0) {
                port = p;
                value = a.substr(name.size() + 1);
                inline_value = true;
            }
        }
        if (port < 0) {
            if (!a.empty() && a[0] == '-') o.error = prog + ": unknown option '" + a + "'" + try_help;
            else o.error = prog + ": unexpected argument '" + a + "'" + try_help;
            break;
        }
        if (!inline_value) {
            if (i + 1 >= argc) {
                o.error = prog + ": option '" + a + "' needs a device (for example " + a + " /dev/ttyUSB0)" + try_help;
                break;
            }
            value = argv[++i] ? argv[i] : "";
        }
        if (value.empty()) {
            o.error = prog + ": option '--com" + std::to_string(port + 1) + "' needs a device" + try_help;
            break;
        }
        given[port] = value;
        have[port] = true;
    }
    for (int p = 0; p < 2; ++p) {
        if (have[p]) {
            o.com[p] = given[p];
            continue;
        }
        const char* e = env ? env(p == 0 ? "TARV_COM1" : "TARV_COM2") : nullptr;
        o.com[p] = (e && *e) ? std::string(e) : default_device(p);
    }
    return o;
}

std::string host_usage(const char* program) {
    std::string p = program ? program : "tarvterm";
    return "Usage: " + p + " [--com1 DEV] [--com2 DEV]\n"
           "  --com1 DEV   the device of COM1 (default /dev/ttyS0, or $TARV_COM1)\n"
           "  --com2 DEV   the device of COM2 (default /dev/ttyS1, or $TARV_COM2)\n"
           "               DEV 'sim' is the built-in simulated controller\n"
           "  --help       show this text and exit\n"
           "  --version    show the version and exit\n";
}

}  // namespace host
