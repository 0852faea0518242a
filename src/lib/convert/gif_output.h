// The GIF output of the converting tools: one animated GIF of one pass
// through the flic, pixel and colour exact, paced by the header's time.
#pragma once

#include "frame_output.h"

#include <string>
#include <vector>

// flic2gif's options, handed to the driver through OutputParams::options.
struct GifOptions {
    bool once = false;   // play once: no loop extension
    bool aspect = false; // repeat rows to the 4:3 shape the VGA showed
    int scale = 1;       // repeat every pixel scale x scale times, 1 to 8
    // With a box (--size WxH), the scale is the largest whole one, up to 8,
    // that fits the picture within it: 1 when even 1 does not, with a
    // warning.
    long long fit_width = 0, fit_height = 0;
    // Threads that code the frames' images; 0 means one per processor the
    // process may run on, at most GifDefaultJobs. The GIF is the same for
    // every number.
    unsigned jobs = 1;
    // Each later frame one rectangle around its changes: the plain form the
    // faster choices are tested against. Not an option of the program.
    bool plain = false;
    // A rectangle's transparent pixels and their wildcard alternatives made
    // in two passes, as for a stretched picture, rather than in one: the
    // plain form the one pass is tested against. Not an option either.
    bool plain_pixels = false;
    // Where the driver puts its warnings, each a line "PATH: text" without
    // the program's name, for the caller to say; none are kept when null.
    // They come once the GIF is whole: an odd speed field, frames too short
    // for browsers.
    std::vector<std::string> *warnings = nullptr;
};

enum : int { GifMaxScale = 8 };

// The most threads the default takes: the caller's one thread decodes and
// finds the changes for all of them, and keeps about three busy; more only
// cost processor time in waits and in copies waiting longer in the cache.
enum : unsigned { GifDefaultJobs = 3 };

// The most pixels a GIF may have after --aspect and --scale: the readers'
// bound on a picture.
enum : long long { GifMaxPixels = FlicMaxPixels };

extern const OutputDriver gif_output_driver;

// The processors this process may run on (at least 1).
unsigned gif_processor_count();

// The rounded time, in hundredths of a second, at which frame index + 1
// starts, for a flic whose frames last time each. Delays are differences of
// these, so their rounding errors never add up over the run.
long long gif_frame_start(const FlicFrameTime *time, long long index);

// giflib's text for an error code; "unknown error" when it has none (it
// gives none for a code it did not set).
const char *gif_error_text(int code);
