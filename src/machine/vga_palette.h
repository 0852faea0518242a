/*
 * Declares the starting colours of a screen shown on a display.
 */
#pragma once

#include "pcclone.h"

/* Six-bit components, since screen_open_sized copies the table unshifted. */
extern const Color vga_mode13_palette[ColorCount];
