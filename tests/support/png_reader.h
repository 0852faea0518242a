// Reads back the indexed PNGs that flic2png writes: size, index bytes and
// palette, as they stand in the file.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct PngImage {
    bool ok = false;
    std::string error; // why the file could not be read, when !ok
    unsigned width = 0;
    unsigned height = 0;
    int bit_depth = 0;
    int color_type = -1;
    // One byte per pixel, row-major; for an indexed image, the indices.
    std::vector<std::uint8_t> pixels;
    // The pHYs chunk, when there is one: pixels per unit along x and y, and
    // the unit (0: the two give only the pixels' shape).
    bool has_phys = false;
    unsigned phys_x = 0, phys_y = 0;
    int phys_unit = -1;
    // r, g, b per entry, as many entries as the PLTE chunk holds.
    std::vector<std::uint8_t> palette;
    // The text chunks, keyword and text, in file order.
    std::vector<std::pair<std::string, std::string>> texts;
};

PngImage png_read(const std::string &path);
