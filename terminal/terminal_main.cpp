// terminal on this host: the host options, the real PC (console, keyboard, clock), the serial
// ports (a device through termios, or the built-in simulated controller for the name "sim"),
// the program itself, and the one restore of the user's terminal before the last words.
//
// Exit status: 0 when the program ends (Esc, settings without a device string); the error
// number after the fatal-error report; 128+N after signal N; 1 without a terminal; 2 for a
// usage error or a session log that cannot be opened.
#include <cstdio>
#include <memory>
#include <string>

#include "kxsim/controller.h"
#include "platform/posix/host.h"
#include "platform/posix/host_ports.h"
#include "platform/posix/program_start.h"
#include "terminal/console_device.h"
#include "terminal/terminal_program.h"

namespace {

// A line of this host's own about the port, at the console's cursor on a line of its own, in
// yellow so that it stands apart from what the controller sends.
bool show_notice(pc::Screen& s, const std::string& text) {
    const int fg = s.fg, bg = s.bg;
    if (s.col != 1) terminal::console_put(s, '\r');
    pc::set_text_colour(s, pc::YELLOW);
    terminal::console_write_line(s, text);
    pc::set_text_colour(s, fg);
    pc::set_background(s, bg);
    return true;
}

const host::ProgramText PROGRAM = {
    "terminal",
    "\nA plain terminal for brushless servo controllers on COM1 or COM2: every key goes to\n"
    "the controller unchanged, everything it sends is shown; Esc ends. The port and the\n"
    "controller series are kept in TARV.CFG in the current directory; press S on the\n"
    "start screen to change them.\n"
    "\nExit status: 0 when the program ends; the error number after a fatal error report\n"
    "(TARV.CFG could not be written); 1 without a terminal; 2 for a usage error or a\n"
    "session log that cannot be opened; 128+N after signal N.\n",
    "terminal 2.10 (VERSION 2.10  8/5/91; Linux edition)",
};

}  // namespace

int main(int argc, char** argv) {
    host::HostOptions opt = host::parse_host_options(argc, argv, PROGRAM.name);
    if (int status = host::handle_host_options(opt, PROGRAM); status >= 0) return status;
    host::SessionLog log;
    if (int status = host::open_session_log(opt, log, PROGRAM); status >= 0) return status;

    host::RealHost machine;
    if (!host::open_console(machine, PROGRAM)) return 1;
    host::HostPorts serial(opt, machine);
    serial.log_to(&log);
    serial.show_notice = [&machine](const std::string& text) { return show_notice(machine.screen(), text); };
    pc::Pc pc = machine.make_pc(serial);
    terminal::TerminalRun run(pc);
    serial.make_sim = [&run] {
        host::SimLine s;
        kxsim::Options c;
        c.series = run.settings.series_name == "KX20" ? 1 : 2;
        s.device = std::make_unique<kxsim::Controller>(c);
        return s;
    };

    int code = terminal::run_terminal_program(run);

    machine.shutdown();
    if (!run.open_failure.empty()) std::fprintf(stderr, "terminal: %s\n", run.open_failure.c_str());
    if (!run.fatal_text.empty()) std::fprintf(stderr, "%s\n", run.fatal_text.c_str());
    host::close_session_log(log, PROGRAM);
    if (machine.stop_signal()) return 128 + machine.stop_signal();
    return code;
}
