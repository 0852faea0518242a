// What every program's command line has in common: --version and the
// answer to an option it does not know.
#pragma once

#include <cstdio>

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
