// The simulated serial line: the PC's UART with its receive and transmit queues, the cable at
// the configured baud rate (11 bits a character at 7E2), the RS485 converter whose direction
// follows RTS and which loops RTS back to CTS, and the device at the far end. Time comes from
// a pc::Clock (virtual in tests, steady for the built-in demo device); the line catches up
// lazily on every call, so nothing runs between calls.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/serial.h"
#include "platform/sim/line_device.h"

namespace sim {

struct LineOptions {
    bool rs485 = false;          // two-wire bus through a converter switched by RTS
    int transmit_rts_level = 1;  // RTS level that turns the converter to transmit (RS485)
    int cts_stuck = -1;          // -1: CTS follows the wiring; 0 or 1: CTS stuck at that level
    int rs232_cts = 1;           // CTS level on an RS232 cable
    bool port_present[2] = {true, true};
};

struct WireEvent {
    enum Kind { PC_PUT, PC_TO_LINE, DEV_TO_LINE, RTS, CTS_READ } kind;
    int64_t t_us;
    int value;  // the byte, or the RTS/CTS level
    int rts;    // the RTS level at that moment
};

class SimSerial : public pc::SerialDriver {
  public:
    SimSerial(pc::Clock& clock, LineOptions options = {});
    void attach(LineDevice* device) { device_ = device; }
    LineOptions& options() { return opt_; }

    int port_open(int port, uint32_t rx_size, uint32_t tx_size, int options, int* status) override;
    int port_set_line(int h, uint32_t baud, int parity, int data_bits, int stop_bits) override;
    int port_set_rts(int h, int on) override;
    int port_set_dtr(int h, int on) override;
    int port_get_cts(int h) override;
    int port_get_char(int h) override;
    int port_put_char(int h, uint8_t b) override;
    void port_flush_rx(int h) override;
    int port_rx_count(int h) override;
    int port_take_errors(int h) override;
    void port_close(int h, int options) override;
    std::string open_failure_text() const override;
    int64_t wake_hint_us() override;

    // Test hooks.
    void inject_line_error() { errors_ |= pc::ERR_LINE; }
    void inject_rx(uint8_t b);  // a byte arrives at the PC now (noise, a stray character)
    // The first EVENT_LOG_MAX events and DELIVERED_LOG_MAX bytes the device received.
    static constexpr size_t EVENT_LOG_MAX = size_t(1) << 16;
    static constexpr size_t DELIVERED_LOG_MAX = size_t(1) << 20;
    const std::vector<WireEvent>& events() const { return events_; }
    int64_t events_unlogged() const { return events_unlogged_; }
    std::string delivered() const { return delivered_; }
    int rts() const { return rts_; }
    int dtr() const { return dtr_; }
    bool is_open() const { return open_; }
    int opened_port() const { return port_; }
    uint32_t baud() const { return baud_; }
    int open_count() const { return open_count_; }
    int64_t char_time_us() const;

  private:
    void catch_up();
    bool pc_hears_bus() const;      // converter in receive direction (or RS232)
    bool pc_reaches_bus() const;    // converter in transmit direction (or RS232)
    void to_pc(uint8_t b);
    void log_event(const WireEvent& e);

    pc::Clock& clock_;
    LineOptions opt_;
    LineDevice* device_ = nullptr;
    bool open_ = false;
    int port_ = -1;
    int open_count_ = 0;
    uint32_t rx_size_ = 0, tx_size_ = 0;
    uint32_t baud_ = 9600;
    int bits_ = 11;
    int rts_ = 0, dtr_ = 0;
    int rts_before_open_ = 0, dtr_before_open_ = 0;  // put back by port_close
    int errors_ = 0;
    std::deque<uint8_t> rx_, tx_;
    bool shifting_ = false;
    uint8_t shift_byte_ = 0;
    int64_t shift_done_ = 0;
    bool dev_busy_ = false;
    uint8_t dev_byte_ = 0;
    int64_t dev_done_ = 0;
    int64_t dev_free_ = 0;
    std::vector<WireEvent> events_;
    int64_t events_unlogged_ = 0;
    std::string delivered_;
};

}  // namespace sim
