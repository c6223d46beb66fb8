// Shared test support: runs a built program of the kit in a given directory with a given
// environment and captures its exit code, stdout and stderr; a shell command's output; the
// small file helpers of end-to-end tests. Header-only; POSIX fork/exec and popen.
#pragma once
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tarv_testing {

struct run_result {
    int exit_code = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// A built program: $TARV_BIN (set by CTest) or build/bin.
inline std::string bin_path(const std::string& name) {
    const char* bin = std::getenv("TARV_BIN");
    return std::string(bin ? bin : "build/bin") + "/" + name;
}

// s in single quotes for sh.
inline std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The standard output of a shell command.
inline std::string shell_output(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// The names in a directory, sorted.
inline std::vector<std::string> entries_of(const std::string& dir) {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_all(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

// Runs program with args in cwd; env holds "NAME=value" entries (PATH is always given).
// stdout_fd >= 0 sends stdout there instead of capturing it; file_size_limit >= 0 makes writes
// beyond that file size fail as on a full disk; deadline_s > 0 ends a program still running
// after that many seconds with SIGALRM (exit_code -1), so a program stuck in a call fails its
// test instead of hanging it.
inline run_result run_program(const std::string& program, const std::vector<std::string>& args,
                              const std::string& cwd, const std::vector<std::string>& env,
                              int stdout_fd = -1, long file_size_limit = -1, unsigned deadline_s = 0) {
    char out_tmpl[] = "/tmp/tarv_run_out_XXXXXX";
    char err_tmpl[] = "/tmp/tarv_run_err_XXXXXX";
    int out_fd = mkstemp(out_tmpl);
    int err_fd = mkstemp(err_tmpl);
    run_result r;
    if (out_fd < 0 || err_fd < 0) return r;

    std::vector<std::string> argv_s{program};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<std::string> env_s{"PATH=/usr/bin:/bin"};
    // The lock directory the test run set up goes along, so that programs under test never
    // lock in the machine's own /run/lock; a test that names one in `env` overrides it.
    if (const char* locks = std::getenv("TARV_LOCK_DIR")) env_s.push_back(std::string("TARV_LOCK_DIR=") + locks);
    env_s.insert(env_s.end(), env.begin(), env.end());
    std::vector<char*> argv, envp;
    for (auto& s : argv_s) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : env_s) envp.push_back(s.data());
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(126);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(stdout_fd >= 0 ? stdout_fd : out_fd, 1);
        dup2(err_fd, 2);
        if (file_size_limit >= 0) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit lim{rlim_t(file_size_limit), rlim_t(file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        if (deadline_s > 0) alarm(deadline_s);  // the timer survives the exec
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    pid_t waited = -1;
    if (pid > 0)
        while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
    if (waited == pid && WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    close(out_fd);
    close(err_fd);
    r.out = read_all(out_tmpl);
    r.err = read_all(err_tmpl);
    unlink(out_tmpl);
    unlink(err_tmpl);
    return r;
}

}  // namespace tarv_testing
