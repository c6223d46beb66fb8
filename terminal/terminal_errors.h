// The error numbers of the earlier terminal beyond the DOS ones of the file services, in one
// place: the settings file, the device string and the terminal loop report these, and
// error_message() (terminal_program.h) gives the words of each.
#pragma once
#include <cstdint>

namespace terminal {

// The settings file.
constexpr int16_t ERR_INPUT_PAST_END = 62;      // the file ends before both items were read
constexpr int16_t ERR_BAD_NUMBER = 106;         // the first item is not a number
// The device string and the port.
constexpr int16_t ERR_BAD_FILE_NAME = 64;       // a device string this layer cannot read
constexpr int16_t ERR_DEVICE_UNAVAILABLE = 68;  // the port cannot be opened or set
// The terminal loop. ERR_DEVICE_TIMEOUT: a key could not be queued for send_timeout_us, or the
// device went away (reported once; the keys typed afterwards wait out the timeout, and Esc
// always ends the program).
constexpr int16_t ERR_DEVICE_TIMEOUT = 24;
constexpr int16_t ERR_DEVICE_IO = 57;           // a parity or framing error on received data
constexpr int16_t ERR_BUFFER_OVERFLOW = 69;     // received bytes were lost: the queue was full

}  // namespace terminal
