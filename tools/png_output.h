// The output driver of flic2png: each frame as an indexed PNG in a folder,
// FOLDER/frame-0001.png and on.
#pragma once

#include "frame_output.h"

struct PngOptions {
    unsigned jobs; // threads that encode; 0 means one per processor
};

extern const OutputDriver png_output;

// The name of frame index in a run whose header counts frames: as many
// digits as that count needs, and never fewer than 4.
std::string png_frame_name(Ushort index, Ushort frames);
