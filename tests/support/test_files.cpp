#include "test_files.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace testing_files {
namespace {

namespace fs = std::filesystem;

struct TempRoot {
    fs::path path;
    TempRoot() {
        std::string pattern = (fs::temp_directory_path() / "kineshow-tests-XXXXXX").string();
        path = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::temp_directory_path();
    }
    ~TempRoot() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

fs::path root() {
    static TempRoot r;
    return r.path;
}

// Reads what is there on fd into out; false at its end.
bool drain(int fd, std::string *out) {
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    out->append(buffer, static_cast<std::size_t>(n));
    return true;
}

} // namespace

std::string temp_dir() {
    static int counter = 0;
    const fs::path dir = root() / ("t" + std::to_string(++counter));
    fs::create_directories(dir);
    return dir.string();
}

std::string write_temp(const fixture::Bytes &bytes, const std::string &name) {
    const std::string path = temp_dir() + "/" + name;
    fixture::write_file(path, bytes);
    return path;
}

fixture::Bytes read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return fixture::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string samples_dir() {
    const fs::path dir = KINESHOW_SAMPLES;
    std::error_code ec;
    return fs::is_directory(dir, ec) ? fs::canonical(dir, ec).string() : std::string();
}

ErrCode open_flic(Flic *flic, const fixture::Bytes &bytes) {
    static std::vector<std::string> names; // Flic borrows the name
    names.push_back(write_temp(bytes));
    return flic_open(flic, names.back().c_str());
}

namespace {

// Starts the program with standard input from input (or /dev/null), in a
// session of its own when it gets a terminal, and collects its output.
// on_tick is called on every turn of the collecting loop, half a second
// after the start and later, with the seconds since the start.
Run run_child(const std::vector<std::string> &argv, const RunOptions &options, int input,
              const std::function<void(pid_t, double)> &on_tick) {
    int out_pipe[2];
    int err_pipe[2];
    Run run;
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (input >= 0) {
            setsid();
            ioctl(input, TIOCSCTTY, 0);
        } else {
            input = open("/dev/null", O_RDONLY);
        }
        dup2(input, STDIN_FILENO);
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        for (const std::string &name : options.unset)
            unsetenv(name.c_str());
        for (const std::string &e : options.env)
            putenv(const_cast<char *>(e.c_str()));
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    bool signalled = false;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_pipes = 2;
    int status = 0;
    for (;;) {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (on_tick && elapsed >= 0.5) on_tick(pid, elapsed);
        if (options.signal != 0 && !signalled && elapsed >= options.signal_after_seconds) {
            kill(pid, options.signal);
            signalled = true;
        }
        if (elapsed >= options.timeout_seconds && !run.timed_out) {
            run.timed_out = true;
            kill(pid, SIGKILL);
        }
        if (open_pipes > 0 && poll(fds, 2, 10) > 0) {
            for (pollfd &p : fds)
                if (p.fd >= 0 && (p.revents & (POLLIN | POLLHUP)) &&
                    !drain(p.fd, &p == &fds[0] ? &run.out : &run.err)) {
                    close(p.fd);
                    p.fd = -1;
                    --open_pipes;
                }
        } else if (open_pipes == 0) {
            usleep(2000);
        }
        if (open_pipes == 0 && waitpid(pid, &status, WNOHANG) == pid) break;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.exited = WIFEXITED(status);
    run.status = run.exited ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}

// Whether the child has ended, without collecting it.
bool has_ended(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

void read_modes(int fd, bool *canonical, bool *echo) {
    termios t{};
    tcgetattr(fd, &t);
    *canonical = (t.c_lflag & ICANON) != 0;
    *echo = (t.c_lflag & ECHO) != 0;
}

} // namespace

Run run_program(const std::vector<std::string> &argv, const RunOptions &options) {
    return run_child(argv, options, -1, nullptr);
}

Run run_on_terminal(const std::vector<std::string> &argv, const RunOptions &options,
                    const std::string &text, TerminalModes *modes) {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return Run{};
    read_modes(master, &modes->canonical_before, &modes->echo_before);
    bool started = false;
    bool typed = text.empty();
    const Run run = run_child(argv, options, slave, [&](pid_t pid, double elapsed) {
        // A slow machine may take a while to start the program: give it
        // up to five seconds to take the terminal, unless it ends first.
        for (int i = 0; !started && i < 500 && !has_ended(pid); ++i) {
            read_modes(master, &modes->canonical_during, &modes->echo_during);
            if (!modes->canonical_during) break;
            usleep(10'000);
        }
        started = true;
        if (!typed && elapsed >= options.type_after_seconds) {
            (void)!write(master, text.data(), text.size());
            typed = true;
        }
    });
    read_modes(master, &modes->canonical_after, &modes->echo_after);
    close(slave);
    close(master);
    return run;
}

} // namespace testing_files
