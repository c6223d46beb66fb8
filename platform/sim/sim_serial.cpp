/*
 * Models a serial port whose bytes take real line time in both directions. A byte from the PC
 * waits in tx_, passes through a one-character shift register and reaches the device at its last
 * bit; a device byte occupies the line for one character time and then enters rx_. Nothing moves
 * until catch_up() replays the events due by the clock's present time. Operations that depend on
 * the line or change its speed or RTS therefore call it first, so that earlier characters are
 * handled under the settings that held when they ended.
 */
#include "platform/sim/sim_serial.h"

#include <algorithm>
#include <limits>

namespace sim {

namespace {
constexpr int64_t NEVER = std::numeric_limits<int64_t>::max();
}

SimSerial::SimSerial(pc::Clock& clock, LineOptions options) : clock_(clock), opt_(options) {}

// Rounds up to whole microseconds: 11 bits at 9600 baud take 1145.83, given as 1146. The division
// relies on port_set_line refusing a baud rate of 0.
int64_t SimSerial::char_time_us() const { return (int64_t(bits_) * 1000000 + baud_ - 1) / baud_; }

// On RS485 exactly one of these two holds at any moment, while on RS232 both do.
bool SimSerial::pc_reaches_bus() const { return !opt_.rs485 || rts_ == opt_.transmit_rts_level; }
bool SimSerial::pc_hears_bus() const { return !opt_.rs485 || rts_ != opt_.transmit_rts_level; }

void SimSerial::to_pc(uint8_t b) {
    if (!open_) return;
    // When the queue is full the new byte is lost and the older ones stay. With room for 3, a
    // fourth byte only sets the error bit.
    if (rx_.size() >= rx_size_) {
        errors_ |= pc::ERR_OVERFLOW;
        return;
    }
    rx_.push_back(b);
}

// The test logs keep their first entries and count the rest, so a long run stays bounded.
void SimSerial::log_event(const WireEvent& e) {
    if (events_.size() < EVENT_LOG_MAX) events_.push_back(e);
    else ++events_unlogged_;
}

void SimSerial::inject_rx(uint8_t b) {
    // Characters that ended before now must enter the queue ahead of the injected one.
    catch_up();
    to_pc(b);
}

// Replays, in time order, everything the line did since the last call: characters leaving the
// PC's UART, characters of the device, and the converter's routing of each at its last bit.
void SimSerial::catch_up() {
    const int64_t now = clock_.now_us();
    for (;;) {
        // NEVER stands for an event that is not pending, so the minimum below needs no special
        // cases.
        int64_t t_tx = shifting_ ? shift_done_ : NEVER;
        int64_t t_dev_done = dev_busy_ ? dev_done_ : NEVER;
        int64_t t_dev_start = NEVER;
        uint8_t next = 0;
        int64_t ready = 0;
        if (!dev_busy_ && device_ && device_->peek_output(next, ready))
            t_dev_start = std::max(ready, dev_free_);
        int64_t t = std::min({t_tx, t_dev_done, t_dev_start});
        if (t > now) break;
        // On equal times the PC's character is finished first; the other event is picked up on a
        // later pass.
        if (t == t_tx) {
            shifting_ = false;
            // Direction is judged at the last bit. If RTS has turned the converter round by then,
            // the byte is lost, but the shift register still moves on.
            if (pc_reaches_bus()) {
                log_event({WireEvent::PC_TO_LINE, t, shift_byte_, rts_});
                if (delivered_.size() < DELIVERED_LOG_MAX) delivered_ += char(shift_byte_);
                if (device_) device_->receive(shift_byte_, t);
            }
            // On the two-wire bus the PC's own receiver hears what it sends.
            if (opt_.rs485 && pc_reaches_bus()) to_pc(shift_byte_);
            if (!tx_.empty()) {
                shift_byte_ = tx_.front();
                tx_.pop_front();
                shifting_ = true;
                // The next character starts at t, not at the present time, so a late call keeps
                // the spacing: three bytes put at 0 end at 1146, 2292 and 3438.
                shift_done_ = t + char_time_us();
            }
        } else if (t == t_dev_done) {
            dev_busy_ = false;
            dev_free_ = t;
            log_event({WireEvent::DEV_TO_LINE, t, dev_byte_, rts_});
            if (pc_hears_bus()) to_pc(dev_byte_);
        } else {
            // Only a successful peek in this same pass leads here, so device_ is set and next
            // holds the byte being popped.
            device_->pop_output();
            dev_busy_ = true;
            dev_byte_ = next;
            dev_done_ = t + char_time_us();
        }
    }
}

int64_t SimSerial::wake_hint_us() {
    if (!open_) return -1;
    // After the replay, whatever is still pending lies in the future, so the hint is never a time
    // already reached.
    catch_up();
    int64_t t = NEVER;
    if (shifting_) t = std::min(t, shift_done_);
    if (dev_busy_) t = std::min(t, dev_done_);
    uint8_t b;
    int64_t ready;
    if (!dev_busy_ && device_ && device_->peek_output(b, ready)) t = std::min(t, std::max(ready, dev_free_));
    return t == NEVER ? -1 : t;
}

int SimSerial::port_open(int port, uint32_t rx_size, uint32_t tx_size, int options, int* status) {
    if (port < 0 || port > 1 || !opt_.port_present[port]) {
        if (status) *status = pc::OPEN_NO_DEVICE;
        return -1;
    }
    // One port at a time is open: opening the other number is refused as busy too.
    if (open_) {
        if (status) *status = pc::OPEN_BUSY;
        return -1;
    }
    open_ = true;
    port_ = port;
    ++open_count_;
    rx_size_ = rx_size;
    tx_size_ = tx_size;
    rx_.clear();
    tx_.clear();
    errors_ = 0;
    // The levels must be saved before the two option lines change them, since port_close puts
    // these back.
    rts_before_open_ = rts_;
    dtr_before_open_ = dtr_;
    if (!(options & pc::OPEN_NO_DTR)) dtr_ = 1;
    if (!(options & pc::OPEN_KEEP_RTS)) port_set_rts(0, 0);
    if (status) *status = pc::OPEN_OK;
    // Output the device had ready earlier starts no sooner than the moment of opening.
    dev_free_ = clock_.now_us();
    return 0;
}

int SimSerial::port_set_line(int, uint32_t baud, int parity, int data_bits, int stop_bits) {
    if (baud == 0) return -1;
    // Due characters finish at the old speed first; one still in the shift register keeps the end
    // time it was given.
    catch_up();
    baud_ = baud;
    // One start bit, the data bits, an optional parity bit and the stop bits: 7E2 gives 1 + 7 + 1
    // + 2 = 11.
    bits_ = 1 + data_bits + (parity == pc::PARITY_NONE ? 0 : 1) + stop_bits;
    if (device_) device_->line_speed(baud);
    return 0;
}

int SimSerial::port_set_rts(int, int on) {
    // Without this, characters that have already ended would be routed by the new RTS level.
    catch_up();
    int old = rts_;
    rts_ = on ? 1 : 0;
    if (old != rts_) log_event({WireEvent::RTS, clock_.now_us(), rts_, rts_});
    return old;
}

int SimSerial::port_set_dtr(int, int on) {
    int old = dtr_;
    dtr_ = on ? 1 : 0;
    return old;
}

int SimSerial::port_get_cts(int) {
    catch_up();
    int cts;
    if (opt_.cts_stuck >= 0) cts = opt_.cts_stuck;
    else if (opt_.rs485) cts = rts_;  // the converter loops RTS back to CTS
    else cts = opt_.rs232_cts;
    log_event({WireEvent::CTS_READ, clock_.now_us(), cts, rts_});
    return cts;
}

int SimSerial::port_get_char(int) {
    catch_up();
    if (rx_.empty()) return pc::RX_EMPTY;
    uint8_t b = rx_.front();
    rx_.pop_front();
    return b;
}

int SimSerial::port_put_char(int, uint8_t b) {
    catch_up();
    // The limit counts waiting bytes only, not the one being shifted: a queue size of 2 accepts
    // three puts in a row.
    if (tx_.size() >= tx_size_) return pc::TX_FULL;
    log_event({WireEvent::PC_PUT, clock_.now_us(), b, rts_});
    if (!shifting_) {
        shifting_ = true;
        shift_byte_ = b;
        shift_done_ = clock_.now_us() + char_time_us();
    } else {
        tx_.push_back(b);
    }
    return 0;
}

void SimSerial::port_flush_rx(int) {
    catch_up();
    rx_.clear();
}

int SimSerial::port_rx_count(int) {
    catch_up();
    return int(rx_.size());
}

int SimSerial::port_take_errors(int) {
    catch_up();
    int e = errors_;
    errors_ = 0;
    return e;
}

// As the driver does: the transmitter empties first (a bounded wait, the character in the
// shift register and at most the transmit queue), then the modem lines go back to what they
// were before port_open.
void SimSerial::port_close(int h, int) {
    catch_up();
    // Each finished character loads the next from tx_, so shifting_ turns false only when the
    // queue is empty too. The loop needs a clock whose idle() moves time on.
    while (shifting_) {
        clock_.idle();
        catch_up();
    }
    // RTS goes back only after the last character, because on RS485 it decides whether that
    // character reaches the bus.
    port_set_rts(h, rts_before_open_);
    dtr_ = dtr_before_open_;
    open_ = false;
    rx_.clear();
    tx_.clear();
}

std::string SimSerial::open_failure_text() const { return "the simulated port is not present or already open"; }

}  // namespace sim
