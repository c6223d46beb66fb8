#include "platform/posix/console.h"

#include <errno.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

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
#include "platform/posix/key_reader.h"
#include "platform/posix/render_map.h"
#include "platform/posix/screen_text.h"
#include "platform/posix/terminfo.h"

namespace host {

struct Console::State {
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
    termios saved{};           // the terminal's settings before the console took it over
    KeyReader keys{false};
    int esc_delay_ms = 50;     // how long the rest of a key sequence is waited for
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

// The terminal's settings while the console has it: every key comes as it is typed (no line
// editing, no signals from Ctrl-C or Ctrl-Z, no flow control, no CR to LF), nothing echoed,
// eight-bit input, and LF output left as LF, since the frames place the cursor themselves.
termios console_modes(const termios& saved) {
    termios t = saved;
    t.c_lflag &= tcflag_t(~(ICANON | ISIG | IEXTEN | ECHO | ECHONL));
    t.c_iflag &= tcflag_t(~(IXON | BRKINT | PARMRK | ICRNL | INLCR | IGNCR | ISTRIP));
    t.c_oflag &= tcflag_t(~ONLCR);
    t.c_cflag = (t.c_cflag & tcflag_t(~CSIZE)) | CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
}

int escape_delay_ms() {
    int esc = 50;
    if (const char* e = std::getenv("ESCDELAY")) {
        char* end = nullptr;
        long v = std::strtol(e, &end, 10);
        if (end != e && v >= 0 && v <= 10000) esc = int(v);
    }
    return esc;
}

// The terminal's own key sequences, then those the console adds (its table says which replace).
void bind_keys(KeyReader& keys) {
    char name[8];
    for (int n = 0; n <= 63; ++n) {
        std::snprintf(name, sizeof name, "kf%d", n);
        keys.bind(terminfo_string(name), fkey::F(n));
    }
    TerminfoKeys named = terminfo_keys();
    for (size_t i = 0; i < named.count; ++i) keys.bind(terminfo_string(named.items[i].cap), named.items[i].key);
    KeyBindings all = extra_key_bindings();
    for (size_t i = 0; i < all.count; ++i) {
        const KeyBinding& b = all.items[i];
        if (b.replace || keys.bound(b.sequence) == 0) keys.bind(b.sequence, b.key);
    }
}

// What undoes the console's modes on the terminal, for the fatal-signal handler.
std::string reset_bytes() {
    std::string r;
    for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
        r += terminfo_string(name);
    }
    return r;
}

std::string cap(const char* name) { return terminfo_string(name); }

// "ESC [ a+1 ; b+1 <final>", as cursor moves and scroll regions are on ANSI terminals: made
// here without the terminfo interpreter, which costs more than the rest of a frame.
std::string ansi_pair(int a, int b, char final) {
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "\x1b[%d;%d%c", a + 1, b + 1, final);
    return std::string(buf, size_t(n > 0 ? n : 0));
}

std::function<std::string(int, int)> two_args(const std::string& s) {
    if (s.empty()) return nullptr;
    auto param = [&s](int a, int b) { return terminfo_param(s, a, b); };
    const std::string origin = param(0, 0);
    const char final = origin.empty() ? 0 : origin.back();
    bool ansi = final != 0;
    for (auto [a, b] : {std::pair{0, 0}, {5, 17}, {24, 79}, {99, 199}})
        ansi = ansi && param(a, b) == ansi_pair(a, b, final);
    if (ansi) return [final](int a, int b) { return ansi_pair(a, b, final); };
    return [s](int a, int b) { return terminfo_param(s, a, b); };
}

// The colours the frames use (0-15) are worked out once.
std::function<std::string(int)> one_arg(const std::string& s) {
    if (s.empty()) return [](int) { return std::string(); };
    std::array<std::string, 16> made;
    for (int i = 0; i < 16; ++i) made[size_t(i)] = terminfo_param(s, i);
    return [s, made](int a) { return a >= 0 && a < 16 ? made[size_t(a)] : terminfo_param(s, a); };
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
    if (cap("cup").empty()) return "it cannot place the cursor";
    const bool colours = terminfo_number("colors") > 0 && terminfo_number("pairs") > 0 &&
                         ((!cap("setaf").empty() && !cap("setab").empty()) ||
                          (!cap("setf").empty() && !cap("setb").empty()) || !cap("scp").empty());
    if (!colours) return "it has no colours";
    return "";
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
    k.bce = terminfo_flag("bce") || std::getenv("TMUX") != nullptr || (term && std::strncmp(term, "tmux", 4) == 0);
    k.xenl = terminfo_flag("xenl");
    k.sixteen = terminfo_number("colors") >= 16;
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
    c->out_fd = fileno(c->out);
    std::string why;
    if (!terminfo_load(c->out_fd, why) || !(why = unusable_reason()).empty()) {
        const char* term = std::getenv("TERM");
        error = std::string("cannot use the terminal (TERM=") + (term ? term : "") + "): " + why;
        terminfo_unload();
        if (c->own_file) std::fclose(c->in);
        return false;
    }
    if (tcgetattr(c->out_fd, &c->saved) != 0) {
        error = std::string("cannot set up the terminal: ") + std::strerror(errno);
        terminfo_unload();
        if (c->own_file) std::fclose(c->in);
        return false;
    }
    save_terminal(c->out_fd);
    const termios modes = console_modes(c->saved);
    tcsetattr(c->out_fd, TCSADRAIN, &modes);
    c->keys = KeyReader(c->utf8);
    bind_keys(c->keys);
    c->esc_delay_ms = escape_delay_ms();
    c->caps = load_caps(c->utf8);
    read_size(*c);
    set_terminal_reset(reset_bytes());
    // The alternate screen, the keypad's application mode (its keys then say which they are),
    // and a clear screen for the first frame.
    write_all(c->out_fd, cap("smcup") + cap("smkx") + cap("clear"));
    s_ = std::move(c);
    return true;
}

void Console::close(const pc::Screen& screen, bool leave_screen) {
    if (!s_) return;
    State& c = *s_;
    if (!c.gone) {
        // The colours and the cursor back to normal, the scroll region to the whole screen, the
        // keypad to its normal mode, the normal screen (a terminal without one is left with the
        // cursor on its last line), then the settings.
        std::string leave = c.caps.sgr0 + (c.frame.cursor_visible == 0 ? c.caps.cnorm : std::string());
        if (!cap("csr").empty()) leave += terminfo_param(cap("csr"), 0, c.rows - 1);
        if (cap("rmcup").empty() && c.caps.cup) leave += c.caps.cup(c.rows - 1, 0);
        write_all(c.out_fd, leave + cap("rmkx") + cap("rmcup"));
        tcsetattr(c.out_fd, TCSADRAIN, &c.saved);
    }
    if (leave_screen && !c.gone) {
        // The PC's screen stays as the program left it; here the terminal goes back to what it
        // showed before, so the last screen's text (the exit message) is written out after it.
        std::fputs(screen_as_text(screen, c.utf8).c_str(), c.out);
        std::fflush(c.out);
    }
    forget_terminal();
    terminfo_unload();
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
    State& c = *s_;
    // All that is waiting, then, while it ends in the middle of a key, what comes within the
    // escape delay: a lone Esc is Esc only once the delay has passed without more.
    uint8_t buf[512];
    for (int rounds = 0; rounds < 64; ++rounds) {
        pollfd p{c.in_fd, POLLIN, 0};
        if (poll(&p, 1, c.keys.partial() ? c.esc_delay_ms : 0) <= 0 || !(p.revents & POLLIN)) break;
        const ssize_t n = ::read(c.in_fd, buf, sizeof buf);
        if (n <= 0) break;  // the terminal hung up: the host sees it in its next wait
        c.keys.feed(buf, size_t(n));
    }
    return decode_keys(c.keys.take());
}

}  // namespace host
