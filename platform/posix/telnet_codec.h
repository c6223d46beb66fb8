// The telnet side of a network serial port (RFC 854 framing, RFC 2217 COM-PORT-OPTION), as pure
// byte work: data bytes escaped for the wire (IAC doubled), the client's opening negotiation,
// the line settings and modem-line commands as subnegotiations, and a decoder that takes the
// server's bytes apart into data, answers owed to its option requests, and what it reported
// (the settings it applied, the modem state, the line errors it saw). Calls nothing.
//
// Operations: telnet_escape rfc2217_greeting rfc2217_line rfc2217_control rfc2217_purge
//             rfc2217_linestate_mask TelnetDecoder
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

constexpr uint8_t TELNET_IAC = 255, TELNET_DONT = 254, TELNET_DO = 253, TELNET_WONT = 252,
                  TELNET_WILL = 251, TELNET_SB = 250, TELNET_SE = 240;
constexpr uint8_t TELNET_BINARY = 0, TELNET_SGA = 3, TELNET_COM_PORT = 44;

// COM-PORT-OPTION commands from the client; the server answers each with the command + 100.
constexpr uint8_t CPO_SET_BAUDRATE = 1, CPO_SET_DATASIZE = 2, CPO_SET_PARITY = 3,
                  CPO_SET_STOPSIZE = 4, CPO_SET_CONTROL = 5, CPO_NOTIFY_LINESTATE = 6,
                  CPO_NOTIFY_MODEMSTATE = 7, CPO_SET_LINESTATE_MASK = 10, CPO_PURGE_DATA = 12,
                  CPO_SERVER_OFFSET = 100;
// SET-CONTROL values.
constexpr uint8_t CPO_NO_FLOW_CONTROL = 1, CPO_DTR_ON = 8, CPO_DTR_OFF = 9, CPO_RTS_ON = 11,
                  CPO_RTS_OFF = 12;
constexpr uint8_t CPO_MODEM_CTS = 0x10;  // in NOTIFY-MODEMSTATE
// Line-state bits (NOTIFY-LINESTATE, SET-LINESTATE-MASK): errors on what the server's port
// received.
constexpr uint8_t CPO_LINE_OVERRUN = 0x02, CPO_LINE_PARITY = 0x04, CPO_LINE_FRAMING = 0x08;

// Appends data bytes as they go on a telnet connection: 0xFF doubled; with `cr_nul` (the
// server did not agree to binary) a CR is followed by a NUL, as the network virtual terminal
// wants a bare CR.
void telnet_escape(const uint8_t* data, size_t n, std::vector<uint8_t>& out, bool cr_nul = false);

// What a client says first: WILL and DO BINARY, DO SUPPRESS-GO-AHEAD, WILL COM-PORT-OPTION.
std::vector<uint8_t> rfc2217_greeting();

// SET-BAUDRATE, SET-DATASIZE, SET-PARITY and SET-STOPSIZE for a line setting (parity as the
// driver's PARITY_* codes); empty for a setting that has no RFC 2217 value.
std::vector<uint8_t> rfc2217_line(uint32_t baud, int parity, int data_bits, int stop_bits);

// SET-CONTROL with one value (CPO_DTR_ON, CPO_RTS_OFF, ...).
std::vector<uint8_t> rfc2217_control(uint8_t value);

// SET-LINESTATE-MASK: the line-state bits the server is to report when they change.
std::vector<uint8_t> rfc2217_linestate_mask(uint8_t mask);

// PURGE-DATA of both buffers of the server (what it received from the device and what it has
// still to send there): the network's flush of a port at open.
std::vector<uint8_t> rfc2217_purge();

// The server's settings as it reported them back (0 until it has).
struct Rfc2217Report {
    uint32_t baud = 0;
    uint8_t data_size = 0, parity = 0, stop_size = 0;
    int modem_state = -1;  // the last NOTIFY-MODEMSTATE, -1 before the first
};

// Takes the server's bytes apart. Options are handled as a client that wants BINARY and
// SUPPRESS-GO-AHEAD both ways and COM-PORT-OPTION from itself: a request for anything else is
// refused, and a request for what is already agreed is not answered again (no loops).
class TelnetDecoder {
  public:
    // Marks what rfc2217_greeting() asked for, so the server's agreement is not answered.
    void greeted();
    // Appends the data bytes of `in` to `data`, and the answers owed to the server to `reply`.
    void decode(const uint8_t* in, size_t n, std::vector<uint8_t>& data, std::vector<uint8_t>& reply);
    const Rfc2217Report& report() const { return report_; }
    // The error bits of the NOTIFY-LINESTATEs since the last call, then cleared.
    uint8_t take_line_errors();
    // True once the server agreed to send binary (no CR NUL) / to receive binary.
    bool server_binary() const { return him_[TELNET_BINARY]; }
    bool client_binary() const { return us_[TELNET_BINARY]; }

  private:
    void option(uint8_t verb, uint8_t opt, std::vector<uint8_t>& reply);
    void subnegotiation();
    enum State { DATA, IAC, VERB, SB, SB_IAC, CR };
    State state_ = DATA;
    uint8_t verb_ = 0;
    std::vector<uint8_t> sb_;
    bool us_[256] = {}, him_[256] = {};            // agreed: we do it, the server does it
    bool asked_us_[256] = {}, asked_him_[256] = {};  // our WILL / DO awaiting an answer
    Rfc2217Report report_;
    uint8_t line_errors_ = 0;
};

}  // namespace host
