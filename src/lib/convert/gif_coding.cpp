// The GIF driver's coding: the file's blocks written here, the LZW data
// of each image coded through giflib, each rectangle coded with and without
// transparency to keep the shorter, and the frames held back until the next
// one shows how long they last.
#include "gif_parts.h"

#include <gif_lib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace gif_parts {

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

void put_table(GifState *s, const Table *table) {
    Bytes rgb;
    for (int i = 0; i < table->size; ++i) {
        const Color &c = table->colors[i];
        rgb.insert(rgb.end(), {widen_component(c.r), widen_component(c.g), widen_component(c.b)});
    }
    put_bytes(s, rgb.data(), rgb.size());
}

} // namespace

void put_head(GifState *s) {
    put_bytes(s, "GIF89a", 6);
    const auto packed = static_cast<Uchar>(0x80 | (7 << 4) | (table_bits(s->global.size) - 1));
    put_bytes(s, {low(s->out_width), high(s->out_width), low(s->out_height), high(s->out_height),
                  packed, 0, 0});
    put_table(s, &s->global);
    if (!s->options.once) {
        // The loop extension: repeat without end.
        put_bytes(s, {0x21, 0xFF, 0x0B});
        put_bytes(s, "NETSCAPE2.0", 11);
        put_bytes(s, {0x03, 0x01, 0x00, 0x00, 0x00});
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

// Where giflib's output goes. No exception may pass through giflib's C
// code: running out of memory here is a short write, told after giflib is
// closed.
struct Sink {
    Bytes bytes;
    bool out_of_memory = false;
};

int append_to_bytes(GifFileType *gif, const GifByteType *data, int size) {
    auto *out = static_cast<Sink *>(gif->UserData);
    try {
        out->bytes.insert(out->bytes.end(), data, data + size);
    } catch (const std::bad_alloc &) {
        out->out_of_memory = true;
        return 0;
    }
    return size;
}

} // namespace

ColorMapObject *make_map(const Table *table) {
    ColorMapObject *map = GifMakeMapObject(table->size, nullptr);
    if (map == nullptr) return nullptr;
    for (int i = 0; i < table->size; ++i) {
        const Color &c = table->colors[i];
        map->Colors[i] =
            GifColorType{widen_component(c.r), widen_component(c.g), widen_component(c.b)};
    }
    return map;
}

namespace {

// Gives the pixels of output row y of the image, its width long.
using RowSource = void (*)(const void *context, int y, GifPixelType *row);

// Codes one image, its descriptor, its local table (when local is not null)
// and its LZW data, into *image. giflib writes a file; the image is the
// part between the file's head and its trailer. Throws std::bad_alloc,
// with nothing left allocated, when memory runs out.
bool encode_image(const GifState *s, int left, int top, int width, int height,
                  const ColorMapObject *local, int global_bits, RowSource rows, const void *context,
                  Bytes *image, std::string *error) {
    Sink out;
    std::vector<GifPixelType> row(static_cast<std::size_t>(width));
    int code = 0;
    GifFileType *gif = EGifOpen(&out, append_to_bytes, &code);
    if (gif == nullptr) {
        *error = gif_error_text(code);
        return false;
    }
    const ColorMapObject *screen_map = s->global_maps[local != nullptr ? 1 : global_bits];
    bool ok = EGifPutScreenDesc(gif, s->out_width, s->out_height, 8, 0, screen_map) == GIF_OK;
    const std::size_t head_size = out.bytes.size();
    ok = ok && EGifPutImageDesc(gif, left, top, width, height, false, local) == GIF_OK;
    for (int y = 0; ok && y < height; ++y) {
        rows(context, y, row.data());
        ok = EGifPutLine(gif, row.data(), width) == GIF_OK;
    }
    const int failure = gif->Error;
    const std::size_t image_end = out.bytes.size();
    EGifCloseFile(gif, &code);
    if (out.out_of_memory) throw std::bad_alloc();
    if (!ok) {
        *error = gif_error_text(failure);
        return false;
    }
    image->assign(out.bytes.begin() + static_cast<std::ptrdiff_t>(head_size),
                  out.bytes.begin() + static_cast<std::ptrdiff_t>(image_end));
    return true;
}

struct Coding {
    const FrameImage *frame;
    const Palette *palette;
};

void frame_row(const void *context, int y, GifPixelType *row) {
    const auto *coding = static_cast<const Coding *>(context);
    const FrameImage *f = coding->frame;
    const Palette *p = coding->palette;
    const GifState *s = f->state;
    const int out_top = s->first_y[static_cast<std::size_t>(f->rect.top)];
    const int source_y = s->source_y[static_cast<std::size_t>(out_top + y)];
    const std::size_t line =
        static_cast<std::size_t>(source_y) * static_cast<std::size_t>(s->width);
    const int left = s->first_x[static_cast<std::size_t>(f->rect.left)];
    const int right = s->first_x[static_cast<std::size_t>(f->rect.right)];
    const auto clear = static_cast<Uchar>(p->transparent);
    for (int x = left; x < right; ++x) {
        const std::size_t at =
            line + static_cast<std::size_t>(s->source_x[static_cast<std::size_t>(x)]);
        const bool as_is = p->transparent >= 0 && !pixel_changed(f, at);
        row[x - left] = as_is ? clear : p->map[f->screen->pixels[at]];
    }
}

bool encode_frame(const FrameImage *f, const Palette *palette, Bytes *image, std::string *error) {
    const GifState *s = f->state;
    ColorMapObject *map = nullptr;
    if (palette->local) {
        map = make_map(&palette->table);
        if (map == nullptr) {
            *error = std::strerror(ENOMEM);
            return false;
        }
    }
    const int top = s->first_y[static_cast<std::size_t>(f->rect.top)];
    const int bottom = s->first_y[static_cast<std::size_t>(f->rect.bottom)];
    const int left = s->first_x[static_cast<std::size_t>(f->rect.left)];
    const int right = s->first_x[static_cast<std::size_t>(f->rect.right)];
    const Coding coding{f, palette};
    bool ok = false;
    try {
        ok = encode_image(s, left, top, right - left, bottom - top, map, palette->global_bits,
                          frame_row, &coding, image, error);
    } catch (const std::bad_alloc &) {
        GifFreeMapObject(map);
        throw;
    }
    GifFreeMapObject(map);
    return ok;
}

// Which indices the rectangle uses: all its pixels, and the changed ones;
// and how many runs of one value its rows have as they are and with the
// unchanged pixels made one value, a cheap measure of what each codes to.
struct Usage {
    bool all[ColorCount]{};
    bool changed[ColorCount]{};
    long long unchanged = 0;
    long long opaque_runs = 0, clear_runs = 0;
};

Usage rect_usage(const FrameImage *f) {
    Usage u;
    const GifState *s = f->state;
    for (int y = f->rect.top; y < f->rect.bottom; ++y) {
        const std::size_t line = static_cast<std::size_t>(y) * static_cast<std::size_t>(s->width);
        int opaque_before = -1, clear_before = -1;
        for (int x = f->rect.left; x < f->rect.right; ++x) {
            const std::size_t at = line + static_cast<std::size_t>(x);
            const Pixel value = f->screen->pixels[at];
            u.all[value] = true;
            int clear_value = ColorCount;
            if (pixel_changed(f, at)) {
                u.changed[value] = true;
                clear_value = value;
            } else {
                ++u.unchanged;
            }
            u.opaque_runs += value != opaque_before;
            u.clear_runs += clear_value != clear_before;
            opaque_before = value;
            clear_before = clear_value;
        }
    }
    return u;
}

} // namespace

bool code_rect(GifState *s, const FrameImage *f, Part *part, std::string *error) {
    const Usage usage = rect_usage(f);
    Palette clear;
    const bool can_clear =
        usage.unchanged > 0 && choose_palette(s, f->screen, usage.changed, true, &clear);
    bool want_opaque = true, want_clear = can_clear;
    if (can_clear && !s->options.plain && out_area(s, f->rect) >= EstimateMinArea) {
        if (usage.clear_runs * 4 <= usage.opaque_runs * 3)
            want_opaque = false;
        else if (usage.opaque_runs * 4 <= usage.clear_runs * 3)
            want_clear = false;
    }
    if (want_opaque) {
        Palette opaque;
        choose_palette(s, f->screen, usage.all, false, &opaque);
        if (!encode_frame(f, &opaque, &part->image, error)) return false;
        part->transparent = false;
    }
    if (!want_clear) return true;
    Bytes image;
    if (!encode_frame(f, &clear, &image, error)) return false;
    if (!want_opaque || image.size() < part->image.size()) {
        part->image.swap(image);
        part->transparent = true;
        part->transparent_index = static_cast<Uchar>(clear.transparent);
    }
    return true;
}

namespace {

bool fill_filler(GifState *s, std::string *error) {
    if (!s->filler.empty()) return true;
    const auto zeros = [](const void *, int, GifPixelType *row) { row[0] = 0; };
    return encode_image(s, 0, 0, 1, 1, nullptr, 1, zeros, nullptr, &s->filler, error);
}

} // namespace

bool flush_pending(GifState *s, long long next_frame, std::string *error) {
    if (!s->pending.present) return true;
    Pending &p = s->pending;
    long long delay =
        gif_frame_start(&s->time, next_frame) - gif_frame_start(&s->time, p.first_frame);
    for (std::size_t i = 0; i < p.parts.size(); ++i) {
        const Part &part = p.parts[i];
        const bool last = i + 1 == p.parts.size();
        put_control(s, last ? std::min<long long>(delay, GifMaxDelay) : 0, part.transparent,
                    part.transparent_index, last);
        put_bytes(s, part.image.data(), part.image.size());
    }
    delay -= GifMaxDelay;
    while (delay > 0) {
        if (!fill_filler(s, error)) return false;
        put_control(s, std::min<long long>(delay, GifMaxDelay), true, 0, false);
        put_bytes(s, s->filler.data(), s->filler.size());
        delay -= GifMaxDelay;
    }
    p.present = false;
    p.parts.clear();
    return true;
}

} // namespace gif_parts
