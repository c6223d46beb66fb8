// kxsim: the simulated controller served on a pseudo-terminal, for end-to-end tests of the
// real serial path. It prints the slave device's path as its first line, then answers what
// arrives at the pace of the configured line until SIGTERM, SIGINT or SIGHUP.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kxsim/controller.h"

namespace {

volatile sig_atomic_t stop_signal = 0;
volatile sig_atomic_t dump_signal = 0;

void on_stop(int sig) { stop_signal = sig; }
void on_dump(int) { dump_signal = 1; }

struct Preset {
    int index;
    int16_t value;
    int drive;  // 0: every drive
};

struct Args {
    kxsim::Options options;
    kxsim::Faults faults;
    std::vector<Preset> presets;
    std::string dump_path;
    int dump_drive = 0;  // 0: the selected drive (drive 1 when none is)
    std::string link_path;
    bool help = false;
};

const char* const USAGE =
    "usage: kxsim [options]\n"
    "Serves a simulated servo controller on a pseudo-terminal and prints its device path.\n"
    "  --series 1|2, --kx20, --kx30   controller series (KX20 110 baud, KX30 9600 baud)\n"
    "  --baud N                       line speed for pacing (default: the series' rate)\n"
    "  --rs485                        a bus of drives 1-6; every byte received is heard back\n"
    "  --drive N                      the drive selected at start on the bus (0: none)\n"
    "  --param N=V                    preset EEPROM parameter N (1-64) to V on every drive\n"
    "  --dump FILE                    write the 64 parameters (128 bytes, low byte first)\n"
    "                                 to FILE at exit and on SIGUSR1\n"
    "  --drive-param D:N=V            preset parameter N of drive D (1-6) only\n"
    "  --dump-drive D                 --dump writes drive D's parameters\n"
    "  --link PATH                    a symlink PATH to the device, removed at exit\n"
    "faults:\n"
    "  --no-echo, --wrong-echo        no echo at all, or a wrong character for each echo\n"
    "  --silent                       answer nothing\n"
    "  --slow MS                      an extra gap of MS milliseconds before each output byte\n"
    "  --noise                        a junk byte after every 20 output bytes\n"
    "  --bad-count N                  the next N download count lines are wrong\n"
    "  --bad-checksum                 the first upload checksum is wrong\n"
    "  --bad-checksums N              the next N upload checksums are wrong\n"
    "  --help                         this text\n";

bool to_int(const char* s, long lo, long hi, long& v) {
    if (!s || !*s) return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtol(s, &end, 10);
    return errno == 0 && *end == 0 && v >= lo && v <= hi;
}

// 0 when the arguments are good, else 2 (a usage error) after saying why on stderr.
int parse_args(int argc, char** argv, Args& a) {
    for (int i = 1; i < argc; ++i) {
        std::string o = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        long v = 0;
        auto need = [&](long lo, long hi) {
            if (!to_int(next, lo, hi, v)) {
                std::fprintf(stderr, "kxsim: %s needs a number %ld to %ld\n", o.c_str(), lo, hi);
                return false;
            }
            ++i;
            return true;
        };
        if (o == "--help" || o == "-h") a.help = true;
        else if (o == "--kx20") a.options.series = 1;
        else if (o == "--kx30") a.options.series = 2;
        else if (o == "--series") { if (!need(1, 2)) return 2; a.options.series = int(v); }
        else if (o == "--baud") { if (!need(50, 1000000)) return 2; a.options.baud = uint32_t(v); }
        else if (o == "--rs485") a.options.rs485 = true;
        else if (o == "--drive") { if (!need(0, 6)) return 2; a.options.drive = int(v); }
        else if (o == "--no-echo") a.faults.no_echo = true;
        else if (o == "--wrong-echo") a.faults.wrong_echo = true;
        else if (o == "--silent") a.faults.silent_from = 0;
        else if (o == "--slow") { if (!need(0, 60000)) return 2; a.faults.slow_us = v * 1000; }
        else if (o == "--noise") a.faults.noise_every = 20;
        else if (o == "--bad-count") { if (!need(0, 1000000)) return 2; a.faults.bad_count = int(v); }
        else if (o == "--bad-checksum") a.faults.bad_checksum = 1;
        else if (o == "--bad-checksums") { if (!need(0, 1000000)) return 2; a.faults.bad_checksum = int(v); }
        else if (o == "--dump-drive") { if (!need(1, 6)) return 2; a.dump_drive = int(v); }
        else if (o == "--dump" && next) { a.dump_path = next; ++i; }
        else if (o == "--link" && next) { a.link_path = next; ++i; }
        else if ((o == "--param" || o == "--drive-param") && next) {
            std::string s = next;
            long d = 0, n = 0, value = 0;
            const size_t colon = o == "--param" ? std::string::npos : s.find(':');
            if (o == "--drive-param" && (colon == std::string::npos || !to_int(s.substr(0, colon).c_str(), 1, 6, d))) {
                std::fprintf(stderr, "kxsim: --drive-param needs D:N=V with D 1-6\n");
                return 2;
            }
            if (colon != std::string::npos) s = s.substr(colon + 1);
            size_t eq = s.find('=');
            if (eq == std::string::npos || !to_int(s.substr(0, eq).c_str(), 1, 64, n) ||
                !to_int(s.c_str() + eq + 1, -32768, 32767, value)) {
                std::fprintf(stderr, "kxsim: %s needs N=V with N 1-64 and V -32768 to 32767\n", o.c_str());
                return 2;
            }
            a.presets.push_back({int(n) - 1, int16_t(value), int(d)});
            ++i;
        } else {
            std::fprintf(stderr, "kxsim: unknown option %s (see --help)\n", o.c_str());
            return 2;
        }
    }
    return 0;
}

int64_t now_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

struct Pty {
    int master = -1;
    int slave = -1;  // held open so the master never sees the client's hang-up
    std::string path;
};

// 0 when the pty is open and raw, else 1 after saying why on stderr.
int open_pty(Pty& p, uint32_t baud) {
    p.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (p.master < 0 || grantpt(p.master) != 0 || unlockpt(p.master) != 0) {
        std::fprintf(stderr, "kxsim: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    const char* name = ptsname(p.master);
    if (!name) {
        std::fprintf(stderr, "kxsim: no name for the pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    p.path = name;
    p.slave = open(name, O_RDWR | O_NOCTTY);
    if (p.slave < 0) {
        std::fprintf(stderr, "kxsim: cannot open %s: %s\n", name, std::strerror(errno));
        return 1;
    }
    // Raw on the slave side: no echo by the line discipline, no CR/LF translation.
    termios t{};
    tcgetattr(p.slave, &t);
    cfmakeraw(&t);
    speed_t speed = baud <= 110 ? B110 : baud <= 9600 ? B9600 : B115200;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    tcsetattr(p.slave, TCSANOW, &t);
    fcntl(p.master, F_SETFL, fcntl(p.master, F_GETFL) | O_NONBLOCK);
    return 0;
}

// Writes the 128-byte image through a temporary file, so a reader never sees half of it.
void dump_parameters(const kxsim::Controller& c, const std::string& path, int dump_drive) {
    uint8_t image[tarv::PARAMETER_FILE_SIZE];
    int drive = c.selected() >= 1 && c.selected() <= kxsim::DRIVE_COUNT ? c.selected() : 1;
    if (dump_drive > 0) drive = dump_drive;
    c.eeprom_image(image, drive);
    std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "kxsim: cannot write %s: %s\n", tmp.c_str(), std::strerror(errno));
        return;
    }
    bool ok = std::fwrite(image, 1, sizeof image, f) == sizeof image;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "kxsim: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        std::remove(tmp.c_str());
    }
}

// Writes one byte to the master; false when it must wait (the client is not reading).
bool put_byte(int fd, uint8_t b) {
    for (;;) {
        ssize_t n = write(fd, &b, 1);
        if (n == 1) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

// Serves the controller until a stop signal; gives the signal that ended it.
int serve(Pty& p, kxsim::Controller& c, const Args& a) {
    const int64_t char_us = c.char_time_us();
    std::vector<uint8_t> local_echo;  // the two-wire bus: the PC hears its own bytes first
    bool in_flight = false;           // a byte on its way: written when its last bit is done
    uint8_t flight_byte = 0;
    int64_t flight_done = 0;
    int64_t line_free = 0;
    bool hung_up = false;

    sigset_t wait_mask;
    sigemptyset(&wait_mask);
    while (!stop_signal) {
        if (dump_signal) {
            dump_signal = 0;
            if (!a.dump_path.empty()) dump_parameters(c, a.dump_path, a.dump_drive);
        }
        int64_t now = now_us();
        bool blocked = false;
        while (!local_echo.empty() && !blocked) {
            if (put_byte(p.master, local_echo.front())) local_echo.erase(local_echo.begin());
            else blocked = true;
        }
        uint8_t b;
        int64_t ready;
        if (!in_flight && c.peek_output(b, ready) && std::max(ready, line_free) <= now) {
            c.pop_output();
            in_flight = true;
            flight_byte = b;
            flight_done = std::max(ready, line_free) + char_us;
        }
        if (in_flight && flight_done <= now && !blocked) {
            if (put_byte(p.master, flight_byte)) {
                in_flight = false;
                line_free = flight_done;
                continue;  // the next byte may be due already
            }
            blocked = true;
        }

        int64_t wake = -1;
        if (in_flight) wake = flight_done;
        else if (c.peek_output(b, ready)) wake = std::max(ready, line_free);
        if (blocked) wake = -1;  // POLLOUT wakes us when the client reads again
        if (hung_up) wake = wake < 0 ? now + 50000 : std::min(wake, now + 50000);

        pollfd fd{p.master, short(hung_up ? 0 : POLLIN), 0};
        if (blocked) fd.events |= POLLOUT;
        timespec ts{};
        timespec* timeout = nullptr;
        if (wake >= 0) {
            int64_t d = std::max<int64_t>(wake - now, 0);
            ts.tv_sec = d / 1000000;
            ts.tv_nsec = long(d % 1000000) * 1000;
            timeout = &ts;
        }
        int r = ppoll(&fd, 1, timeout, &wait_mask);
        if (r < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "kxsim: poll: %s\n", std::strerror(errno));
            return SIGTERM;
        }
        hung_up = false;
        if (r > 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR))) {
            uint8_t buf[256];
            ssize_t n = read(p.master, buf, sizeof buf);
            if (n > 0) {
                int64_t t = now_us();
                for (ssize_t i = 0; i < n; ++i) {
                    if (a.options.rs485) local_echo.push_back(buf[i]);
                    c.receive(buf[i], t);
                }
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                // No client on the slave side: wait a while rather than spin on the hang-up.
                hung_up = true;
            }
        }
    }
    return stop_signal;
}

}  // namespace

int main(int argc, char** argv) {
    Args a;
    if (int rc = parse_args(argc, argv, a)) return rc;
    if (a.help) {
        std::fputs(USAGE, stdout);
        return 0;
    }

    kxsim::Controller controller(a.options);
    controller.faults() = a.faults;
    for (const Preset& p : a.presets)
        for (int d = 1; d <= kxsim::DRIVE_COUNT; ++d)
            if (p.drive == 0 || p.drive == d) controller.set_eeprom(p.index, p.value, d);

    // Signals stay blocked except inside ppoll, so none is lost between a test and the wait.
    sigset_t block;
    sigemptyset(&block);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) sigaddset(&block, s);
    sigprocmask(SIG_BLOCK, &block, nullptr);
    struct sigaction sa{};
    sa.sa_handler = on_stop;
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &sa, nullptr);
    sa.sa_handler = on_dump;
    sigaction(SIGUSR1, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    Pty pty;
    uint32_t baud = a.options.baud ? a.options.baud : (a.options.series == 1 ? 110 : 9600);
    if (open_pty(pty, baud) != 0) return 1;
    bool linked = false;
    if (!a.link_path.empty()) {
        unlink(a.link_path.c_str());
        if (symlink(pty.path.c_str(), a.link_path.c_str()) != 0) {
            std::fprintf(stderr, "kxsim: cannot create the link %s: %s\n", a.link_path.c_str(),
                         std::strerror(errno));
            return 1;
        }
        linked = true;
    }
    std::printf("%s\n", pty.path.c_str());
    std::fflush(stdout);

    serve(pty, controller, a);

    if (!a.dump_path.empty()) dump_parameters(controller, a.dump_path, a.dump_drive);
    if (linked) {
        char target[4096];
        ssize_t n = readlink(a.link_path.c_str(), target, sizeof target - 1);
        if (n >= 0) {
            target[n] = 0;
            if (pty.path == target) unlink(a.link_path.c_str());
        }
    }
    close(pty.slave);
    close(pty.master);
    return 0;
}
