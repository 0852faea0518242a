// Inside flicmake's picture input: what its parts share. The frames are
// read in turn in image_input.cpp, from PNG files (image_png.cpp) or a GIF
// (image_gif.cpp), indexed in image_colors.cpp, their colours reduced in
// image_quantize.cpp, and the files are read in image_files.cpp.
#pragma once

#include "image_input.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <unordered_set>
#include <vector>

// libimagequant's records, known by name only outside image_quantize.cpp.
struct liq_attr;
struct liq_histogram;
struct liq_result;

namespace image_parts {

struct Rgb {
    Uchar r, g, b;
};

// A colour as one number, 24 bits.
inline Ulong rgb_key(Rgb c) {
    return (Ulong{c.r} << 16) | (Ulong{c.g} << 8) | c.b;
}

// One picture as read: indices and a colour table of 8-bit components, or
// three bytes of colour per pixel (four, with alpha, until it is laid onto
// the background).
struct Picture {
    Ulong width = 0, height = 0;
    bool indexed = false;
    bool alpha = false; // four bytes a pixel
    std::vector<Uchar> data;
    Rgb palette[ColorCount] = {};
    Uchar palette_alpha[ColorCount] = {}; // each entry's, 255 where tRNS gives none
    int palette_size = 0;
    bool translucent = false; // some pixel was not fully opaque
    std::string frame_time;   // a PNG's PngFrameTimeKeyword text; empty for none
};

// An input file's bytes, read from the front.
struct ByteSource {
    const Uchar *data;
    std::size_t size;
    std::size_t at;
};

// Colour c at opacity a laid onto background bg.
Rgb rgb_over(Rgb c, unsigned a, Rgb bg);
// Empty when the reader can hold a picture of this size; otherwise why not.
std::string picture_problem(Ulong width, Ulong height);
// "WxH".
std::string size_text(Ulong w, Ulong h);

// Empty when frames pictures of width x height fit in the budget.
std::string budget_problem(Ulong width, Ulong height, std::size_t frames, long long budget);

// Takes up to n bytes from the front; how many it took.
std::size_t source_take(ByteSource *s, Uchar *out, std::size_t n);

// ------------------------------------------------------------------ PNG

// What one PNG must keep to: the reader's picture limit, the size of the
// frames before it, and the budget for frames pictures of its size.
struct PngLimits {
    Ulong width, height; // of the frames before it; 0 for the first frame
    std::size_t frames;
    long long budget;
    // The first frame: only its PngFrameTimeKeyword text is read, as only
    // the first frame's time is used.
    bool first;
};

// One PNG file as a picture, its pixels that are not fully opaque laid
// onto the background; false with *error when it breaks the limits or is
// broken.
bool png_load(const std::vector<Uchar> &bytes, const PngLimits *limits, Rgb background,
              Picture *pic, std::string *error);

// -------------------------------------------------------------- colours

// Brings pictures to indexed frames. A truecolour picture's colours take
// the table entries that already hold them, and new colours the entries
// left unused longest, so that colours stay where they are from frame to
// frame and the palette chunks stay small.
struct Indexer {
    Rgb exact[ColorCount] = {}; // the 8-bit colours behind the current table
    long last_used[ColorCount];
    long frame = 0;
    std::unordered_set<Ulong> lossy_seen;

    Indexer() { std::fill(std::begin(last_used), std::end(last_used), -1); }
};

// n pixels of three bytes of colour as a frame.
bool index_truecolor(Indexer *ix, const Uchar *rgb, std::size_t n, EncodeFrame *frame,
                     std::string *error);

// A picture as the next frame.
bool picture_frame(Indexer *ix, Picture *pic, EncodeFrame *frame, std::string *error);

// A picture as three bytes of colour a pixel, in *rgb.
void picture_rgb(Picture *pic, std::vector<Uchar> *rgb);

// n pixels that index a table of count colours (each exact in six bits) as
// a frame: a colour keeps the entry that held it in the frame before, so
// that only the colours that differ change.
void index_quantized(Indexer *ix, const Uchar *indices, std::size_t n, const Rgb *table, int count,
                     EncodeFrame *frame);

// ------------------------------------------------------------ reduction

// libimagequant's state (image_quantize.cpp): its settings, the histogram
// of every frame while the first pass reads them, the table it makes from
// it, and one frame's work.
struct Quantizer {
    InputQuantize settings;
    liq_attr *attr = nullptr;
    liq_histogram *histogram = nullptr;
    liq_result *table = nullptr; // one for every frame, once made
    std::vector<Uchar> rgba, indices;
    double error = -1; // the worst of the tables' quantization error

    Quantizer() = default;
    Quantizer(const Quantizer &) = delete;
    Quantizer &operator=(const Quantizer &) = delete;
    ~Quantizer();
};

// Starts on the settings (colours reduced when settings.colors > 0).
bool quantize_start(Quantizer *q, const InputQuantize *settings, std::string *error);
// Adds a frame of width x height pixels of three bytes to the histogram.
bool quantize_add(Quantizer *q, const Uchar *rgb, Ulong width, Ulong height, std::string *error);
// Makes the one table from the histogram.
bool quantize_make_table(Quantizer *q, std::string *error);
// A frame's colours reduced, with the one table once it is made, else a
// table of its own, and indexed as the next frame.
bool quantize_frame(Quantizer *q, Indexer *ix, const Uchar *rgb, Ulong width, Ulong height,
                    EncodeFrame *frame, std::string *error);

// ------------------------------------------------------------------ GIF

// The frames of an animated GIF as a viewer shows them, each drawn over
// what the one before left (after its disposal), as three bytes a pixel.
// The screen is transparent where no image has drawn, or where an image's
// disposal cleared it, as today's viewers show it (the logical screen's
// background colour is not used): those pixels have the background colour,
// and drawn tells which pixels an image holds.
struct GifCanvas {
    Ulong width = 0, height = 0;
    std::vector<Uchar> rgb, saved;
    std::vector<bool> drawn, saved_drawn;
    std::size_t drawn_count = 0, saved_count = 0; // true in drawn, saved_drawn
    std::vector<GifPixelType> line;
    Rgb background{0, 0, 0};
};

// The second pass, an image at a time: the GIF as it is being drawn.
struct GifRead {
    std::vector<Uchar> bytes;
    ByteSource source{};
    GifFileType *gif = nullptr;
    GifCanvas canvas{};
    std::size_t pixels = 0;
    std::size_t images = 0; // drawn so far
};

// The first pass: every image's descriptor checked and its data skipped;
// the count and the pixels of the images kept to the budget.
bool gif_survey(ByteSource *source, long long budget, std::size_t *count, Long *delay_ms,
                std::string *error);

// The second pass started on g->bytes, and ended.
bool gif_read_start(GifRead *g, std::string *error);
void gif_read_close(GifRead *g);

// Draws the next image on the canvas and copies the canvas, three bytes a
// pixel, to *rgb; *done at the end of the GIF. *translucent when the frame
// shows some of the screen transparent.
bool gif_read_next(GifRead *g, Rgb background, std::vector<Uchar> *rgb, bool *done,
                   bool *translucent, std::string *error);

// --------------------------------------------------------------- files

enum class Kind { Png, Gif, Flic, Other };

// What a file is, by its first bytes.
Kind bytes_kind(const std::vector<Uchar> &bytes);
// Whether path names a regular file whose header is a flic's. Such a file
// is read again by its name rather than held: it may be far larger than
// anything flicmake needs at once.
bool regular_file_is_flic(const std::string &path);

// The whole file, read once from one open: a pipe or standard input ("-")
// as well as a file.
bool read_whole(const std::string &path, std::vector<Uchar> *bytes, std::string *error);

// The PNG files of a folder in name order (byte order, as flic2png's
// numbered names sort).
bool folder_frames(const std::string &dir, std::vector<std::string> *files, std::string *error);

// The inputs as files: each folder's PNG files in its place.
bool input_files(const std::vector<std::string> *inputs, std::vector<std::string> *files,
                 std::string *error);

} // namespace image_parts
