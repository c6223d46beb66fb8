#include "platform/posix/console.h"

#include <errno.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ncursesw/curses.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <utility>

#include "platform/cp437.h"
#include "platform/posix/frame_writer.h"
#include "platform/posix/host_signals.h"
#include "platform/posix/key_decode.h"
#include "platform/posix/render_map.h"
#include "platform/posix/screen_text.h"

namespace host {

struct Console::State {
    SCREEN* scr = nullptr;
    FILE* in = nullptr;
    FILE* out = nullptr;
    bool own_file = false;
    int in_fd = -1;
    bool gone = false;
    bool utf8 = false;
    bool colours = false;
    bool sixteen = false;
    bool stdout_is_console = false;
    int out_fd = -1;
    TermCaps caps;
    FrameState frame;          // what the terminal shows
    bool too_small = false;
    int small_rows = -1, small_cols = -1;
    int rows = 0, cols = 0;    // the terminal's size (TIOCGWINSZ)
    uint32_t drawn_generation = 0;
    int drawn_row = -1, drawn_col = -1;
};

namespace {

const char* program_name() {
    return program_invocation_short_name ? program_invocation_short_name : "tarvterm";
}

// stdin/stdout when both are the terminal (the usual case), else the process's terminal.
bool pick_files(Console::State& c, std::string& error) {
    if (isatty(0) && isatty(1)) {
        c.in = stdin;
        c.out = stdout;
    } else {
        c.in = c.out = std::fopen("/dev/tty", "r+e");
        if (!c.in) {
            error = std::string("no terminal to draw on (/dev/tty: ") + std::strerror(errno) + ")";
            return false;
        }
        c.own_file = true;
    }
    c.in_fd = fileno(c.in);
    struct stat out_st, one_st;
    c.stdout_is_console = isatty(1) && fstat(1, &one_st) == 0 && fstat(fileno(c.out), &out_st) == 0 &&
                          one_st.st_rdev == out_st.st_rdev;
    return true;
}

void set_modes() {
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    meta(stdscr, TRUE);
    // Lets curses scroll the terminal window with the terminal's own scroll region instead of
    // rewriting its rows.
    idlok(stdscr, TRUE);
    int esc = 50;
    if (const char* e = std::getenv("ESCDELAY")) {
        char* end = nullptr;
        long v = std::strtol(e, &end, 10);
        if (end != e && v >= 0 && v <= 10000) esc = int(v);
    }
    set_escdelay(esc);
}

// The key sequences the decoder adds to the terminal's own (its table says which replace).
void define_extra_keys() {
    KeyBindings all = extra_key_bindings();
    for (size_t i = 0; i < all.count; ++i) {
        const KeyBinding& b = all.items[i];
        const int now = key_defined(b.sequence);
        if (now == b.key || (now != 0 && !b.replace)) continue;
        if (now != 0) define_key(b.sequence, 0);  // unbinds the string from its terminfo key
        define_key(b.sequence, b.key);
    }
}

// What undoes the console's modes on the terminal, for the fatal-signal handler.
std::string reset_bytes() {
    std::string r;
    for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
        const char* cap = tigetstr(name);
        if (cap && cap != reinterpret_cast<char*>(-1)) r += cap;
    }
    return r;
}

std::string cap(const char* name) {
    const char* s = tigetstr(name);
    return s && s != reinterpret_cast<char*>(-1) ? std::string(s) : std::string();
}

// "ESC [ a+1 ; b+1 <final>", as cursor moves and scroll regions are on ANSI terminals: made
// here without the terminfo interpreter, which costs more than the rest of a frame.
std::string ansi_pair(int a, int b, char final) {
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "\x1b[%d;%d%c", a + 1, b + 1, final);
    return std::string(buf, size_t(n > 0 ? n : 0));
}

std::function<std::string(int, int)> two_args(const std::string& s) {
    if (s.empty()) return nullptr;
    auto param = [&s](int a, int b) {
        const char* r = tiparm(s.c_str(), a, b);
        return std::string(r ? r : "");
    };
    const std::string origin = param(0, 0);
    const char final = origin.empty() ? 0 : origin.back();
    bool ansi = final != 0;
    for (auto [a, b] : {std::pair{0, 0}, {5, 17}, {24, 79}, {99, 199}})
        ansi = ansi && param(a, b) == ansi_pair(a, b, final);
    if (ansi) return [final](int a, int b) { return ansi_pair(a, b, final); };
    return [s](int a, int b) { return std::string(tiparm(s.c_str(), a, b)); };
}

// The colours the frames use (0-15) are worked out once.
std::function<std::string(int)> one_arg(const std::string& s) {
    if (s.empty()) return [](int) { return std::string(); };
    std::array<std::string, 16> made;
    for (int i = 0; i < 16; ++i) {
        const char* r = tiparm(s.c_str(), i);
        made[size_t(i)] = r ? r : "";
    }
    return [s, made](int a) { return a >= 0 && a < 16 ? made[size_t(a)] : std::string(tiparm(s.c_str(), a)); };
}

// The glyphs: UTF-8 where the locale has it and the glyph is one column wide; else the ASCII
// stand-ins, line drawing through the terminal's alternate character set.
void load_glyphs(TermCaps& k, bool utf8) {
    const std::string smacs = cap("smacs"), rmacs = cap("rmacs"), acsc = cap("acsc");
    for (int b = 0; b < 256; ++b) {
        wchar_t w = wchar_t(pc::CP437_GLYPH[b]);
        if (utf8 && wcwidth(w) == 1) {
            k.glyph[b] = pc::cp437_utf8(uint8_t(b));
            continue;
        }
        AsciiGlyph g = ascii_glyph(uint8_t(b));
        k.glyph_reverse[b] = g.reverse;
        if (!g.acs) {
            k.glyph[b] = std::string(1, g.ch);
            continue;
        }
        size_t at = std::string::npos;
        for (size_t i = 0; i + 1 < acsc.size(); i += 2)
            if (acsc[i] == g.ch) at = i + 1;
        k.glyph[b] = at != std::string::npos && !smacs.empty() ? smacs + acsc[at] + rmacs : std::string(b == 0xDB ? "#" : "-");
    }
}

void write_all(int fd, const std::string& bytes) {
    const char* p = bytes.data();
    size_t n = bytes.size();
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= size_t(w);
    }
}

std::vector<std::string> notice_lines(int cols, int rows) {
    std::string need = std::string(program_name()) + " needs a terminal of at least 80 x 25";
    std::string size = "(this one is " + std::to_string(cols) + " x " + std::to_string(rows) + ")";
    const std::string keys = "Keys typed now are ignored.";
    if (int(need.size() + 1 + size.size()) <= cols) return {need + " " + size, keys};
    return {need, size, keys};
}

// Why the terminal cannot show the PC screen, or "" when it can: the screen is drawn by
// placing the cursor, and its colours carry meaning (the panels, the frames).
std::string unusable_reason() {
    const char* cup = tigetstr("cup");
    if (!cup || cup == reinterpret_cast<char*>(-1)) return "it cannot place the cursor";
    if (!has_colors()) return "it has no colours";
    return "";
}

// curses draws nothing here (frame_writer does), so its windows need no more than a cell: told
// the screen is 1 x 1, it keeps three 80 x 25 windows of wide cells out of the heap. Its own
// SIGWINCH handler is never installed (host_signals has one), so it never resizes them.
SCREEN* newterm_small(FILE* out, FILE* in) {
    const char* names[] = {"LINES", "COLUMNS"};
    std::string saved[2];
    bool had[2];
    for (int i = 0; i < 2; ++i) {
        const char* v = std::getenv(names[i]);
        had[i] = v != nullptr;
        if (v) saved[i] = v;
        setenv(names[i], "1", 1);
    }
    SCREEN* scr = newterm(nullptr, out, in);
    for (int i = 0; i < 2; ++i) {
        if (had[i]) setenv(names[i], saved[i].c_str(), 1);
        else unsetenv(names[i]);
    }
    return scr;
}

void read_size(Console::State& c) {
    winsize ws{};
    if (ioctl(c.out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        c.rows = ws.ws_row;
        c.cols = ws.ws_col;
    } else {
        c.rows = pc::ROWS;  // a terminal that does not say is taken to be big enough
        c.cols = pc::COLS;
    }
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

TermCaps load_caps(bool utf8) {
    TermCaps k;
    k.cup = two_args(cap("cup"));
    k.csr = two_args(cap("csr"));
    k.setaf = one_arg(cap("setaf"));
    k.setab = one_arg(cap("setab"));
    k.sgr0 = cap("sgr0");
    k.bold = cap("bold");
    k.rev = cap("rev");
    k.civis = cap("civis");
    k.cnorm = cap("cnorm");
    k.clear = cap("clear");
    k.bel = cap("bel").empty() ? std::string("\a") : cap("bel");
    if (!cap("ind").empty()) k.ind = cap("ind");
    // tmux clears and scrolls in the current background colour though its entries do not say so.
    const char* term = std::getenv("TERM");
    k.bce = tigetflag("bce") > 0 || std::getenv("TMUX") != nullptr || (term && std::strncmp(term, "tmux", 4) == 0);
    k.xenl = tigetflag("xenl") > 0;
    k.sixteen = tigetnum("colors") >= 16;
    load_glyphs(k, utf8);
    k.note_blanks();
    return k;
}

Console::Console() = default;

Console::~Console() {
    pc::Screen none;
    close(none, false);
}

bool Console::is_open() const { return s_ != nullptr; }
bool Console::too_small() const {
    if (!s_ || s_->gone) return false;
    return s_->rows < pc::ROWS || s_->cols < pc::COLS;
}

void Console::note_resize() {
    if (!s_ || s_->gone) return;
    read_size(*s_);
    s_->frame.valid = false;
    s_->too_small = false;
}
int Console::input_fd() const { return s_ && !s_->gone ? s_->in_fd : -1; }
void Console::mark_gone() {
    if (s_) s_->gone = true;
}
bool Console::stdout_is_console() const { return s_ && s_->stdout_is_console; }

bool Console::open(std::string& error) {
    if (s_) return true;
    // Only the character type: UTF-8 input and glyph widths. Numbers, messages and the rest stay
    // in the C locale, so settings files read the same whatever the user's locale says.
    std::setlocale(LC_CTYPE, "");
    auto c = std::make_unique<State>();
    c->utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    if (!pick_files(*c, error)) return false;
    save_terminal(fileno(c->out));
    c->scr = newterm_small(c->out, c->in);
    if (!c->scr) {
        const char* term = std::getenv("TERM");
        error = std::string("cannot use the terminal (TERM=") + (term ? term : "") + ")";
        forget_terminal();
        if (c->own_file) std::fclose(c->in);
        return false;
    }
    set_term(c->scr);
    if (std::string why = unusable_reason(); !why.empty()) {
        const char* term = std::getenv("TERM");
        error = std::string("cannot use the terminal (TERM=") + (term ? term : "") + "): " + why;
        endwin();
        delscreen(c->scr);
        forget_terminal();
        if (c->own_file) std::fclose(c->in);
        return false;
    }
    set_modes();
    define_extra_keys();
    set_terminal_reset(reset_bytes());
    c->caps = load_caps(c->utf8);
    c->out_fd = fileno(c->out);
    read_size(*c);
    // curses clears the screen on its first refresh; it is done now, before the first frame,
    // and curses draws nothing after it (the frames are written by frame_writer).
    refresh();
    std::fflush(c->out);
    s_ = std::move(c);
    return true;
}

void Console::close(const pc::Screen& screen, bool leave_screen) {
    if (!s_) return;
    State& c = *s_;
    if (!c.gone) write_all(c.out_fd, c.caps.sgr0 + (c.frame.cursor_visible == 0 ? c.caps.cnorm : std::string()));
    endwin();
    if (leave_screen && !c.gone) {
        // The PC's screen stays as the program left it; here the terminal goes back to what it
        // showed before, so the last screen's text (the exit message) is written out after it.
        std::fputs(screen_as_text(screen, c.utf8).c_str(), c.out);
        std::fflush(c.out);
    }
    delscreen(c.scr);
    forget_terminal();
    if (c.own_file) std::fclose(c.in);
    s_.reset();
}

bool Console::frame_due(const pc::Screen& screen) const {
    if (!s_ || s_->gone) return false;
    const State& c = *s_;
    if (screen.bells > 0) return true;
    if (c.too_small) return false;  // until the size changes (read_keys sees the resize)
    if (!c.frame.valid) return true;
    const int crow = clamp(screen.cursor_row(), 1, pc::ROWS), ccol = clamp(screen.cursor_col(), 1, pc::COLS);
    return c.drawn_generation != screen.generation || c.frame.cursor_visible != (screen.cursor_visible ? 1 : 0) ||
           crow != c.drawn_row || ccol != c.drawn_col;
}

bool Console::render(pc::Screen& screen) {
    if (!s_ || s_->gone) return false;
    State& c = *s_;
    std::string out;
    if (screen.bells > 0) {
        out += c.caps.bel;
        screen.bells = 0;
    }
    const int rows = c.rows, cols = c.cols;
    if (rows < pc::ROWS || cols < pc::COLS) {
        if (!c.too_small || rows != c.small_rows || cols != c.small_cols)
            out += notice_bytes(c.frame, c.caps, rows, cols, notice_lines(cols, rows));
        c.too_small = true;
        c.small_rows = rows;
        c.small_cols = cols;
    } else {
        c.too_small = false;
        if (frame_due(screen)) {
            out += frame_bytes(c.frame, c.caps, screen);
            screen.changed_rows = 0;
            c.drawn_generation = screen.generation;
            c.drawn_row = clamp(screen.cursor_row(), 1, pc::ROWS);
            c.drawn_col = clamp(screen.cursor_col(), 1, pc::COLS);
        }
    }
    if (out.empty()) return false;
    write_all(c.out_fd, out);
    return true;
}

int Console::scrolls() const { return s_ ? s_->frame.scrolls : 0; }

std::vector<uint8_t> Console::read_keys() {
    if (!s_ || s_->gone) return {};
    std::vector<TermKey> burst;
    for (int guard = 0; guard < 4096; ++guard) {
        wint_t wch;
        int r = wget_wch(stdscr, &wch);
        if (r == ERR) break;
        if (r == KEY_CODE_YES && wch == KEY_RESIZE) {
            // curses has resized its windows and would draw them at the next read: it does
            // so now, and the next frame draws everything over it.
            refresh();
            std::fflush(s_->out);
            s_->frame.valid = false;
            s_->too_small = false;
            continue;
        }
        burst.push_back({r == KEY_CODE_YES, uint32_t(wch)});
    }
    return decode_keys(burst);
}

}  // namespace host
