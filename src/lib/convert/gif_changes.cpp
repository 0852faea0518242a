// The GIF driver's search for what a frame changed: the pixels whose index
// or colour differ from what the GIF shows, found tile by tile, and the
// rectangles around them that a frame is coded in.
#include "gif_parts.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace gif_parts {

bool pixel_changed(const FrameImage *f, std::size_t at) {
    if (f->everything) return true;
    const Pixel now = f->screen->pixels[at];
    const Pixel was = f->state->shown[at];
    if (now == was) return f->color_changed[now];
    return !same_color(f->screen->colors[now], f->state->shown_colors[was]);
}

long long out_area(const GifState *s, const Rect &r) {
    const long long width = s->first_x[static_cast<std::size_t>(r.right)] -
                            s->first_x[static_cast<std::size_t>(r.left)];
    const long long height = s->first_y[static_cast<std::size_t>(r.bottom)] -
                             s->first_y[static_cast<std::size_t>(r.top)];
    return width * height;
}

void find_changed_colors(const GifState *s, const Screen *screen, bool changed[ColorCount]) {
    for (int i = 0; i < ColorCount; ++i)
        changed[i] = !same_color(s->shown_colors[i], screen->colors[i]);
}

namespace {

// Whether a pixel of columns left .. right - 1 of the row starting at line
// changed. Without a colour change only the indices can differ.
bool span_changed(const FrameImage *f, std::size_t line, int left, int right, bool colors) {
    const auto from = line + static_cast<std::size_t>(left);
    if (!colors)
        return std::memcmp(f->screen->pixels + from, f->state->shown.data() + from,
                           static_cast<std::size_t>(right - left)) != 0;
    for (int x = left; x < right; ++x)
        if (pixel_changed(f, line + static_cast<std::size_t>(x))) return true;
    return false;
}

// The first and one past the last changed pixel of columns left .. right -
// 1 of the row starting at line; first == right when none. Without a colour
// change only a pixel whose index differs can have changed, so the search
// skips to those, a word at a time (but in the plain form).
void row_changes(const FrameImage *f, std::size_t line, int left, int right, bool colors,
                 int *first, int *last_end) {
    const bool skip = !colors && !f->state->options.plain;
    const Uchar *now = f->screen->pixels + line, *was = f->state->shown.data() + line;
    const auto to_next = [&](int x) {
        return skip ? x + static_cast<int>(bytes_first_difference(
                              now + x, was + x, static_cast<std::size_t>(right - x)))
                    : x;
    };
    const auto to_before = [&](int end) {
        return skip ? left + static_cast<int>(bytes_difference_end(
                                 now + left, was + left, static_cast<std::size_t>(end - left)))
                    : end;
    };
    int x = to_next(left);
    while (x < right && !pixel_changed(f, line + static_cast<std::size_t>(x)))
        x = to_next(x + 1);
    *first = x;
    if (x == right) return;
    int end = to_before(right);
    while (!pixel_changed(f, line + static_cast<std::size_t>(end - 1)))
        end = to_before(end - 1);
    *last_end = end;
}

// Shrinks the rectangle to the changed pixels in it; empty (right <= left)
// when there are none. A row whose indices differ may still show the same
// colours.
Rect tighten(const FrameImage *f, const Rect &r, bool colors) {
    const auto w = static_cast<std::size_t>(f->state->width);
    Rect t{r.right, r.bottom, r.left, r.top};
    for (int y = r.top; y < r.bottom; ++y) {
        const std::size_t line = static_cast<std::size_t>(y) * w;
        int first = r.right, end = r.left;
        row_changes(f, line, r.left, r.right, colors, &first, &end);
        if (first == r.right) continue;
        t.left = std::min(t.left, first);
        t.right = std::max(t.right, end);
        t.top = std::min(t.top, y);
        t.bottom = y + 1;
    }
    return t;
}

// The tiles of rows top .. bottom - 1 that hold a changed pixel, as
// rectangles: the runs of side by side changed tiles of each row of tiles,
// a run joined to the one above it when they span the same columns. Each
// row is first searched for its first and last differing index, so that
// rows without change cost little; those that differ are added to *rows,
// as that stretch (without a colour change).
std::vector<Rect> changed_tiles(const FrameImage *f, int top, int bottom, bool colors,
                                std::vector<Rect> *rows) {
    const GifState *s = f->state;
    const auto w = static_cast<std::size_t>(s->width);
    const int columns = (s->width + TileSide - 1) / TileSide;
    std::vector<Rect> rects;
    std::vector<std::size_t> above, here; // runs ending on the row of tiles before, and this
    std::vector<Uchar> dirty(static_cast<std::size_t>(columns));
    for (int band = top; band < bottom;) {
        const int band_end = std::min(bottom, (band / TileSide + 1) * TileSide);
        std::fill(dirty.begin(), dirty.end(), 0);
        bool any = false;
        for (int y = band; y < band_end; ++y) {
            const std::size_t line = static_cast<std::size_t>(y) * w;
            // With a colour change every pixel must be looked at anyway.
            int from_tile = 0, to_tile = columns;
            if (!colors) {
                const Uchar *now = f->screen->pixels + line, *was = s->shown.data() + line;
                const std::size_t first = bytes_first_difference(now, was, w);
                if (first == w) continue;
                const std::size_t end = bytes_difference_end(now, was, w);
                rows->push_back(Rect{static_cast<int>(first), y, static_cast<int>(end), y + 1});
                // The tiles of the row's first and last differences differ;
                // those outside them do not.
                from_tile = static_cast<int>(first / TileSide);
                to_tile = static_cast<int>((end - 1) / TileSide) + 1;
                dirty[static_cast<std::size_t>(from_tile)] = 1;
                dirty[static_cast<std::size_t>(to_tile - 1)] = 1;
            }
            any = true;
            for (int c = from_tile; c < to_tile; ++c)
                if (dirty[static_cast<std::size_t>(c)] == 0 &&
                    span_changed(f, line, c * TileSide, std::min(s->width, (c + 1) * TileSide),
                                 colors))
                    dirty[static_cast<std::size_t>(c)] = 1;
        }
        here.clear();
        std::size_t next_above = 0;
        for (int c = 0; any && c < columns;) {
            if (dirty[static_cast<std::size_t>(c)] == 0) {
                ++c;
                continue;
            }
            int end = c;
            while (end < columns && dirty[static_cast<std::size_t>(end)] != 0)
                ++end;
            const int left = c * TileSide, right = std::min(s->width, end * TileSide);
            while (next_above < above.size() && rects[above[next_above]].left < left)
                ++next_above;
            if (next_above < above.size() && rects[above[next_above]].left == left &&
                rects[above[next_above]].right == right &&
                rects[above[next_above]].bottom == band) {
                rects[above[next_above]].bottom = band_end;
                here.push_back(above[next_above]);
            } else {
                rects.push_back(Rect{left, band, right, band_end});
                here.push_back(rects.size() - 1);
            }
            c = end;
        }
        above.swap(here);
        band = band_end;
    }
    return rects;
}

} // namespace

std::vector<Rect> changed_rects(const FrameImage *f, int top, int bottom, bool colors,
                                std::vector<Rect> *rows) {
    std::vector<Rect> rects = changed_tiles(f, top, bottom, colors, rows);
    const GifState *s = f->state;
    Rect box{s->width, s->height, 0, 0};
    long long own = 0;
    std::size_t kept = 0;
    for (const Rect &tiles : rects) {
        const Rect r = tighten(f, tiles, colors);
        if (r.right <= r.left) continue;
        rects[kept++] = r;
        box = Rect{std::min(box.left, r.left), std::min(box.top, r.top),
                   std::max(box.right, r.right), std::max(box.bottom, r.bottom)};
        own += out_area(s, r);
    }
    rects.resize(kept);
    if (rects.size() <= 1) return rects;
    if (s->options.plain) return {box};
    const long long whole = out_area(s, box);
    const auto count = static_cast<long long>(rects.size());
    if (whole > SplitMinArea && whole > own + count * ImageCost) return rects;
    return {box};
}

} // namespace gif_parts
