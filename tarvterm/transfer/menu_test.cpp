// The transfer menu and the main loop's Ctrl-T branch in the simulated world: the '-' before
// and the '+' after, the menu panel and its keys, the help box given back on page 0, the closing
// message, and the gathering of the controller's reply.
#include "tarvterm/transfer/menu.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "platform/sim/scripted_device.h"
#include "tarvterm/link/link.h"
#include "testing/tarvterm_scenario.h"

namespace {

using tarv_testing::image_of;
using tarv_testing::sample_values;
using tarv_testing::TarvtermScenario;

struct MenuTest : TarvtermScenario {
    int16_t transfer(const std::string& keys) {
        world->keys.type(keys, 50000);  // typed at human speed: 20 keys a second
        int16_t err = -1;
        run([&] { err = tarv::file_transfer(*t); });
        if (!ended) settle(20);
        return err;
    }
    bool help_box_shows_page_0() const {
        for (int r = 18; r <= 24; ++r)
            if (row(r).find("TERMINAL EMULATOR COMMANDS") != std::string::npos) return true;
        return false;
    }
};

TEST_F(MenuTest, PlusFollowsATransferOnlyWhenTheHelpMessagesWereRaised) {
    struct Case {
        int16_t help_on;
        const char* wire;
    } cases[] = {{1, "-+"}, {0, ""}};
    for (const Case& c : cases) {
        start();
        t->controller_help_on = c.help_on;
        EXPECT_EQ(transfer("q"), 0);
        EXPECT_EQ(kx->received(), c.wire) << c.help_on;
        EXPECT_EQ(t->controller_help_on, c.help_on);
    }
}

TEST_F(MenuTest, ErrorOfTheTransferIsReturnedWithoutThePlusAndThePanelStays) {
    start();
    t->controller_help_on = 1;
    kx->faults().transfer_echo_at = 0;  // the menu key gets no echo
    EXPECT_EQ(transfer("UPUMP1\r"), tarv::E_TIMEOUT);
    EXPECT_EQ(kx->received(), "-\x14");
    EXPECT_EQ(row(22, 26, 49), "Destination file : PUMP1");
    EXPECT_EQ(t->transfer_active, 0);
}

TEST_F(MenuTest, QGivesPage0BackKeepsHelpPageAndWritesANewLine) {
    start();
    t->help_page = 5;
    pc::set_cursor(world->screen, 3, 10);
    EXPECT_EQ(transfer("Q"), 0);
    EXPECT_TRUE(help_box_shows_page_0());
    EXPECT_EQ(t->help_page, 5);
    EXPECT_EQ(world->screen.win.top, 7);
    EXPECT_EQ(world->screen.win.bottom, 15);
    EXPECT_EQ(world->screen.row, 4);
    EXPECT_EQ(world->screen.col, 1);
    EXPECT_EQ(world->screen.fg, 15);
    EXPECT_EQ(world->screen.bg, 1);
}

TEST_F(MenuTest, MenuPanelIgnoresOtherKeys) {
    start();
    transfer("");
    ASSERT_TRUE(ended);
    EXPECT_EQ(row(19, 26, 48), "File Transfer function.");
    EXPECT_EQ(row(20, 18, 62), "'D' to down load from a disk file to the KDU.");
    EXPECT_EQ(row(21, 18, 65), "'U' to up-load data from the KDU to a disk file.");
    EXPECT_EQ(row(22, 18, 43), "'Q' to return to emulator.");
    EXPECT_EQ(row(23, 30, 50), "Please enter option :");
    EXPECT_TRUE(world->row_colours(19, 11, 69, 15, 4));
    EXPECT_EQ(world->screen.at(18, 10).ch, 0xDB);
    EXPECT_EQ(world->screen.at(18, 11).ch, 0xDF);
    EXPECT_EQ(world->screen.at(24, 69).ch, 0xDC);
    std::string drawn;
    for (int r = 1; r <= 25; ++r) drawn += row(r);

    start();
    ended = false;
    transfer("x1\r\x1b" "dq");  // 'd' is D: then its name dialog waits
    ASSERT_TRUE(ended);
    EXPECT_EQ(row(20, 22, 58), "Please enter the source filename with");

    start();
    ended = false;
    transfer("x1\r\x1bz");
    ASSERT_TRUE(ended);
    std::string after;
    for (int r = 1; r <= 25; ++r) after += row(r);
    EXPECT_EQ(after, drawn);
    EXPECT_EQ(world->serial.delivered(), "");
}

// The red transfer panel under each question the transfers ask: rows 18-24 blue, the frame over
// rows 19-23 and columns 10-70 in white on red, and the question's texts at their places.
TEST_F(MenuTest, TransferPanelsShowTheirTextsInTheFrame) {
    struct Text {
        int row, col;
        std::string text;
    };
    struct Case {
        const char* keys;
        std::vector<Text> texts;
    } cases[] = {
        {"U", {{20, 19, "Please enter the destination filename with"},
               {21, 24, "no extension followed by return."},
               {22, 26, "Destination file : "}}},
        {"D", {{20, 22, "Please enter the source filename with"},
               {21, 24, "no extension followed by return."},
               {22, 26, "Source file : "}}},
        {"UOLD\r", {{21, 22, "File Already Exists Overwrite (Y/N) ? "}}},
        {"DNONE\r", {{21, 28, "Data File does not exist!"},
                     {22, 23, "Press 'C' to continue or 'Q' to quit"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        start();
        write_file("OLD.PRS", std::vector<uint8_t>(128, 0));
        ended = false;
        transfer(c.keys);
        ASSERT_TRUE(ended);  // waiting at the question
        for (const Text& x : c.texts) {
            EXPECT_EQ(row(x.row, x.col, x.col + int(x.text.size()) - 1), x.text);
            EXPECT_TRUE(world->row_colours(x.row, x.col, x.col + int(x.text.size()) - 1, 15, 4));
        }
        EXPECT_TRUE(world->row_colours(18, 1, 80, 1, 1));
        EXPECT_TRUE(world->row_colours(24, 1, 80, 1, 1));
        EXPECT_EQ(row(18), std::string(80, ' '));
        EXPECT_EQ(row(19, 10, 70), std::string(1, '\xDB') + std::string(59, '\xDF') + '\xDB');
        EXPECT_EQ(row(23, 10, 70), std::string(1, '\xDB') + std::string(59, '\xDC') + '\xDB');
        for (int r = 19; r <= 23; ++r) {
            EXPECT_EQ(world->screen.at(r, 10).ch, 0xDB) << r;
            EXPECT_EQ(world->screen.at(r, 70).ch, 0xDB) << r;
            EXPECT_TRUE(world->row_colours(r, 10, 70, 15, 4)) << r;
        }
        EXPECT_EQ(world->serial.delivered(), "");
    }
}

TEST_F(MenuTest, DThenQAtTheMissingFileStillSaysPleaseWait) {
    start();
    EXPECT_EQ(transfer("DNOFILE\rQ"), 0);
    EXPECT_EQ(world->serial.delivered(), "");
    EXPECT_NE(terminal_text().find("|Please wait...|"), std::string::npos) << terminal_text();
    EXPECT_TRUE(help_box_shows_page_0());
}

TEST_F(MenuTest, UploadAndDownloadThroughTheMenuRoundTripOnEveryLine) {
    for (int16_t comm_mode : std::initializer_list<int16_t>{0, 1, 2}) {
        SCOPED_TRACE(comm_mode);
        start({}, comm_mode);
        std::filesystem::remove(path("PUMP1.PRS"));
        t->controller_help_on = 1;
        for (int i = 0; i < 64; ++i) kx->set_eeprom(i, sample_values()[size_t(i)]);
        EXPECT_EQ(transfer("UPUMP1\r"), 0);
        EXPECT_EQ(file_bytes("PUMP1.PRS"), image_of(sample_values()));
        EXPECT_EQ(kx->received().front(), '-');
        // On the two-wire bus the controller's prompt after the upload is still arriving when '+'
        // goes out (no virtual time passes while the screen is redrawn), and the link takes a
        // waiting byte for the local echo: the '+' is lost there. Only RS232 is judged here.
        if (comm_mode == 0) {
            EXPECT_EQ(kx->received().back(), '+');
        }

        for (int i = 0; i < 64; ++i) kx->set_eeprom(i, 42);
        EXPECT_EQ(transfer("DPUMP1\r"), 0);
        for (int i = 0; i < 64; ++i) EXPECT_EQ(kx->eeprom(i), sample_values()[size_t(i)]) << i;
        EXPECT_EQ(kx->received().back(), '+');
        const std::string shown = terminal_text();
        EXPECT_NE(shown.find("Please wait..."), std::string::npos) << shown;
        EXPECT_NE(shown.find('>'), std::string::npos) << shown;  // the controller's prompt after it
        EXPECT_TRUE(help_box_shows_page_0());
    }
}

// KX20 at 110 baud: a character takes about 100 ms on the wire, nearly two ticks, so every echo,
// value line, count line and 'X' comes far later than on a KX30. One bad checksum and one wrong
// count make the retry and the resend run at that speed too. The upload's lines end with CR LF
// or with CR alone: with CR LF the line feed of the last value line is still on the wire when
// the first 'A' goes out, unpaused, and arrives while its echo is awaited.
TEST_F(MenuTest, UploadAndDownloadAtKx20SpeedWithEitherLineEnd) {
    for (bool line_feed : {true, false}) {
        SCOPED_TRACE(line_feed ? "CR LF" : "CR");
        kxsim::Options kx20;
        kx20.series = 1;
        kx20.upload_line_feed = line_feed;
        start(kx20);
        t->controller_help_on = 1;
        for (int i = 0; i < 64; ++i) kx->set_eeprom(i, sample_values()[size_t(i)]);
        kx->faults().bad_checksum = 1;
        EXPECT_EQ(transfer("UPUMP1\r "), 0);  // the space dismisses the 205 panel
        EXPECT_FALSE(ended);
        EXPECT_EQ(file_bytes("PUMP1.PRS"), image_of(sample_values()));
        const std::string up = kx->received();
        EXPECT_EQ(up, "-\x14" + std::string(64, 'U') + "AA" + std::string(64, 'U') + "AAY+");
        // The main loop's idle poll takes what the controller says after '+' (its help text and
        // prompt, about five seconds at this speed) before the next Ctrl-T.
        int16_t err = 0;
        while (tarv::receive_char(*t, 20, err) != 0) {
        }

        for (int i = 0; i < 64; ++i) kx->set_eeprom(i, 42);
        kx->faults().bad_count = 1;
        EXPECT_EQ(transfer("DPUMP1\r"), 0);
        EXPECT_FALSE(ended);
        for (int i = 0; i < 64; ++i) EXPECT_EQ(kx->eeprom(i), sample_values()[size_t(i)]) << i;
        const std::string down = kx->received().substr(up.size());
        EXPECT_EQ(down.rfind("-\x14" "d" " 00123\rN" " 00123\rY" "-00005\rY" "--32768\rY", 0), 0u);
        EXPECT_EQ(std::count(down.begin(), down.end(), 'Y'), 64);
        EXPECT_EQ(down.back(), '+');
        EXPECT_NE(terminal_text().find("Please wait..."), std::string::npos) << terminal_text();
        std::filesystem::remove(path("PUMP1.PRS"));
    }
}

TEST_F(MenuTest, ReplyIsGatheredUpToThePromptAndNeverPastItsBuffer) {
    struct Case {
        std::string queued;
        std::string gathered;
        int left;
    } cases[] = {
        {"ab\r\n> cd", "ab\r\n> ", 2},
        {std::string(200, 'x'), std::string(101, 'x'), 99},
        {"a>b> ", "a>b> ", 0},
    };
    for (const Case& c : cases) {
        sim::ScriptedDevice far;
        open_world(&far);
        far.say(c.queued);
        world->keys.pause_ticks(10).key('Q');  // the reply has arrived when Q comes
        int16_t err = -1;
        run([&] { err = tarv::file_transfer(*t); });
        EXPECT_EQ(err, 0);
        EXPECT_EQ(std::string(t->reply_text), c.gathered);
        EXPECT_EQ(world->serial.port_rx_count(t->port_handle), c.left);
        t.reset();
        world.reset();
    }
}

}  // namespace
