// The upload and the download over the simulated line against a far end whose answers are the
// fuzz input: after every byte the PC sends, the next input byte says how many of the following
// bytes the far end sends back (its low four bits) and how late (its high four, 20 ms each). Every run ends in bounded virtual time with one of
// the transfer's own codes; a finished upload holds all 128 bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <utility>

#include "fuzz/fuzz_input.h"
#include "platform/screen.h"
#include "platform/sim/line_device.h"
#include "platform/sim/sim_world.h"
#include "tarvterm/core/tarv.h"
#include "tarvterm/transfer/exchange.h"

namespace {

struct FuzzedController : sim::LineDevice {
    fuzz::Input& in;
    std::deque<std::pair<uint8_t, int64_t>> out;
    explicit FuzzedController(fuzz::Input& input) : in(input) {}
    void receive(uint8_t, int64_t now) override {
        const uint8_t how = in.byte();
        const int64_t at = now + int64_t(how >> 4) * 20000;  // up to 0.3 s late
        for (int k = how & 15; k > 0 && !in.empty(); --k) out.push_back({in.byte(), at});
    }
    bool peek_output(uint8_t& b, int64_t& ready) override {
        if (out.empty()) return false;
        b = out.front().first;
        ready = out.front().second;
        return true;
    }
    void pop_output() override { out.pop_front(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in{data, size};
    const uint8_t mode = in.byte();
    FuzzedController far(in);
    sim::World world;
    world.clock.limit_us = 600LL * 1000000;
    world.serial.attach(&far);
    tarv::Tarv t(world.pc);
    t.config = tarv::Config{0, 2, 1, 1, 4};
    int status = 0;
    t.port_handle = world.serial.port_open(0, 2000, 10, pc::OPEN_KEEP_RTS, &status);
    world.serial.port_set_line(t.port_handle, 9600, pc::PARITY_EVEN, 7, 2);
    pc::set_window(world.screen, 7, 1, 15, 80);

    int passes = 0;
    tarv::TransferWatch watch;
    watch.checksum_mismatch = [&passes] { return ++passes < 3; };
    int16_t r = -1;
    try {
        if (mode & 1) {
            tarv::UploadBuffer buffer;
            r = tarv::upload_exchange(t, tarv::MENU_KEY, buffer, watch);
            fuzz::check(r != 0 || buffer.count == tarv::PARAMETER_FILE_SIZE);
            fuzz::check(buffer.count >= 0 && buffer.count <= tarv::PARAMETER_FILE_SIZE);
        } else {
            uint8_t file[tarv::PARAMETER_FILE_SIZE];
            for (int i = 0; i < tarv::PARAMETER_FILE_SIZE; ++i) file[i] = uint8_t(i * 37 + mode);
            r = tarv::download_exchange(t, tarv::MENU_KEY, file, watch);
        }
    } catch (const sim::SimEnd&) {
        fuzz::check(false);  // no transfer may run past ten virtual minutes
    }
    static const bool show = std::getenv("FUZZ_TRANSFER_SHOW") != nullptr;  // to check a seed by hand
    if (show) std::fprintf(stderr, "transfer gave %d\n", r);
    fuzz::check(r == 0 || r == 202 || r == 203 || r == 205 || r == 206 || r == 207 || r == 208);
    return 0;
}
