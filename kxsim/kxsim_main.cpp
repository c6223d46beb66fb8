// kxsim: the simulated controller served on a pseudo-terminal of its own (whose slave path it
// prints as its first line) or on a device it is given, for end-to-end tests of the real
// serial path. It answers at the pace of the configured line until SIGTERM, SIGINT or SIGHUP.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kxsim/controller.h"
#include "kxsim/kxsim_files.h"
#include "kxsim/line_server.h"

#ifndef KXSIM_VERSION
#define KXSIM_VERSION "unknown"
#endif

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
    std::string device_path;
    bool help = false;
    bool version = false;
};

const char* const USAGE =
    "usage: kxsim [options]\n"
    "Serves a simulated servo controller on a pseudo-terminal and prints its device path.\n"
    "  --series 1|2, --kx20, --kx30   controller series (KX20 110 baud, KX30 9600 baud)\n"
    "  --baud N                       line speed for pacing (default: the series' rate)\n"
    "  --upload-cr                    end the upload's value and checksum lines with CR\n"
    "                                 alone (default: CR LF, as every other line)\n"
    "  --rs485                        a bus of drives 1-6; every byte received is heard back\n"
    "  --drive N                      the drive selected at start on the bus (0: none)\n"
    "  --param N=V                    preset EEPROM parameter N (1-64) to V on every drive\n"
    "  --drive-param D:N=V            preset parameter N of drive D (1-6) only\n"
    "  --device PATH                  serve PATH (a pty end, or a real port) instead of a\n"
    "                                 pseudo-terminal of its own; prints PATH\n"
    "  --dump FILE                    write the 64 parameters (128 bytes, low byte first)\n"
    "                                 to FILE at exit and on SIGUSR1\n"
    "  --dump-drive D                 --dump writes drive D's parameters\n"
    "  --link PATH                    a symlink PATH to the device, removed at exit; only an\n"
    "                                 old link to a pseudo-terminal is replaced\n"
    "faults:\n"
    "  --no-echo, --wrong-echo        no echo at all, or a wrong character for each echo\n"
    "  --silent                       answer nothing\n"
    "  --slow MS                      an extra gap of MS milliseconds before each output byte\n"
    "  --noise                        a junk byte after every 20 output bytes\n"
    "  --bad-count N                  the next N download count lines are wrong\n"
    "  --bad-checksum                 the first upload checksum is wrong\n"
    "  --bad-checksums N              the next N upload checksums are wrong\n"
    "  --help                         this text\n"
    "  --version                      the version\n";

bool to_int(const char* s, long lo, long hi, long& v) {
    if (!s || !*s) return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtol(s, &end, 10);
    return errno == 0 && *end == 0 && v >= lo && v <= hi;
}

// One option that takes no value; false when `o` is none of them.
bool flag_option(const std::string& o, Args& a) {
    if (o == "--help" || o == "-h") a.help = true;
    else if (o == "--version" || o == "-V") a.version = true;
    else if (o == "--kx20") a.options.series = 1;
    else if (o == "--kx30") a.options.series = 2;
    else if (o == "--rs485") a.options.rs485 = true;
    else if (o == "--upload-cr") a.options.upload_line_feed = false;
    else if (o == "--no-echo") a.faults.no_echo = true;
    else if (o == "--wrong-echo") a.faults.wrong_echo = true;
    else if (o == "--silent") a.faults.silent_from = 0;
    else if (o == "--noise") a.faults.noise_every = 20;
    else if (o == "--bad-checksum") a.faults.bad_checksum = 1;
    else return false;
    return true;
}

// N=V, or D:N=V when `with_drive`.
bool preset_option(const char* text, bool with_drive, Args& a) {
    std::string s = text;
    long d = 0, n = 0, value = 0;
    if (with_drive) {
        size_t colon = s.find(':');
        if (colon == std::string::npos || !to_int(s.substr(0, colon).c_str(), 1, 6, d)) return false;
        s = s.substr(colon + 1);
    }
    size_t eq = s.find('=');
    if (eq == std::string::npos || !to_int(s.substr(0, eq).c_str(), 1, 64, n) ||
        !to_int(s.c_str() + eq + 1, -32768, 32767, value))
        return false;
    a.presets.push_back({int(n) - 1, int16_t(value), int(d)});
    return true;
}

// 0 when the arguments are good, else 2 (a usage error) after saying why on stderr. Nothing
// is opened or touched before all of them have been read.
int parse_args(int argc, char** argv, Args& a) {
    for (int i = 1; i < argc; ++i) {
        const std::string o = argv[i];
        if (flag_option(o, a)) continue;
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        long v = 0;
        auto number = [&](long lo, long hi) {
            if (to_int(next, lo, hi, v)) return true;
            std::fprintf(stderr, "kxsim: %s needs a number %ld to %ld\n", o.c_str(), lo, hi);
            return false;
        };
        auto text = [&](std::string& into) {
            if (next && *next) {
                into = next;
                return true;
            }
            std::fprintf(stderr, "kxsim: %s needs a path\n", o.c_str());
            return false;
        };
        bool ok = true;
        if (o == "--series") ok = number(1, 2) && (a.options.series = int(v), true);
        else if (o == "--baud") ok = number(50, 1000000) && (a.options.baud = uint32_t(v), true);
        else if (o == "--drive") ok = number(0, 6) && (a.options.drive = int(v), true);
        else if (o == "--slow") ok = number(0, 60000) && (a.faults.slow_us = v * 1000, true);
        else if (o == "--bad-count") ok = number(0, 1000000) && (a.faults.bad_count = int(v), true);
        else if (o == "--bad-checksums") ok = number(0, 1000000) && (a.faults.bad_checksum = int(v), true);
        else if (o == "--dump-drive") ok = number(1, 6) && (a.dump_drive = int(v), true);
        else if (o == "--dump") ok = text(a.dump_path);
        else if (o == "--link") ok = text(a.link_path);
        else if (o == "--device") ok = text(a.device_path);
        else if (o == "--param" || o == "--drive-param") {
            ok = next && preset_option(next, o == "--drive-param", a);
            if (!ok)
                std::fprintf(stderr, "kxsim: %s needs %sN=V with N 1-64 and V -32768 to 32767\n",
                             o.c_str(), o == "--param" ? "" : "D:");
        } else {
            std::fprintf(stderr, "kxsim: unknown %s %s\n",
                         o.rfind("-", 0) == 0 ? "option" : "argument", o.c_str());
            return 2;
        }
        if (!ok) return 2;
        ++i;
    }
    return 0;
}

speed_t speed_for(uint32_t baud) {
    return baud <= 110 ? B110 : baud <= 300 ? B300 : baud <= 1200 ? B1200 : baud <= 2400 ? B2400
           : baud <= 4800 ? B4800 : baud <= 9600 ? B9600 : baud <= 19200 ? B19200
           : baud <= 38400 ? B38400 : B115200;
}

// The line's descriptor and what must be put back at the end.
struct Device {
    int fd = -1;
    int held = -1;  // kxsim's own pty: the slave, held open so the master never sees a hang-up
    std::string path;
    bool restore = false;
    termios saved{};
    bool paced = true;
};

// Raw bytes both ways at the line's speed. A given device also gets the controller's frame
// (7 data bits, even parity, 2 stop bits), no flow control and no modem-line hang-up; kxsim's
// own pty is left to the PC's settings, as the far end of a cable would be.
void make_raw(int fd, uint32_t baud, bool controller_frame) {
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    if (controller_frame) {
        t.c_cflag &= ~tcflag_t(CSIZE | PARODD | CRTSCTS | HUPCL);
        t.c_cflag |= CS7 | PARENB | CSTOPB | CREAD | CLOCAL;
    }
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed_for(baud));
    cfsetospeed(&t, speed_for(baud));
    tcsetattr(fd, TCSANOW, &t);
}

// 0 when kxsim's own pty is open and raw, else 1 after saying why on stderr.
int open_own_pty(Device& d, uint32_t baud) {
    d.fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (d.fd < 0 || grantpt(d.fd) != 0 || unlockpt(d.fd) != 0) {
        std::fprintf(stderr, "kxsim: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    const char* name = ptsname(d.fd);
    if (!name) {
        std::fprintf(stderr, "kxsim: no name for the pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    d.path = name;
    d.held = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (d.held < 0) {
        std::fprintf(stderr, "kxsim: cannot open %s: %s\n", name, std::strerror(errno));
        return 1;
    }
    make_raw(d.held, baud, false);  // the slave side: no echo by the line discipline, no CR/LF change
    fcntl(d.fd, F_SETFL, fcntl(d.fd, F_GETFL) | O_NONBLOCK);
    d.paced = true;
    return 0;
}

// 0 when the given device is open and raw, else 1 after saying why on stderr. A real port
// (one with modem lines) paces itself; a pty end carries bytes at once and is paced by kxsim.
int open_given_device(Device& d, const std::string& path, uint32_t baud) {
    d.path = path;
    d.fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (d.fd < 0) {
        std::fprintf(stderr, "kxsim: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    if (tcgetattr(d.fd, &d.saved) != 0) {
        std::fprintf(stderr, "kxsim: %s is not a serial device: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    d.restore = true;
    int lines = 0;
    d.paced = ioctl(d.fd, TIOCMGET, &lines) != 0;
    make_raw(d.fd, baud, true);
    return 0;
}

void close_device(Device& d) {
    if (d.restore) tcsetattr(d.fd, TCSANOW, &d.saved);
    if (d.held >= 0) close(d.held);
    if (d.fd >= 0) close(d.fd);
    d = Device{};
}

// Writes the 128-byte image of drive `dump_drive`, or of the selected drive (drive 1 when none
// is), in one replacement.
void dump_parameters(const kxsim::Controller& c, const std::string& path, int dump_drive) {
    uint8_t image[tarv::PARAMETER_FILE_SIZE];
    int drive = c.selected() >= 1 && c.selected() <= kxsim::DRIVE_COUNT ? c.selected() : 1;
    if (dump_drive > 0) drive = dump_drive;
    c.eeprom_image(image, drive);
    std::string why;
    if (kxsim::write_file_atomic(path, image, sizeof image, why) != 0)
        std::fprintf(stderr, "kxsim: %s\n", why.c_str());
}

// Signals stay blocked except inside the line's wait, so none is lost between a test of the
// flags and the wait.
void take_signals() {
    sigset_t block;
    sigemptyset(&block);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) sigaddset(&block, s);
    sigprocmask(SIG_BLOCK, &block, nullptr);
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &sa, nullptr);
    sa.sa_handler = on_dump;
    sigaction(SIGUSR1, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
    Args a;
    if (int rc = parse_args(argc, argv, a)) {
        std::fputs("usage: kxsim [options] (kxsim --help lists them)\n", stderr);
        return rc;
    }
    if (a.help) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (a.version) {
        std::printf("kxsim %s\n", KXSIM_VERSION);
        return 0;
    }

    kxsim::Controller controller(a.options);
    controller.faults() = a.faults;
    for (const Preset& p : a.presets)
        for (int d = 1; d <= kxsim::DRIVE_COUNT; ++d)
            if (p.drive == 0 || p.drive == d) controller.set_eeprom(p.index, p.value, d);
    take_signals();

    Device dev;
    uint32_t baud = a.options.baud ? a.options.baud : (a.options.series == 1 ? 110 : 9600);
    int rc = a.device_path.empty() ? open_own_pty(dev, baud) : open_given_device(dev, a.device_path, baud);
    if (rc != 0) {
        close_device(dev);
        return 1;
    }
    if (!a.link_path.empty()) {
        std::string why;
        if (kxsim::make_link(a.link_path, dev.path, why) != 0) {
            std::fprintf(stderr, "kxsim: %s\n", why.c_str());
            close_device(dev);
            return 1;
        }
    }
    std::printf("%s\n", dev.path.c_str());
    std::fflush(stdout);

    kxsim::ServedLine line;
    line.fd = dev.fd;
    line.paced = dev.paced;
    line.rs485 = a.options.rs485;
    kxsim::ServeStats stats;
    auto dump = [&] {
        if (!a.dump_path.empty()) dump_parameters(controller, a.dump_path, a.dump_drive);
    };
    kxsim::serve_line(line, controller, &stop_signal, &dump_signal, dump, stats);

    dump();
    if (!a.link_path.empty()) kxsim::remove_link(a.link_path, dev.path);
    close_device(dev);
    return 0;
}
