// The host's signal handling: a self-pipe that the stop signals (SIGTERM, SIGHUP, SIGINT,
// SIGQUIT) write their number into, SIGPIPE ignored, and for the signals that must end the
// process at once (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL) a handler that puts the user's
// terminal and the serial ports back before the signal takes its course. It also owns the
// atexit hook. The handlers call only async-signal-safe functions on data saved beforehand.
//
// Operations: signals_install signals_remove signal_fd take_signals
//             save_terminal set_terminal_reset forget_terminal restore_terminal_now set_exit_hook
#pragma once
#include <signal.h>

#include <string>

namespace host {

// Installs the handlers (without SA_RESTART: a blocking call gives EINTR, so no wait is held
// behind one) and makes the self-pipe. SIGTSTP is ignored (Ctrl-Z is a key in raw mode).
// SIGWINCH goes through the self-pipe too.
void signals_install();
// Puts the handlers that were there before back and closes the self-pipe.
void signals_remove();
// The read end of the self-pipe, for poll(); -1 when there is none.
int signal_fd();
// Empties the self-pipe. `stop`: the first stop signal that arrived since the last call, or 0;
// `resized`: the terminal's size changed (SIGWINCH) since then.
void take_signals(int& stop, bool& resized);

// Saves the terminal's settings on `tty_fd` (tcgetattr), before the console changes them.
// Gives false when they cannot be read.
bool save_terminal(int tty_fd);
// The bytes that undo the console's modes (attributes off, cursor on, keypad off, the main
// screen back), written after the saved settings by restore_terminal_now.
void set_terminal_reset(const std::string& reset_bytes);
// The console gave the terminal back itself: nothing more to restore.
void forget_terminal();
// Async-signal-safe: the saved settings and the reset bytes back on the terminal, and every
// open serial port's original settings and modem lines.
void restore_terminal_now();

// Called once by exit() (so an exit from deep in a program still gives the terminal and the
// port back). Null removes it.
void set_exit_hook(void (*hook)());

}  // namespace host
