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
