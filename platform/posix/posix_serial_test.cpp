/*
 * Tests the serial driver and the helpers under it, from the termios builder, the mark decoder and
 * the failure texts up to whole sessions on pseudo-terminals. In the driver tests the test holds
 * the master as the far end, while PosixSerial opens the slave by its path as it would a real
 * port. Input has to be waited for with wait_rx, because a driver that found the line empty does
 * not read again until pump() is told of new input. FakeModem takes the place of the kernel's
 * modem lines, which a pty does not have.
 */
#include "platform/posix/posix_serial.h"
#include "testing/temp_dir.h"
#include "testing/driver_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace host {
namespace {

// ---- the termios builder (a pty forces CS8 and drops PARENB, so these are checked here) ----

termios dirty_base() {
    // The base holds what the builder must clear or replace: odd parity, hardware and software
    // flow control, canonical mode and output processing. A builder that merely added its own bits
    // would pass on a zeroed base and fail on this one.
    termios t{};
    t.c_cflag = CS8 | PARODD | CRTSCTS | HUPCL | CREAD;
    t.c_iflag = IXON | IXOFF | IXANY | ICRNL | ISTRIP | IGNPAR;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
    return t;
}

TEST(LineTermios, SevenEvenTwoAt110) {
    auto t = make_line_termios(110, pc::PARITY_EVEN, 7, 2, dirty_base());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->c_cflag & CSIZE, tcflag_t(CS7));
    EXPECT_TRUE(t->c_cflag & PARENB);
    EXPECT_FALSE(t->c_cflag & PARODD) << "PARODD from the old settings must not make even parity odd";
    EXPECT_TRUE(t->c_cflag & CSTOPB);
    EXPECT_TRUE(t->c_cflag & CREAD);
    EXPECT_TRUE(t->c_cflag & CLOCAL);
    EXPECT_FALSE(t->c_cflag & CRTSCTS);
    EXPECT_FALSE(t->c_cflag & HUPCL);
    // Comparing the whole word also catches leftovers such as ICRNL and ISTRIP, which would alter
    // data, and IGNPAR, under which the kernel discards bad bytes instead of marking them.
    EXPECT_EQ(t->c_iflag, tcflag_t(INPCK | PARMRK)) << "no IXON/IXOFF: 0x11 and 0x13 are data";
    EXPECT_EQ(t->c_oflag, tcflag_t(0));
    EXPECT_EQ(t->c_lflag, tcflag_t(0));
    // With VMIN at 0 a read on an idle line may return 0, which fill() takes for end of file and
    // answers by marking the device lost.
    EXPECT_EQ(t->c_cc[VMIN], 1);
    EXPECT_EQ(t->c_cc[VTIME], 0);
    EXPECT_EQ(cfgetospeed(&*t), speed_t(B110));
    EXPECT_EQ(cfgetispeed(&*t), speed_t(B110));
}

TEST(LineTermios, SevenEvenTwoAt9600) {
    auto t = make_line_termios(9600, pc::PARITY_EVEN, 7, 2, dirty_base());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->c_cflag & (CSIZE | PARENB | PARODD | CSTOPB), tcflag_t(CS7 | PARENB | CSTOPB));
    EXPECT_EQ(cfgetospeed(&*t), speed_t(B9600));
}

TEST(LineTermios, OtherSettings) {
    struct C { int parity, data, stop; tcflag_t want; };
    const C cases[] = {
        {pc::PARITY_NONE, 8, 1, CS8},
        {pc::PARITY_ODD, 7, 1, CS7 | PARENB | PARODD},
        {pc::PARITY_NONE, 5, 2, CS5 | CSTOPB},
        {pc::PARITY_EVEN, 6, 1, CS6 | PARENB},
    };
    // The comparison under the mask also proves bits absent: 8N1 must come out as plain CS8
    // although the base carries PARODD.
    for (const C& c : cases) {
        auto t = make_line_termios(115200, c.parity, c.data, c.stop, dirty_base());
        ASSERT_TRUE(t);
        EXPECT_EQ(t->c_cflag & (CSIZE | PARENB | PARODD | CSTOPB), c.want);
    }
}

// Each line has one bad argument, so a refusal can be tied to it: a rate without a termios
// constant, an unknown parity value, data bits just outside 5 to 8, stop bits just outside 1 to 2.
// port_set_line turns the empty result into -1 before it touches the device.
TEST(LineTermios, RefusesWhatItDoesNotKnow) {
    EXPECT_FALSE(make_line_termios(12345, pc::PARITY_EVEN, 7, 2, dirty_base()));
    EXPECT_FALSE(make_line_termios(9600, 0x28, 7, 2, dirty_base()));
    EXPECT_FALSE(make_line_termios(9600, pc::PARITY_EVEN, 4, 2, dirty_base()));
    EXPECT_FALSE(make_line_termios(9600, pc::PARITY_EVEN, 9, 2, dirty_base()));
    EXPECT_FALSE(make_line_termios(9600, pc::PARITY_EVEN, 7, 3, dirty_base()));
    EXPECT_FALSE(make_line_termios(9600, pc::PARITY_EVEN, 7, 0, dirty_base()));
}

// In termios a speed of B0 means hang up, so 0 must not be passed through as a rate. port_set_line
// refuses baud 0 on its own, so this case is reached by calling the builder directly.
TEST(LineTermios, BaudZeroKeepsTheSpeed) {
    auto t = make_line_termios(0, pc::PARITY_NONE, 8, 1, dirty_base());
    ASSERT_TRUE(t);
    EXPECT_EQ(cfgetospeed(&*t), speed_t(B38400));
}

// The close multiplies this time by the bytes still queued to get its deadline. 7E2 is 1 start, 7
// data, 1 parity and 2 stop bits, and 11 bits at 9600 take 1145.8 us, hence 1146; rounding down
// would make the deadline fall short on a long queue.
TEST(LineTermios, CharacterTimeCountsStartParityAndStopBits) {
    struct C { uint32_t baud; int parity, data, stop; int64_t us; };
    const C cases[] = {
        {110, pc::PARITY_EVEN, 7, 2, 100000},   // 11 bits: 100 ms a character
        {9600, pc::PARITY_EVEN, 7, 2, 1146},    // 11 bits at 9600, rounded up
        {9600, pc::PARITY_NONE, 8, 1, 1042},    // 10 bits
    };
    for (const C& c : cases) {
        auto t = make_line_termios(c.baud, c.parity, c.data, c.stop, dirty_base());
        ASSERT_TRUE(t);
        EXPECT_EQ(line_char_us(*t), c.us) << c.baud << " " << c.data;
    }
}

// ---- PARMRK decoding ----

TEST(RxDecoder, Marks) {
    // Under PARMRK the kernel writes FF 00 x for a byte x received with an error, FF 00 00 for a
    // break, and FF FF for a real FF. A 00 outside such a mark is ordinary data. The error flag is
    // what the driver turns into ERR_LINE.
    struct C { const char* name; std::vector<uint8_t> in, out; bool error; };
    const C cases[] = {
        {"plain", {'a', 'b'}, {'a', 'b'}, false},
        {"literal FF", {0xFF, 0xFF}, {0xFF}, false},
        {"parity error drops the byte", {'a', 0xFF, 0x00, 'x', 'b'}, {'a', 'b'}, true},
        {"break", {0xFF, 0x00, 0x00}, {}, true},
        {"NUL is data", {0x00, 'a'}, {0x00, 'a'}, false},
        {"XON XOFF are data", {0x11, 0x13}, {0x11, 0x13}, false},
    };
    for (const C& c : cases) {
        // A fresh decoder for each case keeps a half-read mark from running into the next one.
        RxDecoder d;
        std::vector<uint8_t> out;
        EXPECT_EQ(d.decode(c.in.data(), c.in.size(), out), c.error) << c.name;
        EXPECT_EQ(out, c.out) << c.name;
    }
}

// A read can end in the middle of a mark, so the decoder carries its state over. The first two
// calls report nothing because FF 00 is still incomplete; the third finishes it with x, drops x,
// keeps b and opens a new mark, which the fourth completes as a literal FF. This is also why
// fill() looks at the decoder's state before it takes a block without FF as plain data.
TEST(RxDecoder, MarkSplitAcrossReads) {
    RxDecoder d;
    std::vector<uint8_t> out;
    const uint8_t a[] = {'a', 0xFF}, b[] = {0x00}, c[] = {'x', 'b', 0xFF}, e[] = {0xFF};
    EXPECT_FALSE(d.decode(a, 2, out));
    EXPECT_FALSE(d.decode(b, 1, out));
    EXPECT_TRUE(d.decode(c, 3, out));
    EXPECT_FALSE(d.decode(e, 1, out));
    EXPECT_EQ(out, (std::vector<uint8_t>{'a', 'b', 0xFF}));
}

// ---- failure texts ----

TEST(OpenFailureWords, PlainWords) {
    // One OpenFailure is changed step by step, so fields set earlier stay set further down; the
    // port is left at its default, which reads as COM1.
    OpenFailure f;
    f.path = "/dev/ttyUSB0";
    f.status = pc::OPEN_NO_DEVICE;
    f.err = ENOENT;
    std::string s = open_failure_words(f);
    EXPECT_NE(s.find("COM1 (/dev/ttyUSB0)"), std::string::npos) << s;
    EXPECT_NE(s.find("does not exist"), std::string::npos) << s;
    EXPECT_NE(s.find("--com1"), std::string::npos) << s;

    // The user is not yet marked as being in the group database, so the advice has to include
    // joining the group.
    f.status = pc::OPEN_DENIED;
    f.port = 1;
    f.group = "dialout";
    f.user = "alice";
    f.mode = "crw-rw----";
    s = open_failure_words(f);
    EXPECT_NE(s.find("COM2"), std::string::npos) << s;
    EXPECT_NE(s.find("permission denied"), std::string::npos) << s;
    EXPECT_NE(s.find("group 'dialout'"), std::string::npos) << s;
    EXPECT_NE(s.find("alice is not in that group"), std::string::npos) << s;
    EXPECT_NE(s.find("sudo usermod -aG dialout $USER"), std::string::npos) << s;
    EXPECT_NE(s.find("newgrp dialout"), std::string::npos) << s;

    // Now the database already lists the user and only the running session lacks the group.
    // Joining again would change nothing, so the usermod advice has to disappear.
    f.user_in_group_db = true;
    s = open_failure_words(f);
    EXPECT_NE(s.find("log out and in"), std::string::npos) << s;
    EXPECT_EQ(s.find("usermod"), std::string::npos) << s;

    f.status = pc::OPEN_BUSY;
    EXPECT_NE(open_failure_words(f).find("another program holds the port"), std::string::npos);
    f.status = pc::OPEN_NOT_SERIAL;
    f.what_it_is = "a regular file";
    EXPECT_NE(open_failure_words(f).find("not a serial device (it is a regular file)"), std::string::npos);
}

// ---- the driver on a pseudo-terminal ----

struct Pty {
    // The test keeps its own slave fd open besides the driver's. It can read the terminal's
    // settings through it, and on Linux it keeps reads on the master from failing with EIO once
    // the driver has closed.
    int master = -1, slave = -1;
    std::string path;
    Pty() {
        char name[128];
        // GoogleTest's ASSERT macros cannot be used in a constructor, so a failure here ends the
        // whole run.
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) std::abort();
        path = name;
        // The master must not block, or take() would hang on a silent line instead of running out
        // of tries.
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
    // A failed ASSERT leaves only this function; the test that called it goes on.
    void send(const std::string& s) { ASSERT_EQ(write(master, s.data(), s.size()), ssize_t(s.size())); }
    // Tries wait_ms / 5 times and sleeps 5 ms after a read that gave nothing, so 200 means 40
    // tries. It stops once it has want bytes but may return more. With the default of 1 the first
    // piece ends the wait, so a caller expecting several bytes has to say how many.
    std::string take(int wait_ms = 200, size_t want = 1) {
        std::string got;
        for (int i = 0; i < wait_ms / 5 && got.size() < want; ++i) {
            char buf[65536];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) got.append(buf, size_t(n));
            else usleep(5000);
        }
        return got;
    }
    // Closing the master hangs up the slave side, which is how these tests pull out the adapter.
    // Setting it to -1 keeps the destructor from closing the same number twice.
    void hang_up() {
        close(master);
        master = -1;
    }
};

// Waits as the host does until the driver holds `n` bytes.
int wait_rx(PosixSerial& s, int h, int n) { return tarv_testing::wait_rx(s, h, 0, n); }

TEST(PosixSerial, OpensAPtyAndPassesBytesBothWays) {
    Pty pty;
    PosixSerial s(pty.path, "/nonexistent");
    int status = -1;
    int h = s.port_open(0, 2000, 10, 0, &status);
    ASSERT_GE(h, 0) << s.open_failure_text();
    EXPECT_EQ(status, pc::OPEN_OK);
    EXPECT_GE(s.poll_fd(0), 0);
    EXPECT_EQ(s.port_set_line(h, 9600, pc::PARITY_EVEN, 7, 2), 0);

    EXPECT_EQ(s.port_get_char(h), pc::RX_EMPTY);
    // 13 and 11 are XOFF and XON; they must reach the far end as data and must not stop the line.
    for (uint8_t b : std::string("H\x13\x11\r")) EXPECT_EQ(s.port_put_char(h, b), 0);
    EXPECT_EQ(pty.take(200, 4), "H\x13\x11\r");

    pty.send(std::string("> \x11\x13\xFF", 5));
    // The kernel delivers six bytes here, since PARMRK doubles the FF, and the driver counts the
    // five that are left after decoding.
    ASSERT_EQ(wait_rx(s, h, 5), 5);
    EXPECT_EQ(s.port_get_char(h), '>');
    EXPECT_EQ(s.port_get_char(h), ' ');
    EXPECT_EQ(s.port_get_char(h), 0x11);
    EXPECT_EQ(s.port_get_char(h), 0x13);
    EXPECT_EQ(s.port_get_char(h), 0xFF) << "a literal FF survives PARMRK";
    EXPECT_EQ(s.port_get_char(h), pc::RX_EMPTY);
    EXPECT_EQ(s.port_take_errors(h), 0);
    s.port_close(h, 0);
    EXPECT_EQ(s.poll_fd(0), -1);
}

TEST(PosixSerial, SpeedSticksOnAPty) {
    Pty pty;
    PosixSerial s(pty.path, "");
    int h = s.port_open(0, 100, 10, 0, nullptr);
    ASSERT_GE(h, 0);
    ASSERT_EQ(s.port_set_line(h, 110, pc::PARITY_EVEN, 7, 2), 0);
    termios t;
    // Settings belong to the terminal and not to a descriptor, so the test's slave fd shows what
    // the driver set through its own.
    ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B110));
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF));
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
    // The builder does not know this rate, so the call returns before tcsetattr and the port stays
    // at 110.
    EXPECT_EQ(s.port_set_line(h, 12345, pc::PARITY_EVEN, 7, 2), -1);
    s.port_close(h, 0);
}

TEST(PosixSerial, CloseRestoresTheOriginalSettings) {
    Pty pty;
    termios before;
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    // The starting state is made clearly different from what the driver sets; otherwise a close
    // that restored nothing could pass.
    before.c_lflag |= ICANON | ECHO;
    before.c_iflag |= IXON;
    cfsetospeed(&before, B1200);
    cfsetispeed(&before, B1200);
    ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &before), 0);
    // Read back because a pty does not keep all the flags it is given; the comparison has to be
    // with what the terminal really held before the open.
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    {
        PosixSerial s(pty.path, "");
        int h = s.port_open(0, 100, 10, 0, nullptr);
        ASSERT_GE(h, 0);
        ASSERT_EQ(s.port_set_line(h, 9600, pc::PARITY_EVEN, 7, 2), 0);
        s.port_close(h, 0);
    }
    termios after;
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(cfgetospeed(&after), speed_t(B1200));
}

TEST(PosixSerial, OpenFailures) {
    // /dev/null exists and can be opened, but it is not a terminal, so it gives a different status
    // from a missing path.
    PosixSerial s("/nonexistent/ttyX", "/dev/null");
    int status = -1;
    EXPECT_EQ(s.port_open(0, 100, 10, 0, &status), -1);
    EXPECT_EQ(status, pc::OPEN_NO_DEVICE);
    EXPECT_NE(s.open_failure_text().find("does not exist"), std::string::npos);
    EXPECT_EQ(s.port_open(1, 100, 10, 0, &status), -1);
    EXPECT_EQ(status, pc::OPEN_NOT_SERIAL);
    // Each failure replaces the one before, so the text now speaks of COM2.
    EXPECT_NE(s.open_failure_text().find("not a serial device"), std::string::npos) << s.open_failure_text();
    // Port 2 is turned down before it is used as an index into the two paths.
    EXPECT_EQ(s.port_open(2, 100, 10, 0, &status), -1);
    EXPECT_EQ(status, pc::OPEN_BAD_PORT);
}

TEST(PosixSerial, BusyWhenAnotherProgramHoldsTheLock) {
    Pty pty;
    // A flock lock belongs to the open file description, so a second open within this process
    // conflicts just as another program's would. O_NOCTTY keeps the pty from becoming the test's
    // controlling terminal.
    int other = open(pty.path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    PosixSerial s(pty.path, "");
    int status = -1;
    EXPECT_EQ(s.port_open(0, 100, 10, 0, &status), -1);
    EXPECT_EQ(status, pc::OPEN_BUSY);
    EXPECT_NE(s.open_failure_text().find("busy"), std::string::npos);
    // This was the only descriptor for that open, so closing it releases the lock.
    close(other);
    int h = s.port_open(0, 100, 10, 0, &status);
    EXPECT_GE(h, 0);
    // And while we hold it, the next one is told it is busy.
    PosixSerial second(pty.path, "");
    EXPECT_EQ(second.port_open(0, 100, 10, 0, &status), -1);
    EXPECT_EQ(status, pc::OPEN_BUSY);
    s.port_close(h, 0);
}

// The kernel keeps what the receive queue has no room for: a burst larger than the queue
// arrives whole, in order, when the program takes the bytes as they come, and no overflow is
// reported since nothing was lost. A full queue is not polled for input (it would wake the
// host for bytes it cannot take).
TEST(PosixSerial, ABurstLargerThanTheReceiveQueueArrivesWhole) {
    Pty pty;
    PosixSerial s(pty.path, "");
    // Four bytes of queue against a burst of 3000 means that nearly all of it has to wait in the
    // kernel.
    int h = s.port_open(0, 4, 10, 0, nullptr);
    ASSERT_GE(h, 0);
    std::string burst;
    // The running alphabet makes a swapped or missing byte visible in the comparison.
    for (int i = 0; i < 3000; ++i) burst += char('a' + i % 26);
    pty.send(burst);
    ASSERT_EQ(wait_rx(s, h, 4), 4);
    // The driver's bits are tested with poll's own names, here and below, so pc::IO_IN and
    // pc::IO_OUT must have the values of POLLIN and POLLOUT.
    EXPECT_FALSE(s.poll_events(0) & POLLIN) << "a full queue takes nothing more";
    std::string got;
    // The program takes the queue empty, then waits as the host does, again and again.
    for (int rounds = 0; rounds < 500 && got.size() < burst.size(); ++rounds) {
        // Each time the queue runs empty, port_get_char fetches up to four more bytes from the
        // kernel. RX_EMPTY means a read came back short or empty; from then on only a pump makes
        // the driver ask again, hence the wait that follows.
        for (int c; (c = s.port_get_char(h)) != pc::RX_EMPTY;) got += char(c);
        wait_rx(s, h, 1);
    }
    EXPECT_EQ(got.size(), burst.size());
    EXPECT_TRUE(got == burst) << "bytes lost or reordered";
    EXPECT_EQ(s.port_take_errors(h), 0) << "nothing was lost: no overflow";
    EXPECT_TRUE(s.poll_events(0) & POLLIN);

    // A flush drops what the kernel held for us as well as the queue.
    pty.send("0123456789");
    // Four of the ten bytes are now in the queue and six in the kernel. Without the tcflush in
    // port_flush_rx the next read would deliver '4'.
    ASSERT_EQ(wait_rx(s, h, 4), 4);
    s.port_flush_rx(h);
    EXPECT_EQ(s.port_get_char(h), pc::RX_EMPTY);
    pty.send("z");
    ASSERT_EQ(wait_rx(s, h, 1), 1);
    EXPECT_EQ(s.port_get_char(h), 'z');
    s.port_close(h, 0);
}

// Taking bytes in blocks gives what taking them one by one would: in order across the ring's
// end, marked bytes decoded, never more than asked for, 0 when nothing waits.
TEST(PosixSerial, BlockReadsGiveTheBytesInOrderAcrossTheRingsEnd) {
    Pty pty;
    PosixSerial s(pty.path, "");
    // Pieces of 4 do not divide a ring of 7. The first piece fills slots 0 to 3, and the second
    // goes to 4, 5, 6 and then 0, so both the write and the read have to be split at the end.
    int h = s.port_open(0, 7, 10, 0, nullptr);
    ASSERT_GE(h, 0);
    uint8_t buf[16];
    EXPECT_EQ(s.port_read(h, buf, int(sizeof buf)), 0);
    const std::string sent = std::string("abcdefghij\xFFklmnopq", 18) + "rstuvwxyz0123";  // FF comes marked
    // 16 is more than the ring can hold, so that call must return what there is; it is also the
    // full size of buf.
    const int sizes[] = {3, 1, 5, 16, 2, 7};  // odd sizes, so the ring's head goes round
    std::string got;
    int round = 0;
    // Pieces of 4 arrive one after the other, so each lands where the last one's reads left
    // the ring's head, and some run over its end.
    for (size_t at = 0; at < sent.size(); at += 4) {
        pty.send(sent.substr(at, 4));
        // sent has 31 bytes, so the last piece is 3 long and the target is cut to the real length.
        const size_t want = std::min(sent.size(), at + 4);
        for (int tries = 0; tries < 200 && got.size() < want; ++tries) {
            const int max = sizes[round++ % 6];
            const int n = s.port_read(h, buf, max);
            ASSERT_GE(n, 0);
            ASSERT_LE(n, max);
            got.append(reinterpret_cast<const char*>(buf), size_t(n));
            // A read that gave nothing has marked the line as dry, so trying again without a pump
            // would keep returning 0.
            if (n == 0) wait_rx(s, h, 1);
        }
    }
    EXPECT_EQ(got, sent);
    EXPECT_EQ(s.port_read(h, buf, int(sizeof buf)), 0);
    s.port_close(h, 0);
}

// What was written last reaches a far end that reads only after the port was closed (the
// close drains and never flushes the output).
TEST(PosixSerial, TheLastBytesWrittenSurviveTheClose) {
    Pty pty;
    termios before;
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    PosixSerial s(pty.path, "");
    int h = s.port_open(0, 100, 10, 0, nullptr);
    ASSERT_GE(h, 0);
    ASSERT_EQ(s.port_set_line(h, 9600, pc::PARITY_EVEN, 7, 2), 0);
    // The literal is split because a hex escape takes in all the hex digits that follow: written
    // in one piece, the 0 would become part of the number after \x.
    for (uint8_t b : std::string("\x13" "0\r\x1b")) ASSERT_EQ(s.port_put_char(h, b), 0);
    s.port_close(h, 0);
    // The far end reads only now. port_close flushes the input side alone, so bytes already handed
    // to the kernel stay there for the master.
    EXPECT_EQ(pty.take(200, 4), "\x13" "0\r\x1b");
}

TEST(PosixSerial, PartialWritesKeepTheTailAndTxFullComes) {
    Pty pty;
    PosixSerial s(pty.path, "");
    const uint32_t tx_size = 100;
    int h = s.port_open(0, 100, tx_size, 0, nullptr);
    ASSERT_GE(h, 0);
    // Nobody reads the master: the kernel takes some KB, then our queue fills.
    std::string sent;
    // The limit is only a backstop that ends the loop if TX_FULL never comes.
    for (int i = 0; i < 1000000; ++i) {
        uint8_t b = uint8_t('a' + i % 26);
        int r = s.port_put_char(h, b);
        // A refused byte was not queued, so it must not be counted in sent.
        if (r == pc::TX_FULL) break;
        ASSERT_EQ(r, 0);
        sent += char(b);
    }
    ASSERT_LT(sent.size(), 1000000u) << "TX_FULL never came";
    // The driver refuses a byte only when its queue is at the size given at open, so exactly 100
    // bytes must be waiting beyond what the kernel took.
    EXPECT_EQ(s.tx_pending(0), tx_size);
    EXPECT_TRUE(s.poll_events(0) & POLLOUT);
    // Now the far end reads; the pump moves the tail out in order.
    std::string got;
    for (int i = 0; i < 400 && got.size() < sent.size(); ++i) {
        // The order matters: reading the master first makes room in the kernel, and the pump then
        // writes until it is full again. A wait of 5 ms amounts to a single try per round.
        got += pty.take(5, 1);
        s.pump(0, POLLOUT);
    }
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "bytes lost or reordered";
    EXPECT_EQ(s.tx_pending(0), 0u);
    EXPECT_FALSE(s.poll_events(0) & POLLOUT);
    s.port_close(h, 0);
}

TEST(PosixSerial, VanishedDeviceIsReportedOnceAndNotPolled) {
    Pty pty;
    PosixSerial s(pty.path, "");
    int h = s.port_open(0, 100, 10, 0, nullptr);
    ASSERT_GE(h, 0);
    pty.send("ab");
    // Both bytes must be in the driver's queue before the hang-up, since the end of the test
    // checks that a lost port still hands them out.
    ASSERT_EQ(wait_rx(s, h, 2), 2);
    pty.hang_up();
    // Polls the way a host does, with the fd and events the driver asks for, so that pump() gets
    // the kernel's real hang-up bits.
    pollfd p{s.poll_fd(0), s.poll_events(0), 0};
    ASSERT_EQ(poll(&p, 1, 100), 1);
    s.pump(0, p.revents);
    EXPECT_TRUE(s.lost(0));
    EXPECT_EQ(s.poll_fd(0), -1) << "the host must stop polling a dead fd";
    EXPECT_EQ(s.poll_events(0), 0);
    std::string notice = s.take_notice();
    EXPECT_NE(notice.find("went away"), std::string::npos) << notice;
    EXPECT_EQ(s.take_notice(), "") << "reported once";
    EXPECT_EQ(s.port_get_char(h), 'a') << "what came before the hang-up is still delivered";
    EXPECT_EQ(s.port_get_char(h), 'b');
    EXPECT_EQ(s.port_get_char(h), pc::RX_EMPTY);
    // Nothing is written to a lost device, so the queue of 10 takes the first ten bytes and
    // refuses the rest.
    for (int i = 0; i < 20; ++i) s.port_put_char(h, 'x');
    EXPECT_EQ(s.port_put_char(h, 'x'), pc::TX_FULL);
    // The driver remembers having told of the loss, so these later calls add no second message.
    EXPECT_EQ(s.take_notice(), "");
    s.port_close(h, 0);  // returns at once, no drain
}

// A by-id link re-pointed at a new device stands for a USB adapter pulled out and plugged
// back in: the port carries on with its settings, and what waited to be sent is dropped.
TEST(PosixSerial, ReplugIsPickedUpAtTheSamePath) {
    tarv_testing::TempDir dir("tarv_replug");
    ASSERT_TRUE(dir.made());
    const std::string link = dir / "by-id";
    auto first = std::make_unique<Pty>();
    ASSERT_EQ(symlink(first->path.c_str(), link.c_str()), 0);
    PosixSerial s(link, "");
    // An interval of 0 lets each call that finds the port lost try the path again, so the test
    // need not wait out the default second.
    s.set_reconnect_interval_ms(0);
    int h = s.port_open(0, 100, 10, pc::OPEN_KEEP_RTS, nullptr);
    ASSERT_GE(h, 0);
    ASSERT_EQ(s.port_set_line(h, 9600, pc::PARITY_EVEN, 7, 2), 0);

    first->hang_up();
    // This read meets the end of file, and that is what marks the port lost; no pump is needed.
    EXPECT_EQ(s.port_get_char(h), pc::RX_EMPTY);
    EXPECT_TRUE(s.lost(0));
    // The link still leads to the dead terminal, so the attempt to reopen fails and the byte stays
    // in the transmit queue.
    s.port_put_char(h, 'z');  // typed while the device is away

    Pty second;
    ASSERT_EQ(unlink(link.c_str()), 0);
    ASSERT_EQ(symlink(second.path.c_str(), link.c_str()), 0);
    first.reset();
    // This call does the reconnecting: it opens the path again with the saved line settings and
    // clears the transmit queue, z included. It returns RX_EMPTY because the new terminal has sent
    // nothing yet.
    EXPECT_EQ(s.port_get_char(h), pc::RX_EMPTY);
    EXPECT_FALSE(s.lost(0));
    EXPECT_GE(s.poll_fd(0), 0);
    termios now{};
    ASSERT_EQ(tcgetattr(second.slave, &now), 0);
    // Nobody called port_set_line for the second pty, so 9600 can only come from the settings the
    // driver kept.
    EXPECT_EQ(cfgetospeed(&now), speed_t(B9600)) << "the line settings went with it";

    second.send("ok");
    ASSERT_EQ(wait_rx(s, h, 2), 2);
    EXPECT_EQ(s.port_get_char(h), 'o');
    EXPECT_EQ(s.port_get_char(h), 'k');
    ASSERT_EQ(s.port_put_char(h, 'y'), 0);
    EXPECT_EQ(second.take(), "y") << "the byte typed while away is not sent late";
    // The notice was not taken in between, so the loss and the return arrive together, joined by a
    // newline.
    std::string notices = s.take_notice();
    EXPECT_NE(notices.find("went away"), std::string::npos) << notices;
    EXPECT_NE(notices.find("is back"), std::string::npos) << notices;
    s.port_close(h, 0);
}

TEST(PosixSerial, PtyHasNoModemLines) {
    Pty pty;
    PosixSerial s(pty.path, "");
    int h = s.port_open(0, 100, 10, 0, nullptr);
    ASSERT_GE(h, 0);
    // The driver keeps its own record of the level even where there is no line to switch. It
    // starts at 0, so the first call returns 0 and the second returns the 1 just set.
    EXPECT_EQ(s.port_set_rts(h, 1), 0);
    EXPECT_EQ(s.port_set_rts(h, 0), 1);
    EXPECT_EQ(s.port_get_cts(h), 0);
    s.port_close(h, 0);
}

// A modem-lines fake that remembers what the driver did.
struct FakeModem : ModemLines {
    int bits = TIOCM_RTS | TIOCM_CTS;  // as the port was before we came
    // Makes get() fail with ENOTTY, as for a device without modem lines. The driver should then
    // leave the other three calls alone.
    bool fail = false;
    std::vector<std::string> calls;
    int get(int, int* b) override {
        if (fail) {
            errno = ENOTTY;
            return -1;
        }
        *b = bits;
        return 0;
    }
    int raise(int, int b) override {
        calls.push_back("raise " + name(b));
        bits |= b;
        return 0;
    }
    int lower(int, int b) override {
        calls.push_back("lower " + name(b));
        bits &= ~b;
        return 0;
    }
    int set_all(int, int b) override {
        calls.push_back("set " + name(b));
        bits = b;
        return 0;
    }
    // The names come out in a fixed order however the bits were combined, so RTS and CTS together
    // always read "RTSCTS".
    static std::string name(int b) {
        std::string s;
        if (b & TIOCM_RTS) s += "RTS";
        if (b & TIOCM_DTR) s += "DTR";
        if (b & TIOCM_CTS) s += "CTS";
        return s;
    }
};

TEST(PosixSerial, ModemLinesAtOpenUseAndClose) {
    Pty pty;
    FakeModem m;
    PosixSerial s(pty.path, "", &m);
    int h = s.port_open(0, 100, 10, 0, nullptr);
    ASSERT_GE(h, 0);
    // The list also fixes the order at open: DTR goes up first, then RTS goes down.
    EXPECT_EQ(m.calls, (std::vector<std::string>{"raise DTR", "lower RTS"}));
    EXPECT_EQ(s.port_get_cts(h), 1);
    // The far end drops CTS. The driver has to notice without being told, because it asks for the
    // lines on each call and keeps no copy.
    m.bits &= ~TIOCM_CTS;
    EXPECT_EQ(s.port_get_cts(h), 0);
    EXPECT_EQ(s.port_set_rts(h, 1), 0);
    EXPECT_TRUE(m.bits & TIOCM_RTS);
    EXPECT_EQ(s.port_set_rts(h, 0), 1);
    m.calls.clear();
    s.port_close(h, 0);
    // The lines were saved before the open changed them, so one call brings RTS back up and takes
    // DTR down again.
    EXPECT_EQ(m.calls, (std::vector<std::string>{"set RTSCTS"})) << "the original lines come back";
}

TEST(PosixSerial, OpenOptionsLeaveLinesAlone) {
    Pty pty;
    FakeModem m;
    PosixSerial s(pty.path, "", &m);
    int h = s.port_open(0, 100, 10, pc::OPEN_NO_DTR | pc::OPEN_KEEP_RTS, nullptr);
    ASSERT_GE(h, 0);
    EXPECT_TRUE(m.calls.empty());
    // The level is taken from the lines as they were read at open, where the fake has RTS on.
    EXPECT_EQ(s.port_set_rts(h, 0), 1) << "RTS kept its level (on) at open";
    s.port_close(h, 0);
}

TEST(PosixSerial, FailingModemLinesAreIgnored) {
    Pty pty;
    FakeModem m;
    m.fail = true;
    PosixSerial s(pty.path, "", &m);
    int h = s.port_open(0, 100, 10, 0, nullptr);
    ASSERT_GE(h, 0);
    EXPECT_TRUE(m.calls.empty());
    EXPECT_EQ(s.port_get_cts(h), 0);
    s.port_close(h, 0);
    // Nothing could be saved at open, so the close must not write made-up levels back.
    EXPECT_TRUE(m.calls.empty());
}

}  // namespace
}  // namespace host
