/*
 * Writes go to whichever window is active, so its four edges are compared before a notice is
 * drawn.
 */
#include "tarvterm/core/notice.h"

#include "tarvterm/core/main_screen.h"

namespace tarv {

namespace {

constexpr int NOTICE_COLOUR = pc::YELLOW;

}  // namespace

bool show_notice(Tarv& t, const std::string& text) {
    pc::Screen& s = t.scr();
    if (s.win.top != TERM_TOP || s.win.left != TERM_LEFT || s.win.bottom != TERM_BOTTOM || s.win.right != TERM_RIGHT)
        return false;
    const int fg = s.fg, bg = s.bg;
    // After "AB" the column is 3, so the notice moves to a fresh row.
    if (s.col != 1) pc::write_text(s, "\n");
    pc::set_text_colour(s, NOTICE_COLOUR);
    pc::write_text(s, text.c_str());
    pc::write_text(s, "\n");
    pc::set_text_colour(s, fg);
    pc::set_background(s, bg);
    return true;
}

}  // namespace tarv
