// tarvterm's scripted transfers through a real ser2net serving kxsim's pseudo-terminal, raw
// (tcp://) and as telnet with RFC 2217 (rfc2217://): the files and kxsim's EEPROM equal
// afterwards, the line settings as the device side holds them, RS485 over the network, and
// the reasons of a port that cannot be reached. A pseudo-terminal keeps the speed and the stop
// bits it is given but forces CS8 without parity, so those two are what can be read back.
#include <gtest/gtest.h>

#include <thread>

#include "testing/kxsim_process.h"
#include "testing/run_program.h"
#include "testing/ser2net.h"
#include "testing/temp_dir.h"
#include "testing/tmux.h"

namespace {

using tarv_testing::Kxsim;
using tarv_testing::Ser2net;
using tarv_testing::TempDir;
using tarv_testing::run_program;
using tarv_testing::run_result;

#define REQUIRE_SER2NET()                                                                        \
    if (tarv_testing::ser2net_program().empty()) GTEST_SKIP() << "ser2net is not installed (Debian package ser2net); " \
                                                        ".ci/run installs it"

run_result tarvterm(const TempDir& dir, const std::string& device, std::vector<std::string> args) {
    std::vector<std::string> env = {"TARV_COM1=" + device};
    if (const char* locks = std::getenv("TARV_LOCK_DIR")) env.push_back(std::string("TARV_LOCK_DIR=") + locks);
    return run_program(tarv_testing::bin_path("tarvterm"), args, dir.path, env, -1, -1, 150);  // a hang fails
}

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string image_of(const std::vector<int16_t>& values) {
    std::string bytes;
    for (int16_t v : values) {
        bytes += char(uint16_t(v) & 0xFF);
        bytes += char(uint16_t(v) >> 8);
    }
    return bytes;
}

const std::vector<std::string> RS232_KX30 = {"--mode", "rs232", "--series", "kx30", "--port", "1"};

// kxsim's pseudo-terminal starts at 115200 baud with one stop bit: what the device shows
// afterwards was set through ser2net.
std::vector<std::string> kxsim_args(const std::string& dump, std::vector<std::string> more = {}) {
    return with({"--series", "2", "--baud", "115200", "--dump", dump}, more);
}

struct Transport {
    bool telnet;
    const char* ser2net_line;  // the server's own setting for the device
};

void PrintTo(const Transport& t, std::ostream* os) { *os << (t.telnet ? "rfc2217, " : "tcp, ") << t.ser2net_line; }

class Ser2netTransfer : public ::testing::TestWithParam<Transport> {};

TEST_P(Ser2netTransfer, UploadGivesTheEepromAndTheDeviceRunsAt9600WithTwoStopBits) {
    REQUIRE_SER2NET();
    TempDir dir;
    const std::string dump = dir.file("eeprom.bin");
    Kxsim kx(kxsim_args(dump, {"--param", "1=-32768", "--param", "2=32767", "--param", "64=-7"}));
    ASSERT_FALSE(kx.device.empty());
    ASSERT_FALSE(tarv_testing::device_line(kx.device).two_stop_bits);
    Ser2net server(dir.path, kx.device, GetParam().telnet, GetParam().ser2net_line);
    ASSERT_TRUE(tarv_testing::port_listens(server.port)) << tarv_testing::read_all(server.log_path);

    // The server may put the device back as it found it once the connection ends: the line
    // is looked at while the transfer runs.
    run_result r;
    std::thread run([&] { r = tarvterm(dir, server.url(), with({"--upload", "NET"}, RS232_KX30)); });
    tarv_testing::DeviceLine line;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (std::chrono::steady_clock::now() < end && !(line.speed == speed_t(B9600) && line.two_stop_bits)) {
        line = tarv_testing::device_line(kx.device);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.join();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "NET.PRS: 64 parameters uploaded; the checksum matched.\n");
    ASSERT_TRUE(line.ok);
    EXPECT_EQ(line.speed, speed_t(B9600));
    EXPECT_TRUE(line.two_stop_bits);
    kx.stop();
    const std::string file = tarv_testing::read_all(dir.file("NET.PRS"));
    EXPECT_EQ(file, tarv_testing::read_all(dump));
    EXPECT_EQ(file.substr(0, 4), image_of({-32768, 32767}));
    EXPECT_EQ(file.substr(126), image_of({-7}));
}

TEST_P(Ser2netTransfer, DownloadPutsTheFileIntoTheEeprom) {
    REQUIRE_SER2NET();
    TempDir dir;
    const std::string dump = dir.file("eeprom.bin");
    Kxsim kx(kxsim_args(dump));
    ASSERT_FALSE(kx.device.empty());
    Ser2net server(dir.path, kx.device, GetParam().telnet, GetParam().ser2net_line);
    ASSERT_TRUE(tarv_testing::port_listens(server.port)) << tarv_testing::read_all(server.log_path);
    std::vector<int16_t> values;
    for (int i = 0; i < 64; ++i) values.push_back(int16_t(32767 - i * 977));
    values[10] = -32768;
    tarv_testing::write_all(dir.file("BACK.PRS"), image_of(values));

    run_result r = tarvterm(dir, server.url(), with({"--download", "BACK"}, RS232_KX30));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    kx.stop();
    EXPECT_EQ(tarv_testing::read_all(dump), image_of(values));
}

// Raw: the server's own setting 9600e72 rules the line. Telnet: the server starts the device
// at 1200n81, and the client's COM-PORT-OPTION sets 9600 7E2.
INSTANTIATE_TEST_SUITE_P(Transports, Ser2netTransfer,
                         ::testing::Values(Transport{false, "9600e72"}, Transport{true, "1200n81"}),
                         [](const auto& p) { return std::string(p.param.telnet ? "Rfc2217" : "Tcp"); });

TEST(Ser2netLine, Kx20OverRfc2217RunsTheDeviceAt110WithTwoStopBits) {
    REQUIRE_SER2NET();
    TempDir dir;
    Kxsim kx({"--series", "1", "--baud", "115200"});
    ASSERT_FALSE(kx.device.empty());
    Ser2net server(dir.path, kx.device, true, "1200n81");
    ASSERT_TRUE(tarv_testing::port_listens(server.port)) << tarv_testing::read_all(server.log_path);
    ASSERT_NE(tarv_testing::device_line(kx.device).speed, speed_t(B110));
    // The line is set at open: the test looks at it while the transfer runs, then ends it.
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.path.c_str()) != 0) _exit(126);
        setenv("TARV_COM1", server.url().c_str(), 1);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execl(tarv_testing::bin_path("tarvterm").c_str(), "tarvterm", "--upload", "SLOW", "--mode", "rs232", "--series", "kx20",
              "--port", "1", static_cast<char*>(nullptr));
        _exit(127);
    }
    tarv_testing::DeviceLine line;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        line = tarv_testing::device_line(kx.device);
        if (line.speed == speed_t(B110) && line.two_stop_bits) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(line.speed, speed_t(B110));
    EXPECT_TRUE(line.two_stop_bits);
}

TEST(Ser2netLine, Rs485OverTheNetworkIsRefusedUnlessTheServersConverterSwitchesByItself) {
    REQUIRE_SER2NET();
    TempDir dir;
    const std::string dump = dir.file("drive3.bin");
    Kxsim kx({"--series", "2", "--rs485", "--drive", "1", "--dump", dump, "--dump-drive", "3", "--drive-param",
              "3:1=-32768", "--drive-param", "3:2=32767"});
    ASSERT_FALSE(kx.device.empty());
    Ser2net server(dir.path, kx.device, true, "9600e72");
    ASSERT_TRUE(tarv_testing::port_listens(server.port)) << tarv_testing::read_all(server.log_path);
    const std::vector<std::string> rs485 = {"--mode", "rs485-rts-active", "--series", "kx30", "--port", "1",
                                            "--drive", "3", "--upload", "D3"};

    run_result refused = tarvterm(dir, server.url(), rs485);
    EXPECT_EQ(refused.exit_code, 200);
    EXPECT_NE(refused.err.find("error 200: Program is unable to initialise the serial port specified."),
              std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("an RS485 mode switches the converter with RTS"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--rs485-auto"), std::string::npos) << refused.err;

    // The converter of kxsim's bus echoes every byte by itself: RTS is left alone and the
    // RTS active mode's CTS is the RTS it set.
    run_result r = tarvterm(dir, server.url(), with(rs485, {"--rs485-auto"}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    kx.stop();
    const std::string file = tarv_testing::read_all(dir.file("D3.PRS"));
    EXPECT_EQ(file, tarv_testing::read_all(dump));
    EXPECT_EQ(file.substr(0, 4), image_of({-32768, 32767}));
}

// The controller's answer to the last run's closing '+' waits in the device; the server hands
// it over the moment the next connection opens it. Before it was dropped at open, it ended
// the transfer menu's prompt wait early, and the menu key met the rest of it: error 203.
TEST(Ser2netLine, OutputLeftFromTheLastRunDoesNotUpsetTheNextTransfer) {
    REQUIRE_SER2NET();
    for (bool telnet : {false, true}) {
        TempDir dir;
        Kxsim kx({"--series", "2"});
        ASSERT_FALSE(kx.device.empty());
        Ser2net server(dir.path, kx.device, telnet, "9600e72");
        ASSERT_TRUE(tarv_testing::port_listens(server.port)) << tarv_testing::read_all(server.log_path);
        run_result first = tarvterm(dir, kx.device, with({"--upload", "A"}, RS232_KX30));
        ASSERT_EQ(first.exit_code, 0) << first.err;
        run_result second = tarvterm(dir, server.url(), with({"--upload", "B"}, RS232_KX30));
        EXPECT_EQ(second.exit_code, 0) << server.url() << second.err;
        EXPECT_EQ(tarv_testing::read_all(dir.file("A.PRS")), tarv_testing::read_all(dir.file("B.PRS")));
    }
}

TEST(NetworkPort, UnreachableServersGive200WithTheReason) {
    TempDir dir;
    const int free_port = tarv_testing::free_tcp_port();
    struct Case {
        std::string device;
        const char* words;
    } cases[] = {
        {"tcp://127.0.0.1:" + std::to_string(free_port), "the connection was refused"},
        {"rfc2217://127.0.0.1:" + std::to_string(free_port), "the connection was refused"},
        {"tcp://no-such-host.invalid:2001", "the name no-such-host.invalid does not resolve"},
    };
    for (const Case& c : cases) {
        run_result r = tarvterm(dir, c.device, with({"--upload", "X"}, RS232_KX30));
        EXPECT_EQ(r.exit_code, 200) << c.device;
        EXPECT_NE(r.err.find("error 200: Program is unable to initialise the serial port specified.\ntarvterm: COM1 (" +
                             c.device + "): " + c.words),
                  std::string::npos) << r.err;
    }
}

}  // namespace
