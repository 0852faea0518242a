// flic2png [OPTION]... FILE OUTDIR: writes each frame of one pass through a
// flic as an indexed PNG, OUTDIR/frame-0001.png and on.
#include "command_line.h"
#include "frame_output.h"
#include "png_output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char program[] = "flic2png";
const char usage[] = "usage: flic2png [-j N] FILE OUTDIR\n";

int help() {
    std::fputs(usage, stdout);
    std::fputs("Writes each frame of one pass through the flic FILE (never its ring frame)\n"
               "as an indexed PNG: OUTDIR/frame-0001.png and on. Frames of an earlier run\n"
               "in OUTDIR are removed first.\n"
               "\n"
               "  -j, --jobs N   encode on N threads (default: one per processor)\n"
               "  -h, --help     print this help and exit\n"
               "  -V, --version  print the version and exit\n",
               stdout);
    return 0;
}

int usage_error(const char *why) {
    if (why != nullptr) std::fprintf(stderr, "%s: %s\n", program, why);
    std::fputs(usage, stderr);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", program);
    return 2;
}

bool parse_jobs(const char *text, unsigned *jobs) {
    if (text == nullptr || *text < '0' || *text > '9') return false;
    char *end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 1 || value > 1024) return false;
    *jobs = static_cast<unsigned>(value);
    return true;
}

// The value of -j N, -jN, --jobs N or --jobs=N; null when arg is none of
// them. *at moves past a value given as the next argument.
const char *jobs_value(int argc, char **argv, int *at, bool *missing) {
    const char *arg = argv[*at];
    const char *value = nullptr;
    if (std::strcmp(arg, "-j") == 0 || std::strcmp(arg, "--jobs") == 0) {
        if (*at + 1 >= argc) {
            *missing = true;
            return arg;
        }
        value = argv[++*at];
    } else if (std::strncmp(arg, "-j", 2) == 0) {
        value = arg + 2;
    } else if (std::strncmp(arg, "--jobs=", 7) == 0) {
        value = arg + 7;
    }
    return value;
}

int run(int argc, char **argv) {
    PngOptions options{0};
    int at = 1;
    for (; at < argc && argv[at][0] == '-' && argv[at][1] != '\0'; ++at) {
        const char *arg = argv[at];
        if (std::strcmp(arg, "--") == 0) {
            ++at;
            break;
        }
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) return help();
        if (std::strcmp(arg, "-V") == 0 || std::strcmp(arg, "--version") == 0)
            return command_line_version(program);
        bool missing = false;
        if (const char *value = jobs_value(argc, argv, &at, &missing)) {
            if (missing)
                return usage_error(("option '" + std::string(arg) + "' needs a number").c_str());
            if (!parse_jobs(value, &options.jobs))
                return usage_error(("invalid number of jobs '" + std::string(value) + "'").c_str());
            continue;
        }
        return command_line_unknown_option(program, arg);
    }
    if (argc - at != 2) return usage_error(nullptr);
    return output_run(program, argv[at], argv[at + 1], &png_output, &options);
}

} // namespace

int main(int argc, char **argv) {
    return command_line_finish(program, run(argc, argv));
}
