// The two settings of the terminal program and their file TARV.CFG: one line of the port number,
// a comma and the series name in double quotes, ended by CR LF. Owns the line's format, the
// item rules of reading it back, and the number form the screens show. Calls the DOS layer.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/terminal_errors.h"

namespace terminal {

struct TerminalSettings {
    double com_port = 1;            // only exactly 1 and 2 select a port
    std::string series_name = "KX20";  // only exactly "KX20" and "KX30" select a line speed
};

// A number as the screens show it: the sign's place (a blank, or '-'), the digits (a decimal
// point and fraction only when the number is not whole), one trailing blank: 1 gives " 1 ".
std::string number_form(double value);

// A number held to the seven significant digits its number form shows (1.0000001 is 1).
double held_number(double value);

// The file's line: "1,\"KX20\"\r\n" for the defaults. The number has no blanks around it and
// is written in plain digits, so a held number reads back as itself.
std::string settings_line(const TerminalSettings& settings);

// Reads the two items from the start of text: a number (leading blanks skipped; an exponent
// with E or D is taken; the value is held as held_number gives it), a separator
// (a comma or a line end), then a text item (leading blanks skipped; a quoted item runs to its
// closing quote, or to the line end when that quote is missing; otherwise it runs to the next
// comma or line end). Anything after the second item is ignored. 0, ERR_INPUT_PAST_END or
// ERR_BAD_NUMBER (also for anything but blanks between the number and its separator, and for
// a number too large to hold). Pure.
int16_t parse_settings(std::string_view text, TerminalSettings& settings);

// Reads the file named dos_name (resolved by the DOS name rules); 0, a DOS error number of the
// read (5 for anything but a regular file in its place), or one of parse_settings. settings is changed only on success.
int16_t read_settings_file(const std::string& dos_name, TerminalSettings& settings);
// Replaces the file's contents with the settings line in one atomic rename, so a crash leaves
// the old line or the new one, never half a line (in place where the directory may not be
// written; through a link at its target). 0 or a DOS error number.
int16_t write_settings_file(const std::string& dos_name, const TerminalSettings& settings);

}  // namespace terminal
