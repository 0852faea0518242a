/*
 * Gives tests throwaway files and runs programs as child processes whose output, end and terminal
 * state they can inspect. Temporary paths hang off one folder per process, which is removed when
 * static objects are destroyed. Plain runs and terminal runs share one collecting loop, and the
 * terminal run hooks into it with a tick callback. A job under job control works differently: a
 * forked session leader obeys one command byte at a time over a pipe and answers each with one
 * int, so commands and answers must stay in step. Finishing the job has to be the last command,
 * because the leader exits after answering it.
 */
#include "test_files.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace testing_files {
namespace {

namespace fs = std::filesystem;

struct TempRoot {
    fs::path path;
    TempRoot() {
        // mkdtemp writes the name it picked over the X's, so the pattern must be a writable string
        // and holds the real path afterwards.
        std::string pattern = (fs::temp_directory_path() / "kineshow-tests-XXXXXX").string();
        path = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::temp_directory_path();
    }
    ~TempRoot() {
        // With an error_code a failed removal is ignored; an exception leaving this destructor
        // would terminate the process.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// The folder is made at the first call. Forked children leave through execv or _exit, so they
// never run this object's destructor and cannot delete the folder under the parent.
fs::path root() {
    static TempRoot r;
    return r.path;
}

// Reads what is there on fd into out; false at its end.
bool drain(int fd, std::string *out) {
    // Does a single read, which blocks while the pipe is empty but still has a writer. Callers
    // therefore poll first or are willing to wait. A read error counts as the end.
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

// The thread gets its own copy of bytes, since the caller's may be gone before a reader arrives.
// With writer false the FIFO exists but nobody opens the other end.
FifoWriter::FifoWriter(const fixture::Bytes &bytes, bool stall, bool writer)
    : path_(temp_dir() + "/input.fifo") {
    if (mkfifo(path_.c_str(), 0600) != 0) return;
    if (!writer) return;
    thread_ = std::thread([this, bytes, stall] {
        // A reader that goes early must not end the tests with SIGPIPE.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        // Opening for writing without blocking fails until a reader is there.
        int fd = -1;
        // A blocking open would sleep until a reader came, and the destructor's join would hang
        // with it. Trying every 2 ms lets done_ end the wait.
        while (!done_ && (fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0)
            usleep(2000);
        if (fd < 0) return;
        // Back to blocking writes: a full pipe must make write wait for the reader, not fail and
        // end the loop below.
        fcntl(fd, F_SETFL, 0);
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = write(fd, bytes.data() + sent, bytes.size() - sent);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        written_ = true;
        // While this descriptor is open the reader gets no end of file; it comes once the
        // destructor sets done_.
        while (stall && !done_)
            usleep(2000);
        close(fd);
    });
}

FifoWriter::~FifoWriter() {
    // Must come before the join, because both waiting loops in the thread look at this flag.
    done_ = true;
    if (thread_.joinable()) thread_.join();
}

std::string samples_dir() {
    const fs::path dir = KINESHOW_SAMPLES;
    std::error_code ec;
    return fs::is_directory(dir, ec) ? fs::canonical(dir, ec).string() : std::string();
}

ErrCode open_flic(Flic *flic, const fixture::Bytes &bytes) {
    static std::vector<std::string> names; // Flic borrows the name
    // When the vector grows it moves its strings, and a path this long keeps its heap buffer in a
    // move, so the names lent to earlier flics stay valid.
    names.push_back(write_temp(bytes));
    return flic_open(flic, names.back().c_str());
}

namespace {

// Runs the program in this (forked) process. A program ended by a signal
// leaves no core file behind.
[[noreturn]] void exec_program(const std::vector<std::string> &argv, const RunOptions &options) {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    // Names are removed before the additions, so one that is in both lists ends up with the value
    // from env. putenv keeps the pointer it is given, which is fine as options lives until execv.
    for (const std::string &name : options.unset)
        unsetenv(name.c_str());
    for (const std::string &e : options.env)
        putenv(const_cast<char *>(e.c_str()));
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // _exit skips static destructors and stdio flushing, which belong to the parent. 127 is the
    // shell's status for a command that could not be run.
    _exit(127);
}

// Starts the program with standard input from input (or /dev/null), in a
// session of its own when it gets a terminal, and collects its output.
// on_tick is called on every turn of the collecting loop, half a second
// after the start and later, with the seconds since the start.
Run run_child(const std::vector<std::string> &argv, const RunOptions &options, int input,
              const std::function<void(pid_t, double)> &on_tick) {
    int out_pipe[2];
    int err_pipe[2];
    Run run;
    // O_CLOEXEC keeps the pipe ends themselves out of the program; the copies dup2 makes on 1 and
    // 2 do not carry the flag.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (input >= 0) {
            // Only a session leader without a terminal can acquire one, so setsid has to come
            // before TIOCSCTTY.
            setsid();
            ioctl(input, TIOCSCTTY, 0);
        } else {
            input = open("/dev/null", O_RDONLY);
        }
        dup2(input, STDIN_FILENO);
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        exec_program(argv, options);
    }
    // The parent must drop its write ends, or the pipes would never report their end and
    // open_pipes would never reach 0.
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
        // The loop goes on after the kill, to read the remaining output and collect the child;
        // timed_out keeps the kill from being repeated.
        if (elapsed >= options.timeout_seconds && !run.timed_out) {
            run.timed_out = true;
            kill(pid, SIGKILL);
        }
        // A pipe whose writers are gone may report POLLHUP without POLLIN; the read then returns 0
        // and the pipe is closed. poll ignores the slot once its fd is -1.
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
        // WNOHANG keeps the signal and timeout checks running for a child that has closed its
        // output but lives on.
        if (open_pipes == 0 && waitpid(pid, &status, WNOHANG) == pid) break;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.exited = WIFEXITED(status);
    // An exit with 3 gives exited true, status 3 and signal 0; a SIGKILL gives exited false,
    // status -1 and signal 9.
    run.status = run.exited ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}

// Whether the child has ended, without collecting it.
bool has_ended(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT leaves the child for run_child's waitpid. waitid also returns 0 when nothing has
    // ended, so the zeroed si_pid tells the two apart.
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

void read_modes(int fd, bool *canonical, bool *echo) {
    termios t{};
    tcgetattr(fd, &t);
    *canonical = (t.c_lflag & ICANON) != 0;
    *echo = (t.c_lflag & ECHO) != 0;
}

termios terminal_state(int fd) {
    termios t{};
    tcgetattr(fd, &t);
    return t;
}

bool same_state(const termios &a, const termios &b) {
    // Speeds and line discipline are not compared, only the flags and the control characters.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Reads exactly size bytes from fd, waiting at most seconds in all.
bool read_within(int fd, void *data, std::size_t size, double seconds) {
    auto *at = static_cast<char *>(data);
    // The deadline is fixed once, so data that trickles in does not extend it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (size > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        // A negative timeout would make poll wait for ever, hence the test of left first. Less
        // than a whole millisecond counts as none.
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        const ssize_t n = read(fd, at, size);
        if (n <= 0) return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The stand-in for the shell, in a forked process: leads a session on the
// terminal, starts the program in a process group of its own, and then
// does what each command byte from commands asks, answering each with an
// int on answers (0 when done). 'w' waits for the job to end, answers with
// its wait status and ends.
[[noreturn]] void job_shell(int tty, int commands, int answers, int output,
                            const std::vector<std::string> &argv, const RunOptions &options,
                            bool foreground) {
    setsid();
    ioctl(tty, TIOCSCTTY, 0);
    signal(SIGTTOU, SIG_IGN); // a shell hands the terminal on from the background
    const pid_t job = fork();
    if (job == 0) {
        // Both this process and the shell set the group, so it exists whichever of them runs
        // first.
        setpgid(0, 0);
        if (foreground) tcsetpgrp(tty, getpid());
        // An ignored signal stays ignored across execv. The default is restored so that the
        // program is stopped like any background job that changes the terminal.
        signal(SIGTTOU, SIG_DFL);
        dup2(tty, STDIN_FILENO);
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
        exec_program(argv, options);
    }
    close(output);
    setpgid(job, job);
    if (foreground) tcsetpgrp(tty, job);
    (void)!write(answers, &job, sizeof job);
    bool stopped = false;
    char what = 0;
    while (read(commands, &what, 1) == 1) {
        int status = 0;
        switch (what) {
        case 'b':
            tcsetpgrp(tty, getpgrp());
            break;
        case 'f': // as bash does, a job that runs already is not sent SIGCONT
            // The terminal is handed over before SIGCONT, so the job is already in the foreground
            // when it wakes and sets its modes.
            tcsetpgrp(tty, job);
            if (stopped) kill(-job, SIGCONT);
            stopped = false;
            break;
        case 'c':
            kill(-job, SIGCONT);
            stopped = false;
            break;
        case 'z':
            // WUNTRACED makes waitpid return for a stop as well as for an end. If the job ended
            // instead, the answer is -1.
            if (waitpid(job, &status, WUNTRACED) == job && WIFSTOPPED(status)) {
                tcsetpgrp(tty, getpgrp());
                stopped = true;
                status = 0;
            } else {
                status = -1;
            }
            break;
        case 'w':
            // This answer is the raw wait status and not 0 or -1; finish takes it apart.
            waitpid(job, &status, 0);
            (void)!write(answers, &status, sizeof status);
            _exit(0);
        default:
            status = -1;
        }
        (void)!write(answers, &status, sizeof status);
    }
    kill(-job, SIGKILL);
    waitpid(job, nullptr, 0);
    _exit(1);
}

} // namespace

Run run_program(const std::vector<std::string> &argv, const RunOptions &options) {
    return run_child(argv, options, -1, nullptr);
}

Run run_tool(const char *program, const std::vector<std::string> &args, const RunOptions &options) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, options);
}

std::vector<std::string> folder_entries(const std::string &folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

Run run_on_terminal(const std::vector<std::string> &argv, const RunOptions &options,
                    const std::string &text, TerminalModes *modes) {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return Run{};
    read_modes(master, &modes->canonical_before, &modes->echo_before);
    const termios before = terminal_state(master);
    bool started = false;
    // With no text there is nothing to type, so it counts as typed from the start.
    bool typed = text.empty();
    const Run run = run_child(argv, options, slave, [&](pid_t pid, double elapsed) {
        // A slow machine may take a while to start the program: give it
        // up to five seconds to take the terminal, unless it ends first.
        for (int i = 0; !started && i < 500 && !has_ended(pid); ++i) {
            // At most 500 looks 10 ms apart. The last one is kept, so a program that never leaves
            // canonical mode is reported as canonical during its run.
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
    modes->same_after = same_state(before, terminal_state(master));
    close(slave);
    close(master);
    return run;
}

TerminalJob::TerminalJob(const std::vector<std::string> &argv, const RunOptions &options,
                         bool foreground) {
    int slave = -1;
    int commands[2];
    int answers[2];
    int output[2];
    if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) return;
    read_modes(master_, &modes_.canonical_before, &modes_.echo_before);
    before_ = terminal_state(master_);
    if (pipe2(commands, O_CLOEXEC) != 0 || pipe2(answers, O_CLOEXEC) != 0 ||
        pipe2(output, O_CLOEXEC) != 0)
        return;
    shell_ = fork();
    if (shell_ == 0) {
        close(master_);
        job_shell(slave, commands[0], answers[1], output[1], argv, options, foreground);
    }
    close(slave);
    close(commands[0]);
    // With this end closed here, a read of the answers ends at once if the shell dies, instead of
    // waiting out its time.
    close(answers[1]);
    close(output[1]);
    to_shell_ = commands[1];
    from_shell_ = answers[0];
    output_ = output[0];
    // The first thing on the pipe is the job's pid, sent before any command is read.
    if (shell_ < 0 || !read_within(from_shell_, &job_, sizeof job_, 5)) shell_ = -1;
}

TerminalJob::~TerminalJob() {
    if (shell_ > 0) {
        // The job has a process group of its own, so killing the shell would not reach it. After
        // finish shell_ is -1 and no signal goes to pids already collected.
        if (job_ > 0) kill(-job_, SIGKILL);
        kill(shell_, SIGKILL);
        waitpid(shell_, nullptr, 0);
    }
    for (int fd : {master_, to_shell_, from_shell_, output_})
        if (fd >= 0) close(fd);
}

bool TerminalJob::command(char what) {
    int status = -1;
    if (shell_ <= 0 || write(to_shell_, &what, 1) != 1) return false;
    return read_within(from_shell_, &status, sizeof status, 5) && status == 0;
}

void TerminalJob::to_background() {
    command('b');
}

void TerminalJob::to_foreground() {
    command('f');
}

void TerminalJob::continue_in_background() {
    command('c');
}

bool TerminalJob::stop_from_keyboard() {
    // 0x1A is Ctrl+Z. The terminal turns it into SIGTSTP for its foreground group, so the job must
    // be in the foreground.
    type("\x1A");
    return command('z');
}

void TerminalJob::type(const std::string &text) {
    (void)!write(master_, text.data(), text.size());
}

bool TerminalJob::wait_for_players_mode(bool wanted, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        const termios now = terminal_state(master_);
        // Both flags must be off for the player's mode; one of them still on counts as out of it.
        // The look comes before the deadline check, so 0 seconds still gives one look.
        if (((now.c_lflag & (ICANON | ECHO)) == 0) == wanted) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        usleep(10'000);
    }
}

Run TerminalJob::finish(double seconds, TerminalModes *modes) {
    Run run;
    *modes = modes_;
    if (shell_ <= 0) return run;
    const char wait_for_end = 'w';
    int status = 0;
    if (write(to_shell_, &wait_for_end, 1) != 1) return run;
    if (!read_within(from_shell_, &status, sizeof status, seconds)) {
        run.timed_out = true;
        kill(-job_, SIGKILL);
        // The kill lets the shell's waitpid return, so the status now arrives and shows SIGKILL.
        read_within(from_shell_, &status, sizeof status, 5);
    }
    // Standard output and standard error share this pipe, so both land in run.out and run.err
    // stays empty.
    while (drain(output_, &run.out)) {
    }
    waitpid(shell_, nullptr, 0);
    shell_ = -1;
    run.exited = WIFEXITED(status);
    run.status = run.exited ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    read_modes(master_, &modes->canonical_after, &modes->echo_after);
    modes->same_after = same_state(before_, terminal_state(master_));
    return run;
}

} // namespace testing_files
