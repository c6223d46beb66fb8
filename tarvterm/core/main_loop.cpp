#include "tarvterm/core/main_loop.h"

#include "platform/screen.h"
#include "tarvterm/config/config.h"
#include "tarvterm/config/start_screen.h"
#include "tarvterm/core/draw.h"
#include "tarvterm/core/errors.h"
#include "tarvterm/core/main_screen.h"
#include "tarvterm/help/help_pages.h"
#include "tarvterm/link/drive.h"
#include "tarvterm/link/link.h"
#include "tarvterm/transfer/menu.h"

namespace tarv {

namespace {

constexpr int16_t KEY_BACKSPACE = 8, KEY_TAB = 9, KEY_LF = 10, KEY_CR = 13, KEY_CTRL_T = 20,
                  KEY_CTRL_X = 24, KEY_ESC = 27;

void write_out_char(Tarv& t, uint8_t c) {
    t.out_char[0] = static_cast<char>(c);
    t.out_char[1] = 0;
    pc::write_text(t.scr(), t.out_char);
}

// One receive of 2 ticks; what comes back is shown unless it is 0 or CR.
void receive_and_show(Tarv& t) {
    int16_t err = 0;
    uint8_t c = receive_char(t, 2, err);
    if (c != 0 && c != KEY_CR) write_out_char(t, c);
}

// What is queued now, taken and shown in one go: the same as one receive per byte when every
// byte is already there, without a clock read or a screen update per byte. A batch is bounded,
// so keys and the stop request are looked at between batches of a flood.
void show_queued(Tarv& t) {
    constexpr int BATCH = 256;
    uint8_t got[BATCH];
    char text[BATCH + 1];
    const int count = t.pc.serial.port_read(t.port_handle, got, BATCH);
    int n = 0;
    for (int i = 0; i < count; ++i)
        if (got[i] != 0 && got[i] != KEY_CR) text[n++] = static_cast<char>(got[i]);
    text[n] = 0;
    if (n > 0) pc::write_text(t.scr(), text);
}

}  // namespace

int16_t open_port(Tarv& t) {
    t.port_opened = false;
    uint32_t baud = 0;
    if (t.config.series == 1) baud = 110;
    else if (t.config.series == 2) baud = 9600;
    else return E_SERIES;

    int status = 0;
    t.port_handle = t.pc.serial.port_open(t.config.port == 1 ? 0 : 1, 2000, 10, pc::OPEN_KEEP_RTS, &status);
    if (t.port_handle < 0) {
        t.open_failure = t.pc.serial.open_failure_text();
        return E_PORT_INIT;
    }
    t.port_opened = true;
    t.pc.serial.port_set_line(t.port_handle, baud, pc::PARITY_EVEN, 7, 2);
    if (t.config.comm_mode == 1) t.pc.serial.port_set_rts(t.port_handle, 0);
    else if (t.config.comm_mode == 2) t.pc.serial.port_set_rts(t.port_handle, 1);
    return 0;
}

void main_loop(Tarv& t) {
    pc::Pc& pc = t.pc;
    int16_t pending = 0;
    for (;;) {
        t.out_char[1] = 0;
        // A stop request is seen at every pass, also while typed keys wait: nothing more is
        // sent, and the exit sequence follows.
        if (pc.stop.requested) {
            t.exit_requested = 1;
            return;
        }
        while (!pc::key_waiting(pc)) {
            if (pc.stop.requested) {
                t.exit_requested = 1;
                return;
            }
            // With nothing received, the wait for a key or a byte needs no timer: a receive
            // that timed out would only be started again. So the host sleeps until one comes.
            if (pc.serial.port_rx_count(t.port_handle) == 0) {
                pc.clock.idle();
                if (pc::key_waiting(pc) || pc.stop.requested) continue;
                if (pc.serial.port_rx_count(t.port_handle) == 0) {
                    receive_and_show(t);  // the receive that waits its 2 ticks
                    continue;
                }
            }
            show_queued(t);
        }

        int16_t key = pc::read_key(pc);
        key = int16_t(pc::ascii_upper(key));

        bool send = false;
        uint8_t ch = 0;
        if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) {
            ch = static_cast<uint8_t>(key);
            send = true;
        } else {
            switch (key) {
            case KEY_BACKSPACE: case KEY_LF: case KEY_CR: case ' ':
            case '$': case '*': case '.': case '?': case '^': case KEY_CTRL_X:
                ch = static_cast<uint8_t>(key);
                send = true;
                break;
            case '+':
                t.controller_help_on = 1;
                ch = '+';
                send = true;
                break;
            case '-':
                t.controller_help_on = 0;
                ch = '-';
                send = true;
                break;
            case 0:
                if (pc::read_key(pc) == pc::SC_ALT_S) {
                    if (is_rs485(t.config)) pending = select_drive(t);
                    else show_error(t, E_RS232_COMMAND);
                }
                break;
            case KEY_TAB:
                if (t.config.series == 2) {
                    t.help_page = static_cast<uint16_t>((t.help_page + 1) % HELP_PAGE_COUNT);
                    show_help_page(t, t.help_page);
                }
                break;
            case KEY_CTRL_T:
                pending = file_transfer(t);
                break;
            case KEY_ESC:
                t.exit_requested = 1;
                break;
            default:
                receive_and_show(t);
                break;
            }
        }

        // Error tail: after an error of a key's action the controller gets a CR, so that it
        // answers with a fresh prompt.
        if (pc.stop.requested) {
            t.exit_requested = 1;
            return;
        }
        if (pending != 0) {
            show_error(t, pending);
            pending = 0;
            send = true;
            ch = KEY_CR;
        }

        if (send) {
            uint8_t back = send_char(t, ch, ch == KEY_CTRL_X ? 0 : 2, pending);
            if (pending != 0) {
                show_error(t, pending);
                pending = 0;
            } else if (back != 0 && back != KEY_CTRL_X) {
                write_out_char(t, back);
            }
        }

        if (t.exit_requested == 1) return;
    }
}

void exit_sequence(Tarv& t) {
    if (is_rs485(t.config) && t.port_opened) deselect_drive(t);
    if (t.port_opened) {
        t.pc.serial.port_close(t.port_handle, 0);
        t.port_opened = false;
    }
    pc::Screen& s = t.scr();
    whole_screen(s);
    set_colours(s, WHITE, BLACK);
    pc::clear_screen(s);
    write_at(s, 4, 22, "TARV Terminal emulator terminated.");
}

int tarvterm_run(Tarv& t) {
    t.controller_help_on = 1;
    t.out_char[1] = 0;
    draw_start_screen(t);
    start_screen_answer(t);
    int status = 0;
    if (t.exit_requested != 1 && load_config(t)) {
        int16_t err = open_port(t);
        if (err != 0) {
            show_error(t, err);
            status = 1;
        } else {
            t.help_page = 0;
            draw_main_screen(t);
            main_loop(t);
        }
    }
    exit_sequence(t);
    return status != 0 || t.internal_error ? 1 : 0;
}

}  // namespace tarv
