/*
 * Turns screen cells into text in two passes: the first finds the last row with a visible
 * character, the second writes every row up to it, empty ones included, so text keeps its place.
 */
#include "platform/posix/screen_text.h"

#include "platform/cp437.h"
#include "platform/posix/render_map.h"

namespace host {

namespace {

bool blank(uint8_t b) { return b == ' ' || b == 0; }

void append_glyph(std::string& line, uint8_t b, bool utf8) {
    if (b == 0) b = ' ';
    if (utf8) {
        line += pc::cp437_utf8(b);
        return;
    }
    AsciiGlyph g = ascii_glyph(b);
    // An acs letter, such as 'q' for 0xC4, would read as a plain q here, so a dash stands in.
    line += g.acs || g.reverse ? (b == 0xDB ? '#' : '-') : g.ch;
}

}  // namespace

std::string screen_as_text(const pc::Screen& screen, bool utf8) {
    int last = 0;
    for (int r = 1; r <= pc::ROWS; ++r)
        for (int c = 1; c <= pc::COLS; ++c)
            if (!blank(screen.at(r, c).ch)) last = r;
    std::string text;
    for (int r = 1; r <= last; ++r) {
        int end = pc::COLS;
        while (end > 0 && blank(screen.at(r, end).ch)) --end;
        for (int c = 1; c <= end; ++c) append_glyph(text, screen.at(r, c).ch, utf8);
        text += "\r\n";
    }
    return text;
}

}  // namespace host
