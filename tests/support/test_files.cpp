#include "test_files.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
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

Run run_program(const std::vector<std::string> &argv, const RunOptions &options) {
    int out_pipe[2];
    int err_pipe[2];
    Run run;
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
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

} // namespace testing_files
