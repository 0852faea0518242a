// What every program's command line has in common: --version and the
// answer to an option it does not know.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef KINESHOW_VERSION
#error "KINESHOW_VERSION comes from the build"
#endif

// Prints "PROGRAM 1.0.0" on standard output; returns the exit status, 0.
inline int command_line_version(const char *program) {
    std::printf("%s %s\n", program, KINESHOW_VERSION);
    return 0;
}

// Says on standard error that the option is unknown and where help is;
// returns the exit status of a usage error, 2.
inline int command_line_unknown_option(const char *program, const char *option) {
    std::fprintf(stderr, "%s: unknown option '%s'\nTry '%s --help' for more information.\n",
                 program, option, program);
    return 2;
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
