// The terminal program's flow: start-up with TARV.CFG, the start screen, the four set-up screens,
// the save, and the terminal that connects keyboard and screen to the controller. The program's
// two error handlers are explicit: each step returns an error number, and the active handler
// (settings_recovery until the terminal starts, then terminal_error_display) decides where the
// run goes next. Calls the platform services of the Pc record only.
#pragma once
#include <cstdint>
#include <deque>
#include <string>

#include "platform/pc.h"
#include "terminal/terminal_errors.h"
#include "terminal/terminal_settings.h"

namespace terminal {

enum class Stage { start_up, start_screen, setup, save, terminal, end, fatal };
enum class Handler { settings_recovery, terminal_error_display };

struct TerminalOptions {
    std::string settings_file = "TARV.CFG";      // a DOS name, in the current directory
    int64_t send_timeout_us = 5LL * 1000000;     // far above a character time at 110 baud
};

// One key as a poll gives it: one byte, or 0 and the scan code of an extended key.
struct KeyPress {
    uint8_t bytes[2] = {0, 0};
    int count = 0;
    bool is(char c) const { return count == 1 && bytes[0] == uint8_t(c); }
};

struct TerminalRun {
    explicit TerminalRun(pc::Pc& machine, TerminalOptions opts = {}) : pc(machine), options(std::move(opts)) {}
    pc::Pc& pc;
    TerminalOptions options;
    TerminalSettings settings;
    bool first_run = false;
    Stage stage = Stage::start_up;
    Handler handler = Handler::settings_recovery;
    bool recovering = false;       // settings_recovery is handling an error (until the save)
    int port_handle = -1;          // channel 1, open only in the terminal
    int exit_code = 0;
    std::string error_place;       // the step running now, named for the fatal-error report
    int16_t fatal_error = 0;       // the error no handler took (0: none)
    std::string fatal_text;        // the report as one line, for the host's standard error
    std::string open_failure;      // why the serial port could not be opened, for the user
    int pending_errors = 0;        // driver ERR_* bits taken but not reported yet
    std::deque<uint8_t> held_keys; // keys typed while a stalled send was waited for
    int port_number = 0;           // the open port: 0 COM1, 1 COM2
    bool loss_reported = false;    // the vanished device was reported (once, never a flood)
    uint64_t idle_passes = 0;      // terminal-loop passes that found nothing and idled
};

// Runs from start-up to the end; gives the exit code: 0, or the error number after the
// fatal-error report. Channels are closed on every way out.
int run_terminal_program(TerminalRun& run);

// The stages. Each sets run.stage to the next one and returns 0 or an error number for the
// active handler.
int16_t start_up(TerminalRun& run);
int16_t show_start_screen(TerminalRun& run);
int16_t terminal_setup(TerminalRun& run);
int16_t save_terminal_settings(TerminalRun& run);
// Opens the port from the device string and runs the terminal loop until Esc (or a stop
// request). Errors of the opening go to the active handler; errors in the loop are shown by
// terminal_error_display and the failing step is retried.
int16_t run_terminal(TerminalRun& run);

// The error handlers. settings_recovery writes the defaults and opens the set-up; an error
// while it is still handling one ends the run with the fatal-error report.
void settings_recovery(TerminalRun& run, int16_t error);
void terminal_error_display(TerminalRun& run, int16_t error);
// Shows the report of run.fatal_error and waits for a key; run.exit_code becomes the number.
void fatal_error_report(TerminalRun& run);

// Message of an error number of this program (the serial ones, the settings file's and the
// DOS ones), e.g. "device timeout".
std::string error_message(int16_t error);
// Closes channel 1 if it is open.
void close_channels(TerminalRun& run);

}  // namespace terminal
