// tarvterm's upload and download without the full-screen interface: the line settings from the
// options over TARVTERM.CFG, the file checks before anything is sent, the port, the drive
// selection of an RS485 bus, the same wire exchange as the transfer menu's (exchange.h) with a
// bounded checksum retry, progress on stderr, and the result as one line. Also --show and
// --diff. Calls the config parser, open_port, the link, the exchange and the .PRS tools.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "tarvterm/batch/batch_options.h"
#include "tarvterm/core/tarv.h"

namespace tarv {

// Where a run without the interface writes: the result line to `out`, progress and errors to
// `err` (each given whole lines, or a bar's "\r..." update). `bar`: stderr is a terminal, so
// progress is one bar rewritten in place instead of a line per parameter.
struct BatchOutput {
    std::function<void(const std::string&)> out, err;
    bool bar = false;
};

// Exit statuses besides 0 and the error codes (102-105, 200-208) of the transfer itself.
constexpr int EXIT_FAILED = 1;  // a file step: an existing file, a file that cannot be written
constexpr int EXIT_USAGE = 2;

// Fills t.config from the options, or from TARVTERM.CFG in t.files_dir for what they leave
// out. Gives 0, else an exit status with the reason in `why` (105 bad checksum, 204 format,
// EXIT_FAILED no file).
int scripted_settings(Tarv& t, const BatchOptions& o, std::string& why);

// The whole scripted upload or download on the machine of t (port not yet open). Gives the
// exit status: 0 when the file was written after a matching checksum (upload) or the
// controller acknowledged every value (download), else the error's code, EXIT_FAILED for a
// file step or a stop request (the caller turns that into the signal's status); the port is
// closed again in every case.
int run_scripted_transfer(Tarv& t, const BatchOptions& o, BatchOutput& out);

// --show and --diff, with the files found through the DOS name layer in files_dir. Gives
// 0 (--diff: no value differs), 1 (--diff: some do; --show: a file refused), 2 (--diff: a file
// refused).
int run_parameter_tool(const BatchOptions& o, const std::string& files_dir, BatchOutput& out);

}  // namespace tarv
