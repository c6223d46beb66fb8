/*
 * Checks how long the host sleeps and what wakes it: first the timeout calculation alone, with
 * made-up times, then a real host against the system clock, pseudo-terminals and raised signals.
 * In the serial tests the host's port opens the slave side by name while the test types on the
 * master. The timing bounds are loose enough for scheduling delays but tight enough to tell a
 * sleep from a spin or a missed wake-up.
 */
#include "platform/posix/host.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "platform/posix/posix_serial.h"

namespace host {
namespace {

// A running timed wait sleeps to the next tick edge, or to an earlier hint.
TEST(IdleTimeout, UpToTheNextTickEdgeWhileATimedWaitRuns) {
    auto timed = [](int64_t hint) {
        WakeNeeds w;
        w.timed = true;
        w.driver_hint_us = hint;
        return w;
    };
    EXPECT_EQ(idle_timeout_us(0, timed(-1)), pc::next_tick_edge(0));
    int64_t now = 1000000;
    EXPECT_EQ(idle_timeout_us(now, timed(-1)), pc::next_tick_edge(now) - now);
    EXPECT_LE(idle_timeout_us(now, timed(-1)), 54926);
    EXPECT_EQ(idle_timeout_us(now, timed(now + 100)), 100) << "an earlier wake hint wins";
    // A hint ten seconds away lies beyond the next edge, so the edge decides.
    EXPECT_EQ(idle_timeout_us(now, timed(now + 10000000)), pc::next_tick_edge(now) - now);
    // A hint already past gives 0, a poll that returns at once, not a negative number.
    EXPECT_EQ(idle_timeout_us(now, timed(now - 5)), 0);
}

// With nothing timed running the host blocks with no timeout at all; each need alone sets it.
TEST(IdleTimeout, NothingTimedMeansNoTimeoutAndEachNeedBoundsIt) {
    const int64_t now = 5000000;
    struct Case {
        const char* name;
        WakeNeeds needs;
        int64_t expected;
    };
    WakeNeeds none, wake, hint, lost, frame, late, both;
    wake.wake_by_us = now + 700;
    hint.driver_hint_us = now + 30000;
    lost.device_lost = true;
    frame.frame_us = now + 9000;
    // Plain subtraction would give -1 here, the very value that means no timeout, and the host
    // would block on a need already due.
    late.wake_by_us = now - 1;
    both.frame_us = now + 9000;
    both.wake_by_us = now + 800;
    const Case cases[] = {
        {"nothing", none, -1},
        {"an early wake-up", wake, 700},
        {"the driver's hint", hint, 30000},
        {"a vanished device", lost, LOST_DEVICE_POLL_US},
        {"a held frame", frame, 9000},
        {"a need already past", late, 0},
        {"the earliest of two", both, 800},
    };
    for (const Case& c : cases) EXPECT_EQ(idle_timeout_us(now, c.needs), c.expected) << c.name;
}

// User plus system time of the whole process, all threads included.
double cpu_seconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Without a console the host still waits, keeps time and watches the serial fd and signals.
TEST(RealHost, IdleSleepsToTheTickEdgeWithoutSpinning) {
    RealHost h;
    double cpu0 = cpu_seconds();
    // The loop's uint16_t cast keeps the difference right when the counter wraps: from 65534 to 3
    // is 5.
    uint16_t t0 = h.clock().ticks();
    int64_t start = h.now_us();
    while (uint16_t(h.clock().ticks() - t0) < 5) h.clock().idle();
    int64_t took = h.now_us() - start;
    // The start falls somewhere inside a tick, so five tick changes may take little more than four
    // whole ticks, hence 4 * 54000 as the floor.
    EXPECT_GE(took, 4 * 54000);
    EXPECT_LT(took, 7 * 55000);
    EXPECT_LE(h.idle_calls(), 8u) << "idle() must sleep to the tick edge";
    // A busy loop over the same quarter second would use several times this much processor time.
    EXPECT_LT(cpu_seconds() - cpu0, 0.05);
}

TEST(RealHost, SerialInputWakesIdleEarly) {
    int master, slave;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    RealHost h;
    PosixSerial s(name, "");
    h.attach_serial(&s);
    int port = s.port_open(0, 2000, 10, 0, nullptr);
    ASSERT_GE(port, 0);
    h.clock().ticks();
    h.clock().idle();  // to a tick edge, so the next timed wait would be a whole tick
    ASSERT_EQ(write(master, "Z", 1), 1);
    int64_t t = h.now_us();
    // Reading the clock makes the next idle() a timed wait, which without input would last until
    // the tick edge.
    h.clock().ticks();
    h.clock().idle();
    // A whole tick is about 55 ms, so returning within 30 ms shows that the byte, not the edge,
    // ended the sleep.
    EXPECT_LT(h.now_us() - t, 30000);
    EXPECT_EQ(s.port_get_char(port), 'Z');
    s.port_close(port, 0);
    close(master);
    close(slave);
}

// Nothing timed runs (the clock was not read): idle() sleeps across tick edges until a byte comes.
TEST(RealHost, IdleWithoutATimedWaitSleepsUntilInput) {
    int master, slave;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    RealHost h;
    PosixSerial s(name, "");
    h.attach_serial(&s);
    int port = s.port_open(0, 2000, 10, 0, nullptr);
    ASSERT_GE(port, 0);
    // The byte comes after 300 ms, more than five ticks, so a host that still woke at edges would
    // return far too early. The 250 ms floor below allows for the thread starting before t is
    // read.
    std::thread writer([master] {
        usleep(300000);
        (void)!write(master, "Q", 1);
    });
    int64_t t = h.now_us();
    h.clock().idle();
    const int64_t slept = h.now_us() - t;
    // Joined before master is closed, so the thread cannot write to a closed descriptor.
    writer.join();
    EXPECT_GE(slept, 250000) << "woke at a tick edge with nothing to do";
    EXPECT_EQ(h.idle_calls(), 1u);
    EXPECT_EQ(s.port_get_char(port), 'Q');
    s.port_close(port, 0);
    close(master);
    close(slave);
}

TEST(RealHost, SigtermSetsTheStopFlag) {
    RealHost h;
    PosixSerial none("/nonexistent", "/nonexistent");
    pc::Pc pc = h.make_pc(none);
    EXPECT_FALSE(pc.stop.requested);
    // Needs a live host: with no handler in place, SIGTERM's default action would end the test
    // process. raise() returns after the handler has run, so the flag is still false because
    // nothing has read the pipe yet.
    raise(SIGTERM);  // the handler only writes the self-pipe
    EXPECT_FALSE(pc.stop.requested);
    EXPECT_EQ(pc::read_key(pc), 27) << "a wait for a key ends when a stop is requested";
    EXPECT_TRUE(pc.stop.requested);
    EXPECT_EQ(h.stop_signal(), SIGTERM);
}

TEST(RealHost, SighupSigintAndSigquitStopToo) {
    for (int sig : {SIGHUP, SIGINT, SIGQUIT}) {
        // A new host for each signal starts with no stop requested, so one round cannot pass on
        // the result of the round before.
        RealHost h;
        raise(sig);
        h.clock().idle();
        EXPECT_TRUE(h.stop().requested) << sig;
        EXPECT_EQ(h.stop_signal(), sig);
    }
}

TEST(RealHost, StdOutGoesToFdOneWithoutAConsole) {
    RealHost h;
    EXPECT_FALSE(h.stdout_is_console());
    // Capturing redirects descriptor 1 itself, so it also catches output that bypasses stdio.
    testing::internal::CaptureStdout();
    h.out().write("Done.\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Done.\n");
}

TEST(RealHost, TicksAdvanceAtTheBiosRate) {
    RealHost h;
    uint16_t a = h.clock().ticks();
    usleep(120000);
    uint16_t b = h.clock().ticks();
    int d = uint16_t(b - a);
    // 120 ms is about 2.2 ticks, which crosses two or three edges depending on where in a tick it
    // starts.
    EXPECT_GE(d, 1);
    EXPECT_LE(d, 3);
}

}  // namespace
}  // namespace host
