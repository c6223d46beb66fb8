// The console: the user's terminal taken over (its modes, its terminfo entry, its keys), the
// screen model drawn on it frame by frame with the bytes of frame_writer (only what changed),
// the "too small" notice when the terminal is under 80 x 25. It calls terminfo, the key reader,
// the pure maps of render_map, key_decode and frame_writer, and host_signals to leave the
// terminal's settings where the fatal-signal handler can put them back. One at a time.
//
// Operations: load_caps open close render frame_due read_keys input_fd stdout_is_console
//             note_resize mark_gone
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/frame_writer.h"
#include "platform/screen.h"

namespace host {

// The control strings and flags of the terminal terminfo is set up for (terminfo_load),
// with the glyphs in UTF-8 when `utf8`. Cursor moves and colours are worked out without the
// terminfo interpreter where the terminal uses the common ANSI forms.
TermCaps load_caps(bool utf8);

class Console {
  public:
    Console();
    ~Console();  // close() without leaving the screen behind
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Takes over stdin/stdout when both are the terminal, else /dev/tty. False when there is
    // no terminal or it cannot be used; `error` then says why.
    bool open(std::string& error);
    // Gives the terminal back (its settings, its normal screen); with `leave_screen` the screen's text is written after
    // it, so the last screen (the exit message) stays. Safe to call twice.
    void close(const pc::Screen& screen, bool leave_screen);
    bool is_open() const;

    // True when `screen` differs from what the terminal shows (cells, cursor, a bell).
    bool frame_due(const pc::Screen& screen) const;
    // Draws what changed since the last frame, or the notice when the terminal is too small.
    // Gives true when something was written to the terminal.
    bool render(pc::Screen& screen);
    // True while the terminal is too small to show the screen (as last read, a resize included).
    bool too_small() const;

    // Every key the terminal has sent, as DOS codes, in order. A resize makes the next render
    // draw everything.
    std::vector<uint8_t> read_keys();
    // The descriptor the keys come in on, for poll(); -1 when not open or gone.
    int input_fd() const;
    // The terminal's size changed: it is read again, and the next frame draws everything.
    void note_resize();
    // The terminal hung up: nothing more is read or drawn.
    void mark_gone();
    bool stdout_is_console() const;
    // Rows moved with the terminal's scroll region so far.
    int scrolls() const;

    struct State;  // the terminal's side (console.cpp)

  private:
    std::unique_ptr<State> s_;
};

}  // namespace host
