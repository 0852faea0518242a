// The GIF driver's coding: the file's head and each image's descriptor,
// colour table and LZW data, each rectangle coded with and without
// transparency to keep the shorter.
#include "gif_lzw.h"
#include "gif_parts.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace gif_parts {

// Rectangles of at most this many pixels are coded with transparency both
// with wildcards and without, to keep the shorter.
enum : long long { WildcardsCheckedUpTo = 4096 };

// Rectangles of more pixels, coded with wildcards, are not coded opaque as
// well: there the wildcards' transparent form, which may send any
// unchanged pixel as its own colour, was never found to lose (on the
// samples and the benchmark flics the opaque form won only below 9000
// pixels), and the second coding cost a tenth of the time.
enum : long long { OpaqueCheckedUpTo = 16384 };

// Nor is it tried, with wildcards, on a rectangle whose pixels are half or
// more unchanged when the global table's indices take this many bits or
// more (33 colours or more): the wildcards may then send each unchanged
// pixel as its own colour or as transparent, and the opaque form never won
// there (none of 3025 such tries on the 640 x 480 benchmark flic), where
// with fewer colours, as on the samples, it often does.
enum : int { OpaqueSkippedFromBits = 6 };

void put_bytes(GifState *s, const void *data, std::size_t size) {
    if (s->write_failed || size == 0) return;
    if (std::fwrite(data, 1, size, s->file) != size) {
        s->write_failed = true;
        s->write_errno = errno;
    }
}

void put_bytes(GifState *s, std::initializer_list<Uchar> bytes) {
    put_bytes(s, bytes.begin(), bytes.size());
}

namespace {

Uchar low(long long v) {
    return static_cast<Uchar>(v & 0xFF);
}

Uchar high(long long v) {
    return static_cast<Uchar>((v >> 8) & 0xFF);
}

void append_table(Bytes *out, const Table *table) {
    for (int i = 0; i < table->size; ++i) {
        const Color &c = table->colors[i];
        out->insert(out->end(), {widen_component(c.r), widen_component(c.g), widen_component(c.b)});
    }
}

} // namespace

void put_head(GifState *s) {
    put_bytes(s, "GIF89a", 6);
    const auto packed = static_cast<Uchar>(0x80 | (7 << 4) | (table_bits(s->global.size) - 1));
    put_bytes(s, {low(s->out_width), high(s->out_width), low(s->out_height), high(s->out_height),
                  packed, 0, 0});
    Bytes rgb;
    append_table(&rgb, &s->global);
    put_bytes(s, rgb.data(), rgb.size());
    if (!s->options.once) {
        // The loop extension: repeat without end.
        put_bytes(s, {0x21, 0xFF, 0x0B});
        put_bytes(s, "NETSCAPE2.0", 11);
        put_bytes(s, {0x03, 0x01, 0x00, 0x00, 0x00});
    }
}

std::size_t gif_mark_differences(const Uchar *a, const Uchar *b, std::size_t n, Uchar *marks) {
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL, ones = 0x0101010101010101ULL;
    std::size_t i = 0, marked = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        x ^= y;
        // The top bit of each byte set when any of its bits is; then 1 a
        // byte, in the byte's own place whatever the order of bytes.
        const std::uint64_t any = (((x & low7) + low7) | x) >> 7 & ones;
        std::memcpy(marks + i, &any, 8);
        // The sum of the eight bytes lands in the top one.
        marked += static_cast<std::size_t>((any * ones) >> 56);
    }
    for (; i < n; ++i) {
        marks[i] = a[i] != b[i];
        marked += marks[i];
    }
    return marked;
}

std::size_t gif_mark_differences_plain(const Uchar *a, const Uchar *b, std::size_t n,
                                       Uchar *marks) {
    std::size_t marked = 0;
    for (std::size_t i = 0; i < n; ++i) {
        marks[i] = a[i] != b[i];
        marked += marks[i];
    }
    return marked;
}

// With one store a pixel and no load, so that a run of one index does not
// wait on itself; eight pixels of one index and one mark, as in the runs of
// a picture, are one use.
void gif_note_uses(const Uchar *indices, const Uchar *changed, std::size_t count,
                   bool *changed_uses, bool *all_uses) {
    // Per index its use by a changed pixel, then by an unchanged one.
    bool used[2 * ColorCount]{};
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t eight, marks;
        std::memcpy(&eight, indices + i, 8);
        std::memcpy(&marks, changed + i, 8);
        if (eight == indices[i] * ones && marks == changed[i] * ones) {
            used[indices[i] | static_cast<unsigned>(changed[i] ^ 1) << 8] = true;
            continue;
        }
        for (std::size_t j = i; j < i + 8; ++j)
            used[indices[j] | static_cast<unsigned>(changed[j] ^ 1) << 8] = true;
    }
    for (; i < count; ++i)
        used[indices[i] | static_cast<unsigned>(changed[i] ^ 1) << 8] = true;
    for (int index = 0; index < ColorCount; ++index) {
        changed_uses[index] = used[index];
        all_uses[index] = used[index] || used[ColorCount + index];
    }
}

void gif_note_uses_plain(const Uchar *indices, const Uchar *changed, std::size_t count,
                         bool *changed_uses, bool *all_uses) {
    std::fill(changed_uses, changed_uses + ColorCount, false);
    std::fill(all_uses, all_uses + ColorCount, false);
    for (std::size_t i = 0; i < count; ++i) {
        all_uses[indices[i]] = true;
        if (changed[i] != 0) changed_uses[indices[i]] = true;
    }
}

namespace {

// Appends an image descriptor and its local table (when local is not null).
void put_descriptor(int left, int top, int width, int height, const Table *local, int bits,
                    Bytes *image) {
    const auto packed = static_cast<Uchar>(local != nullptr ? 0x80 | (bits - 1) : 0);
    image->insert(image->end(), {0x2C, low(left), high(left), low(top), high(top), low(width),
                                 high(width), low(height), high(height), packed});
    if (local != nullptr) append_table(image, local);
}

// Codes one image of the GIF's pixels at left, top: its descriptor, its
// local table (when local is not null) and its LZW data, with codes of
// max(2, bits) bits at the least. False, *image cut, when it would be
// longer than limit.
bool code_image(int left, int top, int width, int height, const Table *local, int bits,
                const Bytes &pixels, Bytes *image, std::size_t limit = SIZE_MAX,
                const GifLzwPace *pace = nullptr) {
    image->clear();
    put_descriptor(left, top, width, height, local, bits, image);
    return gif_lzw_code_paced(pixels.data(), pixels.size(), std::max(2, bits), limit, pace, image);
}

// The colour of each index, as one number.
void color_numbers(const Color colors[ColorCount], int numbers[ColorCount]) {
    for (int i = 0; i < ColorCount; ++i)
        numbers[i] = (colors[i].r << 12) | (colors[i].g << 6) | colors[i].b;
}

// The thread's buffers for a rectangle's marks of change, and a coding's
// pixels and their alternatives: kept, as one rectangle and coding follows
// another on a thread and none is nested. Each is written whole.
struct PixelBuffers {
    Bytes changed, pixels, alt;
};

PixelBuffers *thread_pixel_buffers() {
    thread_local PixelBuffers buffers;
    return &buffers;
}

// Which indices the rectangle uses: all its pixels, and the changed ones;
// and per pixel whether it shows another colour than the GIF does (in the
// thread's buffer).
struct Usage {
    bool all[ColorCount]{};
    bool changed[ColorCount]{};
    long long unchanged = 0;
    Bytes &changed_pixels = thread_pixel_buffers()->changed;
};

// Whether each index shows its own colour, none of the others', both now
// and as shown, with no colour changed: then only the indices can differ.
bool colors_plain(const RectCopy *c) {
    if (std::memcmp(c->colors, c->shown_colors, sizeof c->colors) != 0) return false;
    int numbers[ColorCount];
    color_numbers(c->colors, numbers);
    std::sort(numbers, numbers + ColorCount);
    return std::adjacent_find(numbers, numbers + ColorCount) == numbers + ColorCount;
}

void note_uses(const RectCopy *c, Usage *u) {
    gif_note_uses(c->now.data(), u->changed_pixels.data(), c->now.size(), u->changed, u->all);
}

// Marks each pixel changed or not, as changed_at says, and notes which
// indices the rectangle uses.
template <typename ChangedAt> void mark_pixels(const RectCopy *c, ChangedAt changed_at, Usage *u) {
    const std::size_t count = c->now.size();
    u->changed_pixels.resize(count);
    Uchar *changed = u->changed_pixels.data();
    std::size_t changed_count = 0;
    for (std::size_t i = 0; i < count; ++i) {
        changed[i] = changed_at(i);
        changed_count += changed[i];
    }
    note_uses(c, u);
    u->unchanged = static_cast<long long>(count - changed_count);
}

void rect_usage(const RectCopy *c, Usage *u) {
    const Uchar *now = c->now.data(), *was = c->was.data();
    if (c->everything) {
        mark_pixels(
            c, [](std::size_t) { return Uchar{1}; }, u);
    } else if (colors_plain(c)) {
        // Only the indices can differ: a word at a time.
        u->changed_pixels.resize(c->now.size());
        const std::size_t changed_count =
            gif_mark_differences(now, was, c->now.size(), u->changed_pixels.data());
        note_uses(c, u);
        u->unchanged = static_cast<long long>(c->now.size() - changed_count);
    } else {
        int now_color[ColorCount], was_color[ColorCount];
        color_numbers(c->colors, now_color);
        color_numbers(c->shown_colors, was_color);
        mark_pixels(
            c, [&](std::size_t i) { return Uchar{now_color[now[i]] != was_color[was[i]]}; }, u);
    }
}

// The GIF's pixels of the rectangle, stretched as the GIF is, into *out:
// each index mapped through changed_map, or unchanged_map for a pixel that
// shows what the GIF does already. *out is written whole, so a buffer kept
// from the rectangle before is neither zeroed nor allocated again.
void gif_pixels(const GifState *s, const RectCopy *c, const Bytes &changed,
                const Uchar changed_map[ColorCount], const Uchar unchanged_map[ColorCount],
                Bytes *out_pixels) {
    const Rect &r = c->rect;
    const auto width = static_cast<std::size_t>(r.right - r.left);
    Bytes line(width);
    const int top = s->first_y[static_cast<std::size_t>(r.top)];
    const int bottom = s->first_y[static_cast<std::size_t>(r.bottom)];
    const int left = s->first_x[static_cast<std::size_t>(r.left)];
    const int right = s->first_x[static_cast<std::size_t>(r.right)];
    const auto out_width = static_cast<std::size_t>(right - left);
    out_pixels->resize(out_width * static_cast<std::size_t>(bottom - top));
    Uchar *out = out_pixels->data();
    // The unchanged pixels' map, then the changed ones'.
    Uchar both_maps[2 * ColorCount];
    std::memcpy(both_maps, unchanged_map, ColorCount);
    std::memcpy(both_maps + ColorCount, changed_map, ColorCount);
    int made = -1; // the picture row in line
    for (int y = top; y < bottom; ++y) {
        const int source = s->source_y[static_cast<std::size_t>(y)] - r.top;
        Uchar *to = out + static_cast<std::size_t>(y - top) * out_width;
        if (source == made) {
            std::memcpy(to, to - out_width, out_width);
            continue;
        }
        const std::size_t from = static_cast<std::size_t>(source) * width;
        const Uchar *now = c->now.data() + from;
        const Uchar *kept = changed.data() + from;
        Uchar *row = out_width == width ? to : line.data();
        if (changed_map == unchanged_map)
            for (std::size_t x = 0; x < width; ++x)
                row[x] = changed_map[now[x]];
        else
            // One look-up in both maps, with no branch: changes come and go
            // too often along a row for one to be guessed.
            for (std::size_t x = 0; x < width; ++x)
                row[x] = both_maps[now[x] | static_cast<unsigned>(kept[x]) << 8];
        if (row != to)
            for (int x = left; x < right; ++x)
                to[x - left] = line[static_cast<std::size_t>(
                    s->source_x[static_cast<std::size_t>(x)] - r.left)];
        made = source;
    }
}

// For each flic index, the entry of the global table (below 2^bits) that
// shows its colour, or else the transparent one: what an unchanged pixel
// of that index may be sent as instead of transparent.
void own_colors(const GifState *s, const Color colors[ColorCount], int bits, int transparent,
                Uchar own[ColorCount]) {
    int numbers[ColorCount];
    color_numbers(colors, numbers);
    for (int i = 0; i < ColorCount; ++i) {
        const Short at = s->global_index[static_cast<std::size_t>(numbers[i])];
        own[i] = static_cast<Uchar>(at >= 0 && at < (1 << bits) ? at : transparent);
    }
}

// The other index each of the transparent form's pixels may be sent as:
// an unchanged pixel's own colour. When the GIF is not stretched, the
// pixels' order is the rectangle's, and only the transparent ones change.
void wild_alternatives(const GifState *s, const RectCopy *c, const Usage *u, const Palette *p,
                       const Bytes &pixels, const Uchar own[ColorCount], Bytes *alt) {
    if (pixels.size() != c->now.size()) {
        gif_pixels(s, c, u->changed_pixels, p->map, own, alt);
        return;
    }
    alt->resize(pixels.size());
    const auto transparent = static_cast<Uchar>(p->transparent);
    const Uchar *now = c->now.data();
    Uchar *to = alt->data();
    for (std::size_t i = 0; i < pixels.size(); ++i)
        to[i] = pixels[i] == transparent ? own[now[i]] : pixels[i];
}

// The transparent form's pixels of a rectangle the GIF does not stretch,
// and their alternatives, in one pass: the same as gif_pixels with clear
// for the unchanged pixels and then wild_alternatives, each pixel looked
// up by its index and whether it changed.
void wild_pixels_unstretched(const RectCopy *c, const Usage *u, const Palette *p,
                             const Uchar own[ColorCount], Bytes *pixels, Bytes *alt) {
    const std::size_t count = c->now.size();
    pixels->resize(count);
    alt->resize(count);
    const auto transparent = static_cast<Uchar>(p->transparent);
    // The unchanged pixels' entries, then the changed ones'.
    Uchar pixel_maps[2 * ColorCount], alt_maps[2 * ColorCount];
    for (int v = 0; v < ColorCount; ++v) {
        pixel_maps[v] = transparent;
        pixel_maps[ColorCount + v] = p->map[v];
        alt_maps[v] = own[v];
        alt_maps[ColorCount + v] = p->map[v] == transparent ? own[v] : p->map[v];
    }
    const Uchar *now = c->now.data(), *changed = u->changed_pixels.data();
    Uchar *to = pixels->data(), *to_alt = alt->data();
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned key = now[i] | static_cast<unsigned>(changed[i]) << 8;
        to[i] = pixel_maps[key];
        to_alt[i] = alt_maps[key];
    }
}

bool code_with(const GifState *s, const RectCopy *c, const Usage *u, const Palette *p, Bytes *image,
               std::size_t limit = SIZE_MAX, const GifLzwPace *pace = nullptr, bool wild = true) {
    const Rect &r = c->rect;
    const int top = s->first_y[static_cast<std::size_t>(r.top)];
    const int bottom = s->first_y[static_cast<std::size_t>(r.bottom)];
    const int left = s->first_x[static_cast<std::size_t>(r.left)];
    const int right = s->first_x[static_cast<std::size_t>(r.right)];
    const int bits = p->local ? table_bits(p->table.size) : p->global_bits;
    const Table *local = p->local ? &p->table : nullptr;
    PixelBuffers *buffers = thread_pixel_buffers();
    const Bytes &pixels = buffers->pixels;
    if (p->transparent < 0) {
        gif_pixels(s, c, u->changed_pixels, p->map, p->map, &buffers->pixels);
        return code_image(left, top, right - left, bottom - top, local, bits, pixels, image, limit,
                          pace);
    }
    // An unchanged pixel may be sent as transparent or as its own colour,
    // which shows the same: whichever makes the longer string (but in the
    // plain form, and with a table of the image's own).
    const bool with_wildcards = wild && !s->options.plain && !p->local;
    const bool stretched = static_cast<long long>(right - left) * (bottom - top) !=
                           static_cast<long long>(c->now.size());
    Uchar own[ColorCount];
    if (with_wildcards) own_colors(s, c->colors, bits, p->transparent, own);
    if (with_wildcards && !stretched && !s->options.plain_pixels) {
        wild_pixels_unstretched(c, u, p, own, &buffers->pixels, &buffers->alt);
    } else {
        Uchar clear[ColorCount];
        std::fill(clear, clear + ColorCount, static_cast<Uchar>(p->transparent));
        gif_pixels(s, c, u->changed_pixels, p->map, clear, &buffers->pixels);
        if (!with_wildcards)
            return code_image(left, top, right - left, bottom - top, local, bits, pixels, image,
                              limit, pace);
        wild_alternatives(s, c, u, p, pixels, own, &buffers->alt);
    }
    const Bytes &alt = buffers->alt;
    image->clear();
    put_descriptor(left, top, right - left, bottom - top, nullptr, bits, image);
    return gif_lzw_code_wild(pixels.data(), alt.data(), pixels.size(), std::max(2, bits), limit,
                             pace, true, image);
}

} // namespace

void copy_rect(const FrameImage *f, RectCopy *copy) {
    const GifState *s = f->state;
    const Rect &r = f->rect;
    copy->rect = r;
    copy->everything = f->everything;
    const auto width = static_cast<std::size_t>(r.right - r.left);
    const auto rows = static_cast<std::size_t>(r.bottom - r.top);
    // Appended row by row into reserved room rather than resized and then
    // copied over, which would first zero every byte.
    copy->now.clear();
    copy->now.reserve(width * rows);
    copy->was.clear();
    if (!f->everything) copy->was.reserve(width * rows);
    for (std::size_t y = 0; y < rows; ++y) {
        const std::size_t from =
            (static_cast<std::size_t>(r.top) + y) * static_cast<std::size_t>(s->width) +
            static_cast<std::size_t>(r.left);
        const Uchar *now_row = f->screen->pixels + from;
        copy->now.insert(copy->now.end(), now_row, now_row + width);
        if (!f->everything) {
            const Uchar *was_row = s->shown.data() + from;
            copy->was.insert(copy->was.end(), was_row, was_row + width);
        }
    }
    std::memcpy(copy->colors, f->screen->colors, sizeof copy->colors);
    std::memcpy(copy->shown_colors, s->shown_colors, sizeof copy->shown_colors);
    if (f->color_changed != nullptr)
        std::memcpy(copy->color_changed, f->color_changed, sizeof copy->color_changed);
}

void code_rect(const GifState *s, const RectCopy *copy, Part *part) {
    Usage usage;
    rect_usage(copy, &usage);
    Palette opaque, clear;
    choose_palette(s, copy->colors, usage.all, false, &opaque);
    const bool can_clear =
        usage.unchanged > 0 && choose_palette(s, copy->colors, usage.changed, true, &clear);
    part->transparent = false;
    // With under a tenth of its pixels unchanged, a rectangle codes shorter
    // as it is nearly always (as flics of sprites and scenes show).
    const auto count = static_cast<long long>(copy->now.size());
    if (!can_clear || (!s->options.plain && usage.unchanged * UnchangedForOpaque < count)) {
        code_with(s, copy, &usage, &opaque, &part->image);
        return;
    }
    // The transparent form first; the opaque one, which wins a tie, stops as
    // soon as it is longer, or (but in the plain form) once it has fallen
    // far behind the transparent one's pace; with wildcards it is not tried
    // on a large rectangle, nor on a mostly unchanged one of many colours.
    Bytes image;
    std::vector<std::size_t> marks;
    const GifLzwPace noted{&marks, nullptr}, kept_to{nullptr, &marks};
    const bool paced = !s->options.plain;
    code_with(s, copy, &usage, &clear, &image, SIZE_MAX, paced ? &noted : nullptr);
    // The wildcards' choices look only a little ahead: on a small
    // rectangle, which costs next to nothing, they may lose to none.
    if (paced && !clear.local && count <= WildcardsCheckedUpTo) {
        Bytes without;
        if (code_with(s, copy, &usage, &clear, &without, image.size() - 1, nullptr, false))
            image.swap(without);
    }
    const bool mostly_unchanged = usage.unchanged * 2 >= count;
    const bool opaque_may_win = !paced || clear.local ||
                                (count <= OpaqueCheckedUpTo &&
                                 !(mostly_unchanged && clear.global_bits >= OpaqueSkippedFromBits));
    if (!opaque_may_win || !code_with(s, copy, &usage, &opaque, &part->image, image.size(),
                                      paced ? &kept_to : nullptr)) {
        part->image.swap(image);
        part->transparent = true;
        part->transparent_index = static_cast<Uchar>(clear.transparent);
    }
}

namespace {

// ends_frame: the image is the last of a flic frame's, whose delay is the
// frame's time; only those count for the warning about short frames.
void put_control(GifState *s, long long delay, bool transparent, Uchar transparent_index,
                 bool ends_frame) {
    const auto packed = static_cast<Uchar>((DisposeLeaveInPlace << 2) | (transparent ? 1 : 0));
    put_bytes(s, {0x21, 0xF9, 0x04, packed, low(delay), high(delay), transparent_index, 0x00});
    ++s->images;
    // A speed field already named gets no second warning about short frames.
    if (ends_frame && s->time_warning.empty())
        s->shortest_delay = std::min(s->shortest_delay, delay);
}

void fill_filler(GifState *s) {
    if (!s->filler.empty()) return;
    code_image(0, 0, 1, 1, nullptr, 1, Bytes{0}, &s->filler);
}

} // namespace

void write_frame(GifState *s, const FrameWork *frame, long long next_frame) {
    long long delay =
        gif_frame_start(&s->time, next_frame) - gif_frame_start(&s->time, frame->first_frame);
    for (std::size_t i = 0; i < frame->tasks.size(); ++i) {
        const Part &part = frame->tasks[i]->part;
        const bool last = i + 1 == frame->tasks.size();
        put_control(s, last ? std::min<long long>(delay, GifMaxDelay) : 0, part.transparent,
                    part.transparent_index, last);
        put_bytes(s, part.image.data(), part.image.size());
    }
    delay -= GifMaxDelay;
    while (delay > 0) {
        fill_filler(s);
        put_control(s, std::min<long long>(delay, GifMaxDelay), true, 0, false);
        put_bytes(s, s->filler.data(), s->filler.size());
        delay -= GifMaxDelay;
    }
}

} // namespace gif_parts
