// The serial device strings of the terminal program ("COM1:9600,E,7,2,RS,CS,DS"): the table that
// picks one from the settings, a parser into line settings, and their application through the
// serial driver (open, line, RTS low unless asked for, DTR high). Calls only the serial driver.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/serial.h"
#include "terminal/terminal_errors.h"
#include "terminal/terminal_settings.h"

namespace terminal {


constexpr uint32_t RX_QUEUE_SIZE = 4096;  // received bytes the driver holds for the program
constexpr uint32_t TX_QUEUE_SIZE = 256;

struct DeviceSettings {
    int port = 0;             // 1 COM1, 2 COM2
    uint32_t baud = 0;
    char parity = 'E';        // 'N', 'E' or 'O'
    int data_bits = 7;        // 5-8
    int stop_bits = 2;        // 1 or 2
    bool rts_off = false;     // "RS": RTS is not raised
    int cts_timeout_ms = -1;  // "CSn": -1 when absent; 0 means CTS is never waited for
    int dsr_timeout_ms = -1;  // "DSn": the same for DSR
};

// The device string of the table row for (com_port, series_name), or empty when no row matches.
std::string device_string_for(const TerminalSettings& settings);

// "COMn:baud,parity,data,stop" followed by any of the options RS, CS[n], DS[n] (case-blind).
// 0, or ERR_BAD_FILE_NAME for anything else.
int16_t parse_device_string(std::string_view text, DeviceSettings& device);

// Opens the port of the settings and sets its line: DTR raised, RTS raised only without "RS",
// CTS and DSR never waited for (a timeout other than 0 is refused). Gives the handle in
// *handle; 0, or ERR_DEVICE_UNAVAILABLE (the port is left closed) with the reason in *reason.
int16_t open_serial_device(pc::SerialDriver& serial, const DeviceSettings& device, int* handle,
                           std::string* reason);

}  // namespace terminal
