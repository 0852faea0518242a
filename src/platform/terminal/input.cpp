// The terminal and the signals. While the terminal display draws on
// standard output, the same ways out first write the bytes that give the
// terminal's screen back (terminal_hold_output). While the keyboard is open and the player
// is in the terminal's foreground, a terminal on standard input is put into
// non-canonical, no-echo mode so that any key typed there counts. Whether
// the player is in the foreground is looked at on every poll: started in
// the background, or sent there and back by the shell's job control, it
// takes the terminal when it comes to the foreground and gives it back when
// it leaves. The terminal is also put back on every way out: the
// keyboard's close, exit, any signal whose default action ends the
// process, and a stop (Ctrl+Z) for as long as the player is stopped.
// SIGINT, SIGTERM and SIGHUP ask the player to stop as a key would. A
// signal that was ignored when the keyboard opened stays ignored.
#include "platform/device.h"
#include "platform/player_devices.h"
#include "platform/posix/signals.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stop_requested = 0;
// 1 while the terminal is in the player's mode; saved_mode then holds the
// mode to put back. The signal handlers read both.
volatile std::sig_atomic_t terminal_held = 0;
termios saved_mode{};
bool watching_terminal = false;

// The bytes that give the screen back, and 1 while the display holds the
// terminal's output (they are then written on every way out).
char output_restore[128];
volatile std::sig_atomic_t output_restore_length = 0;
volatile std::sig_atomic_t output_held = 0;
volatile std::sig_atomic_t resized = 0;
// How many parts (the keys, the display) need the signal handlers below.
int signal_watchers = 0;
bool output_watched = false;

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
// Every other signal whose default action ends the process (SIGKILL cannot
// be caught); the real-time signals are added to these.
constexpr int ending_signals[] = {SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1,
                                  SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGSTKFLT, SIGXCPU, SIGXFSZ,
                                  SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

bool in_foreground() {
    return tcgetpgrp(STDIN_FILENO) == getpgrp();
}

// Safe to call from a signal handler.
void restore_output() {
    if (!output_held) return;
    output_held = 0;
    const char *p = output_restore;
    auto left = static_cast<std::size_t>(output_restore_length);
    while (left > 0) {
        const ssize_t n = write(STDOUT_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // a terminal that is gone takes nothing more
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Safe to call from a signal handler.
void restore_terminal() {
    restore_output();
    if (!terminal_held) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    terminal_held = 0;
}

// Takes the terminal, remembering current as the mode to put back. A
// handler that runs meanwhile puts back either nothing or current.
void take_terminal(const termios &current) {
    terminal_held = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    saved_mode = current;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    terminal_held = 1;
    termios raw = current;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) terminal_held = 0;
}

// Holds the terminal while the player is in the foreground and lets it go
// while it is not. Someone else may have set the terminal's mode while the
// player was stopped or in the background (a shell that puts its own mode
// back on fg): the terminal is then taken again from that mode.
bool follow_foreground() {
    if (!in_foreground()) {
        restore_terminal();
        return false;
    }
    termios current{};
    if (tcgetattr(STDIN_FILENO, &current) != 0) return false;
    const bool in_players_mode = (current.c_lflag & (ICANON | ECHO)) == 0;
    if (!terminal_held || !in_players_mode) take_terminal(current);
    return terminal_held != 0;
}

// Runs f with SIGTTIN and SIGTTOU held back: a player that the shell has
// just sent to the background gets an error from the terminal instead of
// being stopped by it.
template <typename F> void without_terminal_stops(F f) {
    sigset_t terminal_stops;
    sigset_t saved;
    sigemptyset(&terminal_stops);
    sigaddset(&terminal_stops, SIGTTIN);
    sigaddset(&terminal_stops, SIGTTOU);
    sigprocmask(SIG_BLOCK, &terminal_stops, &saved);
    f();
    sigprocmask(SIG_SETMASK, &saved, nullptr);
}

void read_keys() {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    while (poll(&input, 1, 0) > 0 && (input.revents & POLLIN)) {
        Uchar typed[64];
        const ssize_t n = read(STDIN_FILENO, typed, sizeof typed);
        if (n <= 0) return;
        for (ssize_t i = 0; i < n; ++i)
            key_queue_push(key_word_for_char(typed[i]));
    }
}

void on_stop_signal(int) {
    stop_requested = 1;
}

void on_resize(int) {
    resized = 1;
}

void on_ending_signal(int sig) {
    restore_terminal();
    signal(sig, SIG_DFL);
    raise(sig); // delivered, with its default action, once this returns
}

void on_terminal_stop(int) {
    const int saved_errno = errno;
    restore_terminal();
    signal(SIGTSTP, SIG_DFL);
    // The signal is blocked while its handler runs: let it through, so
    // that the process stops here, until SIGCONT. The next poll takes the
    // terminal again if the player is then in the foreground.
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP);
    // The same handler as signals_catch set, armed again; what it replaced
    // stays kept there.
    struct sigaction again {};
    again.sa_handler = on_terminal_stop;
    sigemptyset(&again.sa_mask);
    sigaddset(&again.sa_mask, SIGTTOU);
    sigaction(SIGTSTP, &again, nullptr);
    errno = saved_errno;
}

// A handler may set the terminal's mode from the background: SIGTTOU
// waits while it runs.
void catch_signal(int sig, void (*handler)(int)) {
    signals_catch(sig, handler, SIGTTOU);
}

void release_signal(int sig) {
    signals_release(sig);
}

template <typename F> void for_each_ending_signal(F f) {
    for (int sig : ending_signals)
        f(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        f(sig);
}

void restore_at_exit() {
    without_terminal_stops(restore_terminal);
}

// The handlers that give the terminal back, set for the first part that
// needs them and released after the last.
void watch_signals() {
    if (signal_watchers++ > 0) return;
    static bool exit_hook = false;
    if (!exit_hook) exit_hook = std::atexit(restore_at_exit) == 0;
    for_each_ending_signal([](int sig) { catch_signal(sig, on_ending_signal); });
    catch_signal(SIGTSTP, on_terminal_stop);
}

void unwatch_signals() {
    if (--signal_watchers > 0) return;
    release_signal(SIGTSTP);
    for_each_ending_signal(release_signal);
}

void open_terminal() {
    if (!isatty(STDIN_FILENO)) return;
    watch_signals();
    watching_terminal = true;
    without_terminal_stops(follow_foreground);
}

void close_terminal() {
    if (!watching_terminal) return;
    without_terminal_stops([] {
        // What was typed during playback was meant for the player, not
        // for the shell that gets the terminal back.
        if (terminal_held && in_foreground()) tcflush(STDIN_FILENO, TCIFLUSH);
        restore_terminal();
    });
    unwatch_signals();
    watching_terminal = false;
}

} // namespace

ErrCode terminal_open() {
    stop_requested = 0;
    for (int sig : stop_signals)
        catch_signal(sig, on_stop_signal);
    open_terminal();
    return Success;
}

void terminal_close() {
    close_terminal();
    for (int sig : stop_signals)
        release_signal(sig);
}

void terminal_pump_keys() {
    if (!watching_terminal) return;
    without_terminal_stops([] {
        if (follow_foreground()) read_keys();
    });
}

bool terminal_keys_readable() {
    return watching_terminal && in_foreground();
}

bool terminal_stop_requested() {
    return stop_requested != 0;
}

void terminal_hold_output(const char *restore) {
    const std::size_t length = std::min(std::strlen(restore), sizeof output_restore);
    output_held = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(output_restore, restore, length);
    output_restore_length = static_cast<std::sig_atomic_t>(length);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (!output_watched) {
        watch_signals();
        catch_signal(SIGWINCH, on_resize);
        output_watched = true;
    }
    output_held = 1;
}

void terminal_release_output() {
    without_terminal_stops(restore_output);
    if (!output_watched) return;
    release_signal(SIGWINCH);
    unwatch_signals();
    output_watched = false;
}

bool terminal_output_held() {
    return output_held != 0;
}

bool terminal_output_in_foreground() {
    // A terminal that is not the player's controlling terminal has no
    // foreground for the player to be out of.
    const pid_t group = tcgetpgrp(STDOUT_FILENO);
    return group < 0 || group == getpgrp();
}

bool terminal_take_resize() {
    if (!resized) return false;
    resized = 0;
    return true;
}
