/*
 * Turns signals into bytes on a pipe that ordinary code reads later through take_signals, and puts
 * the terminal, serial ports and locks back when the process dies on a fatal signal. Handlers and
 * ordinary functions share the one global g, since a handler is passed nothing but the signal
 * number. save_terminal must run before set_terminal_reset, because saving clears the reset bytes.
 */
#include "platform/posix/host_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/posix/posix_serial.h"
#include "platform/posix/uucp_lock.h"

namespace host {

namespace {

const int STOP_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
const int FATAL_SIGNALS[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int N_STOP = sizeof STOP_SIGNALS / sizeof STOP_SIGNALS[0];
constexpr int N_FATAL = sizeof FATAL_SIGNALS / sizeof FATAL_SIGNALS[0];

// What the handlers may reach. A process has one terminal and one set of handlers, so these
// are the process's own; signals_remove() and forget_terminal() reset them.
struct SignalState {
    int pipe[2] = {-1, -1};
    bool installed = false;
    struct sigaction old_stop[N_STOP], old_fatal[N_FATAL], old_pipe, old_tstp, old_winch;
    // Guards tty: set only once the settings are fully read, so a handler that interrupts
    // save_terminal never applies half-filled ones.
    volatile sig_atomic_t tty_valid = 0;
    int tty_fd = -1;
    termios tty{};
    char reset[256];
    size_t reset_len = 0;
    void (*exit_hook)() = nullptr;
    bool atexit_done = false;
};
SignalState g;

// Saves errno because the interrupted code may be about to test it. The write end is non-blocking,
// so a full pipe drops the byte instead of hanging the handler.
void on_stop_signal(int sig) {
    int saved = errno;
    unsigned char b = static_cast<unsigned char>(sig);
    if (g.pipe[1] >= 0) (void)!::write(g.pipe[1], &b, 1);
    errno = saved;
}

void on_fatal_signal(int sig) {
    restore_terminal_now();
    signal(sig, SIG_DFL);
    raise(sig);
}

// Leaves the terminal to the hook; ports and locks are released even when the hook is null.
void run_exit_hook() {
    if (g.exit_hook) g.exit_hook();
    PosixSerial::emergency_restore();
    release_locks_now();
}

void install(const int* sigs, int n, void (*handler)(int), int flags, struct sigaction* old) {
    struct sigaction sa{};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = handler;
    sa.sa_flags = flags;
    for (int i = 0; i < n; ++i) sigaction(sigs[i], &sa, &old[i]);
}

}  // namespace

void signals_install() {
    if (g.installed) return;
    if (pipe2(g.pipe, O_NONBLOCK | O_CLOEXEC) != 0) g.pipe[0] = g.pipe[1] = -1;
    install(STOP_SIGNALS, N_STOP, on_stop_signal, 0, g.old_stop);
    // SA_RESETHAND makes a repeat of the same fault during the restore end the process instead of
    // recursing; SA_NODEFER lets the handler's raise() act at once.
    install(FATAL_SIGNALS, N_FATAL, on_fatal_signal, SA_RESETHAND | SA_NODEFER, g.old_fatal);
    struct sigaction ign{};
    sigemptyset(&ign.sa_mask);
    ign.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ign, &g.old_pipe);
    sigaction(SIGTSTP, &ign, &g.old_tstp);
    const int winch[] = {SIGWINCH};
    install(winch, 1, on_stop_signal, 0, &g.old_winch);
    g.installed = true;
}

void signals_remove() {
    if (!g.installed) return;
    // Handlers go back before the pipe closes, so none can write to a closed or reused descriptor.
    for (int i = 0; i < N_STOP; ++i) sigaction(STOP_SIGNALS[i], &g.old_stop[i], nullptr);
    for (int i = 0; i < N_FATAL; ++i) sigaction(FATAL_SIGNALS[i], &g.old_fatal[i], nullptr);
    sigaction(SIGPIPE, &g.old_pipe, nullptr);
    sigaction(SIGTSTP, &g.old_tstp, nullptr);
    sigaction(SIGWINCH, &g.old_winch, nullptr);
    for (int& fd : g.pipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    g.installed = false;
}

int signal_fd() { return g.pipe[0]; }

void take_signals(int& stop, bool& resized) {
    stop = 0;
    resized = false;
    unsigned char buf[32];
    for (;;) {
        ssize_t n = g.pipe[0] >= 0 ? ::read(g.pipe[0], buf, sizeof buf) : -1;
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            // The bytes SIGWINCH, SIGTERM, SIGINT give resized true and stop SIGTERM; the later
            // SIGINT is dropped.
            if (buf[i] == SIGWINCH) resized = true;
            else if (!stop) stop = buf[i];
        }
    }
}

bool save_terminal(int tty_fd) {
    g.tty_valid = 0;
    g.reset_len = 0;
    g.tty_fd = tty_fd;
    if (tcgetattr(tty_fd, &g.tty) != 0) return false;
    g.tty_valid = 1;
    return true;
}

void set_terminal_reset(const std::string& reset_bytes) {
    // A string of 256 bytes or more is dropped whole, as a cut one could end inside an escape
    // sequence.
    g.reset_len = reset_bytes.size() < sizeof g.reset ? reset_bytes.size() : 0;
    std::memcpy(g.reset, reset_bytes.data(), g.reset_len);
}

void forget_terminal() { g.tty_valid = 0; }

void restore_terminal_now() {
    if (g.tty_valid) {
        tcsetattr(g.tty_fd, TCSANOW, &g.tty);
        if (g.reset_len) (void)!::write(g.tty_fd, g.reset, g.reset_len);
    }
    PosixSerial::emergency_restore();
    release_locks_now();
}

void set_exit_hook(void (*hook)()) {
    g.exit_hook = hook;
    // atexit() registrations cannot be withdrawn, so run_exit_hook is registered once and looks up
    // the current hook when it runs.
    if (hook && !g.atexit_done) {
        std::atexit(run_exit_hook);
        g.atexit_done = true;
    }
}

}  // namespace host
