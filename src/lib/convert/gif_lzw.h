// The LZW coding of a GIF image's pixels: the image data that follows an
// image descriptor (and its colour table), written whole.
#pragma once

#include "pcclone.h"

#include <cstddef>
#include <vector>

// Appends to *out the image data for count pixels, each an index below
// 2^code_size: the LZW minimum code size (code_size, 2 to 8), the codes in
// sub-blocks of at most 255 bytes, and the empty sub-block that ends them.
// When the dictionary is full it is cleared and begun again. (Keeping it
// full while its codes do well, which decoders accept, was tried: it won
// a few bytes on some flics and lost 3 % on a photograph.) Throws
// std::bad_alloc when memory runs out.
void gif_lzw_code(const Uchar *pixels, std::size_t count, int code_size, std::vector<Uchar> *out);

// The same, but it gives up, false with *out cut anywhere, as soon as *out
// would hold more than limit bytes: a coding that cannot win stops early.
bool gif_lzw_code_within(const Uchar *pixels, std::size_t count, int code_size, std::size_t limit,
                         std::vector<Uchar> *out);

// A coding's pace: the bytes of its LZW data each GifLzwPaceStep pixels.
// One coding may note its pace (record) and another be held to it
// (against): past a quarter of the pixels, the second gives up as soon as
// it is a quarter longer, and 64 bytes, than the first was at the same
// pixel, which a coding that far behind all but never makes up.
enum : std::size_t { GifLzwPaceStep = 1024 };

struct GifLzwPace {
    std::vector<std::size_t> *record = nullptr;
    const std::vector<std::size_t> *against = nullptr;
};

bool gif_lzw_code_paced(const Uchar *pixels, std::size_t count, int code_size, std::size_t limit,
                        const GifLzwPace *pace, std::vector<Uchar> *out);

// The same codes found with the dictionary's hash alone, pixel by pixel:
// the plain form that the runs' fast path is tested against.
void gif_lzw_code_plain(const Uchar *pixels, std::size_t count, int code_size,
                        std::vector<Uchar> *out);

// The coding of pixels each of which may be shown by either of two indices
// (a pixel left as it is: transparent, or its own colour): pixel i is
// coded as pixels[i] or alt[i], whichever makes the longer string. Its
// picture is one of the pictures meant, not a given one. use_runs false:
// the dictionary's hash alone, the plain form.
bool gif_lzw_code_wild(const Uchar *pixels, const Uchar *alt, std::size_t count, int code_size,
                       std::size_t limit, const GifLzwPace *pace, bool use_runs,
                       std::vector<Uchar> *out);
