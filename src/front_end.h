// The player's front end: the command line, the run over the files, and
// the report.
#pragma once

#include "kineshow.h"

#include <cstdio>

extern const char about[];

// Sets the flic's offsets so that its picture is centred on the screen.
void center_flic(Flic *flic, const Screen *s);

// Plays the files named by argv[1] .. argv[argc - 1]; the usage text or the
// error report goes to out.
void front_end_run(int argc, char **argv, std::FILE *out);
