// Writes a screen as an 8-bit indexed PNG whose palette is the screen's
// colour table.
#pragma once

#include "pcclone.h"

// Returns 0, or the system's error number (EIO when libpng failed without
// one); a file that could not be written whole is removed. Prints nothing.
int png_write_screen(const char *path, const Screen *s);

// A six-bit colour component widened to eight bits: 63 becomes 255.
inline Uchar widen_component(Uchar v) {
    return static_cast<Uchar>((v << 2) | (v >> 4));
}
