// TARV.CFG: the two items read from any bytes, and what the program writes back. Settings that
// parse, written as the file's line and read again, are the same settings, through the text
// and through a real file in a scratch directory.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fuzz/fuzz_input.h"
#include "terminal/terminal_settings.h"

namespace {

bool same(const terminal::TerminalSettings& a, const terminal::TerminalSettings& b) {
    return a.com_port == b.com_port && a.series_name == b.series_name;
}

bool in_scratch_directory() {
    static bool done = [] {
        char dir[] = "/tmp/fuzz-tarv-cfg-XXXXXX";
        return mkdtemp(dir) != nullptr && chdir(dir) == 0;
    }();
    return done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    terminal::TerminalSettings s;
    const int16_t r = terminal::parse_settings(text, s);
    fuzz::check(r == 0 || r == terminal::ERR_INPUT_PAST_END || r == terminal::ERR_BAD_NUMBER);
    if (r != 0) return 0;
    (void)terminal::number_form(s.com_port);

    const std::string line = terminal::settings_line(s);
    terminal::TerminalSettings back;
    fuzz::check(terminal::parse_settings(line, back) == 0);
    fuzz::check(same(back, s));

    if (!in_scratch_directory()) return 0;
    fuzz::check(terminal::write_settings_file("TARV.CFG", s) == 0);
    terminal::TerminalSettings from_file;
    fuzz::check(terminal::read_settings_file("TARV.CFG", from_file) == 0);
    fuzz::check(same(from_file, s));
    return 0;
}
