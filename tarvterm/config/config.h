// TARVTERM.CFG, the one-line settings file of tarvterm, and the Config record it fills: the
// checksum, the line parser, the set-up that asks the dialogs and writes the file, and the
// loading loop run at start-up. Calls the dialogs, show_error and the DOS file layer.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "tarvterm/core/tarv.h"

namespace tarv {

// comm_mode + series + port + drive, added as 16-bit integers.
int16_t config_sum(const Config& c);

// Reads the first line of a configuration file, given as the bytes on disk (a CR LF pair
// counts as one line end, as in a text-mode read; so does a bare LF), into the five fields.
// At most 79 characters of the line are looked at. Each field is stored the moment it is
// read, so a line that fails part-way leaves the fields before the fault changed.
// Returns 0, or 204 for a missing line or any break of the format.
int16_t read_config_text(Config& c, std::string_view file_bytes);
// The same over an open file; a null file (none could be opened) gives 204.
int16_t read_config(Config& c, std::FILE* file);

// Host path of TARVTERM.CFG in t.files_dir: the existing file in whatever case it is
// spelled, else exactly "TARVTERM.CFG".
std::string config_path(const Tarv& t);

// Asks the set-up dialogs into the first four fields of t.config and replaces TARVTERM.CFG
// with the line "%.1d,%.1d,%.1d,%.1d,%.1d" CR LF, atomically (the old file stays whole
// until the new one is complete). Returns true when the file was written; false after
// "Error writing TarvTerm.Cfg." on the screen, or when the host asked to stop.
bool run_setup(Tarv& t);

// Fills t.config from TARVTERM.CFG, running the set-up when the file is missing or after it
// failed (105 deletes it, 204 has it replaced by the set-up). Returns true with a valid
// record. When the set-up's answers cannot be saved, the user is told so and chooses: Return
// goes on with them for this run (true), X leaves (false, exit_requested = 1). A stop
// request from the host also gives false with exit_requested = 1.
bool load_config(Tarv& t);

// Tells the user on the prompt band that the answers could not be saved: Return keeps them
// for this run (true; t.config holds them with their checksum and config_unsaved is set),
// X or a stop request leaves (false, exit_requested = 1).
bool keep_unsaved_answers(Tarv& t, const Config& answers);

}  // namespace tarv
