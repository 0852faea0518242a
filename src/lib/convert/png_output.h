// The output driver of flic2png: each frame as an indexed PNG in a folder,
// FOLDER/frame-0001.png and on.
#pragma once

#include "frame_output.h"

#include <cstddef>

struct PngOptions {
    unsigned jobs; // threads that encode; 0 means one per processor
};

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
std::string png_frame_name(Ushort index, Ushort frames);
