/*
 * Talks to the simulated servo controller over a simulated serial line on a virtual clock and
 * compares the exact bytes that come back, echoes included. Bench ties clock, line and controller
 * together: talk sends one byte, then settle runs the clock until nothing more is due, so a reply
 * is complete before the next byte goes out. Each Bench starts from the factory parameters, so
 * tests share no controller state, but within a test the order of the bytes matters. The timing
 * tests read the clock or the line's event log, and the flood test calls the controller directly,
 * without a line.
 */
#include "kxsim/controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_serial.h"
#include "platform/sim/sim_world.h"

namespace {

// This is the prompt while help is raised, as it is after construction or a reset. Tests that
// expect the bare "> " send "-" first.
const std::string HINT_PROMPT = "Enter command, H for help.\r\n> ";

// The controller at the far end of a simulated RS232 cable, with a PC that sends each byte
// once the line has gone quiet and keeps everything it hears.
struct Bench {
    explicit Bench(kxsim::Options o = {}) : serial(clock), ctl(o) {
        serial.attach(&ctl);
        int status = 0;
        h = serial.port_open(0, 100000, 100, 0, &status);
        // One start bit, 7 data bits, parity and 2 stop bits make the 11 bits that the
        // controller's own character time assumes. The rate follows the series alone, so a baud
        // set in the options plays no part here.
        serial.port_set_line(h, o.series == 1 ? 110 : 9600, pc::PARITY_EVEN, 7, 2);
    }
    // Reads whatever has arrived, then jumps the clock to the next moment the line has something
    // due, until it reports none with a negative time. Reading comes first in each round, so bytes
    // delivered by the last jump are still collected before the loop ends.
    std::string settle() {
        std::string got;
        for (;;) {
            for (int c; (c = serial.port_get_char(h)) != pc::RX_EMPTY;) got += char(c);
            int64_t t = serial.wake_hint_us();
            if (t < 0) break;
            clock.advance_to(t);
        }
        return got;
    }
    // Because the line settles after every byte, each echo stands directly before the answer to
    // that byte, and the PC never sends while the controller is still answering.
    std::string talk(const std::string& bytes) {
        std::string got;
        for (char c : bytes) {
            serial.port_put_char(h, uint8_t(c));
            got += settle();
        }
        return got;
    }
    // Must stay above serial: members are built in declaration order and serial is constructed
    // from the clock.
    sim::SimClock clock;
    sim::SimSerial serial;
    kxsim::Controller ctl;
    int h = -1;
};

std::string value_text(int16_t v) {
    // The longest text is "--32768", seven characters, which with the terminator fills the buffer
    // exactly.
    char t[8];
    tarv::parameter_text(v, t);
    return t;
}

TEST(KxsimCommand, EchoesAsReceivedThenAnswersAndPrompts) {
    Bench b;
    EXPECT_EQ(b.talk("lp"), "lp");
    // The first CR is the echo; the CR LF after it opens the answer.
    EXPECT_EQ(b.talk("\r"), "\r\r\nProportional Gain = 00120\r\n" + HINT_PROMPT);
    EXPECT_EQ(b.ctl.received(), "lp\r");
    EXPECT_EQ(b.talk("\r"), "\r\r\n" + HINT_PROMPT);
    EXPECT_EQ(b.talk("XYZ\r"), "XYZ\r\r\n? Unknown command\r\n" + HINT_PROMPT);
}

TEST(KxsimCommand, EveryDocumentedCommandAnswersWithAPrompt) {
    const char* commands[] = {"H", "L*", "LP", "LI", "LN", "L-", "LH", "LM", "LW", "LZ", "LD",
                              "LLA", "LLM", "LTA", "LTM", "LA", "LE", "LJ", "SH", "?M", "?B",
                              "?L", "?P", "?V", "?F", "?S", "?H", "OH", "OM", "OD", "OA", "OC",
                              "OO", "OL", "OZ", "OEO", "C", "D", "MI", "MO", "MB", "MV", "MT"};
    for (const char* c : commands) {
        // A new Bench for each command keeps whatever one command changes, such as a mode or a
        // stored value, away from the next.
        Bench b;
        std::string reply = b.talk(std::string(c) + "\r");
        EXPECT_EQ(reply.find("Unknown"), std::string::npos) << c;
        EXPECT_EQ(reply.substr(0, std::string(c).size() + 1), std::string(c) + "\r") << c;
        EXPECT_EQ(reply.substr(reply.size() - 2), "> ") << c;
        // Echo, CR LF and prompt alone must not pass. For "C" they come to 1 + 1 + 2 + 30 = 34
        // characters, so the reply has to be longer than that.
        EXPECT_GT(reply.size(), std::string(c).size() + 1 + 2 + HINT_PROMPT.size()) << c << ": no text";
    }
}

TEST(KxsimCommand, SetChangesWorkingValueAndCStoresIt) {
    Bench b;
    EXPECT_NE(b.talk("SP 123\r").find("Proportional Gain = 00123"), std::string::npos);
    EXPECT_EQ(b.ctl.working(0), 123);
    EXPECT_EQ(b.ctl.eeprom(0), 120);

    // A set command without a value leaves the drive waiting, and the next line is taken as the
    // number rather than as a command.
    std::string ask = b.talk("SI\r");
    EXPECT_EQ(ask.substr(ask.size() - 12), "New value ? ");
    EXPECT_NE(b.talk("-7\r").find("Integral Gain = -00007"), std::string::npos);
    // 70000 does not fit a 16-bit parameter, so it is refused and the earlier 123 stays.
    EXPECT_NE(b.talk("SP 70000\r").find("? Bad value"), std::string::npos);
    EXPECT_EQ(b.ctl.working(0), 123);

    // One C stores both changes, although they were made by separate commands.
    b.talk("C\r");
    EXPECT_EQ(b.ctl.eeprom(0), 123);
    EXPECT_EQ(b.ctl.eeprom(1), -7);
    // This value is never stored, so the reset has to bring back the saved 123, neither 5 nor the
    // factory 120.
    b.talk("SP 5\r");
    b.talk("\x18");  // a reset reloads the working values from EEPROM
    EXPECT_EQ(b.ctl.working(0), 123);
}

TEST(KxsimCommand, AdjustModeKeysActAtOnce) {
    Bench b;
    std::string enter = b.talk("P\r");
    EXPECT_NE(enter.find("Proportional Gain = 00120"), std::string::npos);
    // The keys take effect without CR: 120 goes up twice to 122, down to 121, then to 0. S is the
    // exception, since the number after it is a line that ends with CR.
    EXPECT_EQ(b.talk("U").substr(0, 1), "U");
    b.talk("U");
    EXPECT_EQ(b.ctl.working(0), 122);
    b.talk("D");
    EXPECT_EQ(b.ctl.working(0), 121);
    b.talk("Z");
    EXPECT_EQ(b.ctl.working(0), 0);
    b.talk("S");
    b.talk("42\r");
    EXPECT_EQ(b.ctl.working(0), 42);
    std::string out = b.talk("E");
    EXPECT_EQ(out.substr(out.size() - 2), "> ");
    EXPECT_NE(b.talk("LP\r").find("Proportional Gain = 00042"), std::string::npos);
}

TEST(KxsimCommand, PlusAndMinusRaiseAndLowerHelpWithoutCr) {
    Bench b;
    EXPECT_EQ(b.talk("-"), "-\r\n> ");
    EXPECT_EQ(b.talk("LD\r"), "LD\r\r\nAxis number = 00001\r\n> ");
    std::string up = b.talk("+");
    EXPECT_EQ(up.substr(0, 1), "+");
    EXPECT_EQ(up.substr(up.size() - HINT_PROMPT.size()), HINT_PROMPT);
    // Inside a line they are ordinary characters: L- is a list command.
    EXPECT_EQ(b.talk("L-\r").find("Unknown"), std::string::npos);
}

TEST(KxsimCommand, CtrlXResetsWithBannerAndNoEcho) {
    Bench b;
    b.talk("-");
    b.talk("SP");  // half a line is dropped by the reset
    std::string out = b.talk("\x18");
    EXPECT_EQ(out.find('\x18'), std::string::npos);
    EXPECT_NE(out.find("KX30 BRUSHLESS SERVO CONTROLLER"), std::string::npos);
    EXPECT_NE(out.find("READY"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - HINT_PROMPT.size()), HINT_PROMPT);  // help raised again
    // Had the half line survived the reset, this would be read as "SPLP" and not list the gain.
    EXPECT_NE(b.talk("LP\r").find("Proportional Gain"), std::string::npos);

    Bench kx20(kxsim::Options{.series = 1});
    EXPECT_NE(kx20.talk("\x18").find("KX20 BRUSHLESS SERVO CONTROLLER"), std::string::npos);
}

TEST(KxsimBus, OnlyTheSelectedDriveAnswers) {
    Bench b(kxsim::Options{.rs485 = true, .drive = 1});
    EXPECT_EQ(b.talk("\x13"), "");  // the selection sequence is not echoed
    EXPECT_EQ(b.talk("4"), "");
    // The closing CR is not echoed, so the answer starts with a single CR, unlike the "\r\r\n" of
    // an ordinary empty line.
    EXPECT_EQ(b.talk("\r"), "\r\n" + HINT_PROMPT);
    EXPECT_EQ(b.ctl.selected(), 4);
    // The value is set and stored on drive 4 alone; drive 1 must keep the factory 120.
    b.talk("SP 44\r");
    b.talk("C\r");
    EXPECT_EQ(b.ctl.eeprom(0, 4), 44);
    EXPECT_EQ(b.ctl.eeprom(0, 1), 120);

    // The literal is split because a hex escape takes in every hex digit after it; written as one,
    // the 0 would become part of the character code.
    EXPECT_EQ(b.talk("\x13" "0\r"), "");
    EXPECT_EQ(b.talk("LP\r"), "");  // no drive: not even an echo
    // 7 completes a valid sequence, but no drive has that number, so nothing answers.
    EXPECT_EQ(b.talk("\x13" "7\r"), "");

    b.talk("\x13" "1\r");
    EXPECT_NE(b.talk("LP\r").find("Proportional Gain = 00120"), std::string::npos);
    b.talk("\x13" "4\r");
    EXPECT_NE(b.talk("LP\r").find("Proportional Gain = 00044"), std::string::npos);

    Bench none(kxsim::Options{.rs485 = true, .drive = 0});
    EXPECT_EQ(none.talk("LP\r"), "");
}

// --- upload -------------------------------------------------------------------------------

struct UploadCase {
    const char* name;
    std::vector<int16_t> values;  // parameters 1.. ; the rest are set to fill
    int16_t fill;
    // Null means the expected line is worked out with the protocol helper instead of being written
    // out.
    const char* checksum_line;
};

TEST(KxsimUpload, ValueLinesAndChecksumOfTheWholeExchange) {
    std::vector<int16_t> mixed = {123, -5, -32768, 32767};
    // The literal lines check the checksum without using the helper. 64 * 512 is 32768, which
    // wraps to 0; one 612 makes 32868 and leaves 100; the negative twin, -32868, leaves -100, so
    // the sign is kept.
    const UploadCase cases[] = {
        {"all 512", {}, 512, " 00000\r\n"},
        {"one 612", {612}, 512, " 00100\r\n"},
        {"all -512, one -612", {-612}, -512, "-00100\r\n"},
        {"mixed", mixed, 0, nullptr},
    };
    for (const UploadCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        // Lowering help first makes the prompt after the final Y the bare "> ".
        b.talk("-");
        int32_t sum = 0;
        for (int i = 0; i < 64; ++i) {
            int16_t v = i < int(c.values.size()) ? c.values[i] : c.fill;
            b.ctl.set_eeprom(i, v);
            sum += v;
        }
        EXPECT_EQ(b.talk("\x14"), "\x14");
        for (int i = 0; i < 64; ++i) {
            int16_t v = i < int(c.values.size()) ? c.values[i] : c.fill;
            ASSERT_EQ(b.talk("U"), "U" + value_text(v) + "\r\n") << "parameter " << i + 1;
        }
        // The first A brings only its echo; the checksum line comes with the second.
        EXPECT_EQ(b.talk("A"), "A");
        std::string sum_line = b.talk("A");
        if (c.checksum_line) EXPECT_EQ(sum_line, std::string("A") + c.checksum_line);
        else EXPECT_EQ(sum_line, "A" + value_text(tarv::upload_checksum(sum)) + "\r\n");
        EXPECT_EQ(b.talk("Y"), "Y\r\n> ");
        EXPECT_NE(b.talk("LP\r").find("Proportional Gain"), std::string::npos);  // command mode again
    }
}

TEST(KxsimUpload, MixedValuesGoOutInTheirTextForms) {
    Bench b;
    b.ctl.set_eeprom(0, 123);
    b.ctl.set_eeprom(1, -5);
    b.ctl.set_eeprom(2, -32768);
    b.talk("\x14");
    EXPECT_EQ(b.talk("U"), "U 00123\r\n");
    EXPECT_EQ(b.talk("U"), "U-00005\r\n");
    // The lowest value carries two minus signs and is one character longer than every other value,
    // which the download counts below also show.
    EXPECT_EQ(b.talk("U"), "U--32768\r\n");
}

TEST(KxsimUpload, KX20LinesEndWithCrLfUnlessSwitchedToCrAlone) {
    Bench crlf(kxsim::Options{.series = 1});
    crlf.talk("\x14");
    EXPECT_EQ(crlf.talk("U"), "U 00120\r\n");
    Bench cr(kxsim::Options{.series = 1, .upload_line_feed = false});
    cr.talk("\x14");
    EXPECT_EQ(cr.talk("U"), "U 00120\r");
    // Parameter 1 went out with the U above, so 63 more complete the walk before the checksum can
    // be asked for.
    for (int i = 1; i < 64; ++i) cr.talk("U");
    cr.talk("A");
    EXPECT_EQ(cr.talk("A").back(), '\r');  // the checksum line too
}

TEST(KxsimUpload, BadChecksumOnceThenTheRetryStartsFromParameterOne) {
    Bench b;
    for (int i = 0; i < 64; ++i) b.ctl.set_eeprom(i, 512);
    b.ctl.faults().bad_checksum = 1;
    b.talk("\x14");
    for (int i = 0; i < 64; ++i) b.talk("U");
    b.talk("A");
    // The true checksum of 64 times 512 is 0, so wrong by one reads 00001. The fault is then used
    // up.
    EXPECT_EQ(b.talk("A"), "A 00001\r\n");
    // Changing the value in the middle of the transfer also shows that an upload reads the EEPROM
    // when each U arrives, not once at the start.
    b.ctl.set_eeprom(0, 7);  // the retry reports parameter 1 again
    EXPECT_EQ(b.talk("U"), "U 00007\r\n");
    for (int i = 1; i < 64; ++i) b.talk("U");
    b.talk("A");
    // 63 * 512 + 7 is 32263, and this time the correct checksum must be sent.
    EXPECT_EQ(b.talk("A"), "A" + value_text(tarv::upload_checksum(63 * 512 + 7)) + "\r\n");
}

// --- download ------------------------------------------------------------------------------

TEST(KxsimDownload, ValuesLandInEepromWithCountsAndFinalLineFeed) {
    Bench b;
    b.talk("-");
    std::vector<int16_t> values(64);
    // The ramp runs up to 3300 at parameter 64; the first four entries are then replaced with edge
    // values.
    for (int i = 0; i < 64; ++i) values[i] = int16_t(i * 100 - 3000);
    values[0] = 123;
    values[1] = -5;
    values[2] = -32768;
    values[3] = 32767;
    EXPECT_EQ(b.talk("\x14"), "\x14");
    // After the command's echo, X is the drive's request for a text.
    EXPECT_EQ(b.talk("d"), "dX");
    for (int i = 0; i < 64; ++i) {
        SCOPED_TRACE(i + 1);
        std::string text = value_text(values[i]);
        EXPECT_EQ(b.talk(text), text);
        // The count includes the CR: six characters of text make 7, while the seven of -32768 make
        // 8. The line ends with CR alone.
        std::string count = i == 2 ? "     8\r" : "     7\r";
        EXPECT_EQ(b.talk("\r"), "\r" + count);
        std::string after = b.talk("Y");
        // The verdict itself is not echoed. Each Y brings the next request, except the last, which
        // brings a line feed and the prompt.
        EXPECT_EQ(after, i < 63 ? "X" : "\n\r\n> ");
    }
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(b.ctl.eeprom(i), values[i]) << i + 1;
        EXPECT_EQ(b.ctl.working(i), values[i]) << i + 1;
    }
    EXPECT_EQ(b.talk("LP\r"), "LP\r\r\nProportional Gain = 00123\r\n> ");
}

TEST(KxsimDownload, RejectedTextIsDiscardedAndResentWithoutNewRequest) {
    Bench b(kxsim::Options{.download_echo_upper = true});
    b.talk("\x14");
    EXPECT_EQ(b.talk("d"), "DX");
    EXPECT_EQ(b.talk(" 00999\r"), " 00999\r     7\r");
    // N gets no reply, not even a new X; the drive simply waits for the same parameter again. The
    // EEPROM changes only on Y.
    EXPECT_EQ(b.talk("N"), "");
    EXPECT_EQ(b.ctl.eeprom(0), 120);
    EXPECT_EQ(b.talk(" 00321\r"), " 00321\r     7\r");
    EXPECT_EQ(b.talk("Y"), "X");
    EXPECT_EQ(b.ctl.eeprom(0), 321);
}

TEST(KxsimDownload, ByteOtherThanVerdictEndsTheDownload) {
    Bench b;
    b.talk("\x14" "d");
    b.talk(" 00001\r");
    // Here the CR stands where Y or N is due. It is echoed, the pending text is thrown away and
    // command mode returns, so parameter 1 keeps 120.
    EXPECT_EQ(b.talk("\r"), "\r\r\n" + HINT_PROMPT);
    EXPECT_EQ(b.ctl.eeprom(0), 120);
    EXPECT_NE(b.talk("LP\r").find("Proportional Gain"), std::string::npos);
}

// --- faults -------------------------------------------------------------------------------

TEST(KxsimFaults, EchoFaults) {
    {
        Bench b;
        b.ctl.faults().no_echo = true;
        EXPECT_EQ(b.talk("LP\r"), "\r\nProportional Gain = 00120\r\n" + HINT_PROMPT);
    }
    {
        Bench b;
        b.ctl.faults().wrong_echo = true;
        // Both wrong-echo characters appear: L comes back as '#', and '#' as '$'.
        EXPECT_EQ(b.talk("L#"), "#$");
    }
    {
        Bench b;
        b.ctl.faults().wrong_echo_at = 1;
        EXPECT_EQ(b.talk("LPL"), "L#L");
    }
}

TEST(KxsimFaults, SilenceFromAByte) {
    Bench b;
    // Bytes 0 to 2 are "LP" and CR, so the first command is answered in full and everything after
    // it is mute.
    b.ctl.faults().silent_from = 3;
    EXPECT_NE(b.talk("LP\r").find("Proportional Gain"), std::string::npos);
    EXPECT_EQ(b.talk("LI\r"), "");
    b.ctl.faults().silent_from = -1;
    // The silenced "LI" was still carried out, so its line is gone and this CR finds an empty one.
    EXPECT_EQ(b.talk("\r"), "\r\r\n" + HINT_PROMPT);
    Bench mute;
    mute.ctl.faults().silent_from = 0;
    EXPECT_EQ(mute.talk("LP\r\x18"), "");
}

TEST(KxsimFaults, SlowControllerSpacesItsOutput) {
    Bench fast, slow;
    slow.ctl.faults().slow_us = 5000;
    fast.talk("LP\r");
    slow.talk("LP\r");
    auto starts = [](const sim::SimSerial& s) {
        std::vector<int64_t> t;
        for (const sim::WireEvent& e : s.events())
            if (e.kind == sim::WireEvent::DEV_TO_LINE) t.push_back(e.t_us);
        return t;
    };
    std::vector<int64_t> f = starts(fast.serial), s = starts(slow.serial);
    ASSERT_EQ(f.size(), s.size());
    const int64_t c = fast.serial.char_time_us();
    for (size_t i = 1; i < f.size(); ++i) {
        // Only gaps with no pause on the plain controller are compared; elsewhere the PC's own
        // sending time lies between the two bytes.
        if (f[i] - f[i - 1] == c) {  // back to back on the plain controller
            EXPECT_GE(s[i] - s[i - 1], c + 5000) << i;
        }
    }
    EXPECT_GE(s.back() - f.back(), 5000 * int64_t(s.size() - 1));
}

TEST(KxsimFaults, ProcessingDelayBeforeTheEcho) {
    kxsim::Options o;
    o.processing_us = 300;
    Bench b(o);
    b.talk("L");
    const auto& ev = b.serial.events();
    int64_t received = -1, echoed = -1;
    for (const sim::WireEvent& e : ev) {
        if (e.kind == sim::WireEvent::PC_TO_LINE && received < 0) received = e.t_us;
        if (e.kind == sim::WireEvent::DEV_TO_LINE && echoed < 0) echoed = e.t_us;
    }
    // The device's byte is logged when its last bit is on the line.
    EXPECT_EQ(echoed - received, 300 + b.serial.char_time_us());
}

// On a KX20 line a character takes 11 bits at 110 baud, 100 ms, each way: the PC hears the
// echo of what it sent two character times after it sent it at the earliest.
TEST(KxsimTiming, Kx20EchoTakesTwoCharacterTimesOnTheLine) {
    Bench b(kxsim::Options{.series = 1});
    ASSERT_EQ(b.serial.char_time_us(), 100000);
    const int64_t t0 = b.clock.now_us();
    ASSERT_EQ(b.serial.port_put_char(b.h, 'L'), 0);
    // The character needs 100 ms to arrive, the echo starts a quarter character later and takes
    // 100 ms more, about 225 ms in all. Nothing may be readable just before 200 ms, and 300 ms
    // leaves room to spare.
    b.clock.advance_to(t0 + 199999);
    EXPECT_EQ(b.serial.port_get_char(b.h), pc::RX_EMPTY);
    b.clock.advance_to(t0 + 300000);
    EXPECT_EQ(b.serial.port_get_char(b.h), 'L');
}

TEST(KxsimFaults, NoiseAddsJunkBetweenTheAnswerBytes) {
    Bench clean, noisy;
    noisy.ctl.faults().noise_every = 5;
    std::string good = clean.talk("LP\r");
    std::string heard = noisy.talk("LP\r");
    // The 'L' and 'P' echoes, then junk after each five bytes sent.
    std::string without;
    int sent = 0;
    for (size_t i = 0; i < heard.size(); ++i) {
        without += heard[i];
        // The noise counter runs on across the three replies, so the heard bytes are taken as one
        // stream. The clean text is 62 characters, which gives 12 junk bytes and 74 in all.
        if (++sent == 5) {
            sent = 0;
            ++i;  // the junk byte
        }
    }
    EXPECT_EQ(without, good);
    EXPECT_EQ(heard.size(), good.size() + good.size() / 5);
    EXPECT_NE(heard, good);
}

TEST(KxsimFaults, WrongDownloadCountOnceForcesAReject) {
    Bench b;
    // Two count lines say 8 instead of 7 and each is turned down; the third is right, and only its
    // Y stores the value.
    b.ctl.faults().bad_count = 2;
    b.talk("\x14" "d");
    EXPECT_EQ(b.talk(" 00005\r"), " 00005\r     8\r");
    b.talk("N");
    EXPECT_EQ(b.talk(" 00005\r"), " 00005\r     8\r");
    b.talk("N");
    EXPECT_EQ(b.talk(" 00005\r"), " 00005\r     7\r");
    EXPECT_EQ(b.talk("Y"), "X");
    EXPECT_EQ(b.ctl.eeprom(0), 5);
}

TEST(KxsimFaults, TransferEchoFaultAtAChosenByte) {
    // Third digit of parameter 10's text " 00123": character 3 of the exchange.
    const int at = 2 + 8 * 9 + 3;
    for (bool wrong : {false, true}) {
        SCOPED_TRACE(wrong ? "wrong" : "missing");
        Bench b;
        b.ctl.faults().transfer_echo_at = at;
        b.ctl.faults().transfer_echo_wrong = wrong;
        b.talk("\x14" "d");
        // Each parameter takes eight bytes: six of text, CR and Y. After the two opening bytes,
        // nine parameters put the fault at byte 2 + 72 + 3 = 77, the '1' of the tenth text.
        for (int p = 1; p < 10; ++p) b.talk(" 00123\rY");
        EXPECT_EQ(b.talk(" 0"), " 0");
        EXPECT_EQ(b.talk("0"), "0");
        EXPECT_EQ(b.talk("1"), wrong ? "#" : "");
        EXPECT_EQ(b.talk("2"), "2");
    }
}

TEST(KxsimFaults, SilenceAfterAParameterOfATransfer) {
    {
        Bench b;
        b.ctl.faults().silent_after_parameter = 3;
        b.talk("\x14");
        for (int i = 0; i < 3; ++i) EXPECT_EQ(b.talk("U"), "U" + value_text(b.ctl.eeprom(i)) + "\r\n");
        // Silence covers the echo as well, so the fourth request brings back nothing at all.
        EXPECT_EQ(b.talk("U"), "");
    }
    {
        Bench b;
        b.ctl.faults().silent_after_parameter = 2;
        b.talk("\x14" "d");
        EXPECT_EQ(b.talk(" 00001\rY"), " 00001\r     7\rX");
        EXPECT_EQ(b.talk(" 00002\r"), " 00002\r     7\r");
        EXPECT_EQ(b.talk("Y"), "");  // no request for parameter 3
        // Only the answer is held back: the Y still stores the second value.
        EXPECT_EQ(b.ctl.eeprom(1), 2);
    }
}

// A flood from the PC cannot make the controller grow: with a reader that keeps up, the sent
// log stops at its bound; with none, the output queue fills to its bound and the rest of each
// answer is dropped and counted. Afterwards a reset and a command are answered as ever.
TEST(KxsimBounds, FloodKeepsTheOutputQueueAndTheLogsWithinTheirBounds) {
    kxsim::Options o;
    o.log_max = 64 * 1024;  // the rule of the bound, at a size the flood passes quickly
    kxsim::Controller c(o);
    const size_t log_max = o.log_max;
    int64_t t = 0, fed = 0;
    auto feed = [&](uint8_t b) {
        c.receive(b, t += 1000);
        ++fed;
    };
    auto drain = [&] {
        std::string got;
        uint8_t b;
        int64_t ready;
        while (c.peek_output(b, ready)) {
            got += char(b);
            c.pop_output();
        }
        return got;
    };
    // Draining after each listing keeps the queue from filling, so the sent log reaches its bound
    // with no output dropped.
    while (c.overflow().sent_unlogged == 0) {  // a listing of 64 lines at a time, all read
        for (char ch : std::string("L*\r")) feed(uint8_t(ch));
        drain();
    }
    EXPECT_EQ(c.sent().size(), log_max);
    EXPECT_EQ(c.overflow().output_dropped, 0);

    uint32_t seed = 7;  // now nobody reads: listings and every byte value
    // The fixed seed makes every run feed the same bytes. Going well past log_max is what makes
    // the received log overflow too.
    while (fed < int64_t(log_max) + 100000) {
        seed = seed * 1103515245u + 12345u;
        // The low eight bits of this generator pass through all 256 values in turn, so this branch
        // runs once in 256 steps. Its Ctrl-X first gets the drive out of whatever mode the random
        // bytes led to, so that the listing is carried out.
        if (seed % 256 == 0) {
            for (char ch : std::string("\x18L*\r")) feed(uint8_t(ch));
        } else {
            feed(uint8_t(seed >> 16));
        }
        ASSERT_LE(c.output_size(), kxsim::OUTPUT_MAX);
    }
    EXPECT_EQ(c.output_size(), kxsim::OUTPUT_MAX);
    EXPECT_GT(c.overflow().output_dropped, 0);
    EXPECT_EQ(c.received().size(), log_max);
    EXPECT_EQ(c.received_count(), fed);
    // Every byte fed is either logged or counted as unlogged, with none lost between the two.
    EXPECT_EQ(int64_t(c.received().size()) + c.overflow().received_unlogged, fed);
    EXPECT_EQ(c.sent().size(), log_max);

    // The queue is still full here; without emptying it, the replies below would be dropped.
    drain();
    feed(0x18);
    for (char ch : std::string("LP\r")) feed(uint8_t(ch));
    EXPECT_NE(drain().find("Proportional Gain = 00120"), std::string::npos);
}

}  // namespace
