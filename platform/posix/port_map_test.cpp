#include "platform/posix/port_map.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace host {
namespace {

struct Env {
    std::map<std::string, std::string> vars;
    EnvLookup lookup() const {
        return [this](const char* n) -> const char* {
            auto it = vars.find(n);
            return it == vars.end() ? nullptr : it->second.c_str();
        };
    }
};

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

TEST(PortMap, LastOptionWins) {
    EXPECT_EQ(parse({"--com1=a", "--com1", "b"}).com[0], "b");
}

TEST(PortMap, HelpAndVersion) {
    EXPECT_TRUE(parse({"--help"}).help);
    EXPECT_TRUE(parse({"-h"}).help);
    EXPECT_TRUE(parse({"--version"}).version);
    EXPECT_TRUE(parse({"-V"}).version);
}

TEST(PortMap, UsageErrors) {
    struct E { std::vector<std::string> args; const char* says; };
    const E cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"extra"}, "unexpected argument 'extra'"},
        {{"--com1"}, "option '--com1' needs a device"},
        {{"--com2="}, "option '--com2' needs a device"},
        {{"--com3", "x"}, "unknown option '--com3'"},
    };
    for (const E& c : cases) {
        HostOptions o = parse(c.args);
        EXPECT_NE(o.error.find(c.says), std::string::npos) << o.error;
        EXPECT_NE(o.error.find("tarvterm --help"), std::string::npos) << o.error;
    }
}

TEST(PortMap, UsageNamesTheOptions) {
    std::string u = host_usage("terminal");
    EXPECT_NE(u.find("Usage: terminal"), std::string::npos);
    EXPECT_NE(u.find("--com1 DEV"), std::string::npos);
    EXPECT_NE(u.find("TARV_COM2"), std::string::npos);
}

}  // namespace
}  // namespace host
