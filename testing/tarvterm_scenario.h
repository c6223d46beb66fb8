// Shared test support: a tarvterm scenario in the simulated world. The simulated line has kxsim
// (or a small far end of a test's own) at its end; a Tarv over it has its port opened by
// open_port and the terminal window active; a temporary directory holds the scenario's files.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kxsim/controller.h"
#include "protocol/wire.h"
#include "platform/screen.h"
#include "platform/sim/sim_world.h"
#include "tarvterm/core/errors.h"
#include "tarvterm/core/main_loop.h"
#include "tarvterm/core/tarv.h"
#include "testing/temp_dir.h"

namespace tarv_testing {

struct TarvtermScenario : ::testing::Test {
    TempDir dir{"tarv_scenario"};
    std::unique_ptr<sim::World> world;
    std::unique_ptr<kxsim::Controller> kx;
    std::unique_ptr<tarv::Tarv> t;
    bool ended = false;

    void SetUp() override { ASSERT_TRUE(dir.made()); }
    void TearDown() override {
        t.reset();
        world.reset();
    }

    // comm_mode 1 or 2 puts the PC on an RS485 bus of kxsim drives.
    void start(kxsim::Options options = {}, int16_t comm_mode = 0, sim::LineOptions line = {}) {
        if (comm_mode != 0) {
            line.rs485 = true;
            line.transmit_rts_level = comm_mode == 1 ? 1 : 0;
            options.rs485 = true;
        }
        kx = std::make_unique<kxsim::Controller>(options);
        // A KX20 runs at 110 baud, about 100 ms a character.
        open_world(kx.get(), comm_mode, line, kx->options().series == 1 ? 1 : 2);
    }
    // The world with `device` at the far end and the port opened on COM1 as the program opens
    // it: the speed of the series, the RTS level of the communications mode.
    void open_world(sim::LineDevice* device, int16_t comm_mode = 0, sim::LineOptions line = {},
                    int16_t series = 2) {
        world = std::make_unique<sim::World>(line);
        world->serial.attach(device);
        t = std::make_unique<tarv::Tarv>(world->pc);
        t->config.comm_mode = comm_mode;
        t->config.series = series;
        t->config.port = 1;
        t->files_dir = dir.path;
        t->controller_help_on = 0;
        ASSERT_EQ(tarv::open_port(*t), 0);
        pc::set_window(world->screen, 7, 1, 15, 80);
        pc::set_text_colour(world->screen, 15);
        pc::set_background(world->screen, 1);
    }

    // Runs one call of program code until it returns or the key script has run out.
    template <class F>
    void run(F&& f) {
        try {
            f();
        } catch (const sim::SimEnd&) {
            ended = true;
        }
    }

    // Lets `ticks` ticks of virtual time pass with the line running: a byte still on the wire
    // when the program code returned reaches the far end.
    void settle(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            world->clock.idle();
            (void)world->serial.port_rx_count(t->port_handle);
        }
    }

    std::string path(const std::string& name) const { return dir / name; }
    void write_file(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream f(path(name), std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::vector<uint8_t> file_bytes(const std::string& name) const {
        std::ifstream f(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
    std::vector<std::string> dir_entries() const {
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(dir.path)) names.push_back(e.path().filename().string());
        return names;
    }
    std::string row(int r, int from = 1, int to = pc::COLS) const { return world->row_text(r, from, to); }
    // The terminal window's nine rows, each cut of its trailing blanks, joined with '|'.
    std::string terminal_text() const {
        std::string all;
        for (int r = 7; r <= 15; ++r) {
            std::string line = row(r);
            line.erase(line.find_last_not_of(' ') + 1);
            all += line + "|";
        }
        return all;
    }
};

// The file image of 64 values: low byte first.
inline std::vector<uint8_t> image_of(const std::vector<int16_t>& values) {
    std::vector<uint8_t> bytes(2 * values.size());
    for (size_t n = 0; n < values.size(); ++n) tarv::put_parameter(bytes.data(), int(n), values[n]);
    return bytes;
}

// 64 values led by the ones whose bytes the file layout's examples give.
inline std::vector<int16_t> sample_values() {
    std::vector<int16_t> v = {123, -5, -32768, 32767, 0, -1, 1, 9999};
    for (int i = int(v.size()); i < 64; ++i) v.push_back(int16_t(i * 517 - 20000));
    return v;
}

}  // namespace tarv_testing
