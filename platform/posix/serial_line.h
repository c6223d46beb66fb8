// The serial line as termios sees it (pure): the raw settings for a line setting, the speed
// constants, the time one character takes on the line, and the decoder of the kernel's
// parity marks. Calls nothing but termios' own speed helpers.
#pragma once
#include <termios.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/serial.h"

namespace host {

// The raw termios for a line setting, c_cflag built from scratch (nothing of `base` but its
// c_line and unrelated c_cc slots survives): CREAD|CLOCAL|CSx, PARENB(+PARODD), CSTOPB; no
// CRTSCTS, no IXON/IXOFF (0x11 and 0x13 are data); INPCK|PARMRK without IGNPAR, so a byte with
// a parity or framing error arrives as FF 00 x and a literal FF as FF FF; VMIN 1 so that a
// non-blocking read of nothing gives EAGAIN and 0 only means hang-up. baud 0 keeps base's
// speed. nullopt for a speed, parity code, data bit count (5-8) or stop bit count (1-2) that
// the driver does not know.
std::optional<termios> make_line_termios(uint32_t baud, int parity, int data_bits, int stop_bits,
                                         const termios& base);
// B110 ... B115200 for a baud rate, or 0 when there is no such constant.
speed_t baud_constant(uint32_t baud);

// Undoes PARMRK marking across reads: FF FF gives FF, FF 00 x flags a line error and drops x,
// everything else passes.
struct RxDecoder {
    int state = 0;  // 0 plain, 1 after FF, 2 after FF 00
    // Appends the data bytes of `in` to `out`; gives true when a line error was seen.
    bool decode(const uint8_t* in, size_t n, std::vector<uint8_t>& out);
};

// The baud rate of a speed constant, or 0 for one this driver does not know.
uint32_t baud_rate(speed_t speed);
// Microseconds one character takes on a line with these settings: a start bit, the data
// bits, the parity bit and the stop bits at the output speed (at least 1).
int64_t line_char_us(const termios& t);

}  // namespace host
