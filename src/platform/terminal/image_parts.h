// What the image painters (kitty.cpp, sixel.cpp, iterm.cpp) share: the
// screen as they last drew it, to find what changed, and the pieces of
// their escape sequences.
#pragma once

#include "platform/terminal/terminal_parts.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

// A rectangle of the screen; empty when width or height is 0.
struct ImageRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The screen as a painter last drew it.
struct ImageCopy {
    std::vector<Pixel> pixels;
    std::array<Color, ColorCount> colors{};
    Short width = 0;
    Short height = 0;
    bool drawn = false; // whether pixels and colors hold what the terminal shows
};

// What differs between the copy and rows top .. bottom - 1 of the screen:
// the rectangle around the pixels that changed, or the whole screen when
// all is set, nothing was drawn yet, or the colours or the size changed
// (*whole then says so). The copy is brought up to date.
ImageRect image_changes(ImageCopy *copy, const Screen *s, Short top, Short bottom, bool all,
                        bool *whole);

// Appends the cursor move to cell column, row (counted from 0).
void image_move_to(std::string *out, int column, int row);

// Appends the base64 text of the bytes.
void image_append_base64(std::string *out, const Uchar *bytes, std::size_t count);
