// Dots and horizontal runs, clipped to the screen. The decoders write no
// pixel by any other way, and a flic may be bigger than the screen or sit
// partly off it, so these routines are where out-of-range writes stop.
// Positions and lengths are signed 16-bit and may be anything.
// Runs that lie wholly on the screen are drawn inline (drawing_runs.h) and
// never come here; every other run of a pixel or more is counted.
#include "pcclone.h"

#include <cstring>

namespace {

// Notes that row y changed, so that the window shows it and a black
// rectangle kept on the screen clears it again.
void mark_row(Screen *s, Short y) {
    screen_runs::mark_row(s, y);
}

Pixel *pixel_at(Screen *s, Short x, Short y) {
    return s->pixels + static_cast<long>(y) * s->width + x;
}

// Trims a run of *pwidth pixels starting at (*px, *py) to the part that is
// on the screen, moving its start right and shortening it as needed. 0 means
// draw nothing (the row is off the screen, the run misses it sideways, or
// the length was negative) and changes nothing; 1 means the trimmed run,
// which may be empty, can be written as it stands.
Boolean line_clip(const Screen *s, Short *px, const Short *py, Short *pwidth) {
    const Long x = *px;
    const Long y = *py;
    Long width = *pwidth;
    const Long xend = x + width;
    if (y < 0 || y >= s->height || xend < 0 || x >= s->width) return 0;
    if (width < 0) return 0;
    if (x < 0) {
        width = xend;
        *px = 0;
    }
    if (xend > s->width) width -= xend - s->width;
    *pwidth = static_cast<Short>(width);
    return 1;
}

} // namespace

void screen_put_dot_clipped(Screen *s, Short x, Short y, Pixel color) {
    ++s->cut_runs;
    if (x < 0 || x >= s->width || y < 0 || y >= s->height) return;
    *pixel_at(s, x, y) = color;
    mark_row(s, y);
}

void screen_copy_seg_clipped(Screen *s, Short x, Short y, const Pixel *pixels, Short count) {
    if (count > 0) ++s->cut_runs;
    const Short unclipped_x = x;
    if (!line_clip(s, &x, &y, &count) || count == 0) return;
    std::memcpy(pixel_at(s, x, y), pixels + (x - unclipped_x), static_cast<std::size_t>(count));
    mark_row(s, y);
}

void screen_repeat_one_clipped(Screen *s, Short x, Short y, Pixel color, Short count) {
    if (count > 0) ++s->cut_runs;
    if (!line_clip(s, &x, &y, &count) || count == 0) return;
    std::memset(pixel_at(s, x, y), color, static_cast<std::size_t>(count));
    mark_row(s, y);
}

void screen_repeat_two_clipped(Screen *s, Short x, Short y, Pixels2 pixels2, Short count) {
    if (count > 0) ++s->cut_runs;
    // The run is 2 * count pixels; its pixel x + j is pixels[j % 2].
    const Long length = Long{count} * 2;
    if (length > 0x7FFF)
        count = 0x7FFF; // more than any screen row holds
    else
        count = static_cast<Short>(length);
    const Short unclipped_x = x;
    if (!line_clip(s, &x, &y, &count) || count == 0) return;
    Pixel *out = pixel_at(s, x, y);
    const Pixel first = pixels2.pixels[(x - unclipped_x) & 1];
    const Pixel second = pixels2.pixels[((x - unclipped_x) & 1) ^ 1];
    if (first == second) { // one colour, as a black chunk draws: a plain fill
        std::memset(out, first, static_cast<std::size_t>(count));
        mark_row(s, y);
        return;
    }
    for (Short j = 0; j + 1 < count; j += 2) {
        out[j] = first;
        out[j + 1] = second;
    }
    if (count & 1) out[count - 1] = first;
    mark_row(s, y);
}

void screen_runs::copy_long(Pixel *out, const Pixel *in, std::size_t n) {
    std::memcpy(out, in, n);
}
