// The shape of one pixel in the display mode a picture size was made for:
// the old PC modes filled a 4:3 monitor whatever their count of rows, so
// their pixels were not square.
#pragma once

#include "pcclone.h"

struct PixelShape {
    Ushort width; // one pixel is width : height, in lowest terms
    Ushort height;
};

// Square for a size that no such mode had.
PixelShape pixel_shape_for(Short picture_width, Short picture_height);
