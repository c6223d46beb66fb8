/*
 * Checks how parse_host_options settles the device of each COM port and the session options, with
 * a map standing in for the process environment. Each test builds an argument list, passes it
 * through parse(), and looks at the HostOptions fields or at the error text. The precedence under
 * test runs from the built-in default through the environment to the command line.
 */
#include "platform/posix/port_map.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace host {
namespace {

struct Env {
    std::map<std::string, std::string> vars;
    EnvLookup lookup() const {
        // The returned function captures this, and its pointers aim into the map, so the Env has
        // to outlive the lookup.
        return [this](const char* n) -> const char* {
            auto it = vars.find(n);
            return it == vars.end() ? nullptr : it->second.c_str();
        };
    }
};

// args is taken by value because argv needs writable char pointers; the strings live until the
// parse has returned.
HostOptions parse(std::vector<std::string> args, const Env& env = {}) {
    std::vector<char*> argv;
    static std::string prog = "tarvterm";
    argv.push_back(prog.data());
    for (auto& a : args) argv.push_back(a.data());
    return parse_host_options(int(argv.size()), argv.data(), "tarvterm", env.lookup());
}

TEST(PortMap, Defaults) {
    HostOptions o = parse({});
    EXPECT_EQ(o.com[0], "/dev/ttyS0");
    EXPECT_EQ(o.com[1], "/dev/ttyS1");
    EXPECT_TRUE(o.error.empty());
    EXPECT_FALSE(o.help);
    EXPECT_FALSE(o.version);
}

TEST(PortMap, EnvironmentOverridesDefaults) {
    Env env{{{"TARV_COM1", "/dev/ttyUSB0"}, {"TARV_COM2", "sim"}}};
    HostOptions o = parse({}, env);
    EXPECT_EQ(o.com[0], "/dev/ttyUSB0");
    EXPECT_EQ(o.com[1], "sim");
    EXPECT_TRUE(is_sim_device(o.com[1]));
}

// A variable that is set but empty counts as unset, which keeps com[] from ending up empty.
TEST(PortMap, EmptyEnvironmentValueMeansDefault) {
    Env env{{{"TARV_COM1", ""}}};
    EXPECT_EQ(parse({}, env).com[0], "/dev/ttyS0");
}

TEST(PortMap, OptionsOverrideEnvironment) {
    Env env{{{"TARV_COM1", "/dev/ttyUSB0"}, {"TARV_COM2", "/dev/ttyUSB1"}}};
    HostOptions o = parse({"--com1", "/dev/pts/7", "--com2=sim"}, env);
    EXPECT_EQ(o.com[0], "/dev/pts/7");
    EXPECT_EQ(o.com[1], "sim");
    EXPECT_TRUE(o.error.empty());
}

// Both spellings write the same slot, so "--com1=a" followed by "--com1 b" leaves "b".
TEST(PortMap, LastOptionWins) {
    EXPECT_EQ(parse({"--com1=a", "--com1", "b"}).com[0], "b");
}

TEST(PortMap, HelpAndVersion) {
    EXPECT_TRUE(parse({"--help"}).help);
    EXPECT_TRUE(parse({"-h"}).help);
    EXPECT_TRUE(parse({"--version"}).version);
    EXPECT_TRUE(parse({"-V"}).version);
}

TEST(PortMap, SessionOptions) {
    HostOptions none = parse({});
    EXPECT_FALSE(none.list);
    EXPECT_EQ(none.log, "");
    EXPECT_FALSE(none.log_timestamps);
    EXPECT_FALSE(none.no_lock);

    HostOptions o = parse({"--log", "session.txt", "--log-timestamps", "--no-lock", "--com1", "sim"});
    EXPECT_TRUE(o.error.empty()) << o.error;
    EXPECT_EQ(o.log, "session.txt");
    EXPECT_TRUE(o.log_timestamps);
    EXPECT_TRUE(o.no_lock);
    EXPECT_EQ(o.com[0], "sim");
    // The text after the equals sign is kept whole, space included.
    EXPECT_EQ(parse({"--log=/tmp/a b.log"}).log, "/tmp/a b.log");
    EXPECT_TRUE(parse({"--list", "--com2", "/dev/ttyUSB1"}).list);
}

TEST(PortMap, UsageErrors) {
    struct E { std::vector<std::string> args; const char* says; };
    // A value left out at the end of the line and an empty one after the equals sign give the same
    // message. "--com3" and "--logfile" show that a known beginning is not enough for a match.
    const E cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"extra"}, "unexpected argument 'extra'"},
        {{"--com1"}, "option '--com1' needs a device"},
        {{"--com2="}, "option '--com2' needs a device"},
        {{"--com3", "x"}, "unknown option '--com3'"},
        {{"--log"}, "option '--log' needs a file name"},
        {{"--log="}, "option '--log' needs a file name"},
        {{"--logfile", "x"}, "unknown option '--logfile'"},
        {{"--log-timestamps"}, "option '--log-timestamps' needs --log FILE"},
    };
    for (const E& c : cases) {
        HostOptions o = parse(c.args);
        EXPECT_NE(o.error.find(c.says), std::string::npos) << o.error;
        // Whatever the mistake, the text also points to the program's help, under the name passed
        // to parse_host_options.
        EXPECT_NE(o.error.find("tarvterm --help"), std::string::npos) << o.error;
    }
}

TEST(PortMap, UsageNamesTheOptions) {
    std::string u = host_usage("terminal");
    EXPECT_NE(u.find("Usage: terminal"), std::string::npos);
    EXPECT_NE(u.find("--com1 DEV"), std::string::npos);
    EXPECT_NE(u.find("TARV_COM2"), std::string::npos);
    for (const char* option : {"--log FILE", "--log-timestamps", "--no-lock", "--list"})
        EXPECT_NE(u.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace host
