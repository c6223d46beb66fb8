#include "tarvterm/transfer/download.h"

#include <cstdio>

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

}  // namespace

int16_t download_parameters(Tarv& t, uint8_t menu_key) {
    t.transfer_active = 1;
    uint8_t file[PARAMETER_FILE_SIZE] = {};
    const std::string name = ask_source(t, file);
    if (name.empty()) {
        t.transfer_active = 0;
        return 0;
    }

    // The file was read whole when it was checked: nothing is read from it after that.
    TransferWatch watch;
    watch.started = [&t, &name] {
        pc::Screen& s = t.scr();
        blank_panel_rows(t, 20, 22);
        write_at(s, 20, 23, ("Down-loading data from : " + name).c_str());
        pc::set_cursor(s, 21, 36);
    };
    watch.parameter_done = [&t](int, int16_t) { progress_mark(t); };
    int16_t err = download_exchange(t, menu_key, file, watch);
    t.transfer_active = 0;
    return err;
}

}  // namespace tarv
