// Shared test support: a real ser2net for the end-to-end tests of network COM ports, started
// in the foreground on 127.0.0.1 with a configuration the test writes, serving one device
// (kxsim's pseudo-terminal) raw or as telnet with RFC 2217, stopped and started again on the
// same port. Also the device side's line settings as the kernel holds them.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace tarv_testing {

// The ser2net program, or "" when it is not installed (Debian package ser2net).
inline std::string ser2net_program() {
    for (const char* p : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"})
        if (access(p, X_OK) == 0) return p;
    return "";
}

// A TCP port of 127.0.0.1 that nothing listens on at the moment.
inline int free_tcp_port() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

inline bool port_listens(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

struct Ser2net {
    std::string config_path, log_path;
    int port = 0;
    bool telnet = false;
    pid_t pid = -1;

    // Serves `device` on a free port: raw (`telnet` false) or telnet(rfc2217), with the
    // device's line set to `line` ("9600e72") until a client says otherwise.
    Ser2net(const std::string& dir, const std::string& device, bool telnet_rfc2217, const std::string& line)
        : config_path(dir + "/ser2net.yaml"), log_path(dir + "/ser2net.log"), port(free_tcp_port()),
          telnet(telnet_rfc2217) {
        std::ofstream(config_path) << "connection: &kx\n  accepter: " << (telnet ? "telnet(rfc2217),tcp," : "tcp,")
                                   << "127.0.0.1," << port << "\n  connector: serialdev," << device << ","
                                   << line << ",local\n";
        start();
    }
    ~Ser2net() { stop(); }
    std::string url() const { return std::string(telnet ? "rfc2217" : "tcp") + "://127.0.0.1:" + std::to_string(port); }

    // Starts ser2net and waits (up to 5 s) until it listens; false if it did not.
    bool start() {
        const std::string program = ser2net_program();
        if (program.empty()) return false;
        pid = fork();
        if (pid == 0) {
            int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            dup2(log, 1);
            dup2(log, 2);
            execl(program.c_str(), "ser2net", "-n", "-d", "-c", config_path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            if (port_listens(port)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }
};

// The line settings the kernel holds for a terminal device (read through a second open).
struct DeviceLine {
    bool ok = false;
    speed_t speed = 0;
    bool two_stop_bits = false;
};

inline DeviceLine device_line(const std::string& device) {
    DeviceLine d;
    int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return d;
    termios t{};
    d.ok = tcgetattr(fd, &t) == 0;
    d.speed = cfgetospeed(&t);
    d.two_stop_bits = (t.c_cflag & CSTOPB) != 0;
    close(fd);
    return d;
}

}  // namespace tarv_testing
