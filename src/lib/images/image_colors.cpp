// flicmake's colours: pictures brought to indexed frames with six-bit
// colour tables, the colours of a truecolour picture kept in the table
// entries that held them before.
#include "image_parts.h"
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace image_parts {

namespace {

// Whether six bits cannot hold the colour exactly: a component keeps its
// value only when its top six bits widened give it back.
bool lossy(Rgb c) {
    auto keeps = [](Uchar v) { return widen_component(static_cast<Uchar>(v >> 2)) == v; };
    return !keeps(c.r) || !keeps(c.g) || !keeps(c.b);
}

void indexer_note(Indexer *ix, Rgb c) {
    if (lossy(c)) ix->lossy_seen.insert(rgb_key(c));
}

void indexer_emit(const Indexer *ix, EncodeFrame *frame) {
    for (int i = 0; i < ColorCount; ++i)
        frame->colors[i] =
            Color{static_cast<Uchar>(ix->exact[i].r >> 2), static_cast<Uchar>(ix->exact[i].g >> 2),
                  static_cast<Uchar>(ix->exact[i].b >> 2)};
}

void index_indexed(Indexer *ix, Picture *pic, EncodeFrame *frame) {
    for (int i = 0; i < ColorCount; ++i) {
        ix->exact[i] = i < pic->palette_size ? pic->palette[i] : Rgb{0, 0, 0};
        if (i < pic->palette_size) indexer_note(ix, pic->palette[i]);
        ix->last_used[i] = ix->frame;
    }
    frame->pixels = std::move(pic->data);
    indexer_emit(ix, frame);
}

// The entries for this frame's colours, in order of first appearance.
void assign_entries(Indexer *ix, const std::vector<Rgb> &colors,
                    std::unordered_map<Ulong, Pixel> *entry) {
    bool taken[ColorCount] = {};
    std::vector<std::size_t> homeless;
    for (std::size_t k = 0; k < colors.size(); ++k) {
        int best = -1;
        for (int i = 0; i < ColorCount; ++i)
            if (!taken[i] && rgb_key(ix->exact[i]) == rgb_key(colors[k]) &&
                (best < 0 || ix->last_used[i] > ix->last_used[best]))
                best = i;
        if (best < 0) {
            homeless.push_back(k);
            continue;
        }
        taken[best] = true;
        (*entry)[rgb_key(colors[k])] = static_cast<Pixel>(best);
    }
    std::vector<int> free;
    for (int i = 0; i < ColorCount; ++i)
        if (!taken[i]) free.push_back(i);
    std::stable_sort(free.begin(), free.end(),
                     [ix](int a, int b) { return ix->last_used[a] < ix->last_used[b]; });
    for (std::size_t n = 0; n < homeless.size(); ++n) {
        const int i = free[n];
        ix->exact[i] = colors[homeless[n]];
        taken[i] = true;
        (*entry)[rgb_key(colors[homeless[n]])] = static_cast<Pixel>(i);
    }
    for (int i = 0; i < ColorCount; ++i)
        if (taken[i]) ix->last_used[i] = ix->frame;
}

} // namespace

bool index_truecolor(Indexer *ix, const Uchar *rgb, std::size_t n, EncodeFrame *frame,
                     std::string *error) {
    std::unordered_map<Ulong, Pixel> entry;
    std::vector<Rgb> colors;
    std::unordered_set<Ulong> seen;
    Ulong previous = 0xFFFFFFFF; // no colour: keys have 24 bits
    for (std::size_t p = 0; p < n; ++p) {
        const Rgb c{rgb[3 * p], rgb[3 * p + 1], rgb[3 * p + 2]};
        // A pixel of the colour before it is seen already.
        if (rgb_key(c) == previous) continue;
        previous = rgb_key(c);
        if (!seen.insert(rgb_key(c)).second) continue;
        if (colors.size() == ColorCount) {
            *error = "more than 256 colours; --colors N reduces them";
            return false;
        }
        colors.push_back(c);
        indexer_note(ix, c);
    }
    assign_entries(ix, colors, &entry);
    frame->pixels.resize(n);
    Ulong last_key = 0xFFFFFFFF;
    Pixel last = 0;
    for (std::size_t p = 0; p < n; ++p) {
        const Ulong key = rgb_key(Rgb{rgb[3 * p], rgb[3 * p + 1], rgb[3 * p + 2]});
        if (key != last_key) {
            last = entry[key];
            last_key = key;
        }
        frame->pixels[p] = last;
    }
    indexer_emit(ix, frame);
    return true;
}

void index_quantized(Indexer *ix, const Uchar *indices, std::size_t n, const Rgb *table, int count,
                     EncodeFrame *frame) {
    // Two entries of the table may hold one colour: they take one entry.
    std::vector<Rgb> colors;
    std::unordered_set<Ulong> seen;
    for (int k = 0; k < count; ++k)
        if (seen.insert(rgb_key(table[k])).second) colors.push_back(table[k]);
    std::unordered_map<Ulong, Pixel> entry;
    assign_entries(ix, colors, &entry);
    Pixel to_entry[ColorCount] = {};
    for (int k = 0; k < count; ++k)
        to_entry[k] = entry[rgb_key(table[k])];
    frame->pixels.resize(n);
    for (std::size_t p = 0; p < n; ++p)
        frame->pixels[p] = to_entry[indices[p]];
    indexer_emit(ix, frame);
}

void picture_rgb(Picture *pic, std::vector<Uchar> *rgb) {
    if (!pic->indexed) {
        *rgb = std::move(pic->data);
        return;
    }
    rgb->resize(3 * pic->data.size());
    for (std::size_t p = 0; p < pic->data.size(); ++p) {
        // An index past the table is black, as picture_frame's frames show it.
        const Uchar i = pic->data[p];
        const Rgb c = i < pic->palette_size ? pic->palette[i] : Rgb{0, 0, 0};
        (*rgb)[3 * p] = c.r;
        (*rgb)[3 * p + 1] = c.g;
        (*rgb)[3 * p + 2] = c.b;
    }
}

bool picture_frame(Indexer *ix, Picture *pic, EncodeFrame *frame, std::string *error) {
    if (pic->indexed) {
        index_indexed(ix, pic, frame);
    } else if (!index_truecolor(ix, pic->data.data(),
                                static_cast<std::size_t>(pic->width) * pic->height, frame, error)) {
        return false;
    }
    ++ix->frame;
    return true;
}

} // namespace image_parts
