// The terminal and the signals. While the keyboard is open, a terminal on
// standard input is put into non-canonical, no-echo mode so that any key
// typed there counts; it is put back on every way out: the keyboard's
// close, exit, a fatal signal, and a stop (Ctrl+Z) for as long as the
// player is stopped. SIGINT, SIGTERM and SIGHUP ask the player to stop as
// a key would.
#include "pcclone/device.h"
#include "platform/sdl/sdl_devices.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stop_requested = 0;
volatile std::sig_atomic_t terminal_changed = 0;
termios saved_mode{};
bool watching_terminal = false;

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int fatal_signals[] = {SIGQUIT, SIGILL, SIGABRT, SIGFPE, SIGSEGV, SIGBUS};
struct sigaction saved_stop[std::size(stop_signals)];
struct sigaction saved_fatal[std::size(fatal_signals)];
struct sigaction saved_tstp;
struct sigaction saved_cont;

bool in_foreground() {
    return tcgetpgrp(STDIN_FILENO) == getpgrp();
}

// Both are safe to call from a signal handler.
void restore_terminal() {
    if (terminal_changed) tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
}

void make_terminal_raw() {
    termios raw = saved_mode;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) terminal_changed = 1;
}

void on_stop_signal(int) {
    stop_requested = 1;
}

void on_fatal_signal(int sig) {
    const int saved_errno = errno;
    restore_terminal();
    signal(sig, SIG_DFL);
    errno = saved_errno;
    raise(sig);
}

void on_terminal_stop(int);

// Takes the terminal again after a stop, or after a stop that the system
// discarded.
void on_continue(int) {
    const int saved_errno = errno;
    struct sigaction again {};
    again.sa_handler = on_terminal_stop;
    sigemptyset(&again.sa_mask);
    sigaction(SIGTSTP, &again, nullptr);
    if (terminal_changed && in_foreground()) make_terminal_raw();
    errno = saved_errno;
}

void on_terminal_stop(int) {
    const int saved_errno = errno;
    restore_terminal();
    signal(SIGTSTP, SIG_DFL);
    // The signal is blocked while its handler runs: let it through, so
    // that the process stops here, until SIGCONT.
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP);
    on_continue(SIGCONT);
    errno = saved_errno;
}

void install(int sig, void (*handler)(int), struct sigaction *saved) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, saved);
}

void restore_at_exit() {
    restore_terminal();
}

void open_terminal() {
    if (!isatty(STDIN_FILENO) || !in_foreground()) return;
    if (tcgetattr(STDIN_FILENO, &saved_mode) != 0) return;
    static bool exit_hook = false;
    if (!exit_hook) exit_hook = std::atexit(restore_at_exit) == 0;
    for (std::size_t i = 0; i < std::size(fatal_signals); ++i)
        install(fatal_signals[i], on_fatal_signal, &saved_fatal[i]);
    install(SIGTSTP, on_terminal_stop, &saved_tstp);
    install(SIGCONT, on_continue, &saved_cont);
    make_terminal_raw();
    watching_terminal = true;
}

void close_terminal() {
    if (!watching_terminal) return;
    // What was typed during playback was meant for the player, not for
    // the shell that gets the terminal back.
    tcflush(STDIN_FILENO, TCIFLUSH);
    restore_terminal();
    terminal_changed = 0;
    sigaction(SIGTSTP, &saved_tstp, nullptr);
    sigaction(SIGCONT, &saved_cont, nullptr);
    for (std::size_t i = 0; i < std::size(fatal_signals); ++i)
        sigaction(fatal_signals[i], &saved_fatal[i], nullptr);
    watching_terminal = false;
}

} // namespace

ErrCode terminal_open() {
    stop_requested = 0;
    for (std::size_t i = 0; i < std::size(stop_signals); ++i)
        install(stop_signals[i], on_stop_signal, &saved_stop[i]);
    open_terminal();
    return Success;
}

void terminal_close() {
    close_terminal();
    for (std::size_t i = 0; i < std::size(stop_signals); ++i)
        sigaction(stop_signals[i], &saved_stop[i], nullptr);
}

void terminal_pump_keys() {
    if (!watching_terminal || !in_foreground()) return;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    while (poll(&input, 1, 0) > 0 && (input.revents & POLLIN)) {
        Uchar typed[64];
        const ssize_t n = read(STDIN_FILENO, typed, sizeof typed);
        if (n <= 0) return;
        for (ssize_t i = 0; i < n; ++i)
            key_queue_push(key_word_for_char(typed[i]));
    }
}

bool terminal_stop_requested() {
    return stop_requested != 0;
}
