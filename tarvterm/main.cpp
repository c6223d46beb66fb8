// tarvterm on this host: the host options, the real PC (console, keyboard, clock), the serial
// ports (a device through termios, or the built-in simulated controller for the name "sim"),
// the program itself, and the one restore of the user's terminal before the last words.
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

#include "kxsim/controller.h"
#include "platform/posix/host.h"
#include "platform/posix/host_ports.h"
#include "platform/posix/program_start.h"
#include "tarvterm/batch/batch_options.h"
#include "tarvterm/batch/scripted_transfer.h"
#include "tarvterm/core/main_loop.h"
#include "tarvterm/core/notice.h"
#include "tarvterm/core/tarv.h"

namespace {

const host::ProgramText PROGRAM = {
    "tarvterm",
    "\nA terminal for brushless servo controllers on COM1 or COM2: help pages of the\n"
    "controller's commands (TAB), drive selection on RS485 (Alt-S), upload and download\n"
    "of the 64 EEPROM parameters as .PRS files (Ctrl-T); Esc ends. Settings are kept in\n"
    "TARVTERM.CFG in the current directory; C on the start screen changes them.\n"
    "\nExit status: 0 after Esc or X; 1 when the port cannot be opened or the series is\n"
    "invalid (errors 200 and 201), after an internal error, or without a terminal; 2 for a\n"
    "usage error or a session log that cannot be opened; 128+N after signal N.\n",
    "tarvterm 2.2 (TARVTERM Ver 2.2, 17 Jun 92; Linux edition)",
};

// The scripted transfers and the parameter file tools: what they print goes to stdout and
// stderr as it comes.
tarv::BatchOutput batch_output() {
    tarv::BatchOutput out;
    out.out = [](const std::string& s) { std::fputs(s.c_str(), stdout); std::fflush(stdout); };
    out.err = [](const std::string& s) { std::fputs(s.c_str(), stderr); std::fflush(stderr); };
    out.bar = isatty(2) == 1;
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    tarv::BatchOptions batch = tarv::take_batch_options(argc, argv, PROGRAM.name);
    if (!batch.error.empty()) {
        std::fprintf(stderr, "%s\n", batch.error.c_str());
        return tarv::EXIT_USAGE;
    }
    host::HostOptions opt = host::parse_host_options(int(batch.rest.size()), batch.rest.data(), PROGRAM.name);
    const std::string about = std::string(PROGRAM.about) + tarv::batch_usage();
    const host::ProgramText text = {PROGRAM.name, about.c_str(), PROGRAM.version};
    if (int status = host::handle_host_options(opt, text); status >= 0) return status;
    host::SessionLog log;
    if (int status = host::open_session_log(opt, log, PROGRAM); status >= 0) return status;
    tarv::BatchOutput out = batch_output();
    if (batch.action == tarv::BatchAction::SHOW || batch.action == tarv::BatchAction::DIFF)
        return tarv::run_parameter_tool(batch, ".", out);
    const bool scripted = batch.action != tarv::BatchAction::INTERFACE;

    host::RealHost machine;
    if (!scripted && !host::open_console(machine, PROGRAM)) return 1;
    host::HostPorts serial(opt, machine);
    serial.log_to(&log);
    pc::Pc pc = machine.make_pc(serial);
    tarv::Tarv t(pc);
    serial.show_notice = [&t](const std::string& notice) { return tarv::show_notice(t, notice); };
    // The simulated line is wired as the configuration says: on RS485 a converter switched
    // by RTS (inverted for the RTS inactive mode) and a bus of drives, drive 1 answering.
    serial.make_sim = [&t] {
        host::SimLine s;
        s.line.rs485 = tarv::is_rs485(t.config);
        s.line.transmit_rts_level = t.config.comm_mode == 1 ? 1 : 0;
        kxsim::Options c;
        c.series = t.config.series == 1 ? 1 : 2;
        c.rs485 = s.line.rs485;
        c.drive = 1;
        s.device = std::make_unique<kxsim::Controller>(c);
        return s;
    };
    serial.rs485_line = [&t] { return tarv::is_rs485(t.config); };
    serial.rs485_auto = batch.rs485_auto;
    if (scripted)  // no screen: a device that goes and comes back is told on stderr
        serial.show_notice = [&out](const std::string& notice) {
            out.err("tarvterm: " + notice + "\n");
            return true;
        };
    if (scripted) {
        const int status = tarv::run_scripted_transfer(t, batch, out);
        return machine.stop_signal() ? 128 + machine.stop_signal() : status;
    }
    int status = tarv::tarvterm_run(t);

    machine.shutdown();
    if (!t.open_failure.empty()) std::fprintf(stderr, "tarvterm: %s\n", t.open_failure.c_str());
    host::close_session_log(log, PROGRAM);
    // The shell's convention for a program ended by a signal, after its whole exit sequence.
    if (machine.stop_signal()) return 128 + machine.stop_signal();
    return status;
}
