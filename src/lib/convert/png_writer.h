// Encodes 8-bit indexed pictures as PNG bytes in memory, each with the
// picture's colour table and the shape of its pixels, and writes such bytes
// to a file.
#pragma once

#include "format.h"
#include "pcclone.h"

#include <vector>

// The keyword of the tEXt chunk in which flic2png records a flic's time per
// frame in its first frame, and flicmake finds it: the text is "N/D s", N
// units of 1/D second, as the file gives it (D is 70 for an FLI, 1000 for
// an FLC).
constexpr char PngFrameTimeKeyword[] = "Frame time";

// One picture to encode: its pixels row by row (stride width), its 256
// six-bit colours, the shape of one pixel, pixel_width : pixel_height, and
// the text of a PngFrameTimeKeyword chunk (none when null).
struct PngPicture {
    const Pixel *pixels;
    Short width;
    Short height;
    const Color *colors;
    Ushort pixel_width;
    Ushort pixel_height;
    const char *frame_time = nullptr;
};

// The compressor and the buffers of one picture, kept for the next one, so
// that a run of pictures pays for setting them up only once. One encoder
// serves one thread at a time.
struct PngEncoder;

// Null when there is no memory for one.
PngEncoder *png_encoder_new();
void png_encoder_free(PngEncoder *encoder);
// Replaces *out with the PNG file's bytes. False when the picture could
// not be compressed (no memory); std::bad_alloc may also leave here.
bool png_encode(PngEncoder *encoder, const PngPicture *picture, std::vector<Uchar> *out);
