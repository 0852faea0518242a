// The shape of one pixel in the display mode a picture size was made for:
// the old PC modes filled a 4:3 monitor whatever their count of rows, so
// their pixels were not square. And how the converting tools make a
// picture larger: rows or columns repeated to make its pixels square, and
// every pixel repeated N x N times, nearest neighbour, so pixels stay sharp.
#pragma once

#include "pcclone.h"

#include <string>
#include <vector>

struct PixelShape {
    Ushort width; // one pixel is width : height, in lowest terms
    Ushort height;
};

// Square for a size that no such mode had.
PixelShape pixel_shape_for(Short picture_width, Short picture_height);

// One side stretched by num / den (num >= den) by repeating pixels.
struct PixelStretch {
    int num, den;
};

// The stretch of the columns and of the rows that makes the picture's
// pixels square: rows are repeated for pixels taller than wide, columns
// for pixels wider than tall.
void pixel_shape_square(Short picture_width, Short picture_height, PixelStretch *columns,
                        PixelStretch *rows);

// A side of length pixels stretched: rounded up, so that every pixel is
// kept at least once.
long long pixel_shape_stretched(long long length, PixelStretch stretch);

// For each position of a side of length pixels stretched and then scaled,
// the picture's position that it shows.
std::vector<int> pixel_shape_source_map(int length, PixelStretch stretch, int scale);

// The largest whole scale, from 1 to most, at which the picture (made
// square first when square is set) fits within box_width x box_height;
// 0 when even scale 1 does not fit.
int pixel_shape_fit(Short picture_width, Short picture_height, bool square, long long box_width,
                    long long box_height, int most);

// What the tools warn when the picture does not fit within --size's box
// even at scale 1, and is written at scale 1.
std::string pixel_shape_unfit_text(long long box_width, long long box_height);

// A box WxH for --size: two decimal numbers from 1 to 65535 and an x
// between; false for a text of any other form.
bool pixel_shape_parse_box(const char *text, long long *width, long long *height);
