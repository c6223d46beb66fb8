// Shared test support: a detached tmux session running a command on a terminal of a given
// size, its screen captured and polled until a text shows or goes (with a deadline, never a
// fixed sleep as an assertion), keys and text sent to it. Header-only; needs tmux.
#pragma once
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "testing/run_program.h"

namespace tarv_testing {

// A session on its own server socket, 80 x 25 unless told otherwise; the pane stays after
// its command ended, so its last screen can still be read.
struct Tmux {
    std::string socket, name = "t";
    explicit Tmux(const std::string& command, int width = 80, int height = 25) {
        static int counter = 0;
        socket = "tarv-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        tmux("-f /dev/null new-session -d -s " + name + " -x " + std::to_string(width) + " -y " +
             std::to_string(height) + " " + shell_quote(command) + " && tmux -L " + socket +
             " set-option -t " + name + " remain-on-exit on >/dev/null 2>&1" + " ; tmux -L " +
             socket + " set-option -g escape-time 10 >/dev/null 2>&1");
    }
    ~Tmux() { tmux("kill-server >/dev/null 2>&1"); }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    std::string tmux(const std::string& args) { return shell_output("tmux -L " + socket + " " + args); }
    std::string capture(bool colours = false) {
        return tmux("capture-pane -p " + std::string(colours ? "-e " : "") + "-t " + name);
    }
    // send-keys with tmux key names ("Enter", "Escape", "Tab", "M-s") or literal text (-l).
    void keys(const std::string& k) { tmux("send-keys -t " + name + " " + k); }
    void text(const std::string& s) { tmux("send-keys -t " + name + " -l " + shell_quote(s)); }
    void resize(int w, int h) {
        tmux("resize-window -t " + name + " -x " + std::to_string(w) + " -y " + std::to_string(h));
    }
    // Sends a signal to the program of that name started by the session's shell.
    void signal_child(const std::string& program, const std::string& sig) {
        std::string shell = tmux("list-panes -t " + name + " -F '#{pane_pid}'");
        while (!shell.empty() && (shell.back() == '\n' || shell.back() == '\r')) shell.pop_back();
        shell_output("pkill -" + sig + " -P " + shell + " -x " + program);
    }
    // Polls the screen until `needle` shows or `seconds` pass; gives the last capture.
    bool wait_for(const std::string& needle, double seconds = 15, std::string* last = nullptr,
                  bool colours = false) {
        return poll_screen(needle, true, seconds, last, colours);
    }
    // Polls the screen until `needle` no longer shows or `seconds` pass.
    bool wait_until_gone(const std::string& needle, double seconds = 15, std::string* last = nullptr) {
        return poll_screen(needle, false, seconds, last, false);
    }
    // Row r (1-based) of a capture, by default a new plain one.
    std::string row(int r) { return row_of(capture(), r); }
    static std::string row_of(const std::string& screen, int r) {
        std::istringstream in(screen);
        std::string line;
        for (int i = 1; std::getline(in, line); ++i)
            if (i == r) return line;
        return "";
    }

  private:
    bool poll_screen(const std::string& needle, bool shown, double seconds, std::string* last,
                     bool colours) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            std::string screen = capture(colours);
            if (last) *last = screen;
            if ((screen.find(needle) != std::string::npos) == shown) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
};

}  // namespace tarv_testing
