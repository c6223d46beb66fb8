/*
 * Looks up capabilities in the entry that setupterm makes current. The readers work on that one
 * process-wide cur_term, so terminfo_load has to succeed before they are called.
 */
#include "platform/posix/terminfo.h"

#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace host {

bool terminfo_load(int fd, std::string& why) {
    int err = 0;
    if (setupterm(nullptr, fd, &err) == OK) return true;
    why = err == 0 ? "no terminfo entry for it" : "no terminfo database";
    return false;
}

void terminfo_unload() {
    if (cur_term) del_curterm(cur_term);
    cur_term = nullptr;
}

std::string terminfo_string(const char* cap) {
    const char* s = tigetstr(cap);
    // tigetstr gives null for an absent capability and (char*)-1 for a name that is no string
    // capability; both become "".
    return s && s != reinterpret_cast<char*>(-1) ? std::string(s) : std::string();
}

int terminfo_number(const char* cap) {
    const int n = tigetnum(cap);
    return n >= 0 ? n : -1;
}

bool terminfo_flag(const char* cap) { return tigetflag(cap) > 0; }

std::string terminfo_param(const std::string& cap_value, int a, int b) {
    const char* r = tiparm(cap_value.c_str(), a, b);
    return r ? std::string(r) : std::string();
}

}  // namespace host
