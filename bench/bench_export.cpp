// bench_export [--old FLIC2PNG] [--runs N] FILE...: runs flic2png on each
// file, with its default threads and with -j 1, and prints the processor
// time (user + system, the children's own) and the wall time of each, the
// minimum and the median over the runs. With --old, another flic2png (a
// build of an earlier commit) runs too, interleaved with the new one run
// for run, so that both see the same machine; the ratios to it are printed.
// The frames go to a fresh folder under $TMPDIR that is removed after each
// run (not timed).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Program {
    std::string label;
    std::vector<std::string> argv; // FILE and OUTDIR follow
    std::vector<double> cpu, wall;
    bool failed = false;
};

// Runs one conversion; false when it did not exit with status 0.
bool run_once(Program *program, const std::string &file, const std::string &out) {
    std::vector<std::string> args = program->argv;
    args.push_back(file);
    args.push_back(out);
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return false;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    program->cpu.push_back(cpu);
    program->wall.push_back(wall);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double minimum(std::vector<double> v) {
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void print_row(const std::string &file, const Program &p, const Program *old) {
    std::printf("%-22s %-16s %8.3f %8.3f %8.3f %8.3f", fs::path(file).filename().c_str(),
                p.label.c_str(), minimum(p.cpu), median(p.cpu), minimum(p.wall), median(p.wall));
    if (old != nullptr && old != &p)
        std::printf("   %5.2f %5.2f %5.2f %5.2f", minimum(p.cpu) / minimum(old->cpu),
                    median(p.cpu) / median(old->cpu), minimum(p.wall) / minimum(old->wall),
                    median(p.wall) / median(old->wall));
    std::printf("%s\n", p.failed ? "   (failed)" : "");
}

} // namespace

int main(int argc, char **argv) {
    std::string old_path;
    int runs = 5;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--old") == 0 && i + 1 < argc)
            old_path = argv[++i];
        else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            files.push_back(argv[i]);
    }
    if (files.empty()) {
        std::fputs("usage: bench_export [--old FLIC2PNG] [--runs N] FILE...\n", stderr);
        return 2;
    }
    const char *tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp != nullptr ? tmp : "/tmp") + "/bench_export-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) {
        std::perror("bench_export: mkdtemp");
        return 1;
    }
    std::printf("%-22s %-16s %8s %8s %8s %8s   %s\n", "file", "program", "cpu min", "cpu med",
                "wall min", "wall med",
                old_path.empty() ? "" : "ratio to old: cpu min, med; wall min, med");
    for (const std::string &file : files) {
        std::vector<Program> programs;
        if (!old_path.empty()) programs.push_back({"old", {old_path}, {}, {}});
        programs.push_back({"new", {FLIC2PNG_BIN}, {}, {}});
        programs.push_back({"new -j 1", {FLIC2PNG_BIN, "-j", "1"}, {}, {}});
        for (int r = 0; r < runs; ++r) {
            // Interleaved, and in turn first, so that none always runs on
            // a cache or a machine warmed by another.
            for (std::size_t k = 0; k < programs.size(); ++k) {
                Program &p = programs[(k + static_cast<std::size_t>(r)) % programs.size()];
                const std::string out = dir + "/out";
                if (!run_once(&p, file, out)) p.failed = true;
                std::error_code ec;
                fs::remove_all(out, ec);
            }
        }
        for (const Program &p : programs)
            print_row(file, p, old_path.empty() ? nullptr : &programs.front());
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    std::printf("\nseconds over %d runs; cpu: user + system time of flic2png and its threads\n",
                runs);
    return 0;
}
