// The player's front end: the command line, the run over the files, and
// the report.
#pragma once

#include "flic.h"

#include <cstdio>

extern const char about[];

// What the command line asks of the run besides the files to play.
struct PlayerOptions {
    bool fullscreen = false;
    bool vga = false;    // mode 13h's 320 x 200 screen whatever the flics' sizes
    bool square = false; // pixels shown square, not in the monitor's shape
    DisplayChoice display = DisplayAuto;
    TerminalMode terminal_mode = TerminalModeAuto;
};

// Sets the flic's offsets so that its picture is centred on the screen.
void center_flic(Flic *flic, const Screen *s);

// The video mode for a run over these files: the first mode that holds the
// picture of every one of them that opens as a flic (the others are
// reported in their turn, when they are played). With vga, mode 13h
// whatever the sizes.
ScreenMode front_end_screen_mode(int count, char *const *names, bool vga);

// The mode shown with square pixels: its shape its width to its height.
ScreenMode front_end_square_mode(ScreenMode mode);

// The whole program: reads the options (anywhere before "--"),
// answers --help and --version on out and a wrong option on standard error,
// or plays the files. Returns the exit status: 0 when a key, a signal or
// the window ended the run (or the usage, help or version was printed),
// 1 when the report was printed, 2 for a wrong command line.
int front_end_main(int argc, char **argv, std::FILE *out);

// Plays files[0] .. files[count - 1] as the options ask; the usage text
// (when count is 0) or the error report goes to out. Returns 0, or 1 when
// the report was printed.
int front_end_play(int count, char **files, const PlayerOptions *options, std::FILE *out);
// The same for the files argv[1] .. argv[argc - 1], without options.
int front_end_run(int argc, char **argv, std::FILE *out);
