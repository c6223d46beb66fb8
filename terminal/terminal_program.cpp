#include "terminal/terminal_program.h"

#include "platform/dos/dos_error.h"
#include "platform/keyboard.h"
#include "terminal/console_device.h"
#include "terminal/device_string.h"

namespace terminal {

namespace {

constexpr uint8_t KEY_ESC = 27;
constexpr int RECEIVE_ROUNDS = 4;  // batches of the receive queue's count taken in one pass

uint8_t upper(uint8_t c) { return uint8_t(pc::ascii_upper(c)); }

void show_cursor(pc::Screen& s, bool visible) {
    s.cursor_visible = visible;
    ++s.generation;
}

void clear(TerminalRun& run) { pc::clear_screen(run.pc.screen); }

void write_at(TerminalRun& run, int row, int col, const std::string& text) {
    console_locate(run.pc.screen, row, col);
    console_write(run.pc.screen, text);
}

void write_line_at(TerminalRun& run, int row, int col, const std::string& text) {
    console_locate(run.pc.screen, row, col);
    console_write_line(run.pc.screen, text);
}

// The second code of an extended key is queued with the first; the wait covers a backend that
// delivers it a moment later.
bool take_key(TerminalRun& run, KeyPress& key) {
    pc::Keyboard& kb = run.pc.keyboard;
    if (!run.held_keys.empty()) {
        key.bytes[0] = run.held_keys.front();
        run.held_keys.pop_front();
        key.count = 1;
        if (key.bytes[0] == 0 && !run.held_keys.empty()) {
            key.bytes[1] = run.held_keys.front();
            run.held_keys.pop_front();
            key.count = 2;
        }
        return true;
    }
    if (!kb.key_waiting()) return false;
    key.bytes[0] = kb.take_key();
    key.count = 1;
    if (key.bytes[0] == 0) {
        while (!kb.key_waiting()) {
            if (run.pc.stop.requested) return true;
            run.pc.clock.idle();
        }
        key.bytes[1] = kb.take_key();
        key.count = 2;
    }
    return true;
}

// Polls until a key comes. False when the host asked the program to stop: the run ends.
bool wait_for_key(TerminalRun& run, KeyPress& key) {
    while (!take_key(run, key)) {
        if (run.pc.stop.requested) {
            run.stage = Stage::end;
            return false;
        }
        run.pc.clock.idle();
    }
    return true;
}

void echo(TerminalRun& run, const KeyPress& key) {
    for (int i = 0; i < key.count; ++i) console_put(run.pc.screen, key.bytes[i]);
}

// True once the device behind the open port has gone away (a USB adapter pulled).
bool device_lost(TerminalRun& run) { return run.pc.serial.lost(run.port_number); }

void setup_screen(TerminalRun& run) {
    clear(run);
    write_line_at(run, 3, 25, "TO EXIT THE EMULATOR ENTER 'ESC'");
}

// Queues the key's bytes that are not on their way yet (key.sent of them are). While a send
// that already timed out is retried, keys typed meanwhile are held for later, and Esc ends the
// program: a dead line must not keep the user in the terminal.
int16_t send_key(TerminalRun& run, const KeyPress& key, int& sent, bool retrying) {
    pc::SerialDriver& serial = run.pc.serial;
    int64_t deadline = run.pc.clock.now_us() + run.options.send_timeout_us;
    while (sent < key.count) {
        // Bytes for a vanished device are not queued: they would only fill a dead queue. But the
        // device is looked for again at every try (the driver's count does that), so the key
        // goes out once it is back.
        if (device_lost(run)) (void)serial.port_rx_count(run.port_handle);
        if (!device_lost(run) && serial.port_put_char(run.port_handle, key.bytes[sent]) != pc::TX_FULL) {
            ++sent;
            continue;
        }
        if (run.pc.stop.requested) {
            run.stage = Stage::end;
            return 0;
        }
        if (retrying) {
            while (run.pc.keyboard.key_waiting()) {
                uint8_t c = run.pc.keyboard.take_key();
                if (c == KEY_ESC && (run.held_keys.empty() || run.held_keys.back() != 0)) {
                    run.stage = Stage::end;
                    return 0;
                }
                run.held_keys.push_back(c);
            }
        }
        if (run.pc.clock.now_us() >= deadline) return ERR_DEVICE_TIMEOUT;
        run.pc.clock.idle();
    }
    return 0;
}

// Steps 3 and 4 of a pass: errors the driver saw are reported first, one at a time, so each
// retry of the step reports the next; then every byte waiting goes to the screen, the
// count read again until it is 0, or RECEIVE_ROUNDS times: a line that refills the queue as
// fast as it is emptied must not keep the keyboard, the stop request and the drawing waiting.
int16_t receive_step(TerminalRun& run, bool& received) {
    pc::SerialDriver& serial = run.pc.serial;
    run.pending_errors |= serial.port_take_errors(run.port_handle);
    if (run.pending_errors & pc::ERR_OVERFLOW) {
        run.pending_errors &= ~pc::ERR_OVERFLOW;
        return ERR_BUFFER_OVERFLOW;
    }
    if (run.pending_errors & pc::ERR_LINE) {
        run.pending_errors &= ~pc::ERR_LINE;
        return ERR_DEVICE_IO;
    }
    if (!run.loss_reported && device_lost(run)) {
        run.loss_reported = true;
        return ERR_DEVICE_TIMEOUT;
    }
    for (int round = 0; round < RECEIVE_ROUNDS; ++round) {
        int n = serial.port_rx_count(run.port_handle);
        if (n <= 0) return 0;
        while (n > 0) {
            uint8_t got[256];
            const int k = serial.port_read(run.port_handle, got, n < int(sizeof got) ? n : int(sizeof got));
            if (k <= 0) return 0;
            received = true;
            for (int i = 0; i < k; ++i) console_put(run.pc.screen, got[i]);
            n -= k;
        }
    }
    return 0;
}

void end_terminal(TerminalRun& run) {
    close_channels(run);
    run.stage = Stage::end;
}

int16_t terminal_loop(TerminalRun& run) {
    for (;;) {
        if (run.pc.stop.requested) {
            end_terminal(run);
            return 0;
        }
        KeyPress key;
        bool typed = take_key(run, key);
        if (typed) {
            int sent = 0;
            bool retrying = false;
            while (int16_t e = send_key(run, key, sent, retrying)) {
                terminal_error_display(run, e);
                // An Esc that cannot reach the line still means: leave.
                if (key.is(char(KEY_ESC))) break;
                retrying = true;
            }
            if (run.stage == Stage::end || key.is(char(KEY_ESC))) {
                end_terminal(run);
                return 0;
            }
        }
        bool received = false;
        while (int16_t e = receive_step(run, received)) terminal_error_display(run, e);
        if (!typed && !received) {
            ++run.idle_passes;
            run.pc.clock.idle();
        } else if (received && run.pc.serial.port_rx_count(run.port_handle) > 0) {
            // Between batches of a line that keeps the queue full, the host takes keys and
            // signals and draws, without sleeping. A drained queue needs no such turn: the
            // next pass finds nothing and waits.
            run.pc.clock.wake_by(run.pc.clock.now_us());
            run.pc.clock.idle();
        }
    }
}

}  // namespace

std::string error_message(int16_t error) {
    switch (error) {
    case ERR_DEVICE_TIMEOUT: return "device timeout";
    case ERR_DEVICE_IO: return "device I/O error";
    case ERR_INPUT_PAST_END: return "input past end of file";
    case ERR_BAD_FILE_NAME: return "bad file name";
    case ERR_DEVICE_UNAVAILABLE: return "device unavailable";
    case ERR_BUFFER_OVERFLOW: return "communication buffer overflow";
    case ERR_BAD_NUMBER: return "invalid numeric format";
    default: return dos::dos_error_text(error);
    }
}

void close_channels(TerminalRun& run) {
    if (run.port_handle >= 0) {
        run.pc.serial.port_close(run.port_handle, 0);
        run.port_handle = -1;
    }
}

int16_t start_up(TerminalRun& run) {
    run.handler = Handler::settings_recovery;
    run.error_place = "reading " + run.options.settings_file;
    if (int16_t e = read_settings_file(run.options.settings_file, run.settings)) return e;
    run.first_run = false;
    run.stage = Stage::start_screen;
    return 0;
}

int16_t show_start_screen(TerminalRun& run) {
    pc::Screen& s = run.pc.screen;
    show_cursor(s, false);
    clear(run);  // the screen model always has 80 columns
    write_line_at(run, 3, 36, "TARV LTD");
    write_line_at(run, 5, 27, "TERMINAL EMULATION PROGRAM");
    write_line_at(run, 7, 31, "FOR SERVO CONTROLLERS");
    write_line_at(run, 9, 30, "VERSION 2.10  8/5/91");
    write_line_at(run, 14, 33, "CONFIGURED FOR ");
    write_line_at(run, 16, 31, "SERIAL PORT : COM" + number_form(run.settings.com_port));
    write_line_at(run, 18, 29, run.settings.series_name + " SERIES CONTROLLERS");
    write_at(run, 25, 17, "PRESS 'S' FOR SET-UP OR ANY OTHER KEY TO START");
    KeyPress key;
    if (!wait_for_key(run, key)) return 0;
    if (key.count == 1 && upper(key.bytes[0]) == 'S') run.stage = Stage::setup;
    else run.stage = Stage::terminal;
    return 0;
}

int16_t terminal_setup(TerminalRun& run) {
    enum { port_question, port_entry, series_question, series_entry } step = port_question;
    show_cursor(run.pc.screen, false);
    run.first_run = false;
    KeyPress key;
    for (;;) {
        switch (step) {
        case port_question:
            setup_screen(run);
            write_line_at(run, 9, 30, "CURRENT COM PORT IS" + number_form(run.settings.com_port));
            write_line_at(run, 11, 21, "CURRENT CONTROLLER SERIES TYPE IS " + run.settings.series_name);
            write_at(run, 15, 19, "DO YOU WANT TO CHANGE DEFAULT COM PORT Y/N");
            for (;;) {
                if (!wait_for_key(run, key)) return 0;
                if (key.count != 1) continue;
                if (upper(key.bytes[0]) == 'Y') { step = port_entry; break; }
                if (upper(key.bytes[0]) == 'N') { step = series_question; break; }
            }
            break;
        case port_entry:
            setup_screen(run);
            write_at(run, 10, 19, "ENTER NEW DEFAULT COM PORT NUMBER (1 OR 2) :");
            for (;;) {
                if (!wait_for_key(run, key)) return 0;
                echo(run, key);  // every key is echoed before it is judged
                if (key.is('1')) { run.settings.com_port = 1; break; }
                if (key.is('2')) { run.settings.com_port = 2; break; }
            }
            step = series_question;
            break;
        case series_question:
            setup_screen(run);
            write_at(run, 10, 18, "DO YOU WANT TO CHANGE THE CONTROLLER TYPE Y/N ");
            for (;;) {
                if (!wait_for_key(run, key)) return 0;
                if (key.count != 1) continue;
                if (upper(key.bytes[0]) == 'Y') { step = series_entry; break; }
                if (upper(key.bytes[0]) == 'N') { run.stage = Stage::save; return 0; }
            }
            break;
        case series_entry:
            setup_screen(run);
            write_line_at(run, 10, 24, "ENTER NEW CONTROLLER SERIES TYPE");
            write_at(run, 12, 18, "ENTER 1 FOR KX20 SERIES OR 2 FOR KX30 SERIES :");
            for (;;) {
                if (!wait_for_key(run, key)) return 0;
                if (key.is('1')) { run.settings.series_name = "KX20"; break; }
                if (key.is('2')) { run.settings.series_name = "KX30"; break; }
                echo(run, key);  // only rejected keys are echoed
            }
            run.stage = Stage::save;
            return 0;
        }
    }
}

int16_t save_terminal_settings(TerminalRun& run) {
    run.error_place = run.recovering ? "writing the default settings to " + run.options.settings_file
                                     : "writing " + run.options.settings_file;
    if (int16_t e = write_settings_file(run.options.settings_file, run.settings)) return e;
    clear(run);
    run.recovering = false;  // the recovery's handling ends with this hand-over
    run.stage = run.first_run ? Stage::setup : Stage::start_screen;
    return 0;
}

int16_t run_terminal(TerminalRun& run) {
    std::string device_string = device_string_for(run.settings);
    if (device_string.empty()) {
        run.stage = Stage::end;  // the start screen stays on the display
        return 0;
    }
    clear(run);
    close_channels(run);
    run.error_place = "opening " + device_string;
    DeviceSettings device;
    if (int16_t e = parse_device_string(device_string, device)) return e;
    int handle = -1;
    if (int16_t e = open_serial_device(run.pc.serial, device, &handle, &run.open_failure)) return e;
    run.port_handle = handle;
    run.port_number = device.port - 1;
    run.pending_errors = 0;
    run.loss_reported = false;
    show_cursor(run.pc.screen, true);
    run.handler = Handler::terminal_error_display;
    run.error_place = "the terminal";
    return terminal_loop(run);
}

void settings_recovery(TerminalRun& run, int16_t error) {
    if (run.recovering) {
        run.fatal_error = error;
        run.stage = Stage::fatal;
        return;
    }
    run.recovering = true;
    run.first_run = true;
    run.settings = TerminalSettings{};
    run.stage = Stage::save;
}

void terminal_error_display(TerminalRun& run, int16_t error) {
    console_write_line(run.pc.screen, "ERROR NO. " + number_form(error));
}

void fatal_error_report(TerminalRun& run) {
    pc::Screen& s = run.pc.screen;
    close_channels(run);
    std::string number = std::to_string(run.fatal_error);
    std::string message = error_message(run.fatal_error);
    run.fatal_text = "terminal: fatal error " + number + " (" + message + ") while " + run.error_place;
    console_open(s);
    clear(run);
    show_cursor(s, true);
    write_line_at(run, 1, 1, "FATAL ERROR " + number + ": " + message);
    write_line_at(run, 2, 1, "WHILE " + run.error_place);
    write_at(run, 4, 1, "PRESS A KEY TO RETURN TO DOS");
    KeyPress key;
    wait_for_key(run, key);
    run.exit_code = run.fatal_error;
    run.stage = Stage::end;
}

int run_terminal_program(TerminalRun& run) {
    console_open(run.pc.screen);
    run.stage = Stage::start_up;
    while (run.stage != Stage::end) {
        int16_t error = 0;
        switch (run.stage) {
        case Stage::start_up: error = start_up(run); break;
        case Stage::start_screen: error = show_start_screen(run); break;
        case Stage::setup: error = terminal_setup(run); break;
        case Stage::save: error = save_terminal_settings(run); break;
        case Stage::terminal: error = run_terminal(run); break;
        case Stage::fatal: fatal_error_report(run); break;
        case Stage::end: break;
        }
        // The terminal loop shows and retries its own errors, so only the recovery's come here.
        if (error && run.handler == Handler::settings_recovery) settings_recovery(run, error);
        else if (error) terminal_error_display(run, error);
    }
    close_channels(run);
    return run.exit_code;
}

}  // namespace terminal
