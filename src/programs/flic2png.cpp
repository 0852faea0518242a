// flic2png [OPTION]... FILE OUTDIR: writes each frame of one pass through a
// flic as an indexed PNG, OUTDIR/frame-0001.png and on.
#include "command_line.h"
#include "frame_output.h"
#include "png_output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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
    return command_line_try_help(program);
}

const char short_options[] = ":hVj:";
const option long_options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"jobs", required_argument, nullptr, 'j'},
    {nullptr, 0, nullptr, 0},
};

int run(int argc, char **argv) {
    PngOptions options{0};
    CommandLine line;
    command_line_begin(&line, argc, argv, short_options, long_options);
    for (int found; (found = command_line_next(&line)) != -1;) {
        switch (found) {
        case 'h':
            return help();
        case 'V':
            return command_line_version(program);
        case 'j':
            if (!command_line_parse_jobs(optarg, &options.jobs))
                return usage_error(
                    ("invalid number of jobs '" + std::string(optarg) + "'").c_str());
            break;
        case ':':
            return usage_error(("option '" + std::string(line.arg) + "' needs a number").c_str());
        default:
            return command_line_unknown_option(program, line.arg);
        }
    }
    if (argc - optind != 2) return usage_error(nullptr);
    return output_run(program, argv[optind], argv[optind + 1], &png_output, &options);
}

} // namespace

int main(int argc, char **argv) {
    return command_line_finish(program, run(argc, argv));
}
