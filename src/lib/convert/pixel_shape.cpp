/*
 * Looks a picture size up in a table of display modes to get its pixel's shape, and turns that
 * shape into a stretch of the rows or the columns. The stretched side length, the source map and
 * the fitted scale all go through the same rounding, so sizes and maps agree. A separate parser
 * reads the box that a picture can be fitted into. Nothing here keeps state between calls.
 */
#include "pixel_shape.h"

namespace {

struct ModeShape {
    Short width, height; // the mode's picture
    PixelShape pixel;
};

// Each of these filled a 4:3 screen: a pixel is (4 / width) : (3 / height).
constexpr ModeShape mode_shapes[] = {
    {320, 200, {5, 6}},   // VGA and MCGA, 256 colours
    {320, 400, {5, 3}},   // VGA unchained, 256 colours
    {640, 200, {5, 12}},  // CGA and EGA
    {640, 350, {35, 48}}, // EGA
    {640, 400, {5, 6}},   // VESA, 256 colours
};

} // namespace

PixelShape pixel_shape_for(Short picture_width, Short picture_height) {
    for (const ModeShape &mode : mode_shapes)
        if (mode.width == picture_width && mode.height == picture_height) return mode.pixel;
    return {1, 1};
}

void pixel_shape_square(Short picture_width, Short picture_height, PixelStretch *columns,
                        PixelStretch *rows) {
    const PixelShape pixel = pixel_shape_for(picture_width, picture_height);
    *columns = PixelStretch{1, 1};
    *rows = PixelStretch{1, 1};
    // At most one of the two tests holds, so only one side ever grows: 320x200 has 5:6 pixels, its
    // rows stretch by 6/5 and 200 become 240.
    if (pixel.height > pixel.width) *rows = PixelStretch{pixel.height, pixel.width};
    if (pixel.width > pixel.height) *columns = PixelStretch{pixel.width, pixel.height};
}

// Adding den - 1 rounds up: 320 columns at 5/3 give 1602 / 3 = 534.
long long pixel_shape_stretched(long long length, PixelStretch stretch) {
    return (length * stretch.num + stretch.den - 1) / stretch.den;
}

std::vector<int> pixel_shape_source_map(int length, PixelStretch stretch, int scale) {
    std::vector<int> map(static_cast<std::size_t>(pixel_shape_stretched(length, stretch) * scale));
    // Dividing by scale first repeats each stretched position exactly scale times. At 6/5 and
    // scale 1, positions 0 to 5 show 0, 0, 1, 2, 3, 4; the last position stays below length.
    for (std::size_t j = 0; j < map.size(); ++j)
        map[j] = static_cast<int>(static_cast<long long>(j) / scale * stretch.den / stretch.num);
    return map;
}

int pixel_shape_fit(Short picture_width, Short picture_height, bool square, long long box_width,
                    long long box_height, int most) {
    PixelStretch columns{1, 1}, rows{1, 1};
    if (square) pixel_shape_square(picture_width, picture_height, &columns, &rows);
    const long long width = pixel_shape_stretched(picture_width, columns);
    const long long height = pixel_shape_stretched(picture_height, rows);
    int scale = 0;
    // A 320x200 picture made square is 320x240, so a 1000x800 box gives 3, as 4 would need 1280
    // columns.
    while (scale < most && width * (scale + 1) <= box_width && height * (scale + 1) <= box_height)
        ++scale;
    return scale;
}

std::string pixel_shape_unfit_text(long long box_width, long long box_height) {
    return "does not fit within " + std::to_string(box_width) + "x" + std::to_string(box_height) +
           " even at scale 1; written at scale 1";
}

namespace {

// A number from 1 to 65535 at *at, up to the first byte that is not a
// digit; false when there is none or it is out of range.
bool parse_side(const char **at, long long *side) {
    long long value = 0;
    const char *start = *at;
    // Six digits at most are read, so value cannot overflow; a seventh is left for the caller's
    // check of the next byte to reject.
    for (; **at >= '0' && **at <= '9' && *at - start < 6; ++*at)
        value = value * 10 + (**at - '0');
    if (*at == start || value < 1 || value > 65535) return false;
    *side = value;
    return true;
}

} // namespace

bool pixel_shape_parse_box(const char *text, long long *width, long long *height) {
    const char *at = text;
    long long w = 0, h = 0;
    if (!parse_side(&at, &w) || *at != 'x') return false;
    ++at;
    if (!parse_side(&at, &h) || *at != '\0') return false;
    *width = w;
    *height = h;
    return true;
}
