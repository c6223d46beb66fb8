// The device-string table, the parser, and the line settings applied through the driver.
#include "terminal/device_string.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_world.h"

namespace terminal {
namespace {

TEST(terminal_device_table, FourRowsAndNothingElse) {
    EXPECT_EQ(device_string_for({1, "KX20"}), "COM1:110,E,7,2,RS,CS,DS");
    EXPECT_EQ(device_string_for({1, "KX30"}), "COM1:9600,E,7,2,RS,CS,DS");
    EXPECT_EQ(device_string_for({2, "KX20"}), "COM2:110,E,7,2,RS,CS,DS");
    EXPECT_EQ(device_string_for({2, "KX30"}), "COM2:9600,E,7,2,RS,CS,DS");
    // Near misses: a fractional port must not round to a row, and the series must match in case
    // and length, so "kx20" and "KX30 " find nothing.
    const TerminalSettings no_row[] = {{3, "KX20"}, {0, "KX30"}, {1.5, "KX20"}, {-1, "KX20"},
                                       {1, "kx20"}, {2, "KX30 "}, {1, ""}, {2, "KX40"}};
    for (const TerminalSettings& s : no_row)
        EXPECT_EQ(device_string_for(s), "") << s.com_port << " " << s.series_name;
}

TEST(terminal_device_parse, TheTableStrings) {
    DeviceSettings d;
    ASSERT_EQ(parse_device_string("COM2:9600,E,7,2,RS,CS,DS", d), 0);
    EXPECT_EQ(d.port, 2);
    EXPECT_EQ(d.baud, 9600u);
    EXPECT_EQ(d.parity, 'E');
    EXPECT_EQ(d.data_bits, 7);
    EXPECT_EQ(d.stop_bits, 2);
    EXPECT_TRUE(d.rts_off);
    EXPECT_EQ(d.cts_timeout_ms, 0);
    EXPECT_EQ(d.dsr_timeout_ms, 0);
    // d still holds the first string's values, so the false and -1 below also show that the parser
    // starts from defaults instead of merging into the old struct.
    ASSERT_EQ(parse_device_string("com1:110,n,8,1", d), 0);
    EXPECT_EQ(d.port, 1);
    EXPECT_EQ(d.baud, 110u);
    EXPECT_EQ(d.parity, 'N');
    EXPECT_FALSE(d.rts_off);
    EXPECT_EQ(d.cts_timeout_ms, -1);
    ASSERT_EQ(parse_device_string("COM1:300,O,8,1,CS500", d), 0);
    EXPECT_EQ(d.cts_timeout_ms, 500);
}

TEST(terminal_device_parse, RefusesWhatItCannotRead) {
    // The strings fail at different checks: "COM1" is too short, "COM1:" passes the prefix but
    // yields a single empty field, baud 0 is a number yet not positive, and "CSx" matches the
    // option name but has no valid timeout value.
    for (const char* bad : {"", "COM3:9600,E,7,2", "COM1", "COM1:", "COM1:9600,E,7", "COM1:0,E,7,2",
                            "COM1:fast,E,7,2", "COM1:9600,X,7,2", "COM1:9600,E,9,2", "COM1:9600,E,7,3",
                            "COM1:9600,E,7,2,XX", "COM1:9600,E,7,2,CSx", "LPT1:9600,E,7,2"}) {
        DeviceSettings d;
        EXPECT_EQ(parse_device_string(bad, d), ERR_BAD_FILE_NAME) << bad;
    }
}

TEST(terminal_device_open, AppliesTheLineAndTheModemLines) {
    sim::World w;
    DeviceSettings d;
    ASSERT_EQ(parse_device_string("COM2:110,E,7,2,RS,CS,DS", d), 0);
    w.serial.port_set_rts(0, 1);  // a line left raised by an earlier user must go low
    int h = -1;
    std::string reason;
    ASSERT_EQ(open_serial_device(w.serial, d, &h, &reason), 0);
    EXPECT_TRUE(w.serial.is_open());
    EXPECT_EQ(w.serial.opened_port(), 1);  // COM2
    EXPECT_EQ(w.serial.baud(), 110u);
    // The eleventh bit is the start bit; 11 bits at 110 baud take 11 / 110 s, which is 100000
    // microseconds.
    EXPECT_EQ(w.serial.char_time_us(), 100000);  // 11 bits a character: 7 data, parity, 2 stop
    EXPECT_EQ(w.serial.rts(), 0);
    EXPECT_EQ(w.serial.dtr(), 1);
    // Bytes pass unchanged, 8-bit ones and XON/XOFF included.
    for (uint8_t b : {uint8_t(0x11), uint8_t(0x13), uint8_t(0x00), uint8_t(0xFF)})
        EXPECT_EQ(w.serial.port_put_char(h, b), 0);
    // Four characters at 100000 microseconds each need 400000, so this moment lies past the last
    // one.
    w.clock.advance_to(1000000);
    w.serial.port_rx_count(h);  // the line catches up on a driver call
    // The length is given because the third byte is 0 and would end a plain C string.
    EXPECT_EQ(w.serial.delivered(), std::string("\x11\x13\x00\xFF", 4));
}

TEST(terminal_device_open, AMissingPortIsUnavailableWithAReason) {
    sim::LineOptions line;
    // Index 0 is COM1, the port the string below asks for.
    line.port_present[0] = false;
    sim::World w(line);
    DeviceSettings d;
    ASSERT_EQ(parse_device_string("COM1:9600,E,7,2,RS,CS,DS", d), 0);
    int h = -1;
    std::string reason;
    // Fails at the open, before any line setting, so the reason is the driver's own text.
    EXPECT_EQ(open_serial_device(w.serial, d, &h, &reason), ERR_DEVICE_UNAVAILABLE);
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(w.serial.is_open());
}

}  // namespace
}  // namespace terminal
