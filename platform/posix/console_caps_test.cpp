// The terminal's control strings as the frames use them: for every cell and colour they are the
// bytes terminfo itself gives, on ANSI terminals and on others.
#include "platform/posix/console.h"

#include <gtest/gtest.h>
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <unistd.h>

#include <string>

namespace {

// Looks the capability up in the entry the last setupterm made current and fills in its
// parameters; a null result from tiparm becomes an empty string.
std::string terminfo(const char* name, int a, int b) {
    const char* s = tigetstr(name);
    const char* r = tiparm(s, a, b);
    return r ? r : "";
}

TEST(ConsoleCaps, CursorMovesScrollRegionsAndColoursAreTheTerminfosOwn) {
    for (const char* term : {"xterm-256color", "tmux-256color", "screen", "linux", "vt100", "vt52"}) {
        int err = 0;
        // With an err pointer setupterm returns ERR rather than ending the process, so a missing
        // entry fails the test and the loop goes on to the next terminal.
        if (setupterm(term, -1, &err) != OK) {
            ADD_FAILURE() << "no terminfo entry for " << term;
            continue;
        }
        host::TermCaps caps = host::load_caps(true);
        ASSERT_TRUE(caps.cup) << term;
        for (int r = 0; r < 25; ++r) {
            for (int c = 0; c < 80; ++c) {
                ASSERT_EQ(caps.cup(r, c), terminfo("cup", r, c)) << term << " " << r << "," << c;
            }
        }
        const char* csr = tigetstr("csr");
        // tigetstr gives null for an absent capability and (char*)-1 for a name that is not a
        // string one; neither can be expanded.
        if (csr && csr != reinterpret_cast<char*>(-1)) {
            ASSERT_TRUE(caps.csr) << term;
            for (int top = 0; top < 25; ++top) EXPECT_EQ(caps.csr(top, 24), terminfo("csr", top, 24)) << term;
        }
        const char* setaf = tigetstr("setaf");
        if (setaf && setaf != reinterpret_cast<char*>(-1)) {
            for (int colour = 0; colour < 16; ++colour) {
                // setaf takes one parameter, so the 0 only fills the helper's second slot.
                EXPECT_EQ(caps.setaf(colour), terminfo("setaf", colour, 0)) << term;
            }
        }
        del_curterm(cur_term);
    }
}

}  // namespace
