#include "tarvterm/transfer/download.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "platform/screen.h"
#include "tarvterm/core/draw.h"
#include "tarvterm/link/link.h"
#include "tarvterm/transfer/transfer_steps.h"

namespace tarv {

namespace {

// Name dialog and the question about a file that cannot be used. Gives the name with ".PRS"
// and the file's 128 bytes, or "" when the user quit (or the host asked to stop).
std::string ask_source(Tarv& t, uint8_t file[PARAMETER_FILE_SIZE]) {
    static const TextItem prompt[] = {
        {20, 22, "Please enter the source filename with"},
        {21, 24, "no extension followed by return."},
        {22, 26, "Source file : "},
    };
    for (;;) {
        draw_transfer_panel(t);
        write_items(t.scr(), prompt);
        std::string name = read_file_name(t, true);
        if (name.empty()) return name;
        int dos_error = 0;
        std::string host = transfer_host_path(t, name, dos_error);
        const int size = dos_error == 0 ? read_parameter_file(host, file) : -1;
        if (size == PARAMETER_FILE_SIZE) return name;

        blank_panel_rows(t, 20, 21);
        if (size < 0) {
            write_at(t.scr(), 21, 28, "Data File does not exist!");
        } else {
            // Values past the end of a short file would be invented: it is refused here,
            // before anything goes to the controller.
            char text[60];
            std::snprintf(text, sizeof text, "Data File is too short: %d of 128 bytes!", size);
            write_at(t.scr(), 21, 11 + (59 - int(std::char_traits<char>::length(text))) / 2, text);
        }
        write_at(t.scr(), 22, 23, "Press 'C' to continue or 'Q' to quit");
        int16_t key = 0;
        do {
            key = read_upper_key(t);
            if (t.pc.stop.requested) return "";
        } while (key != 'C' && key != 'Q');
        if (key == 'Q') return "";
    }
}

// One parameter: its text and CR until the controller's count agrees, then 'Y'.
int16_t send_parameter(Tarv& t, int16_t value) {
    char text[8];
    const int length = parameter_text(value, text) + 1;  // the CR counts
    for (;;) {
        for (const char* p = text; *p; ++p)
            if (int16_t err = send_echoed(t, uint8_t(*p))) return err;
        if (int16_t err = send_echoed(t, 0x0D)) return err;
        int count = 0;
        if (int16_t err = read_count_line(t, count)) return err;
        int16_t err = 0;
        send_char(t, count == length ? ACCEPT : REJECT, 0, err);
        if (err != 0 || count == length) return err;
    }
}

}  // namespace

int read_parameter_file(const std::string& host_path, uint8_t file[PARAMETER_FILE_SIZE]) {
    int fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    int got = 0;
    while (got < PARAMETER_FILE_SIZE) {
        ssize_t n = read(fd, file + got, size_t(PARAMETER_FILE_SIZE - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            got = -1;
            break;
        }
        if (n == 0) break;
        got += int(n);
    }
    close(fd);
    return got;
}

int16_t read_count_line(Tarv& t, int& count) {
    uint8_t c = 0;
    for (int spaces = 0; spaces < 5;) {
        if (int16_t err = receive_awaited(t, c)) return err;
        spaces = c == ' ' ? spaces + 1 : 0;
    }
    do {
        if (int16_t err = receive_awaited(t, c)) return err;
    } while (c < '0' || c > '9');
    count = c - '0';
    return await_char(t, 0x0D);
}

int16_t download_parameters(Tarv& t, uint8_t menu_key) {
    t.transfer_active = 1;
    uint8_t file[PARAMETER_FILE_SIZE] = {};
    const std::string name = ask_source(t, file);
    if (name.empty()) {
        t.transfer_active = 0;
        return 0;
    }

    t.pc.serial.port_flush_rx(t.port_handle);
    int16_t err = send_echoed(t, menu_key);
    if (err == 0) err = send_echoed(t, DOWNLOAD_COMMAND, 'D');
    if (err == 0) {
        pc::Screen& s = t.scr();
        blank_panel_rows(t, 20, 22);
        write_at(s, 20, 23, ("Down-loading data from : " + name).c_str());
        pc::set_cursor(s, 21, 36);
        // The file was read whole when it was checked: nothing is read from it after that.
        for (int n = 0; n < PARAMETER_COUNT && err == 0; ++n) {
            err = await_char(t, DOWNLOAD_REQUEST);
            if (err == 0) err = send_parameter(t, parameter_at(file, n));
            if (err == 0) progress_mark(t);
        }
        if (err == 0) err = await_char(t, 0x0A);
    }
    t.transfer_active = 0;
    return err;
}

}  // namespace tarv
