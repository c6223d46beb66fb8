// Helpers for end-to-end tests of the real binaries: a tmux session of 80 x 25 running a
// command, screen captures polled until a text shows (with a deadline, never a fixed sleep as
// an assertion), and kxsim started on a pseudo-terminal.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

inline std::string bin(const std::string& name) {
    const char* dir = std::getenv("TARV_BIN");
    return std::string(dir ? dir : "build/bin") + "/" + name;
}

inline std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// A fresh temporary directory, removed with the object.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char tmpl[] = "/tmp/tarv-e2e-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

// kxsim serving the simulated controller on a pseudo-terminal.
struct Kxsim {
    pid_t pid = -1;
    std::string device;
    explicit Kxsim(const std::vector<std::string>& args = {}) {
        int out[2];
        if (pipe(out) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            std::vector<std::string> all{bin("kxsim")};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (auto& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        FILE* f = fdopen(out[0], "r");
        char line[512] = {};
        if (f && fgets(line, sizeof line, f)) {
            device = line;
            while (!device.empty() && (device.back() == '\n' || device.back() == '\r')) device.pop_back();
        }
        if (f) fclose(f);
    }
    // Stops kxsim (SIGTERM) and waits for it; gives its exit status.
    int stop() {
        if (pid <= 0) return -1;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return status;
    }
    ~Kxsim() { stop(); }
};

// A detached tmux session on its own server socket, 80 x 25 unless told otherwise.
struct Tmux {
    std::string socket, name = "t";
    explicit Tmux(const std::string& command, int width = 80, int height = 25) {
        static int counter = 0;
        socket = "tarv-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        run("tmux -L " + socket + " -f /dev/null new-session -d -s " + name + " -x " +
            std::to_string(width) + " -y " + std::to_string(height) + " " + shell_quote(command) +
            " && tmux -L " + socket + " set-option -t " + name + " remain-on-exit on >/dev/null 2>&1" +
            " ; tmux -L " + socket + " set-option -g escape-time 10 >/dev/null 2>&1");
    }
    ~Tmux() { run("tmux -L " + socket + " kill-server >/dev/null 2>&1"); }
    std::string capture(bool colours = false) {
        return run("tmux -L " + socket + " capture-pane -p " + (colours ? "-e " : "") + "-t " + name);
    }
    // send-keys with tmux key names ("Enter", "Escape", "Tab", "M-s") or literal text (-l).
    void keys(const std::string& k) { run("tmux -L " + socket + " send-keys -t " + name + " " + k); }
    void text(const std::string& s) { run("tmux -L " + socket + " send-keys -t " + name + " -l " + shell_quote(s)); }
    void resize(int w, int h) {
        run("tmux -L " + socket + " resize-window -t " + name + " -x " + std::to_string(w) + " -y " + std::to_string(h));
    }
    // Sends a signal to the program of that name started by the session's shell.
    void signal_child(const std::string& program, const std::string& sig) {
        std::string shell = run("tmux -L " + socket + " list-panes -t " + name + " -F '#{pane_pid}'");
        while (!shell.empty() && (shell.back() == '\n' || shell.back() == '\r')) shell.pop_back();
        run("pkill -" + sig + " -P " + shell + " -x " + program);
    }
    // Polls the screen until `needle` shows or `seconds` pass; gives the last capture.
    bool wait_for(const std::string& needle, double seconds = 15, std::string* last = nullptr,
                  bool colours = false) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        std::string screen;
        for (;;) {
            screen = capture(colours);
            if (screen.find(needle) != std::string::npos) break;
            if (std::chrono::steady_clock::now() > end) {
                if (last) *last = screen;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (last) *last = screen;
        return true;
    }
    // Row `row` (1-based) of a plain capture.
    std::string row(int r) {
        std::istringstream in(capture());
        std::string line;
        for (int i = 1; std::getline(in, line); ++i)
            if (i == r) return line;
        return "";
    }
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace e2e
