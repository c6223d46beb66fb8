// The steps both parameter transfers share: the red transfer panel, the file name dialog, the
// echo-tested send, the waits bounded by silence, the progress marks, and the mapping of a typed
// DOS file name to a host path. Calls the link, the console operations and the DOS name layer.
#pragma once
#include <cstdint>
#include <string>

#include "tarvterm/core/tarv.h"

namespace tarv {

constexpr uint16_t TRANSFER_TIMEOUT = 20;   // ticks for every echo and every reply character
constexpr int SILENT_WINDOWS = 5;           // 5 x 20 ticks (about 5.5 s) of silence give 206
// The longest one step's wait lasts in all (the wait for 'X', a count line, a reply line, the
// closing line feed), however often stray characters keep it going: 206 then. The longest
// reply line (41 characters and CR) takes 4.2 s at 110 baud.
constexpr int64_t STEP_LIMIT_US = 12000000;
constexpr int64_t BRIEF_PAUSE_US = 1000;    // the short pause before a request
constexpr int FILE_NAME_MAX = 16;           // characters typed, before ".PRS"

// Rows 18-24 blue; the white-on-red frame over rows 19-23, columns 10-70, blank inside.
// Returns with the whole screen active, white on red.
void draw_transfer_panel(Tarv& t);
// 59 spaces from column 11 on rows first..last (current colours, whole screen active).
void blank_panel_rows(Tarv& t, int first, int last);

// Reads a file name at the cursor: A-Z (a-z folded), 0-9 and ':' ('\' too when asked), each
// echoed; other keys ignored; ends on CR once non-empty or at 16 characters. Gives the name
// with ".PRS" appended, or "" when the host asked the program to stop.
std::string read_file_name(Tarv& t, bool accept_backslash);

// The next key, a-z folded to A-Z; 27 (Esc) when the host asked the program to stop.
int16_t read_upper_key(Tarv& t);

// Sends ch with a 20-tick reply and tests the echo: 0, 202/208 from the link, 206 when no
// echo came, 203 when another character came (other_echo, if not 0, also counts as right).
int16_t send_echoed(Tarv& t, uint8_t ch, uint8_t other_echo = 0);

// The time by which a step that starts now gives up (STEP_LIMIT_US from now).
int64_t step_deadline(Tarv& t);
// The next non-zero character from the controller into c: 0, or 206 after SILENT_WINDOWS
// windows of 20 ticks without one, once the step's deadline has passed, or on a stop request.
int16_t receive_awaited(Tarv& t, uint8_t& c, int64_t deadline_us);
// Takes characters until `wanted` arrives: 0, or 206 as receive_awaited gives it. Without a
// deadline the wait is a step of its own.
int16_t await_char(Tarv& t, uint8_t wanted, int64_t deadline_us);
int16_t await_char(Tarv& t, uint8_t wanted);

// One progress '*' at the cursor; at column 45 the row 21 marks (columns 36-44) start over.
void progress_mark(Tarv& t);

// The short pause before a request: BRIEF_PAUSE_US, the clock asked to wake by then.
void brief_pause(Tarv& t);

// The host path of a typed DOS name: relative names live in t.files_dir. dos_error is 0 or the
// DOS error number (15 for a drive letter without a directory on this host).
std::string transfer_host_path(const Tarv& t, const std::string& dos_name, int& dos_error);

}  // namespace tarv
