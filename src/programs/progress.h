// The progress line of the long jobs (flic2png, flic2gif, flicmake): on
// standard error when it is a terminal, once the work has taken half a
// second, "PROGRAM: NAME: frame K of N, S s left", drawn again in place
// at most ten times a second and erased at the end. Never when standard
// error is not a terminal, nor with -q.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

struct Progress {
    bool on = false; // standard error is a terminal, and not quiet
    const char *program = nullptr;
    std::string name; // what is worked on, for the line
    std::chrono::steady_clock::time_point start, drawn;
    std::chrono::milliseconds delay{500}; // before the first line
    bool shown = false;                   // a line is on the terminal
};

// KINESHOW_PROGRESS_DELAY_MS sets the wait before the first line (the
// tests' switch: their work is short).
inline void progress_begin(Progress *p, const char *program, const std::string &name, bool quiet) {
    p->on = !quiet && isatty(STDERR_FILENO) == 1;
    p->program = program;
    p->name = name;
    p->start = std::chrono::steady_clock::now();
    p->shown = false;
    if (const char *delay = std::getenv("KINESHOW_PROGRESS_DELAY_MS"); delay != nullptr)
        p->delay = std::chrono::milliseconds(std::strtol(delay, nullptr, 10));
}

// Takes the line off the terminal; the cursor is left where it began.
inline void progress_end(Progress *p) {
    if (!p->shown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    p->shown = false;
}

inline void progress_update(Progress *p, unsigned done, unsigned total) {
    if (!p->on || total == 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - p->start < p->delay) return;
    if (p->shown && now - p->drawn < std::chrono::milliseconds(100) && done < total) return;
    p->drawn = now;
    const double elapsed = std::chrono::duration<double>(now - p->start).count();
    const double left = done == 0 ? 0 : elapsed * (total - done) / done;
    std::fprintf(stderr, "\r\033[K%s: %s: frame %u of %u, %.0f s left", p->program, p->name.c_str(),
                 done, total, left);
    std::fflush(stderr);
    p->shown = true;
}

inline void progress_end_callback(void *context) {
    progress_end(static_cast<Progress *>(context));
}

// For a loop that takes a callback of (context, done, total).
inline void progress_callback(void *context, unsigned done, unsigned total) {
    progress_update(static_cast<Progress *>(context), done, total);
}

// Sets a run's callbacks to draw on p.
template <typename RunOptions> void progress_attach(Progress *p, RunOptions *run) {
    run->progress = progress_callback;
    run->progress_done = progress_end_callback;
    run->progress_context = p;
}
