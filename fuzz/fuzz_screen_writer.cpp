// The screen model's console operations: a window, colours and a cursor position from the
// input, then its text written in pieces. The cursor stays inside the window and no cell
// outside the window changes.
#include <string>

#include "fuzz/fuzz_input.h"
#include "platform/screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static pc::Screen s;
    s = pc::Screen{};
    fuzz::Input in{data, size};
    for (int r = 1; r <= pc::ROWS; ++r)
        for (int c = 1; c <= pc::COLS; ++c) s.at(r, c) = pc::Cell{uint8_t('a' + (r + c) % 26), 5, 6};
    pc::set_window(s, in.byte() % 30 - 2, in.byte() % 90 - 5, in.byte() % 30 - 2, in.byte() % 90 - 5);
    pc::set_text_colour(s, in.byte());
    pc::set_background(s, in.byte());
    pc::set_cursor(s, in.byte() % 40 - 5, in.byte() % 100 - 10);
    if (in.byte() & 1) pc::clear_window(s);
    const pc::Rect w = s.win;
    fuzz::check(w.top >= 1 && w.top <= w.bottom && w.bottom <= pc::ROWS);
    fuzz::check(w.left >= 1 && w.left <= w.right && w.right <= pc::COLS);
    pc::Screen before = s;
    while (!in.empty()) {
        std::string piece = in.take(1 + in.byte() % 64);  // a NUL inside ends the piece
        pc::write_text(s, piece.c_str());
        fuzz::check(s.row >= 1 && s.col >= 1 && s.cursor_row() <= w.bottom && s.cursor_col() <= w.right);
    }
    for (int r = 1; r <= pc::ROWS; ++r)
        for (int c = 1; c <= pc::COLS; ++c)
            if (r < w.top || r > w.bottom || c < w.left || c > w.right) fuzz::check(s.at(r, c) == before.at(r, c));
    return 0;
}
