// The companion programs that convert a flic (flic2png, flic2gif) read it
// through one loop, output_run, and hand each frame of one pass to an
// output driver. A driver is a few functions over state of its own; the
// loop knows nothing of what a driver writes.
#pragma once

#include "flic.h"
#include "frame_range.h"

#include <string>

// What a driver is told when it opens.
struct OutputParams {
    const char *path;  // where to write: a folder of frames, or one file
    const char *input; // the flic's path, for messages and for refusing
                       // to write over the input
    const Flic *flic;  // open, header read; frames not yet read
    Short width;       // picture size, within the reader's limit
    Short height;
    const void *options; // the driver's own options record, or null
    // The frames of a range are handed on as 1, 2 and on: first is the
    // flic's own number of the one handed as 1 (frames + 1 for the ring
    // frame), for names that keep it.
    unsigned first = 1;
};

// What changed on the screen since the frame before was taken: rows top ..
// bottom - 1 (none when top >= bottom) and whether the colours changed. For
// frame 1 the driver treats everything as new.
struct FrameChange {
    Short top;
    Short bottom;
    Boolean colors_changed;
};

struct OutputDriver {
    const char *name;
    // Each returns false with *error set to one line (naming the path that
    // failed, without the program's name) when it cannot go on.
    void *(*open)(const OutputParams *params, std::string *error);
    // Frame index counts from 1. The screen holds the frame's picture and
    // colours; it stays the caller's.
    bool (*write_frame)(void *state, unsigned index, const Screen *screen,
                        const FrameChange *change, std::string *error);
    // keep is false after a failure: the driver removes what it wrote that
    // is not whole. Frees the state either way.
    bool (*close)(void *state, bool keep, std::string *error);
};

// Converts one flic: opens it, checks its picture size, opens the driver on
// a memory screen of the picture's size and hands it frames 1 .. N of one
// pass (never the ring frame; frame 1 alone when the header counts none).
// A failure is one line on standard error, "PROGRAM: PATH: text", after
// which the driver is closed with keep false. Returns the exit status: 0 when
// every frame went out, otherwise 1: a file that ends before its header's
// count, or inside one of the frames counted ("frame K is cut short", and
// frame K is not handed on), a file changed while it was read, and memory
// running out anywhere in the run ("out of memory") included.
int output_run(const char *program, const char *input, const char *path, const OutputDriver *driver,
               const void *options);

// What a run may be asked beyond a whole pass.
struct OutputRunOptions {
    // Frames first .. last of the range only (the ring frame only when the
    // range names it); a range naming a frame the flic does not have is
    // said as "PROGRAM: PATH: no frame K: the flic has N frames" with
    // exit status 2, before anything is written.
    FrameRange frames;
    // Called after each frame handed on, with the frames done and all of
    // the range; null for none.
    void (*progress)(void *context, unsigned done, unsigned total) = nullptr;
    // Called once the frames are done, before any message: to take a
    // progress line off the terminal. Null for none.
    void (*progress_done)(void *context) = nullptr;
    void *progress_context = nullptr;
};
int output_run_with(const char *program, const char *input, const char *path,
                    const OutputDriver *driver, const void *options, const OutputRunOptions *run);
