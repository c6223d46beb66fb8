// The parameter upload in the simulated world: against kxsim for the whole exchange and its
// faults, and against a small far end of the test's own where the test must dictate the
// controller's lines (the checksum rule, reply line cutting).
#include "tarvterm/transfer/upload.h"

#include <algorithm>
#include <cstdlib>
#include <csignal>
#include <deque>
#include <sys/resource.h>
#include <sys/stat.h>

#include "platform/sim/scripted_device.h"
#include "protocol/wire.h"
#include "testing/tarvterm_scenario.h"

namespace {

using tarv_testing::image_of;
using tarv_testing::sample_values;
using tarv_testing::TarvtermScenario;

const std::string U64(64, 'U');

TEST(UploadBuffer, TakesExactly128BytesThenRefusesWith207) {
    tarv::UploadBuffer b;
    for (int i = 0; i < 128; ++i) ASSERT_EQ(tarv::upload_append(b, uint8_t(i)), 0);
    EXPECT_EQ(tarv::upload_append(b, 0xEE), tarv::E_BUFFER);
    EXPECT_EQ(b.count, 128);
    EXPECT_EQ(b.bytes[127], 127);
}

TEST(ReplyValue, ReadsEveryDigitAndMinusOfTheLine) {
    struct Case {
        const char* line;
        bool has_digit;
        int16_t value;
    } cases[] = {
        {" 00123", true, 123},
        {"-00005", true, -5},
        {"--32768", true, -32768},
        {"P--32768 x", true, -32768},
        {"00123", true, 123},
        {"P1 = 5", true, 15},       // a label's digit counts too
        {" 32767", true, 32767},
        {"no digits", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        int16_t v = 777;
        EXPECT_EQ(tarv::reply_value(c.line, v), c.has_digit) << c.line;
        EXPECT_EQ(v, c.value) << c.line;
    }
}

struct UploadTest : TarvtermScenario {
    void set_values(const std::vector<int16_t>& values) {
        for (int i = 0; i < 64; ++i) kx->set_eeprom(i, values[size_t(i)]);
    }
    int16_t upload(const std::string& keys) {
        world->keys.type(keys);
        int16_t err = -1;
        run([&] { err = tarv::upload_parameters(*t, 20); });
        return err;
    }
};

TEST_F(UploadTest, FullUploadWritesThe128BytesOfTheControllersValues) {
    start();
    set_values(sample_values());
    EXPECT_EQ(upload("pump1\r"), 0);
    EXPECT_FALSE(ended);

    const std::vector<uint8_t> file = file_bytes("PUMP1.PRS");
    ASSERT_EQ(file.size(), 128u);
    const std::vector<uint8_t> head = {0x7B, 0x00, 0xFB, 0xFF, 0x00, 0x80, 0xFF, 0x7F};
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 8), head);
    EXPECT_EQ(file, image_of(sample_values()));

    const std::string& wire = kx->received();
    EXPECT_NE(wire.find("\x14" + U64 + "AAY"), std::string::npos);
    EXPECT_EQ(t->transfer_active, 0);
    EXPECT_EQ(row(20, 26, 55), "Up-loading data to : PUMP1.PRS");
}

// A KX20 at 110 baud, its value and checksum lines ended by CR LF or by CR alone, on each kind
// of line. With CR LF the line feed of a line is still on the wire when the next request goes
// out; after the 64th value the first 'A' follows without a pause and meets it.
TEST_F(UploadTest, Kx20At110BaudWithEitherLineEndOnEveryKindOfLine) {
    struct Case {
        bool line_feed;
        int16_t comm_mode;
        const char* name;
    } cases[] = {
        {true, 0, "CRLF0"}, {false, 0, "CR0"}, {true, 1, "CRLF1"},
        {false, 1, "CR1"},  {true, 2, "CRLF2"}, {false, 2, "CR2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kxsim::Options kx20;
        kx20.series = 1;
        kx20.upload_line_feed = c.line_feed;
        start(kx20, c.comm_mode);
        set_values(sample_values());
        EXPECT_EQ(upload(std::string(c.name) + "\r"), 0);
        EXPECT_EQ(file_bytes(std::string(c.name) + ".PRS"), image_of(sample_values()));
        EXPECT_NE(kx->received().find("\x14" + U64 + "AAY"), std::string::npos);
    }
}

TEST_F(UploadTest, NameDialogTakesOnlyItsCharactersAndStopsAtSixteen) {
    start();
    // '\' and '.' are not name characters here; CR on an empty name is ignored.
    EXPECT_EQ(upload("\r\\.ab:c1234567890123XYZ"), 0);
    EXPECT_EQ(world->keys.taken, 19);
    EXPECT_EQ(row(20, 26, 66), "Up-loading data to : AB:C123456789012.PRS");
    EXPECT_EQ(file_bytes("AB:C123456789012.PRS").size(), 128u);
}

TEST_F(UploadTest, BadChecksumShows205AndTheRetryFromTheRetryPointWritesTheFile) {
    start();
    set_values(sample_values());
    kx->faults().bad_checksum = 1;
    EXPECT_EQ(upload("PUMP1\r "), 0);  // the space dismisses the 205 panel
    EXPECT_EQ(world->keys.taken, 7);
    EXPECT_EQ(file_bytes("PUMP1.PRS"), image_of(sample_values()));
    // One menu key, then two full passes; only the second is accepted.
    const std::string& wire = kx->received();
    EXPECT_NE(wire.find("\x14" + U64 + "AA" + U64 + "AAY"), std::string::npos);
    EXPECT_EQ(std::count(wire.begin(), wire.end(), '\x14'), 1);
    // The retry runs without the panel: its marks went to the terminal window.
    EXPECT_NE(terminal_text().find("*********"), std::string::npos);
}

TEST_F(UploadTest, FailedUploadLeavesTheExistingFileByteForByte) {
    start();
    std::vector<uint8_t> old(128);
    for (int i = 0; i < 128; ++i) old[size_t(i)] = uint8_t(255 - i);
    write_file("PUMP1.PRS", old);
    kx->faults().silent_after_parameter = 10;
    EXPECT_EQ(upload("PUMP1\rY"), tarv::E_TIMEOUT);
    EXPECT_EQ(file_bytes("PUMP1.PRS"), old);
    EXPECT_EQ(dir_entries(), std::vector<std::string>{"PUMP1.PRS"});  // no temp file left
    EXPECT_EQ(t->transfer_active, 0);
}

TEST_F(UploadTest, OverwriteQuestionNGoesBackToAnEmptyNameAndYReplaces) {
    start();
    set_values(sample_values());
    const std::vector<uint8_t> old(128, 0x55);
    write_file("PUMP1.PRS", old);
    write_file("PUMP2.PRS", old);
    EXPECT_EQ(upload("PUMP1\rxN" "PUMP2\rY"), 0);
    EXPECT_EQ(file_bytes("PUMP1.PRS"), old);
    EXPECT_EQ(file_bytes("PUMP2.PRS"), image_of(sample_values()));
    EXPECT_EQ(std::count(kx->received().begin(), kx->received().end(), '\x14'), 1);
}

TEST_F(UploadTest, OverwriteQuestionShowsEveryKeyItReads) {
    start();
    write_file("PUMP1.PRS", std::vector<uint8_t>(128, 1));
    upload("PUMP1\rq7");
    ASSERT_TRUE(ended);
    EXPECT_EQ(row(21, 22, 61), "File Already Exists Overwrite (Y/N) ? Q7");
    EXPECT_EQ(kx->received().find('\x14'), std::string::npos);  // nothing sent while asking
}

// A name that cannot be made (no such drive or directory, something other than a file in its
// place) is told before the first byte goes to the controller: C asks for another name, Q
// ends the upload with nothing sent.
TEST_F(UploadTest, DestinationThatCannotBeMadeIsToldBeforeTheFirstByte) {
    struct Case {
        const char* keys;
        const char* name;
        const char* reason;
    } cases[] = {
        {"Q:PUMP\r", "Q:PUMP.PRS", "(invalid drive)."},
        {"R:PUMP\r", "R:PUMP.PRS", "(path not found)."},
        {"BUSY\r", "BUSY.PRS", "(access denied)."},  // a directory stands there
        {"PIPE\r", "PIPE.PRS", "(access denied)."},  // a FIFO, which open() would wait on
        {"RO\r", "RO.PRS", "(access denied)."},      // a read-only file
    };
    unsetenv("TARV_DRIVE_Q");
    setenv("TARV_DRIVE_R", (dir / "gone").c_str(), 1);
    std::filesystem::create_directory(dir / "BUSY.PRS");
    ASSERT_EQ(mkfifo((dir / "PIPE.PRS").c_str(), 0644), 0);
    write_file("RO.PRS", std::vector<uint8_t>(128, 7));
    chmod((dir / "RO.PRS").c_str(), 0444);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        ended = false;
        upload(c.keys);
        ASSERT_TRUE(ended);  // waiting for C or Q
        EXPECT_NE(row(20).find(std::string("The file ") + c.name + " cannot be written"), std::string::npos)
            << row(20);
        EXPECT_NE(row(21).find(c.reason), std::string::npos) << row(21);
        EXPECT_EQ(row(22, 23, 58), "Press 'C' to continue or 'Q' to quit");
        EXPECT_EQ(kx->received(), "");
    }
    unsetenv("TARV_DRIVE_R");

    start();
    EXPECT_EQ(upload("Q:PUMP\rq"), 0);
    EXPECT_EQ(kx->received(), "");
    EXPECT_EQ(t->transfer_active, 0);

    start();
    set_values(sample_values());
    EXPECT_EQ(upload("Q:PUMP\rxcPUMP\r"), 0);  // other keys wait; C goes back to the name
    EXPECT_EQ(file_bytes("PUMP.PRS"), image_of(sample_values()));
    EXPECT_EQ(file_bytes("RO.PRS"), std::vector<uint8_t>(128, 7));
}

// A parameter file that is a link: the file it points at gets the upload, the link stays.
TEST_F(UploadTest, LinkedParameterFileKeepsItsLink) {
    start();
    set_values(sample_values());
    std::filesystem::create_directory(dir / "shared");
    write_file("shared/PUMP.PRS", std::vector<uint8_t>(128, 0x55));
    std::filesystem::create_symlink("shared/PUMP.PRS", dir / "PUMP1.PRS");
    EXPECT_EQ(upload("PUMP1\rY"), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "PUMP1.PRS"));
    EXPECT_EQ(file_bytes("shared/PUMP.PRS"), image_of(sample_values()));
}

// A save that fails only at the end (here the disk fills) is told in plain words on the panel.
TEST_F(UploadTest, FileThatCannotBeWrittenIsToldInPlainWords) {
    start();
    set_values(sample_values());
    rlimit old_limit {};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    small.rlim_cur = 64;  // half the file: the disk is full after 64 bytes
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    upload("PUMP\r");
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    ASSERT_TRUE(ended);  // the message waits for a key
    EXPECT_NE(row(20).find("The parameters were not saved: the file PUMP.PRS"), std::string::npos) << row(20);
    EXPECT_NE(row(21).find("cannot be written (disk write error)."), std::string::npos) << row(21);
    EXPECT_NE(row(22).find("Strike any key to continue."), std::string::npos);
    EXPECT_NE(kx->received().find("AAY"), std::string::npos);
    EXPECT_EQ(dir_entries(), std::vector<std::string>{});  // no partial file, no temp file
}

TEST_F(UploadTest, EchoFaultsEndTheUploadWithTheirCodeAndTheMarksSoFar) {
    struct Case {
        const char* what;
        int echo_at;  // transfer byte whose echo is missing or wrong: the n-th 'U' is byte n
        bool wrong;
        int silent_after;
        int16_t error;
    } cases[] = {
        {"silence after the fourth value", -1, false, 4, tarv::E_TIMEOUT},
        {"wrong echo of the fifth 'U'", 5, true, 0, tarv::E_ECHO},
        // The value line comes instead of the echo: its first character is a wrong echo.
        {"missing echo of the fifth 'U'", 5, false, 0, tarv::E_ECHO},
    };
    for (const Case& c : cases) {
        start();
        kx->faults().transfer_echo_at = c.echo_at;
        kx->faults().transfer_echo_wrong = c.wrong;
        kx->faults().silent_after_parameter = c.silent_after;
        EXPECT_EQ(upload("PUMP1\r"), c.error) << c.what;
        EXPECT_EQ(row(21, 36, 45), "****      ") << c.what;
        EXPECT_TRUE(file_bytes("PUMP1.PRS").empty()) << c.what;
        EXPECT_EQ(kx->received().find('A'), std::string::npos) << c.what;
    }
}

TEST_F(UploadTest, Rs485ConverterFaultDuringTheUploadGives208) {
    sim::LineOptions line;
    line.cts_stuck = 0;  // RTS active mode expects CTS on before it sends
    start({}, 1, line);
    EXPECT_EQ(upload("PUMP1\r"), tarv::E_LOCAL_ECHO);
    EXPECT_EQ(world->serial.delivered(), "");
    EXPECT_EQ(t->transfer_active, 0);
}

// A far end of the test's own: echoes everything, answers each 'U' with the next of its value
// lines and every second 'A' with the next of its checksum lines (the last one repeats).
struct UploadFake : sim::ScriptedDevice {
    std::vector<std::string> lines;
    std::deque<std::string> sums;
    size_t next = 0;
    int a_count = 0, passes = 0;
    void receive(uint8_t b, int64_t now) override {
        sim::ScriptedDevice::receive(b, now);
        if (b == 'U') say(lines[next++ % lines.size()] + "\r\n", now);
        if (b == 'A' && ++a_count == 2) {
            a_count = 0;
            next = 0;
            ++passes;
            say(sums.front() + "\r\n", now);
            if (sums.size() > 1) sums.pop_front();
        }
    }
};

TEST_F(UploadTest, ChecksumIsTheSumModulo32768WithTheSumsSign) {
    struct Case {
        const char* what;
        std::vector<int16_t> values;
        std::deque<std::string> sums;  // the controller's checksum lines, pass by pass
        int passes;
    };
    std::vector<int16_t> all512(64, 512), one612(64, 512), negative(64, -512), small(64, 0);
    one612[17] = 612;
    negative[40] = -612;
    small[0] = 123;
    const Case cases[] = {
        {"all 512 sum to 32768", all512, {" 00000"}, 1},
        {"one 612", one612, {" 00100"}, 1},
        {"negative sum", negative, {"-00100"}, 1},
        {"leading zeros", small, {"00123"}, 1},
        {"a sum's unsigned remainder is a mismatch", negative, {" 32668", "-00100"}, 2},
        {"a sign lost is a mismatch", negative, {" 00100", "-00100"}, 2},
        {"no digit confirms nothing", small, {"OK", "00123"}, 2},
    };
    for (const Case& c : cases) {
        UploadFake fake;
        for (int16_t v : c.values) fake.lines.push_back(v < 0 ? "-" + std::to_string(-v) : " " + std::to_string(v));
        fake.sums = c.sums;
        open_world(&fake);
        ended = false;
        std::filesystem::remove(path("CK.PRS"));
        EXPECT_EQ(upload("CK\r  "), 0) << c.what;
        EXPECT_EQ(fake.passes, c.passes) << c.what;
        EXPECT_EQ(file_bytes("CK.PRS"), image_of(c.values)) << c.what;
        EXPECT_EQ(fake.received.back(), 'Y') << c.what;
        t.reset();
        world.reset();
    }
}

TEST_F(UploadTest, ReplyLineLongerThanItsBufferIsCutAndSilenceGives206) {
    sim::ScriptedDevice far;
    open_world(&far);
    far.say(std::string(30, '1') + std::string(30, '2') + "\r");
    char line[tarv::PARAMETER_LINE_MAX + 1];
    EXPECT_EQ(tarv::read_reply_line(*t, line, tarv::PARAMETER_LINE_MAX), 0);
    EXPECT_EQ(std::string(line), std::string(30, '1') + std::string(11, '2'));

    far.say("-0012");  // no CR ever comes
    EXPECT_EQ(tarv::read_reply_line(*t, line, tarv::PARAMETER_LINE_MAX), tarv::E_TIMEOUT);
}

}  // namespace
