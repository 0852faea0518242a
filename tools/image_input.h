// The pictures flicmake takes: PNG frames (a folder of them in name order,
// or a list) or one animated GIF, brought to indexed frames with six-bit
// colour tables. No colour is reduced: a frame of more than 256 colours is
// refused.
#pragma once

#include "flic_encoder.h"

#include <cstddef>
#include <string>
#include <vector>

// What flicmake holds: every frame as one byte a pixel, so frame width x
// height x frame count is at most this many pixels; a GIF's images, read
// before they are drawn, hold at most as many pixels in all.
enum : long long { InputPixelBudget = 1LL << 30 };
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

// Reads the inputs in order; "-" is standard input. False with *error set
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
