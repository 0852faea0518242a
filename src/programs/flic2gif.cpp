// flic2gif [OPTION]... FILE OUT.gif: writes one pass through a flic as an
// animated GIF with the flic's own pixels, colours and pace.
#include "command_line.h"
#include "frame_output.h"
#include "gif_output.h"

#include <cstdio>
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
               "  -h, --help       show this help and exit\n"
               "  -V, --version    show the version and exit\n",
               stdout);
    return 0;
}

int usage_error() {
    std::fputs(usage_line, stderr);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", program);
    return 2;
}

int bad_scale(const char *text) {
    std::fprintf(stderr, "%s: invalid scale '%s' (from 1 to %d)\n", program,
                 flic_printable_name(text).c_str(), GifMaxScale);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", program);
    return 2;
}

bool parse_scale(const char *text, int *scale) {
    if (std::strlen(text) != 1 || text[0] < '1' || text[0] > '0' + GifMaxScale) return false;
    *scale = text[0] - '0';
    return true;
}

int run(int argc, char **argv) {
    GifOptions options;
    const char *operands[2] = {};
    int count = 0;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (options_done || arg[0] != '-' || arg[1] == '\0') {
            if (count == 2) return usage_error();
            operands[count++] = arg;
        } else if (std::strcmp(arg, "--") == 0) {
            options_done = true;
        } else if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            return help();
        } else if (std::strcmp(arg, "-V") == 0 || std::strcmp(arg, "--version") == 0) {
            return command_line_version(program);
        } else if (std::strcmp(arg, "--once") == 0) {
            options.once = true;
        } else if (std::strcmp(arg, "--aspect") == 0) {
            options.aspect = true;
        } else if (std::strcmp(arg, "--scale") == 0) {
            if (i + 1 == argc) return usage_error();
            if (!parse_scale(argv[++i], &options.scale)) return bad_scale(argv[i]);
        } else if (std::strncmp(arg, "--scale=", 8) == 0) {
            if (!parse_scale(arg + 8, &options.scale)) return bad_scale(arg + 8);
        } else {
            return command_line_unknown_option(program, arg);
        }
    }
    if (count != 2) return usage_error();
    std::vector<std::string> warnings;
    options.warnings = &warnings;
    const int status = output_run(program, operands[0], operands[1], &gif_output_driver, &options);
    for (const std::string &warning : warnings)
        std::fprintf(stderr, "%s: %s\n", program, warning.c_str());
    return status;
}

} // namespace

int main(int argc, char **argv) {
    return command_line_finish(program, run(argc, argv));
}
