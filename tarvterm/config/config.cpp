#include "tarvterm/config/config.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "tarvterm/config/dialogs.h"
#include "tarvterm/core/draw.h"
#include "tarvterm/core/errors.h"

namespace tarv {

namespace {

constexpr size_t MAX_LINE = 79;

// Told on the prompt band when the answers could not be saved; 60 characters each, the
// width of the band.
constexpr std::string_view unsaved_lines[2] = {
    "   TARVTERM.CFG cannot be saved here. Settings not stored.  ",
    "   Return to go on with them for this run,  X to Exit       ",
};
static_assert(unsaved_lines[0].size() == 60 && unsaved_lines[1].size() == 60);

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The file opened for reading, when it is a regular file: a FIFO or a device in its place
// counts as no file (it would hold open() or never end), so the set-up follows and its save
// is refused.
std::FILE* open_config_file(const Tarv& t) {
    int fd = -1;
    if (dos::dos_open_regular(config_path(t), O_RDONLY, fd) != 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "rb");
    if (f == nullptr) ::close(fd);
    return f;
}

bool config_exists(const Tarv& t) {
    std::FILE* f = open_config_file(t);
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

int16_t read_config_file(Tarv& t) {
    std::FILE* f = open_config_file(t);
    int16_t err = read_config(t.config, f);
    if (f != nullptr) std::fclose(f);
    return err;
}

}  // namespace

int16_t config_sum(const Config& c) {
    return int16_t(uint16_t(c.comm_mode) + uint16_t(c.series) + uint16_t(c.port) + uint16_t(c.drive));
}

int16_t read_config_text(Config& c, std::string_view bytes) {
    // The first line as a text-mode read gives it: CR LF becomes LF, the line keeps its LF
    // when that lies within the first 79 characters.
    std::string line;
    for (size_t i = 0; i < bytes.size() && line.size() < MAX_LINE; ++i) {
        char ch = bytes[i];
        if (ch == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        line += ch;
        if (ch == '\n') break;
    }
    if (line.empty()) return E_CONFIG_FORMAT;

    int16_t* fields[5] = {&c.comm_mode, &c.series, &c.port, &c.drive, &c.checksum};
    size_t pos = 0;
    for (int f = 0; f < 5; ++f) {
        if (pos >= line.size() || !is_digit(line[pos])) return E_CONFIG_FORMAT;
        // Digits accumulate in 16 bits, as the record holds them; the checksum is compared
        // in the same arithmetic.
        uint16_t value = 0;
        while (pos < line.size() && is_digit(line[pos])) value = uint16_t(value * 10 + (line[pos++] - '0'));
        *fields[f] = int16_t(value);
        char want = f < 4 ? ',' : '\n';
        if (pos >= line.size() || line[pos] != want) return E_CONFIG_FORMAT;
        ++pos;
    }
    return E_OK;
}

int16_t read_config(Config& c, std::FILE* file) {
    if (file == nullptr) return E_CONFIG_FORMAT;
    // Twice the line limit is enough: every CR LF pair shrinks to one character.
    char buf[2 * MAX_LINE + 2];
    size_t n = std::fread(buf, 1, sizeof buf, file);
    return read_config_text(c, std::string_view(buf, n));
}

std::string config_path(const Tarv& t) {
    std::string dir = t.files_dir.empty() ? std::string(".") : t.files_dir;
    return dos::dos_resolve(dir + "/TARVTERM.CFG").host;
}

bool run_setup(Tarv& t) {
    Config& c = t.config;
    c.comm_mode = ask_comm_mode(t);
    c.port = ask_port(t);
    if (is_rs485(c)) {
        c.drive = initial_drive();
        c.series = 2;
    } else {
        c.series = ask_series(t);
        c.drive = 1;
    }
    if (t.pc.stop.requested) return false;

    char line[64];
    int n = std::snprintf(line, sizeof line - 2, "%.1d,%.1d,%.1d,%.1d,%.1d", c.comm_mode, c.series, c.port,
                          c.drive, config_sum(c));
    // The line end of a text-mode write on DOS, so files move between machines unchanged.
    line[n] = '\r';
    line[n + 1] = '\n';
    if (dos::dos_write_file_atomic(config_path(t), line, size_t(n) + 2) != 0) {
        pc::write_text(t.scr(), "Error writing TarvTerm.Cfg.\n");
        return false;
    }
    return true;
}

bool keep_unsaved_answers(Tarv& t, const Config& answers) {
    pc::Screen& s = t.scr();
    whole_screen(s);
    set_colours(s, YELLOW, BLUE);
    write_at(s, 22, 10, std::string(unsaved_lines[0]).c_str());
    write_at(s, 23, 10, std::string(unsaved_lines[1]).c_str());
    for (;;) {
        int16_t key = pc::read_key(t.pc);
        if (t.pc.stop.requested || key == 'X' || key == 'x') {
            t.exit_requested = 1;
            return false;
        }
        if (key == 13) {
            t.config = answers;
            t.config.checksum = config_sum(answers);
            t.config_unsaved = true;
            return true;
        }
    }
}

bool load_config(Tarv& t) {
    // After a failed pass the next one runs the set-up even when the file is still there
    // (a 204 file, or a 105 file that could not be deleted), so no pass repeats the last.
    if (t.config_unsaved) return true;  // C's set-up could not be saved; the user went on
    bool setup_first = false;
    for (;;) {
        bool ran_setup = false;
        if (setup_first || !config_exists(t)) {
            bool written = run_setup(t);
            ran_setup = true;
            if (t.pc.stop.requested) {
                t.exit_requested = 1;
                return false;
            }
            if (!written) return keep_unsaved_answers(t, t.config);
        }
        Config answers = t.config;
        int16_t err = read_config_file(t);
        if (err == E_OK && config_sum(t.config) != t.config.checksum) {
            show_error(t, E_CORRUPT_CONFIG);
            ::unlink(config_path(t).c_str());
            setup_first = true;
            continue;
        }
        if (err == E_OK) return true;
        show_error(t, err);
        // A file written a moment ago that does not read back: the answers are all there is.
        if (ran_setup) return keep_unsaved_answers(t, answers);
        setup_first = true;
    }
}

}  // namespace tarv
