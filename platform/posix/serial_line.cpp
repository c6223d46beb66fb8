/*
 * Turns line settings into raw termios flags and reads such flags back as a character time, both
 * by way of one speed table. The input flags chosen in make_line_termios make the kernel mark bad
 * bytes inside the data, and RxDecoder takes those marks out of what is read, so the two must
 * change together. The only state that lasts between calls is the decoder's position within a
 * mark.
 */
#include "platform/posix/serial_line.h"

namespace host {

namespace {

struct SpeedPair {
    uint32_t baud;
    speed_t speed;
};
// B0 has no entry, so baud_rate gives 0 for it as for an unlisted speed, and callers can treat 0
// as unknown.
const SpeedPair SPEEDS[] = {
    {50, B50},     {75, B75},     {110, B110},   {134, B134},     {150, B150},     {200, B200},
    {300, B300},   {600, B600},   {1200, B1200}, {1800, B1800},   {2400, B2400},   {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

}  // namespace

speed_t baud_constant(uint32_t baud) {
    for (const SpeedPair& s : SPEEDS)
        if (s.baud == baud) return s.speed;
    return 0;
}

uint32_t baud_rate(speed_t speed) {
    for (const SpeedPair& s : SPEEDS)
        if (s.speed == speed) return s.baud;
    return 0;
}

int64_t line_char_us(const termios& t) {
    int bits = 1 + 1;  // start bit and the first stop bit
    switch (t.c_cflag & CSIZE) {
        case CS5: bits += 5; break;
        case CS6: bits += 6; break;
        case CS7: bits += 7; break;
        default: bits += 8; break;
    }
    if (t.c_cflag & PARENB) ++bits;
    if (t.c_cflag & CSTOPB) ++bits;
    const uint32_t baud = baud_rate(cfgetospeed(&t));
    // An unknown speed gives the minimum time instead of a division by zero.
    if (baud == 0) return 1;
    // Rounds up so the time is not understated: 7 data bits, parity and 2 stop bits make 11 bits,
    // and at 9600 baud 1145.83 becomes 1146 us.
    const int64_t us = (int64_t(bits) * 1000000 + baud - 1) / baud;
    return us > 0 ? us : 1;
}

std::optional<termios> make_line_termios(uint32_t baud, int parity, int data_bits, int stop_bits,
                                         const termios& base) {
    tcflag_t size;
    switch (data_bits) {
        case 5: size = CS5; break;
        case 6: size = CS6; break;
        case 7: size = CS7; break;
        case 8: size = CS8; break;
        default: return std::nullopt;
    }
    if (stop_bits != 1 && stop_bits != 2) return std::nullopt;
    if (parity != pc::PARITY_NONE && parity != pc::PARITY_ODD && parity != pc::PARITY_EVEN)
        return std::nullopt;
    // A speed kept from `base` skips the table, so it can be one that baud_rate does not know;
    // line_char_us then gives 1 for the result.
    speed_t speed = baud == 0 ? cfgetospeed(&base) : baud_constant(baud);
    // 0 means no table entry, while B0 asks the driver to hang up, so neither may reach the port
    // as a speed.
    if (speed == 0 || speed == B0) return std::nullopt;

    termios t = base;
    t.c_iflag = INPCK | PARMRK;
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cflag = CREAD | CLOCAL | size;
    if (parity != pc::PARITY_NONE) t.c_cflag |= PARENB;
    if (parity == pc::PARITY_ODD) t.c_cflag |= PARODD;
    if (stop_bits == 2) t.c_cflag |= CSTOPB;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0) return std::nullopt;
    return t;
}

// A mark may be split between reads. With FF at the end of one call and 00 41 in the next, the
// first call returns false and leaves state 1; the second drops 41 and returns true. Use one
// decoder for the whole stream.
bool RxDecoder::decode(const uint8_t* in, size_t n, std::vector<uint8_t>& out) {
    bool line_error = false;
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = in[i];
        switch (state) {
            case 0:
                if (b == 0xFF) state = 1;
                else out.push_back(b);
                break;
            case 1:
                if (b == 0xFF) {
                    out.push_back(0xFF);
                    state = 0;
                } else if (b == 0x00) {
                    state = 2;
                } else {
                    // Not a mark the kernel makes; keep both bytes rather than lose data.
                    out.push_back(0xFF);
                    out.push_back(b);
                    state = 0;
                }
                break;
            default:
                line_error = true;  // the byte that came with a parity or framing error (or a break)
                state = 0;
                break;
        }
    }
    return line_error;
}

}  // namespace host
