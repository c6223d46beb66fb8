#include "tarvterm/link/link.h"

#include "platform/screen.h"
#include "tarvterm/core/errors.h"

namespace tarv {

namespace {

int rx_level(const Tarv& t) { return t.config.comm_mode == 1 ? 0 : 1; }
int tx_level(const Tarv& t) { return t.config.comm_mode == 1 ? 1 : 0; }

constexpr int LF = 0x0A;

// The echo of ch within `timeout` ticks, or RX_EMPTY. A line feed that comes while the echo
// of any other character is awaited is the tail of the controller's last reply line (with
// CR LF at 110 baud the LF is still on the wire when the next character goes out); it is
// dropped and the wait goes on, within the same timeout.
// A stop request ends the wait for the controller's reply (ends_on_stop), never the wait for
// the local echo: RTS must stay at the transmit level until the character has left the line.
int receive_echo(Tarv& t, uint8_t ch, uint16_t timeout, bool ends_on_stop) {
    timer_start(t);
    for (;;) {
        int v = t.pc.serial.port_get_char(t.port_handle);
        if (v != pc::RX_EMPTY && (v != LF || ch == LF)) return v;
        if (v == pc::RX_EMPTY) {
            if (timer_elapsed(t) >= timeout || (ends_on_stop && t.pc.stop.requested)) return v;
            t.pc.clock.idle();
        }
    }
}

}  // namespace

void timer_start(Tarv& t) { t.timer_mark = t.pc.clock.ticks(); }

uint16_t timer_elapsed(Tarv& t) { return static_cast<uint16_t>(t.pc.clock.ticks() - t.timer_mark); }

void pause_ticks(Tarv& t, uint16_t ticks) {
    timer_start(t);
    while (timer_elapsed(t) < ticks) t.pc.clock.idle();
}

uint8_t receive_char(Tarv& t, uint16_t timeout, int16_t& err) {
    err = 0;
    // A byte already waiting is taken without reading the clock: only a receive that really
    // waits is a timed wait, for which the host wakes at tick edges.
    int first = t.pc.serial.port_get_char(t.port_handle);
    if (first != pc::RX_EMPTY) return static_cast<uint8_t>(first);
    timer_start(t);
    for (;;) {
        int v = t.pc.serial.port_get_char(t.port_handle);
        if (v != pc::RX_EMPTY) return static_cast<uint8_t>(v);
        if (timer_elapsed(t) >= timeout || t.pc.stop.requested) return 0;
        t.pc.clock.idle();
    }
}

uint8_t send_char(Tarv& t, uint8_t ch, uint16_t timeout, int16_t& err) {
    pc::SerialDriver& port = t.pc.serial;
    const int h = t.port_handle;

    pause_ticks(t, 2);
    err = 0;
    // A stop request ends a transfer where it stands: not one more byte of it goes out.
    if (t.transfer_active == 1 && t.pc.stop.requested) return 0;
    // The oldest waiting byte is taken out of the queue: the caller wants what answers ch.
    int result = port.port_get_char(h);

    switch (t.config.comm_mode) {
    case 0:
        if (port.port_put_char(h, ch) == pc::TX_FULL) {
            err = E_TRANSMIT;
            return result == pc::RX_EMPTY ? 0 : static_cast<uint8_t>(result);
        }
        break;
    case 1:
    case 2: {
        const int expected_cts = tx_level(t);
        port.port_set_rts(h, tx_level(t));
        timer_start(t);
        while (port.port_get_cts(h) != expected_cts && timer_elapsed(t) < 2) t.pc.clock.idle();
        if (port.port_get_cts(h) == expected_cts) {
            if (port.port_put_char(h, ch) == pc::TX_FULL) {
                err = E_TRANSMIT;  // RTS stays at the transmit level
                return result == pc::RX_EMPTY ? 0 : static_cast<uint8_t>(result);
            }
        } else if (t.transfer_active == 1) {
            err = E_LOCAL_ECHO;
        }
        // The two-wire line: the PC's own receiver hears the character it sends.
        result = receive_echo(t, ch, 2, false);
        if (result == pc::RX_EMPTY) {
            if (t.transfer_active == 1) err = E_LOCAL_ECHO;
            else port.port_set_rts(h, rx_level(t));
        } else {
            port.port_set_rts(h, rx_level(t));
            if (result != ch && err == 0 && t.transfer_active == 1) err = E_LOCAL_ECHO;
        }
        break;
    }
    default:
        return result == pc::RX_EMPTY ? 0 : static_cast<uint8_t>(result);
    }

    if (err == 0 && timeout != 0) result = receive_echo(t, ch, timeout, true);
    return result == pc::RX_EMPTY ? 0 : static_cast<uint8_t>(result);
}

int64_t prompt_wait_limit_us(const Tarv& t) {
    // A character of the 7E2 frame is 11 bits; KX20 lines run at 110 baud, KX30 lines at 9600.
    const int64_t baud = t.config.series == 1 ? 110 : 9600;
    const int64_t line_time = PROMPT_WAIT_LIMIT_CHARS * 11 * 1000000 / baud;
    return line_time > PROMPT_WAIT_LIMIT_US ? line_time : PROMPT_WAIT_LIMIT_US;
}

void wait_for_prompt(Tarv& t, uint16_t timeout, bool show) {
    int16_t err = 0;
    const int64_t give_up_at = t.pc.clock.now_us() + prompt_wait_limit_us(t);
    auto next = [&] {
        uint8_t c = receive_char(t, timeout, err);
        if (show && c != 0) {
            const char text[2] = {static_cast<char>(c), 0};
            pc::write_text(t.scr(), text);
        }
        return c;
    };
    for (;;) {
        uint8_t c = next();
        if (c == '>') {
            c = next();
            if (c == ' ') return;
        }
        if (c == 0 || t.pc.clock.now_us() >= give_up_at) return;
    }
}

int16_t deselect_drive(Tarv& t) {
    int16_t err = 0;
    wait_for_prompt(t, 6, false);
    send_char(t, 0x13, 0, err);
    send_char(t, '0', 0, err);
    send_char(t, 0x0D, 0, err);
    if (err != 0) return err;
    wait_for_prompt(t, 6, false);
    return 0;
}

}  // namespace tarv
