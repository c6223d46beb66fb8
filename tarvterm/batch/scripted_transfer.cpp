/*
 * Runs one transfer, or one listing or comparison of parameter files, and turns the outcome into a
 * message and a status. A transfer settles the line settings first, then checks the file, and only
 * then opens the port, so a wrong setting or file ends the run before the controller is involved.
 * Once the port is open, errors are carried along until the drive is deselected and the port
 * closed. An uploaded set is saved after that, and only when the exchange succeeded.
 */
#include "tarvterm/batch/scripted_transfer.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "tarvterm/batch/prs_tools.h"
#include "tarvterm/config/config.h"
#include "tarvterm/core/errors.h"
#include "tarvterm/core/main_loop.h"
#include "tarvterm/link/link.h"
#include "tarvterm/transfer/exchange.h"
#include "tarvterm/transfer/transfer_steps.h"

namespace tarv {

namespace {

constexpr uint16_t MENU_REPLY_TICKS = 20;  // the transfer menu's '-' and its prompt wait
constexpr uint16_t DRIVE_PROMPT_TICKS = 6; // the drive selection's prompt waits

// The bytes of the regular file at host (a FIFO or a device is refused, never opened): 0, or
// the DOS number of the failure.
int read_regular_file(const std::string& host, std::string& bytes) {
    int fd = -1;
    if (int rc = dos::dos_open_regular(host, O_RDONLY, fd); rc != 0) return rc;
    char buf[512];
    ssize_t n = 0;
    // A read interrupted by a signal is tried again with nothing appended. The loop leaves n at 0
    // at the end of the file, or negative after a real failure.
    while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) bytes.append(buf, size_t(n));
    // errno is converted before close, which could overwrite it.
    const int rc = n < 0 ? dos::dos_read_error(errno) : 0;
    close(fd);
    return rc;
}

int fail(BatchOutput& out, int status, const std::string& why) {
    out.err("tarvterm: " + why + "\n");
    return status;
}

// The error code is also the returned status. `why` becomes a second line with its own prefix,
// since fail puts one only before the first.
int fail_code(BatchOutput& out, int16_t code, const std::string& why = "") {
    const char* text = error_text(code);
    std::string line = "error " + std::to_string(code) + ": " + (text ? text : "internal error");
    if (!why.empty()) line += "\ntarvterm: " + why;
    return fail(out, code, line);
}

// NAME, or NAME.PRS given in full.
std::string parameter_file_name(const std::string& name) {
    // OR with 0x20 makes an ASCII capital small, so "PUMP1.prs" is kept and "PUMP1" becomes
    // "PUMP1.PRS". At least one character must stand before the extension: ".PRS" becomes
    // ".PRS.PRS".
    const size_t n = name.size();
    if (n > 4 && name[n - 4] == '.' && (name[n - 3] | 0x20) == 'p' && (name[n - 2] | 0x20) == 'r' &&
        (name[n - 1] | 0x20) == 's')
        return name;
    return name + ".PRS";
}

// Fractions of a second are dropped and minutes run on past 59: 125900000 gives "2:05".
std::string minutes_seconds(int64_t us) {
    const int64_t s = us / 1000000;
    char text[24];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
    return text;
}

// Progress of parameter n of 64: a bar rewritten in place on a terminal, else one line.
void report_progress(Tarv& t, BatchOutput& out, int64_t start_us, int n, int16_t v, const char* verb) {
    if (!out.bar) {
        char line[64];
        std::snprintf(line, sizeof line, "parameter %d of %d: %d %s\n", n, PARAMETER_COUNT, int(v), verb);
        out.err(line);
        return;
    }
    const int64_t elapsed = t.pc.clock.now_us() - start_us;
    // Expects the rest to take the average time so far: 16 parameters in 8 s make 0.5 s each, so
    // the other 48 give 24 s. n must be at least 1 because of the division.
    const int64_t left = elapsed / n * (PARAMETER_COUNT - n);
    const int width = 32, filled = n * width / PARAMETER_COUNT;
    // The carriage return makes each bar overwrite the one before; the space at the end covers a
    // character left over when a time gets shorter, as from 10:00 to 9:59.
    std::string bar = "\r[" + std::string(size_t(filled), '#') + std::string(size_t(width - filled), '.') +
                      "] parameter " + std::to_string(n) + " of 64, " + minutes_seconds(elapsed) +
                      " elapsed, " + minutes_seconds(left) + " left ";
    if (n == PARAMETER_COUNT) bar += "\n";
    out.err(bar);
}

// The drive selection sequence of the bus: Ctrl-S, the digit, CR between prompt waits.
int16_t select_bus_drive(Tarv& t, int drive) {
    int16_t err = 0;
    wait_for_prompt(t, DRIVE_PROMPT_TICKS, false);
    send_char(t, 0x13, 0, err);
    // The digit goes out as ASCII, drive 3 as 0x33; the option's range of 1-6 keeps it to one
    // character.
    send_char(t, uint8_t('0' + drive), 0, err);
    if (err == 0) send_char(t, 0x0D, 0, err);
    if (err == 0) wait_for_prompt(t, DRIVE_PROMPT_TICKS, false);
    return err;
}

// The transfer proper, on the open port: the menu's '-', the exchange, the prompt, the '+'.
int16_t transfer_on_port(Tarv& t, const BatchOptions& o, BatchOutput& out, const uint8_t* source,
                         UploadBuffer& buffer) {
    int16_t err = 0;
    // This '-' and the '+' after the exchange are a pair under the same condition.
    if (t.controller_help_on == 1) {
        send_char(t, '-', MENU_REPLY_TICKS, err);
        if (err != 0) return err;
        wait_for_prompt(t, MENU_REPLY_TICKS, false);
    }
    // Taken after the menu's waits, so that they do not enter the estimate of the time left.
    const int64_t start = t.pc.clock.now_us();
    TransferWatch watch;
    const bool upload = o.action == BatchAction::UPLOAD;
    // Both callbacks capture locals of this function by reference, so watch must not be kept
    // beyond it.
    watch.parameter_done = [&](int n, int16_t v) {
        report_progress(t, out, start, n, v, upload ? "received" : "acknowledged");
    };
    int passes = 1;
    // The result says whether another pass is to follow. With 3 retries the first mismatch
    // announces pass 2 of 4 and the fourth gives false; with 0 retries the first one does.
    watch.checksum_mismatch = [&] {
        if (out.bar) out.err("\n");
        if (passes > o.retries) return false;
        ++passes;
        out.err("tarvterm: error 205: " + std::string(error_text(E_CHECKSUM)) + " Pass " +
                std::to_string(passes) + " of " + std::to_string(o.retries + 1) + ".\n");
        return true;
    };
    err = upload ? upload_exchange(t, MENU_KEY, buffer, watch) : download_exchange(t, MENU_KEY, source, watch);
    if (err != 0) {
        // An exchange that breaks off leaves the bar without a line end; this keeps the error
        // message off it.
        if (out.bar) out.err("\n");
        return err;
    }
    wait_for_prompt(t, MENU_REPLY_TICKS, false);
    if (t.controller_help_on == 1) {
        send_char(t, '+', MENU_REPLY_TICKS, err);
        // The controller's answer to '+' ends with its prompt. A run that left before it would
        // hand the rest to the next run of a backup loop, whose '-' would meet it as its echo.
        if (err == 0) wait_for_prompt(t, MENU_REPLY_TICKS, false);
    }
    return 0;  // the controller has the parameters; a lost '+' only leaves its help lowered
}

}  // namespace

int scripted_settings(Tarv& t, const BatchOptions& o, std::string& why) {
    // The file is needed only while one of the three settings is missing; with all of them given
    // it is not opened at all.
    if (o.comm_mode < 0 || o.series < 0 || o.port < 0) {
        std::string bytes;
        const int rc = read_regular_file(config_path(t), bytes);
        if (rc == dos::err_file_not_found || rc == dos::err_path_not_found) {
            why = "no TARVTERM.CFG here to say the line: run tarvterm once to set it up, or give "
                  "--mode, --series and --port";
            return EXIT_FAILED;
        }
        if (int16_t err = rc != 0 ? int16_t(E_CONFIG_FORMAT) : read_config_text(t.config, bytes)) {
            why = "TARVTERM.CFG cannot be read; --mode, --series and --port do without it";
            return err;
        }
        // Checked before the options are applied, while the settings are still those of the file.
        if (config_sum(t.config) != t.config.checksum) {
            why = "TARVTERM.CFG fails its checksum; --mode, --series and --port do without it";
            return E_CORRUPT_CONFIG;
        }
    }
    // Applied after the file is read, so a given option wins and -1 leaves the file's value.
    if (o.comm_mode >= 0) t.config.comm_mode = int16_t(o.comm_mode);
    if (o.series >= 0) t.config.series = int16_t(o.series);
    if (o.port >= 0) t.config.port = int16_t(o.port);
    // Keeps the stored sum in agreement with the settings as they now stand.
    t.config.checksum = config_sum(t.config);
    return 0;
}

int run_scripted_transfer(Tarv& t, const BatchOptions& o, BatchOutput& out) {
    std::string why;
    if (int status = scripted_settings(t, o, why)) {
        // EXIT_FAILED goes with a plain message; other statuses are error codes and are printed
        // with their number and text.
        return status == EXIT_FAILED ? fail(out, status, why) : fail_code(out, int16_t(status), why);
    }
    // Has to follow scripted_settings, as comm_mode may have come from the file.
    if (o.drive > 0 && t.config.comm_mode != 1 && t.config.comm_mode != 2)
        return fail_code(out, E_RS232_COMMAND, "--drive selects a drive of an RS485 bus; the line is RS232");

    const bool upload = o.action == BatchAction::UPLOAD;
    const std::string name = parameter_file_name(o.name);
    int dos_error = 0;
    const std::string host = transfer_host_path(t, name, dos_error);
    uint8_t source[PARAMETER_FILE_SIZE] = {};
    if (upload) {
        // The file must be one that can be made, before a byte goes to the controller.
        if (dos_error == 0) dos_error = dos::dos_check_replaceable(host);
        if (dos_error != 0)
            return fail(out, EXIT_FAILED, name + " cannot be written (" + dos::dos_error_text(dos_error) + ")");
        struct stat existing {};
        if (stat(host.c_str(), &existing) == 0 && !o.overwrite)
            return fail(out, EXIT_FAILED, name + " exists; --overwrite replaces it");
    } else {
        // A path that did not resolve is turned into -1, so it is reported like a file that could
        // not be read.
        const int size = dos_error == 0 ? read_parameter_file(host, source) : -1;
        if (size < 0) return fail_code(out, E_NO_DATA_FILE, name);
        if (size < PARAMETER_FILE_SIZE)
            return fail(out, EXIT_FAILED, name + " is too short: " + std::to_string(size) + " of 128 bytes");
    }

    if (int16_t err = open_port(t)) return fail_code(out, err, t.open_failure);
    int16_t err = 0;
    // From here to port_close nothing returns early: err carries the failure, so the drive is
    // deselected and the port closed even when the selection itself failed.
    if (o.drive > 0) err = select_bus_drive(t, o.drive);
    UploadBuffer buffer;
    if (err == 0) err = transfer_on_port(t, o, out, source, buffer);
    if (o.drive > 0) (void)deselect_drive(t);
    t.pc.serial.port_close(t.port_handle, 0);
    t.port_opened = false;
    // A stop counts only together with an error; a transfer that finished before the signal took
    // effect is still saved and reported as done.
    if (err != 0 && t.pc.stop.requested)
        return fail(out, EXIT_FAILED, std::string("stopped by a signal before the transfer ended") +
                                          (upload ? "; " + name + " was not written" : ""));
    if (err != 0) return fail_code(out, err);

    if (upload) {
        if (dos_error == 0) dos_error = save_parameter_file(host, buffer);
        if (dos_error != 0)
            return fail(out, EXIT_FAILED, "the parameters were not saved: " + name + " cannot be written (" +
                                              dos::dos_error_text(dos_error) + ")");
        out.out(name + ": 64 parameters uploaded; the checksum matched.\n");
    } else {
        out.out(name + ": 64 parameters downloaded; the controller acknowledged every value.\n");
    }
    return 0;
}

// With two files the status is 0 for equal, 1 for different and 2 for a file that cannot be used,
// so a failure is not mistaken for a difference; a listing fails with 1.
int run_parameter_tool(const BatchOptions& o, const std::string& files_dir, BatchOutput& out) {
    const bool diff = o.action == BatchAction::DIFF;
    ParameterValues values[2];
    const std::string names[2] = {o.name, o.other};
    for (int i = 0; i < (diff ? 2 : 1); ++i) {
        std::string why;
        std::string path = names[i];
        // A relative name is looked up in files_dir: with "data", "A.PRS" becomes "data/A.PRS". A
        // name that starts with '/' or '\' is used as given.
        if (!path.empty() && path[0] != '/' && path[0] != '\\' && files_dir != "." && !files_dir.empty())
            path = files_dir + "/" + path;
        dos::DosPath p = dos::dos_resolve(path);
        if (p.error != 0) why = dos::dos_error_text(p.error);
        // The path error is tested first, so the loader does not run on an unresolved path and the
        // reason set above stays.
        if (p.error != 0 || !load_parameter_values(p.host, values[i], why))
            return fail(out, diff ? 2 : 1, names[i] + ": " + why);
    }
    if (!diff) {
        out.out(parameter_listing(values[0], o.csv));
        return 0;
    }
    int differing = 0;
    out.out(parameter_differences(values[0], values[1], o.csv, differing));
    return differing == 0 ? 0 : 1;
}

}  // namespace tarv
