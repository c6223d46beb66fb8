// The network serial port against a small server of the test's own on 127.0.0.1: the bytes each
// way (raw and telnet), the settings an rfc2217 server is sent, the refusals at open, a
// dropped connection found again, and the receive queue's bound.
#include "platform/posix/net_serial.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using Bytes = std::vector<uint8_t>;

// A listening socket on a free port of 127.0.0.1 and the one connection it accepted.
struct Server {
    int listener = -1, conn = -1;
    int port = 0;
    Server() { start(); }
    // Listens on `port` (0: a free one, then kept).
    void start() {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener, 4);
        socklen_t len = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    // The server goes down: its connection and its listening socket.
    void stop() {
        hang_up();
        close(listener);
        listener = -1;
    }
    ~Server() {
        if (conn >= 0) close(conn);
        if (listener >= 0) close(listener);
    }
    std::string url(const char* scheme) const { return std::string(scheme) + "://127.0.0.1:" + std::to_string(port); }
    bool accept_one() {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 3000) <= 0) return false;
        conn = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        return conn >= 0;
    }
    void hang_up() {
        if (conn >= 0) close(conn);
        conn = -1;
    }
    void send_bytes(const Bytes& b) { ASSERT_EQ(write(conn, b.data(), b.size()), ssize_t(b.size())); }
    // Everything that arrives within `ms` of quiet.
    Bytes take(int ms = 200) {
        Bytes got;
        for (;;) {
            pollfd p{conn, POLLIN, 0};
            if (poll(&p, 1, ms) <= 0) return got;
            uint8_t buf[512];
            ssize_t n = read(conn, buf, sizeof buf);
            if (n <= 0) return got;
            got.insert(got.end(), buf, buf + n);
        }
    }
};

bool contains(const Bytes& hay, const Bytes& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// Polls the driver (as the program's loop does) until a byte comes or a second passes.
int get_within_a_second(host::NetSerial& n, int h) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        int c = n.port_get_char(h);
        if (c != pc::RX_EMPTY || std::chrono::steady_clock::now() > end) return c;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TEST(NetSerial, RawPortCarriesTheBytesAsTheyAre) {
    Server s;
    host::NetSerial n(s.url("tcp"), "");
    int status = -1;
    int h = n.port_open(0, 2000, 10, pc::OPEN_KEEP_RTS, &status);
    ASSERT_EQ(h, 0) << n.open_failure_text();
    EXPECT_EQ(status, pc::OPEN_OK);
    ASSERT_TRUE(s.accept_one());
    EXPECT_EQ(n.port_set_line(h, 9600, pc::PARITY_EVEN, 7, 2), 0);
    for (uint8_t b : Bytes{'U', 0xFF, 0x0D, 0x13}) EXPECT_EQ(n.port_put_char(h, b), 0);
    EXPECT_EQ(s.take(), (Bytes{'U', 0xFF, 0x0D, 0x13}));  // no telnet bytes, no settings
    s.send_bytes({'>', ' ', 0xFF, 0x00});
    EXPECT_EQ(get_within_a_second(n, h), '>');
    EXPECT_EQ(n.port_get_char(h), ' ');
    EXPECT_EQ(n.port_get_char(h), 0xFF);
    EXPECT_EQ(n.port_get_char(h), 0x00);
    EXPECT_EQ(n.port_get_char(h), pc::RX_EMPTY);
    EXPECT_EQ(n.port_get_cts(h), 0);
    n.port_close(h, 0);
}

TEST(NetSerial, Rfc2217PortSendsTheLineSettingsModemLinesAndEscapedData) {
    Server s;
    host::NetSerial n(s.url("rfc2217"), "");
    int h = n.port_open(0, 2000, 10, pc::OPEN_KEEP_RTS, nullptr);
    ASSERT_EQ(h, 0) << n.open_failure_text();
    ASSERT_TRUE(s.accept_one());
    n.port_set_line(h, 9600, pc::PARITY_EVEN, 7, 2);
    n.port_set_rts(h, 1);
    n.port_put_char(h, 0xFF);
    n.port_put_char(h, 'A');
    Bytes got = s.take();
    EXPECT_TRUE(contains(got, host::rfc2217_greeting()));
    EXPECT_TRUE(contains(got, host::rfc2217_control(host::CPO_NO_FLOW_CONTROL)));
    EXPECT_TRUE(contains(got, host::rfc2217_control(host::CPO_DTR_ON)));   // raised at open
    EXPECT_TRUE(contains(got, host::rfc2217_linestate_mask(0x0E)));          // overrun, parity, framing
    EXPECT_TRUE(contains(got, host::rfc2217_line(9600, pc::PARITY_EVEN, 7, 2)));
    EXPECT_TRUE(contains(got, host::rfc2217_control(host::CPO_RTS_ON)));
    EXPECT_FALSE(contains(got, host::rfc2217_control(host::CPO_RTS_OFF)));  // OPEN_KEEP_RTS
    EXPECT_TRUE(contains(got, Bytes{0xFF, 0xFF, 'A'}));

    // The server agrees to binary, says CTS is up, and sends a doubled IAC as data.
    s.send_bytes({255, 253, 0, 255, 251, 0, 255, 250, 44, 107, 0x10, 255, 240, 'x', 255, 255, 0x0D, 0x00});
    EXPECT_EQ(get_within_a_second(n, h), 'x');
    EXPECT_EQ(n.port_get_char(h), 0xFF);
    EXPECT_EQ(n.port_get_char(h), 0x0D);
    EXPECT_EQ(n.port_get_char(h), 0x00);  // binary: a NUL after CR is data
    EXPECT_EQ(n.port_get_cts(h), 1);
    EXPECT_EQ(n.port_take_errors(h), 0);

    // The server's port lost bytes (overrun), then saw a parity error: overflow, then a line
    // error, each taken once.
    s.send_bytes({255, 250, 44, 106, 0x02, 255, 240, 'y'});
    EXPECT_EQ(get_within_a_second(n, h), 'y');
    EXPECT_EQ(n.port_take_errors(h), pc::ERR_OVERFLOW);
    EXPECT_EQ(n.port_take_errors(h), 0);
    s.send_bytes({255, 250, 44, 106, 0x04, 255, 240, 'z'});
    EXPECT_EQ(get_within_a_second(n, h), 'z');
    EXPECT_EQ(n.port_take_errors(h), pc::ERR_LINE);
    n.port_close(h, 0);
}

// What the server passes on at once came from before the connection (a controller's answer
// that waited in the device): dropped at open, as a local port's flush at open drops it.
TEST(NetSerial, OutputWaitingFromBeforeTheConnectionIsDroppedAtOpen) {
    for (const char* scheme : {"tcp", "rfc2217"}) {
        Server s;
        std::thread server([&s] {
            if (s.accept_one()) s.send_bytes({'o', 'l', 'd', '>', ' '});
        });
        host::NetSerial n(s.url(scheme), "");
        int h = n.port_open(0, 2000, 10, pc::OPEN_KEEP_RTS, nullptr);
        server.join();
        ASSERT_EQ(h, 0) << n.open_failure_text();
        EXPECT_EQ(get_within_a_second(n, h), pc::RX_EMPTY) << scheme;
        if (std::string(scheme) == "rfc2217") {
            EXPECT_TRUE(contains(s.take(), host::rfc2217_purge()));
        }
        s.send_bytes({'n'});
        EXPECT_EQ(get_within_a_second(n, h), 'n') << scheme;
        n.port_close(h, 0);
    }
}

TEST(NetSerial, OpenRefusalsSayWhy) {
    Server s;
    const std::string free_port = s.url("tcp");
    close(s.listener);  // nothing listens there now
    s.listener = -1;
    struct Case {
        std::string device;
        bool rs485;
        const char* words;
    } cases[] = {
        {free_port, false, "the connection was refused"},
        {"tcp://no-such-host.invalid:4001", false, "the name no-such-host.invalid does not resolve"},
        {"tcp://127.0.0.1", false, "tcp://HOST:PORT or rfc2217://HOST:PORT"},
        {"rfc2217://127.0.0.1:99999", false, "is a number 1-65535"},
        {"tcp://[::1:4001", false, "[ADDRESS]:PORT"},
        {free_port, true, "an RS485 mode switches the converter with RTS"},
    };
    for (const Case& c : cases) {
        host::NetSerial n(c.device, "");
        n.set_rs485(c.rs485, false);
        int status = pc::OPEN_OK;
        EXPECT_EQ(n.port_open(0, 2000, 10, pc::OPEN_KEEP_RTS, &status), -1) << c.device;
        EXPECT_NE(status, pc::OPEN_OK) << c.device;
        const std::string why = n.open_failure_text();
        EXPECT_NE(why.find("COM1 (" + c.device + "): "), std::string::npos) << why;
        EXPECT_NE(why.find(c.words), std::string::npos) << why;
    }
}

TEST(NetSerial, Rs485WithAConverterOfItsOwnLeavesRtsAloneAndReadsItBackAsCts) {
    Server s;
    host::NetSerial n(s.url("rfc2217"), "");
    n.set_rs485(true, true);
    int h = n.port_open(0, 2000, 10, pc::OPEN_KEEP_RTS, nullptr);
    ASSERT_EQ(h, 0) << n.open_failure_text();
    ASSERT_TRUE(s.accept_one());
    n.port_set_line(h, 9600, pc::PARITY_EVEN, 7, 2);
    EXPECT_EQ(n.port_set_rts(h, 1), 0);
    EXPECT_EQ(n.port_get_cts(h), 1);
    EXPECT_EQ(n.port_set_rts(h, 0), 1);
    EXPECT_EQ(n.port_get_cts(h), 0);
    Bytes got = s.take();
    EXPECT_FALSE(contains(got, host::rfc2217_control(host::CPO_RTS_ON)));
    EXPECT_FALSE(contains(got, host::rfc2217_control(host::CPO_RTS_OFF)));
    n.port_close(h, 0);
}

TEST(NetSerial, DroppedConnectionIsToldOnceAndFoundAgainWithTheSameSettings) {
    Server s;
    host::NetSerial n(s.url("rfc2217"), "");
    n.set_reconnect_interval_ms(0);
    int h = n.port_open(0, 2000, 10, pc::OPEN_KEEP_RTS, nullptr);
    ASSERT_EQ(h, 0) << n.open_failure_text();
    ASSERT_TRUE(s.accept_one());
    n.port_set_line(h, 110, pc::PARITY_EVEN, 7, 2);
    s.take();
    s.send_bytes({'a'});
    EXPECT_EQ(get_within_a_second(n, h), 'a');

    s.stop();
    EXPECT_EQ(get_within_a_second(n, h), pc::RX_EMPTY);
    EXPECT_TRUE(n.lost(h));
    EXPECT_EQ(n.poll_fd(h) >= 0 ? n.poll_events(h) & pc::IO_IN : 0, 0);
    const std::string gone = n.take_notice();
    EXPECT_NE(gone.find("COM1 (" + s.url("rfc2217") + "): the device went away (the server closed the connection)."),
              std::string::npos) << gone;
    EXPECT_EQ(n.port_put_char(h, 'z'), 0);  // dropped, not sent late

    s.start();
    // The driver looks for the server again only when the program polls it.
    for (int i = 0; i < 300 && s.conn < 0; ++i) {
        (void)n.port_rx_count(h);
        pollfd p{s.listener, POLLIN, 0};
        if (poll(&p, 1, 10) > 0) s.accept_one();
    }
    ASSERT_GE(s.conn, 0);
    s.send_bytes({'b'});
    EXPECT_EQ(get_within_a_second(n, h), 'b');
    EXPECT_FALSE(n.lost(h));
    EXPECT_NE(n.take_notice().find("the device is back; the terminal went on with it."), std::string::npos);
    Bytes again = s.take();
    EXPECT_TRUE(contains(again, host::rfc2217_greeting()));
    EXPECT_TRUE(contains(again, host::rfc2217_line(110, pc::PARITY_EVEN, 7, 2)));
    EXPECT_FALSE(contains(again, Bytes{'z'}));

    // A second drop is not told again (one notice each way for the run).
    s.stop();
    EXPECT_EQ(get_within_a_second(n, h), pc::RX_EMPTY);
    EXPECT_TRUE(n.lost(h));
    EXPECT_EQ(n.take_notice(), "");
    n.port_close(h, 0);
}

TEST(NetSerial, ReceiveQueueTakesOnlyWhatItHasRoomForAndLosesNothing) {
    Server s;
    host::NetSerial n(s.url("tcp"), "");
    int h = n.port_open(0, 4, 10, pc::OPEN_KEEP_RTS, nullptr);
    ASSERT_EQ(h, 0) << n.open_failure_text();
    ASSERT_TRUE(s.accept_one());
    Bytes sent;
    for (int i = 0; i < 300; ++i) sent.push_back(uint8_t(i));
    s.send_bytes(sent);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(n.port_rx_count(h), 4);
    EXPECT_EQ(n.poll_events(h) & pc::IO_IN, 0) << "a full queue must not wake the wait";
    Bytes got;
    for (int c; (c = get_within_a_second(n, h)) != pc::RX_EMPTY;) got.push_back(uint8_t(c));
    EXPECT_EQ(got, sent);
    EXPECT_EQ(n.port_take_errors(h), 0);
    n.port_close(h, 0);
}

}  // namespace
