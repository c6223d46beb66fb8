// The scripted transfers in the simulated world (virtual time): what goes on the wire around
// the exchange (the drive selection of an RS485 bus, the '-' before and the '+' after), how
// many passes a bad checksum gets, and the settings taken from TARVTERM.CFG and the options.
#include "tarvterm/batch/scripted_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "kxsim/controller.h"
#include "platform/sim/sim_world.h"

namespace {

struct ScriptedWorld : ::testing::Test {
    std::filesystem::path dir;
    std::unique_ptr<sim::World> world;
    std::unique_ptr<kxsim::Controller> kx;
    std::unique_ptr<tarv::Tarv> t;
    std::string out, err;
    tarv::BatchOutput output;

    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarv_batch_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        output.out = [this](const std::string& s) { out += s; };
        output.err = [this](const std::string& s) { err += s; };
    }
    void TearDown() override {
        t.reset();
        world.reset();
        std::filesystem::remove_all(dir);
    }
    // kxsim at the end of the line: one drive on RS232, a bus of six with rs485 (RTS inactive
    // converter).
    void start(bool rs485, kxsim::Options options = {}) {
        sim::LineOptions line;
        line.rs485 = rs485;
        line.transmit_rts_level = 0;
        options.rs485 = rs485;
        kx = std::make_unique<kxsim::Controller>(options);
        world = std::make_unique<sim::World>(line);
        world->serial.attach(kx.get());
        t = std::make_unique<tarv::Tarv>(world->pc);
        t->files_dir = dir.string();
    }
    tarv::BatchOptions options(tarv::BatchAction action, const std::string& name, int mode = 0) {
        tarv::BatchOptions o;
        o.action = action;
        o.name = name;
        o.comm_mode = mode;
        o.series = 2;
        o.port = 1;
        return o;
    }
    int run(const tarv::BatchOptions& o) { return tarv::run_scripted_transfer(*t, o, output); }
};

TEST_F(ScriptedWorld, Rs485DriveIsSelectedFirstAndNoneAtTheEndAroundTheMenusMinusAndPlus) {
    kxsim::Options k;
    k.drive = 1;
    start(true, k);
    kx->set_eeprom(0, -32768, 3);
    kx->set_eeprom(0, 11, 1);
    tarv::BatchOptions o = options(tarv::BatchAction::UPLOAD, "D3", 2);
    o.drive = 3;
    ASSERT_EQ(run(o), 0) << err;
    const std::string& wire = kx->received();
    // Ctrl-S '3' CR, the transfer menu's '-', the upload from its Ctrl-T, '+', Ctrl-S '0' CR.
    EXPECT_EQ(wire.substr(0, 5), std::string("\x13" "3\r-\x14", 5));
    EXPECT_EQ(std::count(wire.begin(), wire.end(), 'U'), 64);
    EXPECT_EQ(wire.substr(wire.size() - 6), std::string("AY+\x13" "0\r"));
    std::ifstream f(dir / "D3.PRS", std::ios::binary);
    char first[2] = {};
    f.read(first, 2);
    EXPECT_EQ(uint8_t(first[0]), 0x00);  // drive 3's -32768, not drive 1's 11
    EXPECT_EQ(uint8_t(first[1]), 0x80);
}

TEST_F(ScriptedWorld, ABadChecksumGetsRetriesMorePassesThen205) {
    struct Case {
        int retries;
        int bad_checksums;
        int status;
        long requests;
    } cases[] = {
        {0, 1, 205, 64},       // no retry: the first mismatch ends it
        {2, 5, 205, 3 * 64},   // three passes, each wrong
        {3, 2, 0, 3 * 64},     // the third pass matches
    };
    for (const Case& c : cases) {
        start(false);
        kx->faults().bad_checksum = c.bad_checksums;
        err.clear();
        tarv::BatchOptions o = options(tarv::BatchAction::UPLOAD, "SUM");
        o.retries = c.retries;
        o.overwrite = true;
        EXPECT_EQ(run(o), c.status) << c.retries << err;
        const std::string& wire = kx->received();
        EXPECT_EQ(std::count(wire.begin(), wire.end(), 'U'), c.requests) << c.retries;
        EXPECT_EQ(std::count(wire.begin(), wire.end(), '\x14'), 1) << "the menu key once: " << c.retries;
        EXPECT_EQ(std::filesystem::exists(dir / "SUM.PRS"), c.status == 0) << c.retries;
        std::filesystem::remove(dir / "SUM.PRS");
    }
}

TEST_F(ScriptedWorld, SettingsComeFromTheOptionsOverTarvtermCfg) {
    start(false);
    struct Case {
        const char* cfg;   // nullptr: no file
        int mode, series, port;
        int status;
        int16_t comm_mode, want_series, want_port;
    } cases[] = {
        {"2,1,2,1,6\r\n", -1, -1, -1, 0, 2, 1, 2},    // all from the file
        {"2,1,2,1,6\r\n", 0, 2, -1, 0, 0, 2, 2},      // mode and series given, port from the file
        {nullptr, 1, 1, 1, 0, 1, 1, 1},               // all given: no file needed
        {nullptr, 0, 2, -1, tarv::EXIT_FAILED, 0, 0, 0},
        {"2,1,2,1,7\r\n", -1, -1, -1, 105, 0, 0, 0},  // the sum does not match
        {"2;1,2,1,6\r\n", 0, 2, -1, 204, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir / "TARVTERM.CFG");
        if (c.cfg) std::ofstream(dir / "TARVTERM.CFG", std::ios::binary) << c.cfg;
        t->config = tarv::Config{};
        tarv::BatchOptions o;
        o.comm_mode = c.mode;
        o.series = c.series;
        o.port = c.port;
        std::string why;
        EXPECT_EQ(tarv::scripted_settings(*t, o, why), c.status) << (c.cfg ? c.cfg : "none");
        if (c.status != 0) {
            EXPECT_FALSE(why.empty());
            continue;
        }
        EXPECT_EQ(t->config.comm_mode, c.comm_mode);
        EXPECT_EQ(t->config.series, c.want_series);
        EXPECT_EQ(t->config.port, c.want_port);
        EXPECT_EQ(t->config.checksum, t->config.comm_mode + t->config.series + t->config.port + t->config.drive);
    }
}

}  // namespace

// A backup loop runs one transfer after another. At 110 baud the controller is still answering
// the closing '+' when a run would end, and the next run's '-' met that answer as its echo (203).
TEST_F(ScriptedWorld, BackToBackRunsAt110BaudFindTheLineQuiet) {
    kxsim::Options k;
    k.series = 1;
    start(false, k);
    for (int run_no = 1; run_no <= 2; ++run_no) {
        err.clear();
        tarv::BatchOptions o = options(tarv::BatchAction::UPLOAD, "RUN" + std::to_string(run_no));
        o.series = 1;
        EXPECT_EQ(run(o), 0) << "run " << run_no << ": " << err;
    }
}
