/*
 * Draws the red transfer panel, reads typed names into it and performs single steps of the serial
 * dialogue with the controller. The waits nest, await_char over receive_awaited over receive_char,
 * and work against one absolute deadline. A stop request ends the key, wait and pause loops early
 * and shows up as key 27, an empty name or E_TIMEOUT.
 */
#include "tarvterm/transfer/transfer_steps.h"

#include "platform/dos/dos_path.h"
#include "platform/screen.h"
#include "tarvterm/core/draw.h"
#include "tarvterm/core/errors.h"
#include "tarvterm/link/link.h"

namespace tarv {

void draw_transfer_panel(Tarv& t) {
    pc::Screen& s = t.scr();
    clear_area(s, 18, 1, 24, 80, BLUE, BLUE);
    whole_screen(s);
    set_colours(s, WHITE, RED);
    draw_frame(s, 19, 10, 23, 70);
    blank_panel_rows(t, 20, 22);
}

void blank_panel_rows(Tarv& t, int first, int last) {
    // Columns 11 to 69 lie just inside the frame's borders at 10 and 70.
    for (int row = first; row <= last; ++row) repeat_at(t.scr(), row, 11, ' ', 59);
}

int16_t read_upper_key(Tarv& t) {
    if (t.pc.stop.requested) return 27;
    int16_t k = pc::read_key(t.pc);
    k = int16_t(pc::ascii_upper(k));
    return k;
}

std::string read_file_name(Tarv& t, bool accept_backslash) {
    std::string name;
    while (name.size() < size_t(FILE_NAME_MAX)) {
        int16_t k = read_upper_key(t);
        // A stop arrives from read_upper_key as 27, which the filter below would merely skip;
        // without this test the loop would keep spinning.
        if (t.pc.stop.requested) return "";
        if (k == 13) {
            if (!name.empty()) break;
            continue;
        }
        bool accepted = (k >= 'A' && k <= 'Z') || (k >= '0' && k <= '9') || k == ':' ||
                        (accept_backslash && k == '\\');
        if (!accepted) continue;
        name += char(k);
        const char text[2] = {char(k), 0};
        pc::write_text(t.scr(), text);
    }
    return name + ".PRS";
}

int16_t send_echoed(Tarv& t, uint8_t ch, uint8_t other_echo) {
    int16_t err = 0;
    uint8_t echo = send_char(t, ch, TRANSFER_TIMEOUT, err);
    if (err != 0) return err;
    if (echo == 0) return E_TIMEOUT;
    if (echo != ch && (other_echo == 0 || echo != other_echo)) return E_ECHO;
    return 0;
}

int64_t step_deadline(Tarv& t) { return t.pc.clock.now_us() + STEP_LIMIT_US; }

int16_t receive_awaited(Tarv& t, uint8_t& c, int64_t deadline_us) {
    // Each receive_char is a fresh 20-tick window, so only unbroken silence adds up.
    for (int window = 0; window < SILENT_WINDOWS; ++window) {
        // Tested only before a window opens, so one begun just short of the deadline can still run
        // its 20 ticks past it.
        if (t.pc.stop.requested || t.pc.clock.now_us() >= deadline_us) break;
        int16_t err = 0;
        c = receive_char(t, TRANSFER_TIMEOUT, err);
        if (c != 0) return 0;
    }
    c = 0;
    return E_TIMEOUT;
}

int16_t await_char(Tarv& t, uint8_t wanted, int64_t deadline_us) {
    for (;;) {
        uint8_t c = 0;
        // A stray character restarts the count of silent windows but not the deadline, which is
        // the same for each call.
        if (int16_t err = receive_awaited(t, c, deadline_us)) return err;
        if (c == wanted) return 0;
    }
}

int16_t await_char(Tarv& t, uint8_t wanted) { return await_char(t, wanted, step_deadline(t)); }

void progress_mark(Tarv& t) {
    pc::Screen& s = t.scr();
    int row = 1, col = 1;
    pc::get_cursor(s, row, col);
    // Nine marks fill columns 36 to 44; the tenth call finds the cursor at 45, blanks them and
    // writes at 36 again.
    if (col == 45) {
        repeat_at(s, 21, 36, ' ', 9);
        pc::set_cursor(s, 21, 36);
    }
    pc::write_text(s, "*");
}

void brief_pause(Tarv& t) {
    const int64_t until = t.pc.clock.now_us() + BRIEF_PAUSE_US;
    while (t.pc.clock.now_us() < until && !t.pc.stop.requested) {
        t.pc.clock.wake_by(until);
        t.pc.clock.idle();
    }
}

// With files_dir "/data", PUMP1.PRS becomes /data/PUMP1.PRS, while R:PUMP.PRS goes to dos_resolve
// unchanged. AB:C.PRS counts as relative, because its colon is the third character.
std::string transfer_host_path(const Tarv& t, const std::string& dos_name, int& dos_error) {
    const bool drive_letter = dos_name.size() >= 2 && dos_name[1] == ':' &&
                              ((dos_name[0] >= 'A' && dos_name[0] <= 'Z') ||
                               (dos_name[0] >= 'a' && dos_name[0] <= 'z'));
    bool anchored = drive_letter ||
                    (!dos_name.empty() && (dos_name[0] == '\\' || dos_name[0] == '/'));
    std::string name = dos_name;
    if (!anchored && !t.files_dir.empty() && t.files_dir != ".") name = t.files_dir + "/" + dos_name;
    dos::DosPath p = dos::dos_resolve(name);
    dos_error = p.error;
    return p.host;
}

}  // namespace tarv
