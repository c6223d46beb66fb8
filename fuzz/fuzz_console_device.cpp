// The terminal's console output device fed any bytes: the cursor stays on the 25 x 80 screen,
// and from row 1-24 no byte takes it to row 25, which never scrolls.
#include "fuzz/fuzz_input.h"
#include "terminal/console_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static pc::Screen s;
    s = pc::Screen{};
    terminal::console_open(s);
    for (size_t i = 0; i < size; ++i) {
        const int before = s.cursor_row();
        terminal::console_put(s, data[i]);
        fuzz::check(s.cursor_row() >= 1 && s.cursor_row() <= 25 && s.cursor_col() >= 1 && s.cursor_col() <= 80);
        if (before <= terminal::SCROLL_ROWS) fuzz::check(s.cursor_row() <= terminal::SCROLL_ROWS);
    }
    return 0;
}
