// flicinfo [--frames[=RANGE]] [--json] [--strict] FILE...: what a flic holds, frame
// by frame, and what is wrong with it.
//
// Each file is read as the player reads it, through the same reader, with a
// report attached that collects the chunks walked and what the reader
// tolerated. Beside it flicinfo looks at the file's layout itself: the
// header's fields against the file, the frame headers, where frames lie,
// the ring frame. What it finds is a problem, damage, or a note, an oddity
// that the format's rules define: only problems make the exit status 3,
// unless --strict counts notes too.
#include "command_line.h"
#include "flic.h"
#include "flic_survey.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr const char *program = "flicinfo";

enum ExitStatus : int { ExitFine = 0, ExitError = 1, ExitUsage = 2, ExitProblems = 3 };

struct Options {
    bool frames = false;
    FrameRange listed; // of --frames=RANGE
    bool range = false;
    bool json = false;
    bool strict = false; // notes count as problems
    std::vector<const char *> files;
};

// ------------------------------------------------------------ command line

void print_usage(std::FILE *to) {
    std::fprintf(to, "usage: %s [--frames[=RANGE]] [--json] [--strict] FILE...\n", program);
}

int usage_error(const std::string &why = {}) {
    if (!why.empty()) std::fprintf(stderr, "%s: %s\n", program, why.c_str());
    print_usage(stderr);
    return command_line_try_help(program);
}

int print_help() {
    print_usage(stdout);
    std::puts("Tells what a FLIC animation (.fli, .flc) holds and what is wrong with it.\n"
              "\n"
              "  --frames       one line per frame: offset, size, chunks, what changed\n"
              "  --frames=RANGE those of frames A-B, A-, -B or A only, from 1; 'ring'\n"
              "                 is the ring frame (5-ring: from 5 to the ring frame);\n"
              "                 with --json, the frames listed\n"
              "  --json         one JSON document: an array with an object per file\n"
              "  --strict       count notes (oddities the format allows) as problems\n"
              "  -h, --help     show this help and exit\n"
              "  -V, --version  show the version and exit\n"
              "\n"
              "Exit status: 0 no problem found (notes do not count), 3 problems found,\n"
              "1 a file could not be read or is not a flic, 2 wrong usage (a range naming\n"
              "a frame that a file does not have included).");
    return ExitFine;
}

const char short_options[] = ":hV";
enum : int { OptFrames = 256, OptJson, OptStrict };
const option long_options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"frames", optional_argument, nullptr, OptFrames},
    {"json", no_argument, nullptr, OptJson},
    {"strict", no_argument, nullptr, OptStrict},
    {nullptr, 0, nullptr, 0},
};

// -1 when the command line is good; otherwise the exit status.
int parse(int argc, char **argv, Options *options) {
    CommandLine line;
    command_line_begin(&line, argc, argv, short_options, long_options);
    for (int found; (found = command_line_next(&line)) != -1;) {
        switch (found) {
        case OptFrames:
            // Only --frames=RANGE takes one: "--frames FILE" lists FILE's frames.
            options->frames = true;
            if (optarg == nullptr) break;
            if (!command_line_parse_frames(optarg, &options->listed))
                return usage_error("invalid range of frames '" + flic_printable_name(optarg) + "'");
            options->range = true;
            break;
        case OptJson:
            options->json = true;
            break;
        case OptStrict:
            options->strict = true;
            break;
        case 'h':
            return print_help();
        case 'V':
            return command_line_version(program);
        default:
            return command_line_unknown_option(program, line.arg);
        }
    }
    options->files.assign(argv + optind, argv + argc);
    if (options->files.empty()) return usage_error();
    return -1;
}

// Reads one file and writes its report, its JSON object behind the array's
// opening or the objects before it; false, with *error, when it cannot be
// read or is not a flic. Out of memory, what was found of the file is not
// shown. *shown tells whether anything of the file went out.
// Whether the range of --frames=RANGE names only frames the flic has;
// false with *error when not.
bool range_fits(const Options &options, const FileInfo &info, std::string *error) {
    unsigned first = 0, last = 0;
    const unsigned pass = info.head.frames == 0 ? 1U : info.head.frames;
    return frame_range_resolve(&options.listed, pass, &first, &last, error);
}

bool report_file(const Options &options, const char *path, bool *first, bool *problems, bool *shown,
                 bool *range_failed, std::string *error) {
    const SurveyFormat format = options.json     ? SurveyFormat::Json
                                : options.frames ? SurveyFormat::TextFrames
                                                 : SurveyFormat::Text;
    FileInfo info;
    info.listed = options.listed;
    info.listed_range = options.range;
    const bool read = survey_file(path, format, &info, error);
    if (options.range && info.is_flic && !range_fits(options, info, error)) {
        *range_failed = true;
        return false;
    }
    *problems = survey_has_problems(info);
    if (!read && !info.is_flic && !*problems) return false; // nothing to show
    if (!read) info.error = *error;
    if (options.strict && survey_has_notes(info)) *problems = true;
    bool printed = false;
    *shown = true;
    if (options.json) {
        std::fputs(*first ? "\n " : ",\n ", stdout);
        printed = survey_print_json(&info, stdout);
    } else {
        if (!*first) std::putchar('\n');
        printed = survey_print(&info, stdout);
    }
    *first = false;
    // A failed write to standard output is told once, at the end.
    if (!printed && !std::ferror(stdout)) {
        *error = std::string("cannot read back the report set aside: ") + std::strerror(errno);
        return false;
    }
    return read;
}

// In the JSON array, a file of which nothing was shown still has its
// element, which says why. When even that cannot be made for want of
// memory, the array goes on without it.
void report_error_json(const char *path, const std::string &error, bool *first) {
    std::string element;
    try {
        element = survey_error_json(path, error);
    } catch (const std::bad_alloc &) {
        return;
    }
    std::fputs(*first ? "\n " : ",\n ", stdout);
    std::fputs(element.c_str(), stdout);
    *first = false;
}

} // namespace

int main(int argc, char **argv) {
    Options options;
    if (const int status = parse(argc, argv, &options); status >= 0)
        return command_line_finish(program, status);
    int status = ExitFine;
    bool first = true;
    if (options.json) std::putchar('[');
    for (const char *path : options.files) {
        std::string error;
        bool read = false, problems = false, shown = false, range_failed = false;
        try {
            read = report_file(options, path, &first, &problems, &shown, &range_failed, &error);
        } catch (const std::bad_alloc &) {
            error = "out of memory";
        }
        if (!read && !shown && options.json) report_error_json(path, error, &first);
        if (!read) {
            std::fprintf(stderr, "%s: %s: %s\n", program, flic_printable_name(path).c_str(),
                         error.c_str());
            // A range the file cannot give is the command line's fault.
            status = range_failed || status == ExitUsage ? ExitUsage : ExitError;
        } else if (problems && status == ExitFine) {
            status = ExitProblems;
        }
    }
    if (options.json) std::fputs(first ? "]\n" : "\n]\n", stdout);
    return command_line_finish(program, status);
}
