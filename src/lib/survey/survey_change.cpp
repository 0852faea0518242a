// What a frame changed, for the survey: the rows and columns that differ
// from the picture before, found row by row with a merge that compares,
// gathers the differing bits and brings the picture before up to date in
// one pass, and whether the colours changed.
#include "survey_parts.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace survey_parts {

void take_picture(const Screen *s, Picture *p) {
    const std::size_t count =
        static_cast<std::size_t>(s->width) * static_cast<std::size_t>(s->height);
    if (count != p->count) {
        p->pixels.reset(static_cast<Pixel *>(std::malloc(count > 0 ? count : 1)));
        if (!p->pixels) throw std::bad_alloc();
    }
    p->count = count;
    if (count > 0) std::memcpy(p->pixels.get(), s->pixels, count);
    std::memcpy(p->colors, s->colors, sizeof p->colors);
}

void start_picture(const Screen *s, Picture *p) {
    const std::size_t count =
        static_cast<std::size_t>(s->width) * static_cast<std::size_t>(s->height);
    p->pixels.reset(static_cast<Pixel *>(std::malloc(count > 0 ? count : 1)));
    if (!p->pixels) throw std::bad_alloc();
    // Written, not left to calloc: the merge reads a row before it writes
    // it, and a page of calloc's read first is faulted in twice.
    if (count > 0) std::memset(p->pixels.get(), 0, count);
    p->count = count;
    std::memcpy(p->colors, s->colors, sizeof p->colors);
}

bool same_pixels(const Screen *s, const Picture &p) {
    return p.count == 0 || std::memcmp(p.pixels.get(), s->pixels, p.count) == 0;
}

bool same_colors(const Screen *s, const Picture &p) {
    return std::memcmp(p.colors, s->colors, sizeof p.colors) == 0;
}

namespace {

// Sixteen pixels at once, in whatever the machine has for it, and eight.
using Pixels16 = Pixel __attribute__((vector_size(16)));
using Pixels8 = std::uint64_t;

template <typename Block> Block load(const Pixel *p) {
    Block v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename Block> void store(Pixel *p, Block v) {
    std::memcpy(p, &v, sizeof v);
}

bool any_set(Pixels16 v) {
    return load<Pixels8>(reinterpret_cast<const Pixel *>(&v)) != 0 ||
           load<Pixels8>(reinterpret_cast<const Pixel *>(&v) + 8) != 0;
}
bool any_set(Pixels8 v) {
    return v != 0;
}

// One block of a row against the same block before, which is brought up to
// date; the bits that differ go into the columns' and into the row's.
template <typename Block>
void merge_block(const Pixel *now, Pixel *was, Pixel *columns, Block *row) {
    const Block pixels = load<Block>(now);
    const Block differ = pixels ^ load<Block>(was);
    store(columns, load<Block>(columns) | differ);
    *row |= differ;
    store(was, pixels);
}

// Compares a row of width pixels with the same row before and brings that
// one up to date, in one pass, block by block; the bits that differ are
// gathered, column by column, into columns. A last block that does not
// fit is moved back to end at the row's end: the pixels it covers twice
// are the same by then, and add nothing. True when the row differs.
template <typename Block>
bool merge_blocks(const Pixel *now, Pixel *was, Pixel *columns, std::size_t width) {
    Block row{};
    for (std::size_t x = 0; x + sizeof(Block) <= width; x += sizeof(Block))
        merge_block(now + x, was + x, columns + x, &row);
    if (const std::size_t last = width - sizeof(Block); width % sizeof(Block) != 0)
        merge_block(now + last, was + last, columns + last, &row);
    return any_set(row);
}

bool merge_row(const Pixel *now, Pixel *was, Pixel *columns, std::size_t width) {
    if (width >= sizeof(Pixels16)) return merge_blocks<Pixels16>(now, was, columns, width);
    if (width >= sizeof(Pixels8)) return merge_blocks<Pixels8>(now, was, columns, width);
    Pixel row = 0;
    for (std::size_t x = 0; x < width; ++x) {
        const auto differ = static_cast<Pixel>(now[x] ^ was[x]);
        columns[x] |= differ;
        row |= differ;
        was[x] = now[x];
    }
    return row != 0;
}

// The rectangle around the changes read off the columns gathered, from
// column left on, and the first and last rows that differed.
void put_change(const std::vector<Pixel> &columns, Long left, Short first, Short last,
                FrameInfo *frame) {
    if (first < 0) return;
    const auto begin = std::find_if(columns.begin(), columns.end(), [](Pixel c) { return c; });
    const auto end = std::find_if(columns.rbegin(), columns.rend(), [](Pixel c) { return c; });
    frame->changed = true;
    frame->x0 = static_cast<int>(left + (begin - columns.begin()));
    frame->y0 = first;
    frame->x1 = static_cast<int>(left + (columns.rend() - end)) - 1;
    frame->y1 = last;
}

// The same, when every pixel drawn lies on a line that the report holds:
// only those lines are gone over, each once for each time it was drawn on,
// so that the work follows the runs, not the rectangle around them (two
// pixels in opposite corners are two short lines). A part gone over twice
// is the same by then, and adds nothing.
void measure_lines(Screen *s, const FlicReport &report, Picture *before,
                   std::vector<Pixel> *columns, FrameInfo *frame) {
    const Long width = s->width, height = s->height;
    const Long left = std::clamp<Long>(report.drawn_left, 0, width);
    const Long right = std::clamp<Long>(report.drawn_right, 0, width);
    if (left >= right) return; // nothing drawn
    columns->assign(static_cast<std::size_t>(right - left), 0);
    Short first = -1, last = -1;
    for (const FlicDrawnLine &line : report.drawn_lines) {
        const Long from = std::clamp<Long>(line.left, left, right);
        const Long to = std::clamp<Long>(line.right, left, right);
        if (line.row < 0 || line.row >= height || from >= to) continue;
        const std::size_t at =
            static_cast<std::size_t>(line.row) * static_cast<std::size_t>(width) +
            static_cast<std::size_t>(from);
        if (merge_row(s->pixels + at, before->pixels.get() + at, columns->data() + (from - left),
                      static_cast<std::size_t>(to - from))) {
            first = first < 0 ? line.row : std::min(first, line.row);
            last = std::max(last, line.row);
        }
    }
    put_change(*columns, left, first, last, frame);
}

} // namespace

// What the frame just drawn changed against the picture before, which is
// brought up to date. Only the rows the drawing marked can differ, and in
// them only the columns that the report says were drawn on; each is gone
// over once, and the rectangle around all changes is read off the rows
// and the columns that differed.
void measure_change(Screen *s, const FlicReport &report, Picture *before,
                    std::vector<Pixel> *columns, FrameInfo *frame) {
    Short top = 0, bottom = 0;
    Boolean colors = 0;
    screen_take_changes(s, &top, &bottom, &colors);
    if (colors && !same_colors(s, *before)) {
        frame->colors_changed = true;
        std::memcpy(before->colors, s->colors, sizeof before->colors);
    }
    if (top >= bottom) return;
    if (!report.drawn_lines_partial) {
        measure_lines(s, report, before, columns, frame);
        return;
    }
    // The screen is the picture, at its corner: its columns are the picture's.
    const Long width = s->width;
    Long left = std::clamp<Long>(report.drawn_left, 0, width);
    Long right = std::clamp<Long>(report.drawn_right, 0, width);
    if (left >= right) left = 0, right = width; // nothing said: every column
    const auto span = static_cast<std::size_t>(right - left);
    columns->assign(span, 0);
    Short first = -1, last = -1;
    for (Short y = top; y < bottom; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                               static_cast<std::size_t>(left);
        if (merge_row(s->pixels + at, before->pixels.get() + at, columns->data(), span)) {
            if (first < 0) first = y;
            last = y;
        }
    }
    put_change(*columns, left, first, last, frame);
}

} // namespace survey_parts

bool survey_merge_row(const Pixel *now, Pixel *was, Pixel *columns, std::size_t width) {
    return survey_parts::merge_row(now, was, columns, width);
}
