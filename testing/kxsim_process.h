// Shared test support: the built kxsim program serving the simulated controller on a
// pseudo-terminal, started with given arguments; its device path is the first line it prints.
// Header-only; POSIX fork/exec.
#pragma once
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "testing/run_program.h"

namespace tarv_testing {

struct Kxsim {
    static constexpr int WAIT_MS = 20000;  // generous: only a broken program comes near it
    pid_t pid = -1;
    std::string device;  // empty when kxsim printed no path in time

    explicit Kxsim(const std::vector<std::string>& args = {}) {
        int out[2];
        if (pipe(out) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            std::vector<std::string> all{bin_path("kxsim")};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (auto& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];  // kept open while kxsim runs, so a later line of its output finds a reader
        device = first_line(out_);
    }
    // Stops kxsim with SIGTERM and waits for it: its exit code, or -1 when it did not exit
    // normally in time (it is then killed).
    int stop() {
        int code = -1;
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
            pid_t done = 0;
            while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
                poll(nullptr, 0, 10);
            if (done == pid && WIFEXITED(status)) code = WEXITSTATUS(status);
            if (done != pid) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
            pid = -1;
        }
        if (out_ >= 0) close(out_);
        out_ = -1;
        return code;
    }
    ~Kxsim() { stop(); }
    Kxsim(const Kxsim&) = delete;
    Kxsim& operator=(const Kxsim&) = delete;

  private:
    int out_ = -1;

    static std::string first_line(int fd) {
        std::string line;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            char c;
            if (read(fd, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return "";
    }
};

}  // namespace tarv_testing
