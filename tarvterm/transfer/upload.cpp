#include "tarvterm/transfer/upload.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/screen.h"
#include "tarvterm/core/draw.h"
#include "tarvterm/core/errors.h"
#include "tarvterm/link/link.h"
#include "tarvterm/transfer/transfer_steps.h"

namespace tarv {

namespace {

void write_centred(Tarv& t, int row, const std::string& text) {
    // The panel's inside is columns 11-69; a longer text is cut there.
    std::string shown = text.substr(0, 59);
    write_at(t.scr(), row, 11 + int(59 - shown.size()) / 2, shown.c_str());
}

bool file_exists(const std::string& host_path) {
    int fd = -1;
    if (dos::dos_open_regular(host_path, O_RDONLY, fd) != 0) return false;
    close(fd);
    return true;
}

// The DOS number of what keeps the parameter file from being made under name (no such drive
// or directory, a directory the user may not write, something other than a file in its
// place), or 0. Asked before the first byte goes to the controller, not after the upload.
int destination_error(const Tarv& t, const std::string& name) {
    int dos_error = 0;
    std::string host = transfer_host_path(t, name, dos_error);
    return dos_error != 0 ? dos_error : dos::dos_check_replaceable(host);
}

// Tells why the name cannot be written; true to try another name (C), false to quit (Q or a
// stop request).
bool another_name_after(Tarv& t, const std::string& name, int dos_error) {
    draw_transfer_panel(t);
    write_centred(t, 20, "The file " + name + " cannot be written");
    write_centred(t, 21, std::string("(") + dos::dos_error_text(dos_error) + ").");
    write_at(t.scr(), 22, 23, "Press 'C' to continue or 'Q' to quit");
    for (;;) {
        int16_t key = read_upper_key(t);
        if (t.pc.stop.requested || key == 'Q') return false;
        if (key == 'C') return true;
    }
}

// Name dialog and overwrite question. Gives the name with ".PRS", or "" on a stop request.
std::string ask_destination(Tarv& t) {
    static const TextItem prompt[] = {
        {20, 19, "Please enter the destination filename with"},
        {21, 24, "no extension followed by return."},
        {22, 26, "Destination file : "},
    };
    for (;;) {
        draw_transfer_panel(t);
        write_items(t.scr(), prompt);
        std::string name = read_file_name(t, false);
        if (name.empty()) return name;
        if (int why = destination_error(t, name); why != 0) {
            if (another_name_after(t, name, why)) continue;
            return "";
        }
        int dos_error = 0;
        std::string host = transfer_host_path(t, name, dos_error);
        if (dos_error != 0 || !file_exists(host)) return name;

        draw_transfer_panel(t);
        write_at(t.scr(), 21, 22, "File Already Exists Overwrite (Y/N) ? ");
        int16_t key = 0;
        do {
            key = read_upper_key(t);
            if (t.pc.stop.requested) return "";
            const char text[2] = {char(key), 0};
            pc::write_text(t.scr(), text);
        } while (key != 'Y' && key != 'N');
        if (key == 'Y') return name;
    }
}

// Writes the 128 bytes in one atomic replacement; a failure is told on the transfer panel
// in plain words and waits for a key.
void write_parameter_file(Tarv& t, const std::string& name, const UploadBuffer& buffer) {
    int dos_error = 0;
    std::string host = transfer_host_path(t, name, dos_error);
    if (dos_error == 0) dos_error = save_parameter_file(host, buffer);
    if (dos_error == 0) return;

    draw_transfer_panel(t);
    write_centred(t, 20, "The parameters were not saved: the file " + name);
    write_centred(t, 21, std::string("cannot be written (") + dos::dos_error_text(dos_error) + ").");
    write_centred(t, 22, "Strike any key to continue.");
    if (!t.pc.stop.requested) (void)pc::wait_any_key(t.pc);
}

}  // namespace

int16_t upload_parameters(Tarv& t, uint8_t menu_key) {
    t.transfer_active = 1;
    int16_t err = 0;
    const std::string name = ask_destination(t);
    if (name.empty()) {
        t.transfer_active = 0;
        return 0;
    }

    UploadBuffer buffer;
    TransferWatch watch;
    watch.started = [&t, &name] {
        pc::Screen& s = t.scr();
        blank_panel_rows(t, 20, 22);
        write_at(s, 20, 26, ("Up-loading data to : " + name).c_str());
        pc::set_cursor(s, 21, 36);
    };
    watch.parameter_done = [&t](int, int16_t) { progress_mark(t); };
    watch.checksum_mismatch = [&t] {
        show_error(t, E_CHECKSUM);
        return true;
    };
    err = upload_exchange(t, menu_key, buffer, watch);
    if (err == 0) write_parameter_file(t, name, buffer);
    t.transfer_active = 0;
    return err;
}

}  // namespace tarv
