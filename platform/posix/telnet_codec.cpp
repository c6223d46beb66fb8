/*
 * Builds the client's telnet byte sequences and parses the server's stream with a state machine
 * that works one byte at a time. decode() sorts the input: plain bytes go to the caller's data,
 * option requests go through option(), which may add a reply, and finished subnegotiations update
 * the stored report and error bits. The negotiated options feed back into parsing, since they
 * decide whether a NUL after a CR is dropped. When the greeting is sent, greeted() must be called
 * before the server's answers are decoded.
 */
#include "platform/posix/telnet_codec.h"

#include "platform/serial.h"

namespace host {

namespace {

constexpr size_t SB_MAX = 64;  // a COM-PORT-OPTION subnegotiation is a few bytes; more is junk

// These two lists differ on purpose: a DO for COM-PORT-OPTION is accepted, but a WILL for it is
// refused with DONT, because that option is wanted only from the client's side.
bool client_option(uint8_t opt) { return opt == TELNET_BINARY || opt == TELNET_SGA || opt == TELNET_COM_PORT; }
bool server_option(uint8_t opt) { return opt == TELNET_BINARY || opt == TELNET_SGA; }

// The value is escaped because a 255 in it would otherwise be read as the start of the closing IAC
// SE. The command is written as it is, so it must not be 255.
void put_sb(std::vector<uint8_t>& out, uint8_t command, const uint8_t* value, size_t n) {
    out.insert(out.end(), {TELNET_IAC, TELNET_SB, TELNET_COM_PORT, command});
    telnet_escape(value, n, out);
    out.insert(out.end(), {TELNET_IAC, TELNET_SE});
}

}  // namespace

// Each byte is escaped without regard to its neighbours, so data may be split between calls at any
// point. With cr_nul, 0D 0A becomes 0D 00 0A.
void telnet_escape(const uint8_t* data, size_t n, std::vector<uint8_t>& out, bool cr_nul) {
    for (size_t i = 0; i < n; ++i) {
        out.push_back(data[i]);
        if (data[i] == TELNET_IAC) out.push_back(TELNET_IAC);
        else if (data[i] == 0x0D && cr_nul) out.push_back(0);
    }
}

std::vector<uint8_t> rfc2217_greeting() {
    return {TELNET_IAC, TELNET_WILL, TELNET_BINARY, TELNET_IAC, TELNET_DO, TELNET_BINARY,
            TELNET_IAC, TELNET_DO,   TELNET_SGA,    TELNET_IAC, TELNET_WILL, TELNET_COM_PORT};
}

std::vector<uint8_t> rfc2217_line(uint32_t baud, int parity, int data_bits, int stop_bits) {
    // 0 stands for a parity code with no equivalent and makes the whole result empty, so a setting
    // is never sent in part.
    uint8_t parity_value = parity == pc::PARITY_NONE ? 1 : parity == pc::PARITY_ODD ? 2 : parity == pc::PARITY_EVEN ? 3 : 0;
    if (baud == 0 || parity_value == 0 || data_bits < 5 || data_bits > 8 || stop_bits < 1 || stop_bits > 2) return {};
    std::vector<uint8_t> out;
    // Network order, high byte first: 9600 is 0x2580 and goes out as 00 00 25 80.
    const uint8_t b[4] = {uint8_t(baud >> 24), uint8_t(baud >> 16), uint8_t(baud >> 8), uint8_t(baud)};
    put_sb(out, CPO_SET_BAUDRATE, b, 4);
    const uint8_t d = uint8_t(data_bits), s = uint8_t(stop_bits);
    put_sb(out, CPO_SET_DATASIZE, &d, 1);
    put_sb(out, CPO_SET_PARITY, &parity_value, 1);
    put_sb(out, CPO_SET_STOPSIZE, &s, 1);
    return out;
}

std::vector<uint8_t> rfc2217_control(uint8_t value) {
    std::vector<uint8_t> out;
    put_sb(out, CPO_SET_CONTROL, &value, 1);
    return out;
}

std::vector<uint8_t> rfc2217_linestate_mask(uint8_t mask) {
    std::vector<uint8_t> out;
    put_sb(out, CPO_SET_LINESTATE_MASK, &mask, 1);
    return out;
}

std::vector<uint8_t> rfc2217_purge() {
    std::vector<uint8_t> out;
    const uint8_t both = 3;
    put_sb(out, CPO_PURGE_DATA, &both, 1);
    return out;
}

// Must name the same options as rfc2217_greeting(). One missing here would have its acceptance
// answered with a needless second WILL or DO.
void TelnetDecoder::greeted() {
    asked_us_[TELNET_BINARY] = asked_us_[TELNET_COM_PORT] = true;
    asked_him_[TELNET_BINARY] = asked_him_[TELNET_SGA] = true;
}

// A reply is sent when an option changes without our having asked, or when it is refused. After
// greeted(), DO BINARY turns the option on silently; an unasked DO SGA gets WILL the first time
// and nothing when repeated. `opt` is a byte, so it fits the 256-entry tables.
void TelnetDecoder::option(uint8_t verb, uint8_t opt, std::vector<uint8_t>& reply) {
    auto say = [&](uint8_t v) { reply.insert(reply.end(), {TELNET_IAC, v, opt}); };
    switch (verb) {
    case TELNET_DO:
        if (!client_option(opt)) say(TELNET_WONT);
        else if (!us_[opt]) {
            us_[opt] = true;
            if (!asked_us_[opt]) say(TELNET_WILL);
        }
        asked_us_[opt] = false;
        break;
    case TELNET_DONT:
        // A DONT that turns down our offer needs no answer, since the option was never on; one
        // that ends an agreed option is confirmed with WONT.
        if (us_[opt] || asked_us_[opt]) {
            if (us_[opt]) say(TELNET_WONT);
            us_[opt] = false;
        }
        asked_us_[opt] = false;
        break;
    case TELNET_WILL:
        if (!server_option(opt)) say(TELNET_DONT);
        else if (!him_[opt]) {
            him_[opt] = true;
            if (!asked_him_[opt]) say(TELNET_DO);
        }
        asked_him_[opt] = false;
        break;
    case TELNET_WONT:
        if (him_[opt]) say(TELNET_DONT);
        him_[opt] = false;
        asked_him_[opt] = false;
        break;
    }
}

void TelnetDecoder::subnegotiation() {
    // The shortest useful content is the option and a command; sb_ has already had its doubled
    // 255s undone.
    if (sb_.size() < 2 || sb_[0] != TELNET_COM_PORT) return;
    const uint8_t command = sb_[1];
    const uint8_t* v = sb_.data() + 2;
    const size_t n = sb_.size() - 2;
    // A value that is too short leaves the earlier report in place, and extra bytes are ignored.
    // 101 followed by 00 00 25 80 sets baud to 9600.
    if (command == CPO_SERVER_OFFSET + CPO_SET_BAUDRATE && n >= 4)
        report_.baud = uint32_t(v[0]) << 24 | uint32_t(v[1]) << 16 | uint32_t(v[2]) << 8 | v[3];
    else if (command == CPO_SERVER_OFFSET + CPO_SET_DATASIZE && n >= 1) report_.data_size = v[0];
    else if (command == CPO_SERVER_OFFSET + CPO_SET_PARITY && n >= 1) report_.parity = v[0];
    else if (command == CPO_SERVER_OFFSET + CPO_SET_STOPSIZE && n >= 1) report_.stop_size = v[0];
    else if (command == CPO_SERVER_OFFSET + CPO_NOTIFY_MODEMSTATE && n >= 1) report_.modem_state = v[0];
    else if (command == CPO_SERVER_OFFSET + CPO_NOTIFY_LINESTATE && n >= 1)
        line_errors_ |= uint8_t(v[0] & (CPO_LINE_OVERRUN | CPO_LINE_PARITY | CPO_LINE_FRAMING));
}

// Bits are gathered with OR, so several overruns between two calls show as one.
uint8_t TelnetDecoder::take_line_errors() {
    const uint8_t e = line_errors_;
    line_errors_ = 0;
    return e;
}

// state_, verb_ and sb_ last between calls, so a command may be cut anywhere by the network reads.
void TelnetDecoder::decode(const uint8_t* in, size_t n, std::vector<uint8_t>& data, std::vector<uint8_t>& reply) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = in[i];
        switch (state_) {
        case CR:
            // The network virtual terminal's CR NUL is a bare CR; CR LF and the rest are data.
            state_ = DATA;
            if (b == 0) break;
            // Any byte but NUL is handled as ordinary input, so a second CR or an IAC right after
            // a CR keeps its meaning.
            [[fallthrough]];
        case DATA:
            if (b == TELNET_IAC) state_ = IAC;
            else {
                data.push_back(b);
                // The option is looked up as each CR arrives, so an agreement earlier in the same
                // buffer already counts. The CR is passed on at once and only the next byte waits
                // on this state.
                if (b == 0x0D && !him_[TELNET_BINARY]) state_ = CR;
            }
            break;
        case IAC:
            if (b == TELNET_IAC) {
                data.push_back(b);
                state_ = DATA;
            } else if (b >= TELNET_WILL && b <= TELNET_DONT) {
                // WILL, WONT, DO and DONT are the consecutive values 251 to 254, which is why a
                // range test finds them.
                verb_ = b;
                state_ = VERB;
            } else if (b == TELNET_SB) {
                // Cleared at the start, so leftovers of one that was broken off do not get into
                // the next.
                sb_.clear();
                state_ = SB;
            } else {
                state_ = DATA;  // NOP, GA, a stray SE and the like carry no data
            }
            break;
        case VERB:
            option(verb_, b, reply);
            state_ = DATA;
            break;
        case SB:
            // Bytes past the limit are dropped, but the state stays until the closing sequence, so
            // the excess does not spill into the data.
            if (b == TELNET_IAC) state_ = SB_IAC;
            else if (sb_.size() < SB_MAX) sb_.push_back(b);
            break;
        case SB_IAC:
            // A doubled 255 is one value byte: 00 00 FF FF 00 is stored as 00 00 FF 00, which is
            // 65280 baud.
            if (b == TELNET_IAC) {
                if (sb_.size() < SB_MAX) sb_.push_back(b);
                state_ = SB;
            } else {
                if (b == TELNET_SE) subnegotiation();
                state_ = DATA;  // SE ends it; anything else breaks it off
            }
            break;
        }
    }
}

}  // namespace host
