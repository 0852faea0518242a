// bench_flicinfo [--old FLICINFO] [--runs N] FILE: times `flicinfo --frames
// FILE` as a user runs it (a whole process, from the start of the program
// to its exit, its output to /dev/null) against one decoding pass of the
// same file in this process, as bench_decode measures it (the frames read
// from the file and decoded into a memory screen; opening is left out).
// Runs take turns, so that both see the same machine; the minimum and the
// median of each are printed, with their ratios, and the median of the
// ratios round by round. With --old, another
// flicinfo (a build of an earlier commit) takes its turn too.
//
// Starting a process costs more on some machines than the whole decode, so
// flicinfo also runs on the file given 21 times: what that run takes beyond
// the run on one file, over 20, is its time per file, without the start.
// Each decode sample is likewise the mean of 20 passes.
//
// flicinfo's figures are the wall time of the run and its processor time
// (user + system, from wait4); the decode's are the wall time and the
// thread's processor time around the frames. Exits 1 when flicinfo's
// median time per file, by wall time, is more than twice the median decode.
#include "flic.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <vector>

extern char **environ;

namespace {

struct Samples {
    std::string label;
    std::vector<double> wall, cpu; // seconds
};

constexpr int Copies = 21; // of the file, in the run that measures a file's time

double clock_seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One decoding pass of frames 1 to the count; false when it failed.
bool decode_once(const char *name, Samples *samples) {
    Flic flic{};
    if (flic_open(&flic, name) < 0) return false;
    Screen screen{};
    bool ok = flic_picture_problem(&flic.head).empty() &&
              screen_open_memory(&screen, static_cast<Short>(flic.head.width),
                                 static_cast<Short>(flic.head.height)) >= 0;
    if (ok) {
        const double wall = clock_seconds(CLOCK_MONOTONIC);
        const double cpu = clock_seconds(CLOCK_THREAD_CPUTIME_ID);
        for (unsigned i = 0; i < flic.head.frames && ok; ++i) {
            const ErrCode err = flic_next_frame(&flic, &screen);
            ok = err >= 0 && err != EndOfFlic;
        }
        samples->cpu.push_back(clock_seconds(CLOCK_THREAD_CPUTIME_ID) - cpu);
        samples->wall.push_back(clock_seconds(CLOCK_MONOTONIC) - wall);
        screen_close(&screen);
    }
    flic_close(&flic);
    return ok;
}

// As many decoding passes as flicinfo's longer run reads the file beyond
// its shorter one; their mean, as one sample.
bool decode_pass(const char *name, Samples *samples) {
    Samples passes;
    for (int i = 0; i < Copies - 1; ++i)
        if (!decode_once(name, &passes)) return false;
    double wall = 0, cpu = 0;
    for (std::size_t i = 0; i < passes.wall.size(); ++i)
        wall += passes.wall[i], cpu += passes.cpu[i];
    samples->wall.push_back(wall / (Copies - 1));
    samples->cpu.push_back(cpu / (Copies - 1));
    return true;
}

// One run of PROGRAM --frames FILE..., the file given copies times; false
// when it could not run or was killed (exit statuses 0 and 3 are both a
// finished look).
bool flicinfo_run(const char *program, const char *file, int copies, Samples *samples) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char frames[] = "--frames";
    std::vector<char *> argv{const_cast<char *>(program), frames};
    argv.insert(argv.end(), static_cast<std::size_t>(copies), const_cast<char *>(file));
    argv.push_back(nullptr);
    const double start = clock_seconds(CLOCK_MONOTONIC);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    samples->wall.push_back(clock_seconds(CLOCK_MONOTONIC) - start);
    samples->cpu.push_back(static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) /
                               1e6);
    return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3);
}

double minimum(std::vector<double> v) {
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The median of the ratios of each round's wall time to the decode pass of
// the same round: the machine's pace drifts from round to round, and a
// round's samples are taken close together.
double paired_ratio(const Samples &s, const Samples &decode) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < s.wall.size() && i < decode.wall.size(); ++i)
        ratios.push_back(s.wall[i] / decode.wall[i]);
    return median(ratios);
}

void print_row(const Samples &s, const Samples &decode) {
    std::printf("%-18s %9.3f %9.3f %9.3f %9.3f %7.2f %7.2f %7.2f\n", s.label.c_str(),
                minimum(s.wall) * 1e3, median(s.wall) * 1e3, minimum(s.cpu) * 1e3,
                median(s.cpu) * 1e3, median(s.wall) / median(decode.wall),
                minimum(s.wall) / minimum(decode.wall), paired_ratio(s, decode));
}

} // namespace

int main(int argc, char **argv) {
    const char *old = nullptr;
    int runs = 40;
    int i = 1;
    for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
        if (std::strcmp(argv[i], "--old") == 0)
            old = argv[i + 1];
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
        else
            break;
    }
    if (i + 1 != argc) {
        std::fputs("usage: bench_flicinfo [--old FLICINFO] [--runs N] FILE\n", stderr);
        return 2;
    }
    const char *file = argv[i];
    Samples decode{"decode pass", {}, {}};
    Samples now{"flicinfo, 1 file", {}, {}}, now_each{"  a file of 21", {}, {}};
    Samples before{"old, 1 file", {}, {}}, before_each{"  a file of 21", {}, {}};
    // One round: a decode pass, then each flicinfo on the file and on its
    // copies; the per-file time is the second run less the first, over 20.
    auto take = [&](const char *program, Samples *one, Samples *each, bool keep) {
        Samples single, many;
        if (!flicinfo_run(program, file, 1, &single) || !flicinfo_run(program, file, Copies, &many))
            return false;
        if (!keep) return true;
        one->wall.push_back(single.wall[0]), one->cpu.push_back(single.cpu[0]);
        each->wall.push_back((many.wall[0] - single.wall[0]) / (Copies - 1));
        each->cpu.push_back((many.cpu[0] - single.cpu[0]) / (Copies - 1));
        return true;
    };
    for (int run = -2; run < runs; ++run) { // two rounds to warm up, not counted
        const bool keep = run >= 0;
        Samples d;
        if (!decode_pass(file, &d) || !take(FLICINFO_BIN, &now, &now_each, keep) ||
            (old && !take(old, &before, &before_each, keep))) {
            std::fprintf(stderr, "bench_flicinfo: %s: a run failed\n", file);
            return 1;
        }
        if (keep) decode.wall.push_back(d.wall[0]), decode.cpu.push_back(d.cpu[0]);
    }
    std::printf("%s, %d runs each, milliseconds\n", file, runs);
    std::printf("%-18s %9s %9s %9s %9s %7s %7s %7s\n", "", "wall min", "wall med", "cpu min",
                "cpu med", "x med", "x min", "x pair");
    print_row(decode, decode);
    print_row(now, decode);
    print_row(now_each, decode);
    if (old) print_row(before, decode), print_row(before_each, decode);
    std::puts("x med, x min: wall time against the decode pass's, medians and minima;\n"
              "x pair: the median of each round's wall time over its own decode pass;\n"
              "a file of 21: the run on 21 copies less the run on one, over 20.");
    return median(now_each.wall) <= 2 * median(decode.wall) ? 0 : 1;
}
