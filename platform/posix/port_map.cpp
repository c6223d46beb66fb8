/*
 * Works out from the command line and the environment which device each COM port uses, along with
 * the log, lock and listing options. For each port an option beats the environment variable, which
 * beats default_device. Nothing is printed and the process is not ended here: the first usage
 * error comes back as text in the result, and the caller acts on it.
 */
#include "platform/posix/port_map.h"

#include <cstdlib>
#include <cstring>

namespace host {

std::string default_device(int port) { return port == 1 ? "/dev/ttyS1" : "/dev/ttyS0"; }

bool is_sim_device(const std::string& device) { return device == "sim"; }

// Binds the parser to the real environment; the overload with a lookup argument lets a caller
// supply other variables.
HostOptions parse_host_options(int argc, char** argv, const char* program) {
    return parse_host_options(argc, argv, program, [](const char* name) { return std::getenv(name); });
}

namespace {

// A value option given as "--name VALUE" or "--name=VALUE": true when `a` is one, with the
// value in *value (or the usage error in *error).
bool take_value(const std::string& a, const std::string& name, int argc, char** argv, int* i,
                std::string* value, std::string* error, const std::string& try_help, const char* example) {
    // The "=" is part of the match, so "--log-timestamps" is not mistaken for "--log" with a
    // value.
    if (a.rfind(name + "=", 0) == 0) {
        *value = a.substr(name.size() + 1);
    } else if (a == name) {
        if (*i + 1 >= argc) {
            *error = "option '" + a + "' needs " + example + try_help;
            // True even though the value is lacking: the option was recognised, and the error
            // tells the rest.
            return true;
        }
        // Moves the caller's index past the value, so the loop does not read it as an option. A
        // value may begin with a dash: "--log --list" names a file "--list".
        ++*i;
        *value = argv[*i] ? argv[*i] : "";
    } else {
        return false;
    }
    // Catches both "--com1=" and an empty argument after "--com1".
    if (value->empty()) *error = "option '" + name + "' needs " + example + try_help;
    return true;
}

// 0 for --com1 (or --com1=...), 1 for --com2, else -1.
int com_option(const std::string& a) {
    for (int p = 0; p < 2; ++p) {
        const std::string name = p == 0 ? "--com1" : "--com2";
        if (a == name || a.rfind(name + "=", 0) == 0) return p;
    }
    return -1;
}

}  // namespace

// Parsing stops at the first error, but flags seen before it stay set, so help and error can both
// be present.
HostOptions parse_host_options(int argc, char** argv, const char* program, const EnvLookup& env) {
    HostOptions o;
    const std::string prog = program ? program : "tarvterm";
    const std::string try_help = "\nTry '" + prog + " --help'.";
    std::string given[2];
    bool have[2] = {false, false};
    for (int i = 1; i < argc && o.error.empty(); ++i) {
        std::string a = argv[i] ? argv[i] : "";
        std::string value, error;
        if (a == "--help" || a == "-h") o.help = true;
        else if (a == "--version" || a == "-V") o.version = true;
        else if (a == "--list") o.list = true;
        else if (a == "--log-timestamps") o.log_timestamps = true;
        else if (a == "--no-lock") o.no_lock = true;
        else if (take_value(a, "--log", argc, argv, &i, &value, &error, try_help, "a file name (for example --log session.txt)"))
            o.log = value;
        else if (int p = com_option(a); p >= 0) {
            const std::string name = p == 0 ? "--com1" : "--com2";
            // The result can be ignored, since com_option has matched the same two spellings.
            take_value(a, name, argc, argv, &i, &value, &error, try_help,
                       ("a device (for example " + name + " /dev/ttyUSB0)").c_str());
            // A repeated option replaces the earlier one: the last --com1 counts.
            given[p] = value;
            have[p] = true;
        }
        else if (!a.empty() && a[0] == '-') error = "unknown option '" + a + "'" + try_help;
        else error = "unexpected argument '" + a + "'" + try_help;
        if (!error.empty()) o.error = prog + ": " + error;
    }
    // Checked after the loop because --log may follow --log-timestamps.
    if (o.log_timestamps && o.log.empty() && o.error.empty())
        o.error = prog + ": option '--log-timestamps' needs --log FILE" + try_help;
    // Runs after an error too, so both ports always have a device name.
    for (int p = 0; p < 2; ++p) {
        if (have[p]) {
            o.com[p] = given[p];
            continue;
        }
        // A variable that is set but empty counts as not set, as does a lookup that holds no
        // function.
        const char* e = env ? env(p == 0 ? "TARV_COM1" : "TARV_COM2") : nullptr;
        o.com[p] = (e && *e) ? std::string(e) : default_device(p);
    }
    return o;
}

// The defaults are written out in this text, so a change in default_device must be made here too.
std::string host_usage(const char* program) {
    std::string p = program ? program : "tarvterm";
    return "Usage: " + p + " [--com1 DEV] [--com2 DEV] [--log FILE [--log-timestamps]] [--no-lock]\n"
           "       " + p + " --list\n"
           "  --com1 DEV         the device of COM1 (default /dev/ttyS0, or $TARV_COM1)\n"
           "  --com2 DEV         the device of COM2 (default /dev/ttyS1, or $TARV_COM2)\n"
           "                     DEV 'sim' is the built-in simulated controller;\n"
           "                     tcp://HOST:PORT or rfc2217://HOST:PORT a serial server\n"
           "  --log FILE         append everything the controller sends to FILE\n"
           "  --log-timestamps   begin each line of the log with the local time\n"
           "  --no-lock          make no UUCP lock file (/run/lock/LCK..NAME) for the port\n"
           "  --list             list the serial devices present and their COM ports, then exit\n"
           "  --help             show this text and exit\n"
           "  --version          show the version and exit\n";
}

}  // namespace host
