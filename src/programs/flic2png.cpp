// flic2png [OPTION]... FILE OUTDIR, or flic2png [OPTION]... -o DIR FILE...:
// writes each frame of one pass through a flic as an indexed PNG,
// OUTDIR/frame-0001.png and on (DIR/NAME/frame-0001.png for each FILE).
#include "command_line.h"
#include "frame_output.h"
#include "pixel_shape.h"
#include "png_output.h"
#include "progress.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// Turns flics into folders of PNG frames. parse fills one Settings, and run then either converts a
// single flic into the folder named or, with -o, lets run_each derive a folder for each operand;
// both end in convert, which runs the PNG driver through output_run_with. The same Settings serves
// every file and holds pointers into itself, so it has to stay in place from parse until the last
// conversion. Exit statuses travel back up to main, where a failed write to standard output can
// still change them.
const char program[] = "flic2png";
const char usage[] = "usage: flic2png [OPTION]... FILE OUTDIR\n"
                     "  or:  flic2png [OPTION]... -o DIR FILE...\n";

int help() {
    std::fputs(usage, stdout);
    std::fputs("Writes each frame of one pass through the flic FILE (never its ring frame)\n"
               "as an indexed PNG: OUTDIR/frame-0001.png and on. With -o, every operand\n"
               "is a flic, and the frames of each go to DIR/NAME/, NAME being the file's\n"
               "name without its folder and extension. Frames of an earlier run in a\n"
               "folder are removed first.\n"
               "\n"
               "  -o, --output DIR   write the frames of each FILE to DIR/NAME/\n"
               "      --frames RANGE only frames A-B, A-, -B or A, from 1; 'ring' is the\n"
               "                     ring frame (5-ring: from 5 to the ring frame)\n"
               "      --name PATTERN the frames' names, in printf's form with one %d for\n"
               "                     the frame's number (%5d, %05d, %-5d; %% for a %):\n"
               "                     frame-%04d.png by default, with more digits for\n"
               "                     10000 frames or more\n"
               "      --aspect       repeat rows or columns to the 4:3 shape the picture\n"
               "                     was shown in (its pixels then square)\n"
               "      --scale N      repeat every pixel N x N times (N from 1 to 8)\n"
               "      --size WxH     the largest --scale (up to 8) that fits the picture,\n"
               "                     after --aspect, within W x H; 1, with a warning,\n"
               "                     when even that does not fit\n"
               "  -q, --quiet        no progress line and no warnings; errors still print\n"
               "  -j, --jobs N       encode on N threads (default: one per processor)\n"
               "  -h, --help         print this help and exit\n"
               "  -V, --version      print the version and exit\n"
               "\n"
               "On a terminal, a line on standard error tells the progress of a run that\n"
               "takes more than half a second.\n"
               "\n"
               "Exit status: 0 all written, 1 a file failed, 2 wrong usage; with several\n"
               "files, the worst of them, and a file that fails does not stop the others.\n",
               stdout);
    return 0;
}

// Null is allowed and means that the usage text says enough by itself.
int usage_error(const char *why) {
    if (why != nullptr) std::fprintf(stderr, "%s: %s\n", program, why);
    std::fputs(usage, stderr);
    return command_line_try_help(program);
}

// For messages put together from parts. Literals and nullptr go to the overload above, since a
// pointer match is preferred to building a string, so a null never reaches std::string's
// constructor.
int usage_error(const std::string &why) {
    return usage_error(why.c_str());
}

// Because of the leading ':', a missing value comes back as ':' and an unknown option as '?',
// which parse needs to tell apart.
const char short_options[] = ":hVj:o:q";
// Starting at 256 keeps these values clear of the short options' letters, which share a switch
// with them.
enum : int { OptFrames = 256, OptName, OptAspect, OptScale, OptSize };
const option long_options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"jobs", required_argument, nullptr, 'j'},
    {"output", required_argument, nullptr, 'o'},
    {"quiet", no_argument, nullptr, 'q'},
    {"frames", required_argument, nullptr, OptFrames},
    {"name", required_argument, nullptr, OptName},
    {"aspect", no_argument, nullptr, OptAspect},
    {"scale", required_argument, nullptr, OptScale},
    {"size", required_argument, nullptr, OptSize},
    {nullptr, 0, nullptr, 0},
};

// Must not be copied once parse has run: png.name may point at the name member of this very
// object, and a copy would go on pointing at the original's.
struct Settings {
    PngOptions png{0};
    OutputRunOptions run;
    const char *output = nullptr; // -o DIR
    bool quiet = false;           // -q: no progress, no warnings
    PngNamePattern name;          // of --name, when given
    bool scaled = false;          // --scale given
    // Lives here because png.warnings points at it during a conversion; convert empties it for
    // each file.
    std::vector<std::string> warnings;
};

// -1 when the options are good; otherwise the exit status.
int parse(int argc, char **argv, Settings *settings) {
    CommandLine line;
    command_line_begin(&line, argc, argv, short_options, long_options);
    for (int found; (found = command_line_next(&line)) != -1;) {
        switch (found) {
        case 'h':
            return help();
        case 'V':
            return command_line_version(program);
        case 'j':
            // Accepts 1 to 1024 in plain decimal, so "0", "+2" and "4x" all end the run with
            // status 2.
            if (!command_line_parse_jobs(optarg, &settings->png.jobs))
                return usage_error("invalid number of jobs '" + std::string(optarg) + "'");
            break;
        case 'o':
            settings->output = optarg;
            break;
        case 'q':
            settings->quiet = true;
            break;
        case OptFrames:
            if (!command_line_parse_frames(optarg, &settings->run.frames))
                return usage_error("invalid range of frames '" + flic_printable_name(optarg) + "'");
            break;
        case OptName:
            // why is declared in the condition so that it is still in scope for the message, after
            // the parser has filled it with the reason.
            if (std::string why; !png_name_pattern_parse(optarg, &settings->name, &why))
                return usage_error("invalid name pattern '" + flic_printable_name(optarg) +
                                   "': " + why);
            // Set only after the pattern proved good. Without --name the pointer keeps its
            // default.
            settings->png.name = &settings->name;
            break;
        case OptAspect:
            settings->png.aspect = true;
            break;
        case OptScale:
            if (!command_line_parse_scale(optarg, PngMaxScale, &settings->png.scale))
                return usage_error("invalid scale '" + flic_printable_name(optarg) +
                                   "' (from 1 to " + std::to_string(PngMaxScale) + ")");
            // Needed for the check after the loop, where --scale 1 must count as given just like
            // any other scale.
            settings->scaled = true;
            break;
        case OptSize:
            if (!pixel_shape_parse_box(optarg, &settings->png.fit_width, &settings->png.fit_height))
                return usage_error("invalid size '" + flic_printable_name(optarg) + "' (WxH)");
            break;
        case ':':
            // getopt_long leaves the option's value in optopt, which is 'j' for both -j and
            // --jobs. So "--jobs" at the end of the line "needs a number", while "--output" there
            // "needs a value".
            return usage_error("option '" + std::string(line.arg) + "' needs " +
                               (optopt == 'j' ? "a number" : "a value"));
        default:
            // The argument is named as typed, so --aspect=1, a value where none is taken, is
            // reported here as well.
            return command_line_unknown_option(program, line.arg);
        }
    }
    // Both options set the scale, one directly and one by the box to fit. Waiting until all
    // options are read catches the pair in either order.
    if (settings->scaled && settings->png.fit_width != 0)
        return usage_error("--scale and --size cannot be given together");
    return -1;
}

// Each file's frames in a folder of its own under DIR; a name that two
// files would share is refused for the later one.
// One flic's frames, with the driver's warnings after them.
int convert(Settings *settings, const char *input, const char *folder) {
    // The list is shared by all files of a run; without this, the second flic would repeat the
    // warnings of the first.
    settings->warnings.clear();
    settings->png.warnings = settings->quiet ? nullptr : &settings->warnings;
    Progress progress;
    progress_begin(&progress, program, flic_printable_name(input), settings->quiet);
    // The progress belongs to this file alone and ends with this call, so it is attached to a
    // copy, and settings->run stays as parsed for the next file.
    OutputRunOptions run = settings->run;
    progress_attach(&progress, &run);
    const int status = output_run_with(program, input, folder, &png_output, &settings->png, &run);
    // Comes after the run has ended, and also when it failed, so the warnings are not lost with a
    // bad status.
    for (const std::string &warning : settings->warnings)
        std::fprintf(stderr, "%s: %s\n", program, warning.c_str());
    return status;
}

// Goes on after a file that fails and returns the highest status, so one failure among many
// successes still gives 1.
int run_each(Settings *settings, char **files, int count) {
    int status = 0;
    std::set<std::string> folders;
    for (int i = 0; i < count; ++i) {
        // With -o out, "a/run.fli" goes to "out/run", and so would "b/run.flc". The second is
        // refused, as clearing the folder of an earlier run's frames would take the first flic's
        // frames with it.
        const std::string folder =
            std::string(settings->output) + "/" + command_line_input_stem(files[i]);
        status = std::max(status, command_line_convert_one_of_many(
                                      program, &folders, files[i], folder, "folder",
                                      [&] { return convert(settings, files[i], folder.c_str()); }));
    }
    return status;
}

int run(int argc, char **argv) {
    Settings settings;
    // Any status from 0 up ends the program here, including the 0 of --help; -1 means that there
    // is work to do.
    if (const int status = parse(argc, argv, &settings); status >= 0) return status;
    const int operands = argc - optind;
    // With -o even two operands are two flics, so this has to come before the form in which the
    // second one is a folder.
    if (settings.output != nullptr) {
        if (operands < 1) return usage_error(nullptr);
        return run_each(&settings, argv + optind, operands);
    }
    // Three or more operands get a hint at -o, which is most likely what was wanted; none or one
    // gets the plain usage from the next test.
    if (operands > 2) return usage_error("several files need -o DIR");
    if (operands != 2) return usage_error(nullptr);
    return convert(&settings, argv[optind], argv[optind + 1]);
}

} // namespace

int main(int argc, char **argv) {
    // Whatever run printed may still sit in the buffer of standard output; command_line_finish
    // flushes it and turns a failed write into status 1.
    return command_line_finish(program, run(argc, argv));
}
