// The telnet framing and the COM-PORT-OPTION bytes of a network serial port, byte for byte
// (RFC 854 and RFC 2217 values), and the decoder fed whole and a byte at a time.
#include "platform/posix/telnet_codec.h"

#include <gtest/gtest.h>

#include "platform/serial.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(TelnetCodec, DataBytesDoubleTheIacAndCrNulOnlyOutsideBinary) {
    const Bytes data = {'A', 0xFF, 0x0D, 0x0A, 0x00};
    Bytes plain, nvt;
    host::telnet_escape(data.data(), data.size(), plain);
    host::telnet_escape(data.data(), data.size(), nvt, true);
    EXPECT_EQ(plain, (Bytes{'A', 0xFF, 0xFF, 0x0D, 0x0A, 0x00}));
    EXPECT_EQ(nvt, (Bytes{'A', 0xFF, 0xFF, 0x0D, 0x00, 0x0A, 0x00}));
}

TEST(TelnetCodec, LineSettingsAsComPortOptionSubnegotiations) {
    // SET-BAUDRATE (1) four bytes in network order, SET-DATASIZE (2), SET-PARITY (3; 3 even,
    // 1 none, 2 odd), SET-STOPSIZE (4; 1 or 2), each as IAC SB 44 ... IAC SE.
    EXPECT_EQ(host::rfc2217_line(9600, pc::PARITY_EVEN, 7, 2),
              (Bytes{255, 250, 44, 1, 0, 0, 0x25, 0x80, 255, 240, 255, 250, 44, 2, 7, 255, 240,
                     255, 250, 44, 3, 3, 255, 240, 255, 250, 44, 4, 2, 255, 240}));
    Bytes kx20 = host::rfc2217_line(110, pc::PARITY_EVEN, 7, 2);
    ASSERT_GE(kx20.size(), 10u);
    EXPECT_EQ(Bytes(kx20.begin(), kx20.begin() + 10), (Bytes{255, 250, 44, 1, 0, 0, 0, 110, 255, 240}));
    Bytes none = host::rfc2217_line(115200, pc::PARITY_NONE, 8, 1);
    EXPECT_EQ(Bytes(none.begin() + 10, none.end()),
              (Bytes{255, 250, 44, 2, 8, 255, 240, 255, 250, 44, 3, 1, 255, 240, 255, 250, 44, 4, 1, 255, 240}));
    // A value byte of 255 inside a subnegotiation is doubled too (65535 baud: 00 00 FF FF).
    Bytes odd = host::rfc2217_line(65535, pc::PARITY_ODD, 7, 1);
    EXPECT_EQ(Bytes(odd.begin(), odd.begin() + 12), (Bytes{255, 250, 44, 1, 0, 0, 255, 255, 255, 255, 255, 240}));
    EXPECT_TRUE(host::rfc2217_line(9600, 0x28, 7, 2).empty());
    EXPECT_TRUE(host::rfc2217_line(9600, pc::PARITY_EVEN, 9, 2).empty());
    EXPECT_TRUE(host::rfc2217_line(0, pc::PARITY_EVEN, 7, 2).empty());
}

TEST(TelnetCodec, ModemLinesThroughSetControl) {
    EXPECT_EQ(host::rfc2217_control(host::CPO_RTS_ON), (Bytes{255, 250, 44, 5, 11, 255, 240}));
    EXPECT_EQ(host::rfc2217_control(host::CPO_RTS_OFF), (Bytes{255, 250, 44, 5, 12, 255, 240}));
    EXPECT_EQ(host::rfc2217_control(host::CPO_DTR_ON), (Bytes{255, 250, 44, 5, 8, 255, 240}));
    EXPECT_EQ(host::rfc2217_purge(), (Bytes{255, 250, 44, 12, 3, 255, 240}));
    EXPECT_EQ(host::rfc2217_greeting(), (Bytes{255, 251, 0, 255, 253, 0, 255, 253, 3, 255, 251, 44}));
}

// Decodes `in` whole and a byte at a time; both must agree.
void decode_both(const Bytes& in, Bytes& data, Bytes& reply, host::Rfc2217Report& report) {
    host::TelnetDecoder whole, bytewise;
    whole.greeted();
    bytewise.greeted();
    Bytes d2, r2;
    whole.decode(in.data(), in.size(), data, reply);
    for (uint8_t b : in) bytewise.decode(&b, 1, d2, r2);
    EXPECT_EQ(data, d2);
    EXPECT_EQ(reply, r2);
    report = whole.report();
}

TEST(TelnetDecoder, ServerBytesGiveDataAnswersAndItsReport) {
    const Bytes in = {
        255, 253, 0,   255, 251, 0,  255, 253, 44, 255, 251, 3,  // agrees to what was asked
        255, 253, 24,  255, 251, 1,                              // asks for TTYPE, offers ECHO
        'o', 'k', 255, 255, 0x0D, 0x00, 'x',                     // data, IAC IAC, CR NUL kept in binary
        255, 250, 44, 101, 0, 0, 0x25, 0x80, 255, 240,           // baud 9600 applied
        255, 250, 44, 102, 7, 255, 240, 255, 250, 44, 103, 3, 255, 240, 255, 250, 44, 104, 2, 255, 240,
        255, 250, 44, 107, 0x30, 255, 240,                       // modem state: CTS and DSR
        255, 241, 'y',                                            // NOP
    };
    Bytes data, reply;
    host::Rfc2217Report report;
    decode_both(in, data, reply, report);
    EXPECT_EQ(data, (Bytes{'o', 'k', 0xFF, 0x0D, 0x00, 'x', 'y'}));
    // Only the refusals: WONT TTYPE, DONT ECHO; nothing for what was agreed.
    EXPECT_EQ(reply, (Bytes{255, 252, 24, 255, 254, 1}));
    EXPECT_EQ(report.baud, 9600u);
    EXPECT_EQ(report.data_size, 7);
    EXPECT_EQ(report.parity, 3);
    EXPECT_EQ(report.stop_size, 2);
    EXPECT_EQ(report.modem_state, 0x30);
}

// RFC 2217: SET-LINESTATE-MASK is command 10; NOTIFY-LINESTATE comes back as 106 with bit 1
// overrun, bit 2 parity, bit 3 framing error (bits 5 and 6, the transmit registers, are not
// errors and are left out).
TEST(TelnetDecoder, LineStateErrorsGatherUntilTaken) {
    EXPECT_EQ(host::rfc2217_linestate_mask(0x0E), (Bytes{255, 250, 44, 10, 0x0E, 255, 240}));
    host::TelnetDecoder d;
    Bytes data, reply;
    const Bytes overrun = {255, 250, 44, 106, 0x62, 255, 240, 'a'};
    d.decode(overrun.data(), overrun.size(), data, reply);
    EXPECT_EQ(d.take_line_errors(), host::CPO_LINE_OVERRUN);
    EXPECT_EQ(d.take_line_errors(), 0);
    const Bytes both = {255, 250, 44, 106, 0x04, 255, 240, 255, 250, 44, 106, 0x68, 255, 240};
    d.decode(both.data(), both.size(), data, reply);
    EXPECT_EQ(d.take_line_errors(), host::CPO_LINE_PARITY | host::CPO_LINE_FRAMING);
    EXPECT_EQ(data, Bytes{'a'});
    EXPECT_TRUE(reply.empty());
}

TEST(TelnetDecoder, OutsideBinaryTheCrNulIsABareCrAndRepeatedRequestsAreNotAnsweredTwice) {
    const Bytes in = {255, 252, 0,                 // the server will not send binary
                      'a', 0x0D, 0x00, 'b', 0x0D, 0x0A,
                      255, 253, 3, 255, 253, 3,    // DO SGA twice: answered once (WILL)
                      255, 250, 44, 101, 0, 0, 255, 255, 0, 255, 240};  // 65280 with a doubled FF
    Bytes data, reply;
    host::Rfc2217Report report;
    decode_both(in, data, reply, report);
    EXPECT_EQ(data, (Bytes{'a', 0x0D, 'b', 0x0D, 0x0A}));
    EXPECT_EQ(reply, (Bytes{255, 251, 3}));
    EXPECT_EQ(report.baud, 65280u);
}

}  // namespace
