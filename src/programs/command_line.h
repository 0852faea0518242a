// What every program's command line has in common: the walk over its
// options, --version and the answer to an option it does not know.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <set>
#include <string>

#include "flic.h"
#include "frame_range.h"

#ifndef KINESHOW_VERSION
#error "KINESHOW_VERSION comes from the build"
#endif

// A walk over a command line's options through getopt_long, which keeps
// the options that it finds anywhere before "--" and moves the operands
// behind them ("-" is an operand, "--" ends the options), or, with a
// short option list that begins with '+', stops at the first operand.
// getopt_long says nothing itself: the programs print their own texts.
struct CommandLine {
    int argc = 0;
    char **argv = nullptr;
    const char *short_options = nullptr; // begins with ':' (after any '+')
    const option *long_options = nullptr;
    const char *arg = nullptr; // the argument the last option was found in, as typed
    int at = 0;                // its index in argv
    bool in_cluster = false;   // more short options follow in the same argument
};

inline void command_line_begin(CommandLine *c, int argc, char **argv, const char *short_options,
                               const option *long_options) {
    *c = CommandLine{argc, argv, short_options, long_options, nullptr, 0, false};
    optind = 0; // starts getopt_long afresh, for a second command line in one process
    opterr = 0;
}

// The next option as getopt_long returns it (its value, '?' for an unknown
// option or a value given to an option that takes none, ':' for a missing
// value), with c->arg the argument it was found in; -1 when the options
// are done, and argv[optind] .. argv[argc - 1] are the operands.
inline int command_line_next(CommandLine *c) {
    // getopt_long tells only where the next argument begins: an option
    // that starts an argument is the first one at or after optind that
    // looks like an option (the operands it skips, it moves later, behind
    // what it has already read).
    if (!c->in_cluster) {
        c->at = optind < 1 ? 1 : optind;
        while (c->at < c->argc && (c->argv[c->at][0] != '-' || c->argv[c->at][1] == '\0'))
            ++c->at;
    }
    const int found = getopt_long(c->argc, c->argv, c->short_options, c->long_options, nullptr);
    c->arg = c->at < c->argc ? c->argv[c->at] : nullptr;
    c->in_cluster = found != -1 && optind == c->at;
    return found;
}

// Says on standard error where help is; returns the exit status of a usage
// error, 2.
inline int command_line_try_help(const char *program) {
    std::fprintf(stderr, "Try '%s --help' for more information.\n", program);
    return 2;
}

// Prints "PROGRAM 1.0.0" on standard output; returns the exit status, 0.
inline int command_line_version(const char *program) {
    std::printf("%s %s\n", program, KINESHOW_VERSION);
    return 0;
}

// Says on standard error that the option is unknown and where help is;
// returns the exit status of a usage error, 2.
inline int command_line_unknown_option(const char *program, const char *option) {
    std::fprintf(stderr, "%s: unknown option '%s'\n", program, option);
    return command_line_try_help(program);
}

// What a program's main returns: status, unless what it wrote on standard
// output could not all be written (a full disk, a closed pipe, /dev/full),
// which is said on standard error as "PROGRAM: write error: TEXT" and gives
// exit status 1, as GNU's tools do.
inline int command_line_finish(const char *program, int status) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (flushed && !std::ferror(stdout)) return status;
    if (error != 0)
        std::fprintf(stderr, "%s: write error: %s\n", program, std::strerror(error));
    else
        std::fprintf(stderr, "%s: write error\n", program);
    return 1;
}

// A number of threads for -j: 1 to 1024, in decimal, and nothing else.
inline bool command_line_parse_jobs(const char *text, unsigned *jobs) {
    if (text == nullptr || *text < '0' || *text > '9') return false;
    char *end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 1 || value > 1024) return false;
    *jobs = static_cast<unsigned>(value);
    return true;
}

// A range of frames for --frames (see frame_range.h): false for a text of
// another form.
inline bool command_line_parse_frames(const char *text, FrameRange *range) {
    return frame_range_parse(text, range);
}

// The name of an input without its folder and its last extension, for the
// outputs of several inputs: "a/b/run.fli" is "run"; a name that is all
// extension (".fli") is kept whole.
inline std::string command_line_input_stem(const char *path) {
    std::string name(path);
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    if (const std::size_t slash = name.rfind('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

// One file of several, converted by convert() into output unless an
// earlier file of the run took that output (*taken holds theirs): then it
// is refused as "PROGRAM: FILE: OUTPUT is the KIND of an earlier file".
// The file's exit status.
template <typename Convert>
int command_line_convert_one_of_many(const char *program, std::set<std::string> *taken,
                                     const char *file, const std::string &output, const char *kind,
                                     Convert convert) {
    if (taken->insert(output).second) return convert();
    std::fprintf(stderr, "%s: %s: %s is the %s of an earlier file\n", program,
                 flic_printable_name(file).c_str(), flic_printable_name(output.c_str()).c_str(),
                 kind);
    return 1;
}

// A scale for --scale: one digit from 1 to most (at most 9).
inline bool command_line_parse_scale(const char *text, int most, int *scale) {
    if (text == nullptr || std::strlen(text) != 1 || text[0] < '1' || text[0] > '0' + most)
        return false;
    *scale = text[0] - '0';
    return true;
}
