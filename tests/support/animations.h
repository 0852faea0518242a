// Animations for the encoder's tests, made from rules rather than files:
// each a few frames of pixels and six-bit colour tables. And a decode of a
// flic file through the reader, frame by frame and then the ring frame.
#pragma once

#include "flic.h"
#include "flic_encoder.h"

#include <string>
#include <vector>

namespace animations {

struct Animation {
    std::string name;
    Ushort width;
    Ushort height;
    std::vector<EncodeFrame> frames;
};

// Static, palette cycling, scrolling, noise, one pixel changing, black
// frames, long runs, and odd widths (1, 3, 63, 65, 321) among them.
std::vector<Animation> all();

struct Decoded {
    bool ok = false;
    std::string error;
    FlicHead head{};
    std::vector<EncodeFrame> frames; // frames 1 to N
    EncodeFrame ring{};              // what the ring frame left
    bool ends_after_ring = false;
};

Decoded decode_file(const std::string &path);

} // namespace animations
