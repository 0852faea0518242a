// flic2gif [OPTION]... FILE OUT.gif: writes one pass through a flic as an
// animated GIF with the flic's own pixels, colours and pace.
#include "command_line.h"
#include "frame_output.h"
#include "gif_output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char program[] = "flic2gif";
const char usage_line[] = "usage: flic2gif [OPTION]... FILE OUT.gif\n";

int help() {
    std::fputs(usage_line, stdout);
    std::fputs("Write one pass through the flic FILE (.fli, .flc) as an animated GIF that\n"
               "shows the same pixels and colours at the same pace, looping forever.\n"
               "OUT.gif - writes it to standard output.\n"
               "\n"
               "      --once       play once: leave out the loop\n"
               "      --aspect     repeat rows to the 4:3 shape the picture was shown in\n"
               "      --scale N    repeat every pixel N x N times (N from 1 to 8)\n"
               "  -j, --jobs N     code on N threads (default: one per processor, at most 3);\n"
               "                   the GIF is the same for every N\n"
               "  -h, --help       show this help and exit\n"
               "  -V, --version    show the version and exit\n",
               stdout);
    return 0;
}

int usage_error(const char *why = nullptr) {
    if (why != nullptr) std::fprintf(stderr, "%s: %s\n", program, why);
    std::fputs(usage_line, stderr);
    return command_line_try_help(program);
}

int bad_scale(const char *text) {
    std::fprintf(stderr, "%s: invalid scale '%s' (from 1 to %d)\n", program,
                 flic_printable_name(text).c_str(), GifMaxScale);
    return command_line_try_help(program);
}

bool parse_scale(const char *text, int *scale) {
    if (std::strlen(text) != 1 || text[0] < '1' || text[0] > '0' + GifMaxScale) return false;
    *scale = text[0] - '0';
    return true;
}

const char short_options[] = ":hVj:";
enum : int { OptOnce = 256, OptAspect, OptScale };
const option long_options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"once", no_argument, nullptr, OptOnce},
    {"aspect", no_argument, nullptr, OptAspect},
    {"scale", required_argument, nullptr, OptScale},
    {"jobs", required_argument, nullptr, 'j'},
    {nullptr, 0, nullptr, 0},
};

int run(int argc, char **argv) {
    GifOptions options;
    options.jobs = 0; // one per processor, at most GifDefaultJobs
    CommandLine line;
    command_line_begin(&line, argc, argv, short_options, long_options);
    for (int found; (found = command_line_next(&line)) != -1;) {
        switch (found) {
        case 'h':
            return help();
        case 'V':
            return command_line_version(program);
        case OptOnce:
            options.once = true;
            break;
        case OptAspect:
            options.aspect = true;
            break;
        case OptScale:
            if (!parse_scale(optarg, &options.scale)) return bad_scale(optarg);
            break;
        case 'j':
            if (!command_line_parse_jobs(optarg, &options.jobs))
                return usage_error(
                    ("invalid number of jobs '" + std::string(optarg) + "'").c_str());
            break;
        case ':':
            if (line.arg != nullptr &&
                (std::strcmp(line.arg, "-j") == 0 || std::strncmp(line.arg, "--jobs", 6) == 0))
                return usage_error(
                    ("option '" + std::string(line.arg) + "' needs a number").c_str());
            return usage_error();
        default:
            return command_line_unknown_option(program, line.arg);
        }
    }
    if (argc - optind != 2) return usage_error();
    std::vector<std::string> warnings;
    options.warnings = &warnings;
    const int status =
        output_run(program, argv[optind], argv[optind + 1], &gif_output_driver, &options);
    for (const std::string &warning : warnings)
        std::fprintf(stderr, "%s: %s\n", program, warning.c_str());
    return status;
}

} // namespace

int main(int argc, char **argv) {
    return command_line_finish(program, run(argc, argv));
}
