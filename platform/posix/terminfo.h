// The terminal's terminfo entry, through the terminfo library (tinfo): loaded for the terminal
// TERM names, then read by capability name. Kept apart so that no other file sees the
// library's header, which defines every capability name as a macro.
//
// Operations: terminfo_load terminfo_unload terminfo_string terminfo_number terminfo_flag
//             terminfo_param
#pragma once
#include <string>

namespace host {

// Loads TERM's entry for the terminal on `fd`. False when there is none; `why` then says so.
bool terminfo_load(int fd, std::string& why);
void terminfo_unload();

std::string terminfo_string(const char* cap);  // "" when the entry has none
int terminfo_number(const char* cap);          // -1 when the entry has none
bool terminfo_flag(const char* cap);

// A parameterised string with its parameters filled in ("" when it gives nothing).
std::string terminfo_param(const std::string& cap_value, int a, int b = 0);

}  // namespace host
