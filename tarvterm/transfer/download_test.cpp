// The parameter download in the simulated world against kxsim: the whole exchange into its
// EEPROM, the texts on the wire, the count check and resend, the echo faults with their
// progress marks, files that cannot be used, and the RS485 converter fault.
#include "tarvterm/transfer/download.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/sim/scripted_device.h"
#include "testing/tarvterm_scenario.h"

namespace {

using tarv_testing::image_of;
using tarv_testing::sample_values;
using tarv_testing::TarvtermScenario;

struct DownloadTest : TarvtermScenario {
    int16_t download(const std::string& keys) {
        world->keys.type(keys);
        int16_t err = -1;
        run([&] { err = tarv::download_parameters(*t, 20); });
        return err;
    }
    void preset_eeprom(int16_t value) {
        for (int i = 0; i < 64; ++i) kx->set_eeprom(i, value);
    }
};

TEST_F(DownloadTest, FullDownloadPutsTheFilesValuesIntoTheEeprom) {
    for (bool upper_echo : {false, true}) {  // 'd' may come back as 'd' or 'D'
        kxsim::Options o;
        o.download_echo_upper = upper_echo;
        start(o);
        preset_eeprom(7);
        write_file("PUMP1.PRS", image_of(sample_values()));
        EXPECT_EQ(download("pump1\r"), 0);
        EXPECT_FALSE(ended);
        for (int i = 0; i < 64; ++i) EXPECT_EQ(kx->eeprom(i), sample_values()[size_t(i)]) << i;

        const std::string& wire = kx->received();
        EXPECT_EQ(wire.rfind("\x14" "d" " 00123\rY" "-00005\rY" "--32768\rY" " 32767\rY", 0), 0u);
        EXPECT_EQ(std::count(wire.begin(), wire.end(), 'Y'), 64);
        EXPECT_EQ(std::count(wire.begin(), wire.end(), 'N'), 0);
        EXPECT_EQ(row(20, 23, 56), "Down-loading data from : PUMP1.PRS");
        EXPECT_EQ(t->transfer_active, 0);
    }
}

TEST_F(DownloadTest, NameMayHoldABackslashAndIgnoresTheDot) {
    start();
    std::filesystem::create_directory(dir / "SUB");
    write_file("SUB/P1.PRS", image_of(sample_values()));
    EXPECT_EQ(download("sub\\.p1\r"), 0);
    EXPECT_EQ(kx->eeprom(0), 123);
}

TEST_F(DownloadTest, WrongCountIsAnsweredNAndTheSameTextGoesAgain) {
    start();
    write_file("PUMP1.PRS", image_of(sample_values()));
    kx->faults().bad_count = 2;
    EXPECT_EQ(download("PUMP1\r"), 0);
    EXPECT_EQ(kx->received().rfind("\x14" "d" " 00123\rN" " 00123\rN" " 00123\rY" "-00005\rY", 0), 0u);
    EXPECT_EQ(kx->eeprom(0), 123);
    EXPECT_EQ(kx->eeprom(1), -5);
}

TEST_F(DownloadTest, EchoFaultOnTheThirdDigitOfParameter10LeavesNineMarksAndStops) {
    struct Case {
        bool wrong;
        int16_t error;
    } cases[] = {{false, tarv::E_TIMEOUT}, {true, tarv::E_ECHO}};
    for (const Case& c : cases) {
        start();
        write_file("PUMP1.PRS", image_of(sample_values()));
        // Byte 0 is the menu key, 1 the 'd'; each parameter takes its six characters, CR and
        // 'Y', and parameter 3 (-32768) one more.
        const int third_digit_of_10 = 2 + 8 * 9 + 1 + 3;
        kx->faults().transfer_echo_at = third_digit_of_10;
        kx->faults().transfer_echo_wrong = c.wrong;
        EXPECT_EQ(download("PUMP1\r"), c.error);
        EXPECT_EQ(row(21, 36, 45), "********* ");
        EXPECT_EQ(kx->received().size(), size_t(third_digit_of_10 + 1));  // nothing after it
        EXPECT_EQ(t->transfer_active, 0);
    }
}

TEST_F(DownloadTest, ControllerFallingSilentGives206) {
    start();
    write_file("PUMP1.PRS", image_of(sample_values()));
    // Received byte 514 is the 64th 'Y' (the menu key is byte 0, parameter 3 takes one byte
    // more): silence from there on leaves out the final line feed.
    kx->faults().silent_from = 2 + 8 * 64 + 1 - 1;
    EXPECT_EQ(download("PUMP1\r"), tarv::E_TIMEOUT);
    EXPECT_EQ(kx->received().size(), 515u);
    EXPECT_EQ(row(21, 36, 37), "* ");  // the 64th mark is the first of the eighth row start
    EXPECT_EQ(std::count(kx->received().begin(), kx->received().end(), 'Y'), 64);
}

TEST_F(DownloadTest, MissingOrShortFileAsksAndSendsNothing) {
    struct Case {
        const char* name;
        size_t size;  // 0: no file
        const char* message;
    } cases[] = {
        {"NOFILE", 0, "Data File does not exist!"},
        {"SHORT", 57, "Data File is too short: 57 of 128 bytes!"},
    };
    for (const Case& c : cases) {
        start();
        if (c.size != 0) write_file(std::string(c.name) + ".PRS", std::vector<uint8_t>(c.size, 1));
        ended = false;
        download(std::string(c.name) + "\r");
        ASSERT_TRUE(ended);  // waiting at the question
        EXPECT_NE(row(21).find(c.message), std::string::npos) << row(21);
        EXPECT_EQ(row(22, 23, 58), "Press 'C' to continue or 'Q' to quit");
        EXPECT_EQ(world->serial.delivered(), "");
    }
    // A FIFO of that name is never opened (open() would wait on it for good): no data file.
    start();
    ASSERT_EQ(mkfifo(path("PIPE.PRS").c_str(), 0644), 0);
    ended = false;
    download("PIPE\r");
    ASSERT_TRUE(ended);
    EXPECT_NE(row(21).find("Data File does not exist!"), std::string::npos) << row(21);
    EXPECT_EQ(world->serial.delivered(), "");
}

TEST_F(DownloadTest, QAtTheQuestionReturns0AndCAsksForANameAgain) {
    start();
    write_file("GOOD.PRS", image_of(sample_values()));
    EXPECT_EQ(download("NOFILE\rxQ"), 0);
    EXPECT_EQ(world->serial.delivered(), "");
    EXPECT_EQ(t->transfer_active, 0);

    EXPECT_EQ(download("NOFILE\rcGOOD\r"), 0);
    EXPECT_EQ(kx->eeprom(0), 123);
}

TEST_F(DownloadTest, Rs485ConverterFaultDuringTheDownloadGives208) {
    sim::LineOptions line;
    line.cts_stuck = 1;  // RTS inactive mode expects CTS off before it sends
    start({}, 2, line);
    write_file("PUMP1.PRS", image_of(sample_values()));
    EXPECT_EQ(download("PUMP1\r"), tarv::E_LOCAL_ECHO);
    EXPECT_EQ(world->serial.delivered(), "");
}

TEST_F(DownloadTest, CountLineSkipsTextBeforeItsFiveSpacesAndRestartsOnABreak) {
    sim::ScriptedDevice far;
    open_world(&far);
    int count = -1;
    far.say("count   x     7\r");
    EXPECT_EQ(tarv::read_count_line(*t, count), 0);
    EXPECT_EQ(count, 7);
    far.say("    8     ");  // four spaces do not make the line; no digit after the five
    EXPECT_EQ(tarv::read_count_line(*t, count), tarv::E_TIMEOUT);
    t.reset();
    world.reset();
}

}  // namespace
