// The output driver of flic2png: each frame as an indexed PNG in a folder,
// FOLDER/frame-0001.png and on.
#pragma once

#include "frame_output.h"

#include <cstddef>
#include <string>
#include <vector>

// The names of the frames' files from a printf form: text around exactly
// one %d (with the flags 0 or - and a width, %04d, %5d), %% for a percent
// sign, and no slash.
struct PngNamePattern {
    std::string prefix, suffix; // with %% made %
    bool left = false;          // the flag -: spaces after the number
    bool zeros = false;         // the flag 0: zeros before it
    unsigned width = 0;
};

// False, with *why one line, for a pattern of any other form.
bool png_name_pattern_parse(const char *text, PngNamePattern *pattern, std::string *why);
// The name of frame number as printf makes it.
std::string png_name_format(const PngNamePattern *pattern, unsigned number);
// Whether name is one the pattern makes (for any number).
bool png_name_matches(const PngNamePattern *pattern, const char *name);

struct PngOptions {
    unsigned jobs; // threads that encode; 0 means one per processor
    // The frames' names; null for frame-0001.png and on, with more digits
    // when the header counts 10000 frames or more.
    const PngNamePattern *name = nullptr;
    bool aspect = false; // repeat rows or columns to make the pixels square
    int scale = 1;       // repeat every pixel scale x scale times, 1 to PngMaxScale
    // With a box (--size WxH), the scale is the largest whole one that fits
    // the picture within it: 1 when even 1 does not, with a warning.
    long long fit_width = 0, fit_height = 0;
    // Where the warnings go, each a line "PATH: text"; none kept when null.
    std::vector<std::string> *warnings = nullptr;
};

enum : int { PngMaxScale = 8 };

extern const OutputDriver png_output;

// With threads, the run holds at most about this much memory for the
// frames it encodes (but always enough for one picture and one thread).
constexpr std::size_t png_memory_budget = std::size_t{256} << 20;

// How many frames may be queued or encoded at once, and on how many
// threads, for pictures of width x height and jobs threads asked for.
struct PngPlan {
    unsigned in_flight;
    unsigned workers;
};
PngPlan png_plan(Short width, Short height, unsigned jobs);
// The memory such a run holds at most, in bytes: the copies of the
// pictures in flight, their encoded bytes, the spares kept for reuse and
// each thread's encoder.
std::size_t png_plan_bytes(Short width, Short height, unsigned in_flight, unsigned workers);

// The text that frame 1 records of the flic's time per frame (see
// PngFrameTimeKeyword): "N/D s" as the file gives it, when it is a time a
// player can keep; empty otherwise, and no chunk is written.
std::string png_frame_time_text(FlicFrameTime time);

// The name of frame index in a run whose header counts frames: as many
// digits as that count needs, and never fewer than 4.
std::string png_frame_name(unsigned index, Ushort frames);
