// flic2gif [OPTION]... FILE OUT.gif, or flic2gif [OPTION]... [-o DIR] FILE...:
// writes one pass through a flic as an animated GIF with the flic's own
// pixels, colours and pace.
#include "command_line.h"
#include "frame_output.h"
#include "gif_output.h"
#include "output_file.h"
#include "pixel_shape.h"
#include "progress.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Turns flics into GIFs in three stages: parse fills one Settings from the options, run picks the
// operand form, and convert gives a flic to output_run_with together with the GIF driver. The form
// with one named output calls convert directly, while the other goes through convert_each, which
// derives a name for each file first. Operands can be read from argv[optind] on only after parse
// has finished, because getopt_long moves them behind the options. Every step hands back an exit
// status, and main passes the final one through the check of standard output.
const char program[] = "flic2gif";
const char usage_line[] = "usage: flic2gif [OPTION]... FILE OUT.gif\n"
                          "  or:  flic2gif [OPTION]... [-o DIR] FILE...\n";

int help() {
    std::fputs(usage_line, stdout);
    std::fputs("Write one pass through the flic FILE (.fli, .flc) as an animated GIF that\n"
               "shows the same pixels and colours at the same pace, looping forever.\n"
               "OUT.gif - writes it to standard output. Given flics alone (names ending in\n"
               ".fli or .flc after the first), each is written beside itself as NAME.gif,\n"
               "or as DIR/NAME.gif with -o.\n"
               "\n"
               "  -o, --output DIR every operand is a flic: write each as DIR/NAME.gif\n"
               "      --frames RANGE  only frames A-B, A-, -B or A, from 1; 'ring' is the\n"
               "                   ring frame (5-ring: from 5 to the ring frame)\n"
               "      --once       play once: leave out the loop\n"
               "      --aspect     repeat rows to the 4:3 shape the picture was shown in\n"
               "      --scale N    repeat every pixel N x N times (N from 1 to 8)\n"
               "      --size WxH   the largest --scale (up to 8) that fits the picture,\n"
               "                   after --aspect, within W x H; 1, with a warning, when\n"
               "                   even that does not fit\n"
               "  -q, --quiet      no progress line and no warnings; errors still print\n"
               "  -j, --jobs N     code on N threads (default: one per processor, at most 3);\n"
               "                   the GIF is the same for every N\n"
               "  -h, --help       show this help and exit\n"
               "  -V, --version    show the version and exit\n"
               "\n"
               "On a terminal, a line on standard error tells the progress of a run that\n"
               "takes more than half a second.\n"
               "\n"
               "Exit status: 0 all written, 1 a file failed, 2 wrong usage; with several\n"
               "files, the worst of them, and a file that fails does not stop the others.\n",
               stdout);
    return 0;
}

// A null why prints the usage alone. The text is printed before this returns, so a caller may pass
// c_str() of a temporary string, which lives until the end of the calling expression.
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

// The leading ':' makes getopt_long return ':' for a missing value instead of '?', and parse
// answers the two differently. A ':' after a letter means that the option takes a value.
const char short_options[] = ":hVj:o:q";
// Options without a short letter count from 256, above every character code, so none can collide
// with a letter in parse's switch.
enum : int { OptOnce = 256, OptAspect, OptScale, OptFrames, OptSize };
// Long options that have a short twin return its letter and so share its case. The entry of zeros
// ends the table and has to stay last.
const option long_options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"once", no_argument, nullptr, OptOnce},
    {"aspect", no_argument, nullptr, OptAspect},
    {"scale", required_argument, nullptr, OptScale},
    {"size", required_argument, nullptr, OptSize},
    {"jobs", required_argument, nullptr, 'j'},
    {"output", required_argument, nullptr, 'o'},
    {"quiet", no_argument, nullptr, 'q'},
    {"frames", required_argument, nullptr, OptFrames},
    {nullptr, 0, nullptr, 0},
};

// Filled once by parse and then read for every file. output points into argv, so nothing here owns
// it.
struct Settings {
    GifOptions gif;
    OutputRunOptions run;
    const char *output = nullptr; // -o DIR
    bool quiet = false;           // -q: no progress, no warnings
    bool scaled = false;          // --scale given
};

// -1 when the options are good; otherwise the exit status.
int parse(int argc, char **argv, Settings *settings) {
    GifOptions &options = settings->gif;
    options.jobs = 0; // one per processor, at most GifDefaultJobs
    CommandLine line;
    command_line_begin(&line, argc, argv, short_options, long_options);
    // The first option that ends the run decides its result: "--jobs 0 --help" reports the bad
    // number and returns 2, while "--help --jobs 0" prints the help and returns 0.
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
            if (!command_line_parse_scale(optarg, GifMaxScale, &options.scale))
                return bad_scale(optarg);
            // Records that the option was given, whatever its number, so that even --scale 1 rules
            // out --size below.
            settings->scaled = true;
            break;
        case OptSize:
            if (!pixel_shape_parse_box(optarg, &options.fit_width, &options.fit_height))
                return usage_error(
                    ("invalid size '" + flic_printable_name(optarg) + "' (WxH)").c_str());
            break;
        case 'o':
            settings->output = optarg;
            break;
        case 'q':
            settings->quiet = true;
            break;
        case OptFrames:
            if (!command_line_parse_frames(optarg, &settings->run.frames))
                return usage_error(
                    ("invalid range of frames '" + flic_printable_name(optarg) + "'").c_str());
            break;
        case 'j':
            // A typed 0 is refused, although 0 is the value that stands for the default here: the
            // parser takes 1 to 1024.
            if (!command_line_parse_jobs(optarg, &options.jobs))
                return usage_error(
                    ("invalid number of jobs '" + std::string(optarg) + "'").c_str());
            break;
        case ':':
            // line.arg is the argument as typed, so both spellings of the option are compared. A
            // lone -j at the end gives "option '-j' needs a number", while a missing value for
            // another option, such as -o, gives the usage alone.
            if (line.arg != nullptr &&
                (std::strcmp(line.arg, "-j") == 0 || std::strncmp(line.arg, "--jobs", 6) == 0))
                return usage_error(
                    ("option '" + std::string(line.arg) + "' needs a number").c_str());
            return usage_error();
        default:
            // Also reached for a value given to an option that takes none, so --once=1 is reported
            // whole as unknown. For a cluster such as -qx, the whole argument is named.
            return command_line_unknown_option(program, line.arg);
        }
    }
    // Tested after the loop so that the order of the two options does not matter. A fit_width
    // other than 0 stands for --size.
    if (settings->scaled && options.fit_width != 0)
        return usage_error("--scale and --size cannot be given together");
    // Zero cannot mean "go on", since it is the exit status of --help and --version.
    return -1;
}

bool ends_with_flic_extension(const char *name) {
    const std::size_t length = std::strlen(name);
    // More than four characters are required, so a bare ".fli" does not count, and the pointer
    // cannot fall before the start of a shorter name. Case is ignored: "RUN.FLI" matches.
    return length > 4 && (strcasecmp(name + length - 4, ".fli") == 0 ||
                          strcasecmp(name + length - 4, ".flc") == 0);
}

// One flic to one GIF, with the driver's warnings after it.
int convert(const Settings *settings, const char *input, const char *output) {
    // A copy, because the pointer to the local warnings set below must not stay behind in the
    // settings that the next file uses.
    GifOptions options = settings->gif;
    std::vector<std::string> warnings;
    options.warnings = settings->quiet ? nullptr : &warnings;
    Progress progress;
    progress_begin(&progress, program, flic_printable_name(input), settings->quiet);
    OutputRunOptions run = settings->run;
    progress_attach(&progress, &run);
    const int status = output_run_with(program, input, output, &gif_output_driver, &options, &run);
    // Printed whatever the status, so a flic that fails still shows the warnings collected before
    // it failed.
    for (const std::string &warning : warnings)
        std::fprintf(stderr, "%s: %s\n", program, warning.c_str());
    return status;
}

// Where a flic of several goes: DIR/NAME.gif, or NAME.gif beside it.
std::string gif_name_for(const Settings *settings, const char *input) {
    // With -o out, "a/b/run.fli" becomes "out/run.gif"; without it, "a/b/run.gif".
    const std::string name = command_line_input_stem(input) + ".gif";
    if (settings->output != nullptr) return std::string(settings->output) + "/" + name;
    const std::string folder = std::filesystem::path(input).parent_path().string();
    // A plain "run.fli" has an empty folder; joining it with a slash would put the GIF in the root
    // directory.
    return folder.empty() ? name : folder + "/" + name;
}

// Each flic to its own GIF; a GIF that two flics would share is refused
// for the later one.
int convert_each(const Settings *settings, char **files, int count) {
    if (settings->output != nullptr) {
        std::error_code made;
        // Makes missing parent folders too, and a folder that already exists is no error. With the
        // error code passed in, a failure is reported here and ends the run before any flic is
        // read.
        std::filesystem::create_directories(settings->output, made);
        if (made) {
            std::fprintf(stderr, "%s: %s: %s\n", program,
                         flic_printable_name(settings->output).c_str(), made.message().c_str());
            return 1;
        }
    }
    int status = 0;
    // Names are compared as text. With -o out, "a/run.fli" and "b/run.fli" both want
    // "out/run.gif", so the second is refused with status 1, even if the first one failed, since a
    // name is taken before its conversion starts.
    std::set<std::string> outputs;
    for (int i = 0; i < count; ++i) {
        const std::string output = gif_name_for(settings, files[i]);
        // Stays 1 when the operand is "-", which has no name to derive a GIF's name from; the loop
        // still goes on to the next file.
        int file_status = 1;
        if (std::strcmp(files[i], "-") == 0)
            std::fprintf(stderr, "%s: -: standard input needs a name for its GIF (FILE OUT.gif)\n",
                         program);
        else
            file_status =
                command_line_convert_one_of_many(program, &outputs, files[i], output, "GIF", [&] {
                    // Capturing by reference works because the lambda is called, if at all, before
                    // command_line_convert_one_of_many returns, while output and i are still
                    // alive.
                    return convert(settings, files[i], output.c_str());
                });
        // Keeps the worst result: statuses 0, 1, 0 give 1.
        status = std::max(status, file_status);
    }
    return status;
}

int run(int argc, char **argv) {
    Settings settings;
    if (const int status = parse(argc, argv, &settings); status >= 0) return status;
    const int operands = argc - optind;
    if (operands < 1) return usage_error();
    // FILE OUT.gif, unless the second names another flic (the same file
    // twice is that form, refused as the input).
    std::string same;
    // "a.fli b.gif" and "a.fli -" are converted as input and output, but "a.fli b.fli" falls
    // through and makes a.gif and b.gif. The count is tested first, so the second operand is read
    // only when it exists.
    if (settings.output == nullptr && operands == 2 &&
        (!ends_with_flic_extension(argv[optind + 1]) ||
         output_file_is_input(argv[optind + 1], {argv[optind]}, &same)))
        return convert(&settings, argv[optind], argv[optind + 1]);
    // Takes a single flic, three or more operands, and any number of them with -o.
    return convert_each(&settings, argv + optind, operands);
}

} // namespace

int main(int argc, char **argv) {
    // run finishes before command_line_finish starts, so everything it printed is covered by the
    // flush there: --help into a full disk returns 1, not 0.
    return command_line_finish(program, run(argc, argv));
}
