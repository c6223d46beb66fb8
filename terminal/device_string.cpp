/*
 * Turns the terminal's settings into an open serial port in three separate steps: pick a device
 * string from a fixed table, parse it into DeviceSettings, then open and configure the port from
 * that struct. The steps share no state; the caller carries each result to the next. Settings that
 * match no row give an empty string, which the parser refuses as too short. Failures come back as
 * error numbers, and the output struct or handle is written only on success.
 */
#include "terminal/device_string.h"

#include "platform/keyboard.h"

#include <vector>

namespace terminal {

namespace {

std::string upper(std::string_view t) {
    std::string s(t);
    for (char& c : s)
        c = char(pc::ascii_upper(c));
    return s;
}

// A whole decimal number, or -1.
long whole_number(std::string_view t) {
    // At most nine digits: 999999999 still fits a 32-bit int, so neither this sum nor the callers'
    // narrowing can overflow. Signs and blanks are refused, which leaves -1 free to mean failure.
    if (t.empty() || t.size() > 9) return -1;
    long v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// The parts are views into t, so its characters must outlive them. Empty fields are kept: "A,,B"
// gives three parts, and empty text gives one empty part.
std::vector<std::string_view> split_commas(std::string_view t) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t comma = t.find(',', start);
        parts.push_back(t.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) return parts;
        start = comma + 1;
    }
}

// An option with an optional timeout value: "CS" gives 0, "CS500" gives 500.
bool timeout_option(const std::string& opt, const char* name, int& value) {
    if (opt.rfind(name, 0) != 0) return false;
    // Skips two characters whatever name holds, so names must be two letters long. value stays
    // untouched when the rest is not a number.
    std::string rest = opt.substr(2);
    long v = rest.empty() ? 0 : whole_number(rest);
    if (v < 0) return false;
    value = int(v);
    return true;
}

}  // namespace

std::string device_string_for(const TerminalSettings& settings) {
    struct Row {
        double port;
        const char* series;
        const char* device;
    };
    static const Row table[] = {
        {1, "KX20", "COM1:110,E,7,2,RS,CS,DS"},
        {1, "KX30", "COM1:9600,E,7,2,RS,CS,DS"},
        {2, "KX20", "COM2:110,E,7,2,RS,CS,DS"},
        {2, "KX30", "COM2:9600,E,7,2,RS,CS,DS"},
    };
    // Ports compare exactly as doubles, so 1.5 matches no row.
    for (const Row& row : table)
        if (settings.com_port == row.port && settings.series_name == row.series) return row.device;
    return {};
}

int16_t parse_device_string(std::string_view text, DeviceSettings& device) {
    std::string t = upper(text);
    if (t.size() < 5 || t.compare(0, 3, "COM") != 0 || t[4] != ':') return ERR_BAD_FILE_NAME;
    DeviceSettings d;
    if (t[3] == '1') d.port = 1;
    else if (t[3] == '2') d.port = 2;
    else return ERR_BAD_FILE_NAME;

    std::vector<std::string_view> parts = split_commas(std::string_view(t).substr(5));
    if (parts.size() < 4) return ERR_BAD_FILE_NAME;
    long baud = whole_number(parts[0]);
    if (baud <= 0) return ERR_BAD_FILE_NAME;
    d.baud = uint32_t(baud);
    if (parts[1] != "N" && parts[1] != "E" && parts[1] != "O") return ERR_BAD_FILE_NAME;
    d.parity = parts[1][0];
    long bits = whole_number(parts[2]);
    if (bits < 5 || bits > 8) return ERR_BAD_FILE_NAME;
    d.data_bits = int(bits);
    long stop = whole_number(parts[3]);
    if (stop != 1 && stop != 2) return ERR_BAD_FILE_NAME;
    d.stop_bits = int(stop);

    for (size_t i = 4; i < parts.size(); ++i) {
        std::string opt(parts[i]);
        if (opt == "RS") d.rts_off = true;
        else if (timeout_option(opt, "CS", d.cts_timeout_ms)) {
        } else if (timeout_option(opt, "DS", d.dsr_timeout_ms)) {
        } else return ERR_BAD_FILE_NAME;
    }
    // Assigned last, so a refused string leaves the caller's struct unchanged.
    device = d;
    return 0;
}

int16_t open_serial_device(pc::SerialDriver& serial, const DeviceSettings& device, int* handle,
                           std::string* reason) {
    // Waiting for CTS or DSR before a send is a feature no table row asks for.
    if (device.cts_timeout_ms > 0 || device.dsr_timeout_ms > 0) {
        if (reason) *reason = "COM" + std::to_string(device.port) + ": waiting for CTS or DSR is not supported";
        return ERR_DEVICE_UNAVAILABLE;
    }
    int status = 0;
    // The driver counts ports from 0, so COM2 is opened as 1.
    int h = serial.port_open(device.port - 1, RX_QUEUE_SIZE, TX_QUEUE_SIZE, 0, &status);
    if (h < 0) {
        if (reason) *reason = serial.open_failure_text();
        return ERR_DEVICE_UNAVAILABLE;
    }
    int parity = device.parity == 'E' ? pc::PARITY_EVEN : device.parity == 'O' ? pc::PARITY_ODD : pc::PARITY_NONE;
    if (serial.port_set_line(h, device.baud, parity, device.data_bits, device.stop_bits) != 0) {
        // The port is already open here, so it must be closed before reporting failure or it would
        // stay held.
        serial.port_close(h, 0);
        if (reason)
            *reason = "COM" + std::to_string(device.port) + ": the device refused " + std::to_string(device.baud) +
                      " baud, " + device.parity + "," + std::to_string(device.data_bits) + "," +
                      std::to_string(device.stop_bits);
        return ERR_DEVICE_UNAVAILABLE;
    }
    serial.port_set_rts(h, device.rts_off ? 0 : 1);
    serial.port_set_dtr(h, 1);
    *handle = h;
    return 0;
}

}  // namespace terminal
