#include "platform/posix/host.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <ncursesw/curses.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/posix/key_decode.h"
#include "platform/posix/posix_serial.h"
#include "platform/posix/render_map.h"

static_assert(pc::IO_IN == POLLIN && pc::IO_OUT == POLLOUT && pc::IO_ERR == POLLERR &&
                  pc::IO_HUP == POLLHUP && pc::IO_NVAL == POLLNVAL,
              "the driver's readiness bits are poll(2)'s");


namespace host {

// ---------------------------------------------------------------------------------------------
// What the signal handlers and the atexit hook may reach. Only the handlers for fatal signals
// touch the tty, and then only with async-signal-safe calls on data saved at open_console().

namespace {

RealHost* g_host = nullptr;
int g_sigpipe[2] = {-1, -1};
volatile sig_atomic_t g_tty_saved_valid = 0;
int g_tty_fd = -1;
termios g_tty_saved{};
char g_reset[256];
size_t g_reset_len = 0;
bool g_atexit_installed = false;

const int STOP_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT};
const int FATAL_SIGNALS[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
struct sigaction g_old_stop[3], g_old_fatal[5], g_old_pipe;

void on_stop_signal(int sig) {
    int saved = errno;
    unsigned char b = static_cast<unsigned char>(sig);
    if (g_sigpipe[1] >= 0) (void)!::write(g_sigpipe[1], &b, 1);
    errno = saved;
}

void restore_tty_now() {
    if (g_tty_saved_valid) {
        tcsetattr(g_tty_fd, TCSANOW, &g_tty_saved);
        if (g_reset_len) (void)!::write(g_tty_fd, g_reset, g_reset_len);
    }
    PosixSerial::emergency_restore();
}

void on_fatal_signal(int sig) {
    restore_tty_now();
    signal(sig, SIG_DFL);
    raise(sig);
}

// exit() from deep in a program skips main's destructors: the terminal and any open port still
// get their settings back.
void at_exit_hook() {
    if (g_host) g_host->shutdown(false);
    PosixSerial::emergency_restore();
}

void append_reset(const char* cap) {
    if (!cap || cap == reinterpret_cast<char*>(-1)) return;
    size_t n = std::strlen(cap);
    if (g_reset_len + n >= sizeof g_reset) return;
    std::memcpy(g_reset + g_reset_len, cap, n);
    g_reset_len += n;
}

const char* program_name() {
    return program_invocation_short_name ? program_invocation_short_name : "tarvterm";
}

}  // namespace

// ---------------------------------------------------------------------------------------------

int64_t idle_timeout_us(int64_t now, int64_t hint) {
    int64_t t = pc::next_tick_edge(now) - now;
    if (hint >= 0 && hint - now < t) t = hint - now;
    return t < 0 ? 0 : t;
}

RealClock::RealClock(RealHost& host) : host_(host) {
    epoch_ns_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now().time_since_epoch()).count();
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    int64_t since_midnight = int64_t(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec;
    start_ticks_ = pc::ticks_at(since_midnight * 1000000);
}

int64_t RealClock::now_us() {
    int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::steady_clock::now().time_since_epoch()).count();
    return (ns - epoch_ns_) / 1000;
}

uint16_t RealClock::ticks() { return pc::ticks_at(now_us(), start_ticks_); }

void RealClock::idle() { host_.idle(); }

void RealClock::wake_by(int64_t us) { host_.wake_by(us); }

void RealStdOut::write(const char* text) {
    if (host_.stdout_is_console()) {
        pc::tty_write(host_.screen(), text);
        return;
    }
    size_t n = std::strlen(text);
    while (n > 0) {
        ssize_t w = ::write(1, text, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        text += w;
        n -= size_t(w);
    }
}

// ---------------------------------------------------------------------------------------------

struct RealHost::Console {
    SCREEN* scr = nullptr;
    FILE* in = nullptr;
    FILE* out = nullptr;
    bool own_file = false;
    int in_fd = -1;
    bool in_gone = false;
    bool utf8 = false;
    bool colours = false;
    bool sixteen = false;
    pc::Cell shown[pc::ROWS][pc::COLS];
    bool valid = false;        // `shown` is what the terminal shows
    bool too_small = false;
    int small_rows = -1, small_cols = -1;
    int cursor_state = -1;
    uint32_t drawn_generation = 0;
    int drawn_row = -1, drawn_col = -1;
};

RealHost::RealHost() : clock_(*this), out_(*this) {
    g_host = this;
    if (pipe2(g_sigpipe, O_NONBLOCK | O_CLOEXEC) != 0) g_sigpipe[0] = g_sigpipe[1] = -1;
    struct sigaction sa{};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_stop_signal;
    sa.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) sigaction(STOP_SIGNALS[i], &sa, &g_old_stop[i]);
    struct sigaction fatal{};
    sigemptyset(&fatal.sa_mask);
    fatal.sa_handler = on_fatal_signal;
    fatal.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int i = 0; i < 5; ++i) sigaction(FATAL_SIGNALS[i], &fatal, &g_old_fatal[i]);
    struct sigaction ign{};
    sigemptyset(&ign.sa_mask);
    ign.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ign, &g_old_pipe);
    if (!g_atexit_installed) {
        std::atexit(at_exit_hook);
        g_atexit_installed = true;
    }
}

RealHost::~RealHost() {
    shutdown();
    for (int i = 0; i < 3; ++i) sigaction(STOP_SIGNALS[i], &g_old_stop[i], nullptr);
    for (int i = 0; i < 5; ++i) sigaction(FATAL_SIGNALS[i], &g_old_fatal[i], nullptr);
    sigaction(SIGPIPE, &g_old_pipe, nullptr);
    for (int& fd : g_sigpipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    if (g_host == this) g_host = nullptr;
}

pc::Pc RealHost::make_pc(pc::SerialDriver& serial) {
    return pc::Pc{screen_, keys_, clock_, serial, out_, stop_};
}

int64_t RealHost::now_us() { return clock_.now_us(); }

bool RealHost::open_console() {
    if (console_) return true;
    std::setlocale(LC_ALL, "");
    auto c = std::make_unique<Console>();
    c->utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    if (isatty(0) && isatty(1)) {
        c->in = stdin;
        c->out = stdout;
    } else {
        c->in = c->out = std::fopen("/dev/tty", "r+e");
        if (!c->in) {
            console_error_ = std::string("no terminal to draw on (/dev/tty: ") + std::strerror(errno) + ")";
            return false;
        }
        c->own_file = true;
    }
    c->in_fd = fileno(c->in);
    struct stat out_st, one_st;
    stdout_is_console_ = isatty(1) && fstat(1, &one_st) == 0 && fstat(fileno(c->out), &out_st) == 0 &&
                         one_st.st_rdev == out_st.st_rdev;

    g_tty_fd = fileno(c->out);
    g_tty_saved_valid = tcgetattr(g_tty_fd, &g_tty_saved) == 0;

    c->scr = newterm(nullptr, c->out, c->in);
    if (!c->scr) {
        const char* term = std::getenv("TERM");
        console_error_ = std::string("cannot use the terminal (TERM=") + (term ? term : "") + ")";
        g_tty_saved_valid = 0;
        if (c->own_file) std::fclose(c->in);
        return false;
    }
    set_term(c->scr);
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    meta(stdscr, TRUE);
    int esc = 50;
    if (const char* e = std::getenv("ESCDELAY")) {
        char* end = nullptr;
        long v = std::strtol(e, &end, 10);
        if (end != e && v >= 0 && v <= 10000) esc = int(v);
    }
    set_escdelay(esc);

    if (has_colors() && start_color() == OK) {
        assume_default_colors(COLOR_WHITE, COLOR_BLACK);  // pair 0 is light grey on black
        c->sixteen = COLORS >= 16 && COLOR_PAIRS >= 128;
        int pairs = c->sixteen ? 128 : 64;
        if (COLOR_PAIRS >= 64) {
            c->colours = true;
            for (int i = 1; i < pairs; ++i)
                init_pair(short(i), short(curses_colour((i / 8) ^ 7)), short(curses_colour(i % 8)));
        }
    }
    // Function keys that common terminals send but their terminfo entries do not list.
    struct Seq { const char* s; int key; };
    static const Seq extra[] = {
        {"\033[11~", KEY_F(1)}, {"\033[12~", KEY_F(2)}, {"\033[13~", KEY_F(3)}, {"\033[14~", KEY_F(4)},
        {"\033[[A", KEY_F(1)},  {"\033[[B", KEY_F(2)},  {"\033[[C", KEY_F(3)},  {"\033[[D", KEY_F(4)},
        {"\033[[E", KEY_F(5)},  {"\033[1~", KEY_HOME},  {"\033[4~", KEY_END},   {"\033[H", KEY_HOME},
        {"\033[F", KEY_END},    {"\033OH", KEY_HOME},   {"\033OF", KEY_END},
    };
    for (const Seq& s : extra)
        if (key_defined(s.s) == 0) define_key(s.s, s.key);

    g_reset_len = 0;
    append_reset(tigetstr("sgr0"));
    append_reset(tigetstr("cnorm"));
    append_reset(tigetstr("rmkx"));
    append_reset(tigetstr("rmcup"));

    con_ = std::move(c);
    console_ = true;
    render();
    return true;
}

void RealHost::shutdown(bool leave_screen) {
    if (!console_) return;
    Console& c = *con_;
    endwin();
    if (leave_screen && !c.in_gone) {
        // The PC's screen stays as the program left it; here the terminal goes back to what it
        // showed before, so the last screen's text (the exit message) is written out after it.
        int last = 0;
        for (int r = 1; r <= pc::ROWS; ++r)
            for (int col = 1; col <= pc::COLS; ++col)
                if (screen_.at(r, col).ch != ' ' && screen_.at(r, col).ch != 0) last = r;
        std::string text;
        for (int r = 1; r <= last; ++r) {
            std::string line;
            for (int col = 1; col <= pc::COLS; ++col) {
                uint8_t b = screen_.at(r, col).ch;
                if (b == 0) b = ' ';
                if (c.utf8) line += pc::cp437_utf8(b);
                else {
                    AsciiGlyph g = ascii_glyph(b);
                    line += g.acs || g.reverse ? (b == 0xDB ? '#' : '-') : g.ch;
                }
            }
            while (!line.empty() && line.back() == ' ') line.pop_back();
            text += line + "\r\n";
        }
        std::fputs(text.c_str(), c.out);
        std::fflush(c.out);
    }
    delscreen(c.scr);
    g_tty_saved_valid = 0;
    if (c.own_file) std::fclose(c.in);
    con_.reset();
    console_ = false;
    if (!notices_.empty()) {
        std::fputs(notices_.c_str(), stderr);
        notices_.clear();
    }
}

void RealHost::render() {
    if (!console_) return;
    Console& c = *con_;
    if (c.in_gone) return;
    int rows, cols;
    getmaxyx(stdscr, rows, cols);
    if (rows < pc::ROWS || cols < pc::COLS) {
        if (!c.too_small || rows != c.small_rows || cols != c.small_cols) {
            erase();
            std::string need = std::string(program_name()) + " needs a terminal of at least 80 x 25";
            std::string size = "(this one is " + std::to_string(cols) + " x " + std::to_string(rows) + ")";
            std::vector<std::string> lines;
            if (int(need.size() + 1 + size.size()) <= cols) lines.push_back(need + " " + size);
            else lines = {need, size};
            int y = rows / 2 - int(lines.size()) / 2;
            for (const std::string& l : lines) {
                int x = cols > int(l.size()) ? (cols - int(l.size())) / 2 : 0;
                mvaddnstr(y > 0 ? y : 0, x, l.c_str(), cols);
                ++y;
            }
            curs_set(0);
            c.cursor_state = 0;
            refresh();
            c.too_small = true;
            c.small_rows = rows;
            c.small_cols = cols;
            c.valid = false;
            ++renders_;
        }
        if (screen_.bells > 0) {
            beep();
            screen_.bells = 0;
        }
        return;
    }
    c.too_small = false;
    const int want_cursor = screen_.cursor_visible ? 1 : 0;
    int crow = screen_.cursor_row(), ccol = screen_.cursor_col();
    if (crow < 1) crow = 1;
    if (crow > pc::ROWS) crow = pc::ROWS;
    if (ccol < 1) ccol = 1;
    if (ccol > pc::COLS) ccol = pc::COLS;
    const bool changed = !c.valid || c.drawn_generation != screen_.generation || c.cursor_state != want_cursor ||
                         crow != c.drawn_row || ccol != c.drawn_col;
    if (screen_.bells > 0) {
        beep();
        screen_.bells = 0;
    }
    if (!changed) return;
    if (!c.valid) erase();
    for (int r = 0; r < pc::ROWS; ++r) {
        for (int col = 0; col < pc::COLS; ++col) {
            const pc::Cell& cell = screen_.cells[r][col];
            if (c.valid && c.shown[r][col] == cell) continue;
            c.shown[r][col] = cell;
            attr_t a = A_NORMAL;
            short pair = 0;
            if (c.colours) {
                int fg = cell.fg & 15;
                if (!c.sixteen) {
                    if (fg & 8) a |= A_BOLD;
                    fg &= 7;
                }
                pair = short(pair_index(fg, cell.bg));
            } else {
                if ((cell.bg & 7) != 0) a |= A_REVERSE;
                if (cell.fg & 8) a |= A_BOLD;
            }
            uint8_t b = cell.ch;
            wchar_t w = wchar_t(pc::CP437_GLYPH[b]);
            if (c.utf8 && wcwidth(w) == 1) {
                wchar_t ws[2] = {w, 0};
                cchar_t cc;
                setcchar(&cc, ws, a, pair, nullptr);
                mvwadd_wch(stdscr, r, col, &cc);
            } else {
                AsciiGlyph g = ascii_glyph(b);
                chtype ch = g.acs ? NCURSES_ACS(g.ch) : chtype(static_cast<unsigned char>(g.ch));
                if (g.reverse) a |= A_REVERSE;
                mvwaddch(stdscr, r, col, ch | a | COLOR_PAIR(pair));
            }
        }
    }
    if (c.cursor_state != want_cursor) {
        curs_set(want_cursor);
        c.cursor_state = want_cursor;
    }
    move(crow - 1, ccol - 1);
    refresh();
    c.valid = true;
    c.drawn_generation = screen_.generation;
    c.drawn_row = crow;
    c.drawn_col = ccol;
    ++renders_;
}

void RealHost::read_keys() {
    if (!console_) return;
    std::vector<TermKey> burst;
    for (int guard = 0; guard < 4096; ++guard) {
        wint_t wch;
        int r = wget_wch(stdscr, &wch);
        if (r == ERR) break;
        if (r == KEY_CODE_YES) {
            if (wch == KEY_RESIZE) {
                con_->valid = false;
                con_->too_small = false;
                continue;
            }
            burst.push_back({true, uint32_t(wch)});
        } else {
            burst.push_back({false, uint32_t(wch)});
        }
    }
    for (uint8_t code : decode_keys(burst)) keys_.push(code);
}

void RealHost::take_signals() {
    unsigned char buf[32];
    for (;;) {
        ssize_t n = ::read(g_sigpipe[0], buf, sizeof buf);
        if (n <= 0) break;
        if (!stop_signal_) stop_signal_ = buf[0];
        stop_.requested = true;
    }
}

void RealHost::collect_notices() {
    if (!serial_) return;
    std::string n = serial_->take_notice();
    if (!n.empty()) notices_ += std::string(program_name()) + ": " + n + "\n";
}

void RealHost::idle() {
    ++idle_calls_;
    render();
    const int64_t now = now_us();
    int64_t hint = serial_ ? serial_->wake_hint_us() : -1;
    if (wake_by_us_ >= 0 && (hint < 0 || wake_by_us_ < hint)) hint = wake_by_us_;
    wake_by_us_ = -1;
    const int64_t wait = idle_timeout_us(now, hint);

    pollfd fds[4];
    int n = 0, sig_i = -1, con_i = -1, ser_i[2] = {-1, -1};
    if (g_sigpipe[0] >= 0) {
        sig_i = n;
        fds[n++] = {g_sigpipe[0], POLLIN, 0};
    }
    if (console_ && !con_->in_gone) {
        con_i = n;
        fds[n++] = {con_->in_fd, POLLIN, 0};
    }
    for (int p = 0; p < 2 && serial_; ++p) {
        int fd = serial_->poll_fd(p);
        short ev = serial_->poll_events(p);
        if (fd < 0 || ev == 0) continue;
        ser_i[p] = n;
        fds[n++] = {fd, ev, 0};
    }
    timespec ts{time_t(wait / 1000000), long(wait % 1000000) * 1000};
    int r = ppoll(fds, nfds_t(n), &ts, nullptr);
    if (r < 0) {
        for (int i = 0; i < n; ++i) fds[i].revents = 0;  // EINTR (SIGWINCH among others)
    }
    if (sig_i >= 0 && fds[sig_i].revents) take_signals();
    if (con_i >= 0 && (fds[con_i].revents & (POLLHUP | POLLERR | POLLNVAL))) {
        // The user's terminal went away: nothing more to read or draw; the program stops.
        con_->in_gone = true;
        stop_.requested = true;
    }
    // Read even when poll saw nothing: ncurses reports a resize (SIGWINCH) only through the
    // next read, as KEY_RESIZE.
    if (console_ && !con_->in_gone) read_keys();
    for (int p = 0; p < 2; ++p)
        if (ser_i[p] >= 0 && fds[ser_i[p]].revents) serial_->pump(p, fds[ser_i[p]].revents);
    collect_notices();
}

}  // namespace host
