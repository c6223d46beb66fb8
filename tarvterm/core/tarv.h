// The run state of tarvterm: the configuration record and every flag the main loop owns and
// lends to the other units (link, help box, error panel, drive selection, transfers).
// One instance per run, created by main() (or a test) over a pc::Pc.
#pragma once
#include <cstdint>
#include <string>

#include "platform/pc.h"

namespace tarv {

struct Config {
    int16_t comm_mode = 0;  // 0 RS232, 1 RS485 RTS active, 2 RS485 RTS inactive
    int16_t series = 0;     // 1 KX20 (110 baud), 2 KX30 (9600 baud)
    int16_t port = 0;       // 1 COM1, anything else COM2
    int16_t drive = 0;
    int16_t checksum = 0;
};

// Communications modes 1 and 2 put the PC on an RS485 bus of drives.
inline bool is_rs485(const Config& c) { return c.comm_mode == 1 || c.comm_mode == 2; }

struct Tarv {
    explicit Tarv(pc::Pc& machine) : pc(machine) {}
    pc::Pc& pc;
    pc::Screen& scr() { return pc.screen; }

    Config config;
    int port_handle = -1;
    bool port_opened = false;
    int16_t exit_requested = 0;
    int16_t controller_help_on = 1;
    uint16_t help_page = 0;
    int16_t transfer_active = 0;
    int16_t saved_row = 0, saved_col = 0;
    uint16_t timer_mark = 0;         // the link's tick timer
    char out_char[2] = {0, 0};
    char reply_text[102] = {};

    // The set-up's answers could not be saved and the user chose to go on with them for this
    // run: the configuration is in the record, not on disk.
    bool config_unsaved = false;

    // An error code outside the table ended the run (its panel said "Internal Error.").
    bool internal_error = false;

    // Host side: why the port could not be opened, told on stderr after the exit sequence.
    std::string open_failure;
    // Where the kit's own files live (TARVTERM.CFG, .PRS): the current directory.
    std::string files_dir = ".";
};

}  // namespace tarv
