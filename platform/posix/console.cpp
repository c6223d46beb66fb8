#include "platform/posix/console.h"

#include <errno.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ncursesw/curses.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/cp437.h"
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
    pc::Cell shown[pc::ROWS][pc::COLS];
    bool valid = false;        // `shown` is what the terminal shows
    bool too_small = false;
    int small_rows = -1, small_cols = -1;
    int cursor_state = -1;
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

void init_colours(Console::State& c) {
    if (!has_colors() || start_color() != OK) return;
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);  // pair 0 is light grey on black
    c.sixteen = COLORS >= 16 && COLOR_PAIRS >= 128;
    int pairs = c.sixteen ? 128 : 64;
    if (COLOR_PAIRS < 64) return;
    c.colours = true;
    for (int i = 1; i < pairs; ++i)
        init_pair(short(i), short(curses_colour((i / 8) ^ 7)), short(curses_colour(i % 8)));
}

// Function keys that common terminals send but their terminfo entries do not list.
void define_extra_keys() {
    struct Seq { const char* s; int key; };
    static const Seq extra[] = {
        {"\033[11~", KEY_F(1)}, {"\033[12~", KEY_F(2)}, {"\033[13~", KEY_F(3)}, {"\033[14~", KEY_F(4)},
        {"\033[[A", KEY_F(1)},  {"\033[[B", KEY_F(2)},  {"\033[[C", KEY_F(3)},  {"\033[[D", KEY_F(4)},
        {"\033[[E", KEY_F(5)},  {"\033[1~", KEY_HOME},  {"\033[4~", KEY_END},   {"\033[H", KEY_HOME},
        {"\033[F", KEY_END},    {"\033OH", KEY_HOME},   {"\033OF", KEY_END},
    };
    for (const Seq& s : extra)
        if (key_defined(s.s) == 0) define_key(s.s, s.key);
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

void draw_notice(int rows, int cols) {
    erase();
    std::string need = std::string(program_name()) + " needs a terminal of at least 80 x 25";
    std::string size = "(this one is " + std::to_string(cols) + " x " + std::to_string(rows) + ")";
    const std::string keys = "Keys typed now are ignored.";
    std::vector<std::string> lines;
    if (int(need.size() + 1 + size.size()) <= cols) lines = {need + " " + size, keys};
    else lines = {need, size, keys};
    int y = rows / 2 - int(lines.size()) / 2;
    for (const std::string& l : lines) {
        int x = cols > int(l.size()) ? (cols - int(l.size())) / 2 : 0;
        mvaddnstr(y > 0 ? y : 0, x, l.c_str(), cols);
        ++y;
    }
    curs_set(0);
    refresh();
}

// Why the terminal cannot show the PC screen, or "" when it can: the screen is drawn by
// placing the cursor, and its colours carry meaning (the panels, the frames).
std::string unusable_reason() {
    const char* cup = tigetstr("cup");
    if (!cup || cup == reinterpret_cast<char*>(-1)) return "it cannot place the cursor";
    if (!has_colors()) return "it has no colours";
    return "";
}

void draw_cell(const Console::State& c, int r, int col, const pc::Cell& cell) {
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

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

Console::Console() = default;

Console::~Console() {
    pc::Screen none;
    close(none, false);
}

bool Console::is_open() const { return s_ != nullptr; }
bool Console::too_small() const {
    if (!s_ || s_->gone) return false;
    int rows, cols;
    getmaxyx(stdscr, rows, cols);
    return rows < pc::ROWS || cols < pc::COLS;
}
int Console::input_fd() const { return s_ && !s_->gone ? s_->in_fd : -1; }
void Console::mark_gone() {
    if (s_) s_->gone = true;
}
bool Console::stdout_is_console() const { return s_ && s_->stdout_is_console; }

bool Console::open(std::string& error) {
    if (s_) return true;
    std::setlocale(LC_ALL, "");
    auto c = std::make_unique<State>();
    c->utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    if (!pick_files(*c, error)) return false;
    save_terminal(fileno(c->out));
    c->scr = newterm(nullptr, c->out, c->in);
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
    init_colours(*c);
    define_extra_keys();
    set_terminal_reset(reset_bytes());
    s_ = std::move(c);
    return true;
}

void Console::close(const pc::Screen& screen, bool leave_screen) {
    if (!s_) return;
    State& c = *s_;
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
    if (!c.valid) return true;
    const int crow = clamp(screen.cursor_row(), 1, pc::ROWS), ccol = clamp(screen.cursor_col(), 1, pc::COLS);
    return c.drawn_generation != screen.generation || c.cursor_state != (screen.cursor_visible ? 1 : 0) ||
           crow != c.drawn_row || ccol != c.drawn_col;
}

bool Console::render(pc::Screen& screen) {
    if (!s_ || s_->gone) return false;
    State& c = *s_;
    if (screen.bells > 0) {
        beep();
        screen.bells = 0;
    }
    int rows, cols;
    getmaxyx(stdscr, rows, cols);
    if (rows < pc::ROWS || cols < pc::COLS) {
        if (c.too_small && rows == c.small_rows && cols == c.small_cols) return false;
        draw_notice(rows, cols);
        c.cursor_state = 0;
        c.too_small = true;
        c.small_rows = rows;
        c.small_cols = cols;
        c.valid = false;
        return true;
    }
    c.too_small = false;
    if (!frame_due(screen)) return false;
    if (!c.valid) erase();
    for (int r = 0; r < pc::ROWS; ++r)
        for (int col = 0; col < pc::COLS; ++col) {
            const pc::Cell& cell = screen.cells[r][col];
            if (c.valid && c.shown[r][col] == cell) continue;
            c.shown[r][col] = cell;
            draw_cell(c, r, col, cell);
        }
    const int want_cursor = screen.cursor_visible ? 1 : 0;
    if (c.cursor_state != want_cursor) {
        curs_set(want_cursor);
        c.cursor_state = want_cursor;
    }
    c.drawn_row = clamp(screen.cursor_row(), 1, pc::ROWS);
    c.drawn_col = clamp(screen.cursor_col(), 1, pc::COLS);
    move(c.drawn_row - 1, c.drawn_col - 1);
    refresh();
    c.valid = true;
    c.drawn_generation = screen.generation;
    return true;
}

std::vector<uint8_t> Console::read_keys() {
    if (!s_ || s_->gone) return {};
    std::vector<TermKey> burst;
    for (int guard = 0; guard < 4096; ++guard) {
        wint_t wch;
        int r = wget_wch(stdscr, &wch);
        if (r == ERR) break;
        if (r == KEY_CODE_YES && wch == KEY_RESIZE) {
            s_->valid = false;
            s_->too_small = false;
            continue;
        }
        burst.push_back({r == KEY_CODE_YES, uint32_t(wch)});
    }
    return decode_keys(burst);
}

}  // namespace host
