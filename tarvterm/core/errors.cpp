#include "tarvterm/core/errors.h"

#include <cstdio>

#include "tarvterm/core/draw.h"
#include "tarvterm/help/help_pages.h"

namespace tarv {

namespace {

struct ErrorMessage {
    int16_t code;
    const char* text;
};

const ErrorMessage messages[] = {
    {E_COMMS_FAULT, "Communications fault."},
    {E_RS232_COMMAND, "Invalid command for RS232 Mode."},
    {E_DRIVE_RANGE, "Drive number must be a number in the range 1-6."},
    {E_NO_DATA_FILE, "Data file does not exist"},
    {E_CORRUPT_CONFIG, "Corrupt config. file"},
    {E_PORT_INIT, "Program is unable to initialise the serial port specified."},
    {E_SERIES, "Unexpected value for series."},
    {E_TRANSMIT, "Error in transmitting down the serial link."},
    {E_ECHO, "Echo back error in transmission down the serial line."},
    {E_CONFIG_FORMAT, "Bad format in configuration file, TARVTERM.CFG."},
    {E_CHECKSUM, "Bad checksum in uploading from KDU."},
    {E_TIMEOUT, "Time out error in transmission, please check the serial cable."},
    {E_BUFFER, "Internal file buffer overflow."},
    {E_LOCAL_ECHO, "Error in local echo, please check your RS485 port."},
};

}  // namespace

const char* error_text(int16_t code) {
    for (const ErrorMessage& m : messages)
        if (m.code == code) return m.text;
    return nullptr;
}

int16_t show_error_panel(Tarv& t, int16_t code) {
    pc::Screen& s = t.scr();
    clear_area(s, 18, 1, 24, 80, WHITE, BLUE);
    whole_screen(s);
    set_colours(s, BLACK, GREY);
    for (int row = 21; row <= 23; ++row) repeat_at(s, row, 5, ' ', 70);

    // The standard-output line goes out while the cursor stands just right of the grey box,
    // before the message is written: that is where the console shows it.
    const char* message = error_text(code);
    int16_t unknown = 0;
    if (message == nullptr) {
        char line[40];
        std::snprintf(line, sizeof line, "Internal Error %d.\n", int(code));
        t.pc.out.write(line);
        message = "Internal Error.";
        unknown = 1;
    }
    write_at(s, 22, 10, message);
    set_colours(s, BLUE, GREY);
    write_at(s, 23, 25, "Strike any key to continue.");
    return unknown;
}

void show_error(Tarv& t, int16_t code) {
    pc::Screen& s = t.scr();
    int row = 1, col = 1;
    pc::get_cursor(s, row, col);
    t.saved_row = int16_t(row);
    t.saved_col = int16_t(col);
    t.exit_requested = show_error_panel(t, code);
    // The whole key: an extended key's scan code must not reach the main loop as a key of its own.
    (void)pc::wait_any_key(t.pc);
    if (t.exit_requested == 1) {
        t.internal_error = true;
        return;
    }
    whole_screen(s);
    set_colours(s, WHITE, BLUE);
    pc::set_cursor(s, 15, 1);
    show_help_page(t, t.help_page);
}

}  // namespace tarv
