// The pictures flicmake takes: PNG frames (a folder of them in name order,
// or a list) or one animated GIF, brought to indexed frames with six-bit
// colour tables, pixels that are not fully opaque laid onto a background
// colour. A frame of more than 256 colours is refused unless colours are
// reduced (input_set_quantize, through libimagequant). A flic as the only input is known here and
// handed back whole (input_take_flic), for the flic reader to decode.
#pragma once

#include "flic.h"
#include "flic_encoder.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// The work flicmake takes on: frame width x height x frame count is at
// most this many pixels, which also bounds the coded flic (at most one byte
// a pixel, with its chunk headers, within the 4 GiB that a flic's size
// field counts); a GIF's images, each decoded line by line, hold at most as
// many pixels in all. Frames are read one at a time, so memory follows one
// frame's size, not this.
enum : long long { InputPixelBudget = 1LL << 32 };
// The largest input file; each is read whole before it is decoded, so that
// a pipe is read once.
enum : std::size_t { InputFileLimit = std::size_t{1} << 30 };

struct InputFrames {
    std::vector<EncodeFrame> frames;
    Ushort width = 0;
    Ushort height = 0;
    bool from_gif = false;
    // For a GIF: milliseconds per frame when every frame has the same delay,
    // else -1.
    Long gif_delay_ms = -1;
    // Colours that six bits cannot hold exactly: an 8-bit component c keeps
    // its value only when c == (v << 2) | (v >> 4) for v = c >> 2.
    Long lossy_colors = 0;
};

struct InputWork; // the files, the picture being decoded, the colour indexer

// A colour of 8-bit components, as PNG and GIF files give them.
struct InputColor {
    Uchar r, g, b;
};

// How colours are reduced (flicmake's --colors): to at most colors table
// entries of six bits a component, by libimagequant, one table for every
// frame (from a histogram of all of them, which reads the frames twice) or
// one for each frame.
struct InputQuantize {
    int colors = 0; // 0: none reduced; else 2 to 256
    bool dither = false;
    bool per_frame = false;
};

// Hands the frames of the inputs one at a time: the frames' count (and for
// a GIF its size and delay) is known once it opens, the size of PNG frames
// once the first is read.
struct InputReader {
    std::shared_ptr<InputWork> work;
    Ushort width = 0;
    Ushort height = 0;
    std::size_t frame_count = 0;
    bool from_gif = false;
    // The only input is a flic (known by its header): flicmake makes it
    // again from what the flic reader decodes, after input_take_flic.
    bool from_flic = false;
    Long gif_delay_ms = -1; // as InputFrames::gif_delay_ms
    Long lossy_colors = 0;  // in the frames read so far
    // The first input with a pixel that is not fully opaque (PNG alpha, a
    // transparent palette entry or colour, or a GIF's screen where no image
    // is drawn), in the frames read so far; empty when there is none. Such
    // pixels are laid onto the background colour.
    std::string flattened;
    // The time per frame that flic2png recorded in the first PNG (its
    // PngFrameTimeKeyword text), once that is read; units 0 when it has
    // none, or none that input_parse_frame_time takes.
    FlicFrameTime png_frame_time{0, 0};
    // When colours are reduced: the worst of libimagequant's measure of its
    // tables' error (its mean square error on a scale of 0 to 255 a
    // component, weighted as it sees colours) in the frames read so far; -1
    // before a table is made.
    double quantization_error = -1;
};

// Opens the inputs; "-" is standard input. False with *error set to
// "PATH: text" for the input that failed (a folder that has no PNG, a GIF
// whose first pass finds it broken or beyond the budget).
bool input_open(const std::vector<std::string> *inputs, InputReader *r, std::string *error);
// The same for one PNG or GIF file held in memory (the bytes are copied),
// named name in messages, within a budget of budget pixels.
bool input_open_bytes(const Uchar *data, std::size_t size, const std::string &name,
                      long long budget, InputReader *r, std::string *error);
// The colour that pixels which are not fully opaque are laid onto, each
// component out = round((c * a + background * (255 - a)) / 255); black
// unless this is called, before the first frame is read.
void input_set_background(InputReader *r, InputColor background);
// Colours reduced as *q says (q->colors from 2 to 256), before the first
// frame is read.
void input_set_quantize(InputReader *r, const InputQuantize *q);
// The next frame in *frame, or *done when there is none. False with *error
// set to "PATH: text" ("PATH: out of memory" included).
bool input_next_frame(InputReader *r, EncodeFrame *frame, bool *done, std::string *error);
void input_close(InputReader *r);
// For a reader from_flic: the input's path ("-" for standard input) and the
// bytes read from it as the reader opened, moved to *bytes. A regular file
// is not read ahead: *bytes is then empty, and the flic is read by its
// path.
void input_take_flic(InputReader *r, std::string *path, std::vector<Uchar> *bytes);

// The time per frame in a PngFrameTimeKeyword text, "N/D s" (N and D
// positive decimal numbers, N / D seconds), when it is one a player can keep
// (flic_speed_kind gives FlicSpeedFine). False for anything else.
bool input_parse_frame_time(const std::string &text, FlicFrameTime *time);
// The speed_ms of EncodeParams that gives a flic of this kind (an FLI,
// which counts in 1/70 s, or an FLC, in milliseconds) the time per frame,
// which must be one a player can keep: exact when it is given in the
// flic's unit, otherwise rounded to the nearest unit, and at least one.
Long input_speed_ms(FlicFrameTime time, bool fli);

// Reads the inputs in order, every frame held; "-" is standard input. False with *error set
// to "PATH: text" for the input that failed.
bool input_load(const std::vector<std::string> *inputs, InputFrames *out, std::string *error);

// The files input_load reads, in its order: each input that is a file, and
// the PNG frames of each input that is a folder. False when a folder cannot
// be listed (*files then holds what was listed before it).
bool input_list_files(const std::vector<std::string> *inputs, std::vector<std::string> *files);

// Reads one PNG or GIF file held in memory, named name in messages, within
// a budget of budget pixels (as InputPixelBudget).
bool input_load_bytes(const Uchar *data, std::size_t size, const std::string &name,
                      long long budget, InputFrames *out, std::string *error);
