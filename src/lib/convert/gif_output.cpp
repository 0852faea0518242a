// The GIF driver. Frame 1 is written whole with the global colour table;
// each later frame covers only the rectangle of pixels whose index or
// colour changed, coded both with its unchanged pixels as they are and with
// them transparent, and the shorter of the two is kept. A frame that
// changes nothing is not written: its time goes to the frame before, which
// is why each frame is held back until the next one shows how long it
// lasts. giflib does the LZW coding; the blocks around it are written here.
#include "gif_output.h"
#include "output_file.h"
#include "pixel_shape.h"

#include <gif_lib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<Uchar>;

enum : int { GifMaxSide = 0xFFFF, GifMaxDelay = 0xFFFF, DisposeLeaveInPlace = 1 };

// Changes are found in tiles of TileSide x TileSide pixels. A frame is coded
// as several images, one per group of changed tiles, when the rectangle
// around all its changes has more than SplitMinArea pixels of the GIF's and
// more of them than the groups' own plus ImageCost for each image: coding
// the unchanged pixels between far changes is what would cost. Smaller
// pictures always get one image a frame, as browsers wait a tenth of a
// second after an image of no delay. A rectangle of EstimateMinArea pixels
// or more is coded with its unchanged pixels transparent or as they are,
// not both, when counting its runs of one value shows which form wins.
enum : int { TileSide = 64 };
enum : long long { SplitMinArea = 1 << 16, ImageCost = 1 << 12, EstimateMinArea = 1 << 16 };

// A rectangle of the flic's picture: columns left .. right - 1, rows top ..
// bottom - 1.
struct Rect {
    int left, top, right, bottom;
};

struct Table {
    int size; // a power of two, 2 to 256
    Color colors[ColorCount];
};

// One GIF image of a frame.
struct Part {
    Bytes image; // image descriptor, colour table and LZW data
    bool transparent = false;
    Uchar transparent_index = 0;
};

// One frame coded and waiting for its delay: one image, or several when
// its changes lie far apart, each image after the one before with no delay
// between them.
struct Pending {
    bool present = false;
    long long first_frame = 0; // 0-based index of the flic frame it starts
    std::vector<Part> parts;
};

struct GifState {
    std::string path;
    OutputFile out; // OUT, written through file
    std::string input;
    FILE *file = nullptr;
    int width = 0, height = 0;         // the flic's picture
    int out_width = 0, out_height = 0; // the GIF's, after --aspect and --scale
    GifOptions options;
    std::vector<int> source_x, source_y; // per output column and row
    std::vector<int> first_x, first_y;   // per picture column and row
    FlicFrameTime time{};
    // The picture as the GIF shows it after the frames given so far: the
    // last frame's indices and colours.
    std::vector<Pixel> shown;
    Color shown_colors[ColorCount]{};
    Table global{};
    // The global table's first 2^bits entries, per bits: the one an image is
    // coded with sets the LZW code size, so an image whose pixels all lie
    // low in the table codes with shorter codes.
    ColorMapObject *global_maps[9]{};
    std::vector<Color> pass_colors;  // every colour the pass shows, most used first
    std::vector<int> first_colors;   // the keys of those that frame 1 shows
    std::vector<Short> global_index; // per colour key: its entry in the global table, or -1
    Pending pending;
    Bytes filler; // a 1 x 1 transparent image that only carries time
    long long frames_seen = 0;
    long long images = 0;
    long long shortest_delay = LLONG_MAX;
    std::string time_warning; // about an odd speed field, said at the end
    bool write_failed = false;
    int write_errno = 0;
};

Uchar widen(Uchar six) {
    return static_cast<Uchar>((six << 2) | (six >> 4));
}

bool same_color(const Color &a, const Color &b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

int table_size_for(int highest_index) {
    int size = 2;
    while (size <= highest_index)
        size *= 2;
    return size;
}

std::string path_error(const std::string &path, const std::string &text) {
    return flic_printable_name(path.c_str()) + ": " + text;
}

std::string out_of_memory(const GifState *s) {
    return path_error(s->input, "out of memory");
}

// ------------------------------------------------------------ geometry

// How the picture's pixels become the GIF's: each side stretched by num /
// den, then every pixel repeated scale times.
struct Stretch {
    int num, den;
};

// Stretches one side so that the picture's pixels, of the shape the display
// mode made for its size gave them, become square: rows are repeated for
// pixels taller than wide, columns for pixels wider than tall.
void aspect_stretch(int width, int height, Stretch *columns, Stretch *rows) {
    const PixelShape pixel = pixel_shape_for(static_cast<Short>(width), static_cast<Short>(height));
    *columns = Stretch{1, 1};
    *rows = Stretch{1, 1};
    if (pixel.height > pixel.width) *rows = Stretch{pixel.height, pixel.width};
    if (pixel.width > pixel.height) *columns = Stretch{pixel.width, pixel.height};
}

// For each output position, the picture's; for each picture position (and
// one past the end), the first output position showing it.
void build_map(int length, Stretch stretch, int scale, std::vector<int> *source,
               std::vector<int> *first) {
    const long long out = gif_stretched(length, stretch.num, stretch.den) * scale;
    source->resize(static_cast<std::size_t>(out));
    for (long long j = 0; j < out; ++j)
        (*source)[static_cast<std::size_t>(j)] =
            static_cast<int>(j / scale * stretch.den / stretch.num);
    first->resize(static_cast<std::size_t>(length) + 1);
    for (int i = 0; i <= length; ++i)
        (*first)[static_cast<std::size_t>(i)] =
            static_cast<int>(gif_stretched(i, stretch.num, stretch.den) * scale);
}

// -------------------------------------------------------------- writing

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
        rgb.insert(rgb.end(), {widen(c.r), widen(c.g), widen(c.b)});
    }
    put_bytes(s, rgb.data(), rgb.size());
}

int table_bits(int size) {
    int bits = 1;
    while ((1 << bits) < size)
        ++bits;
    return bits;
}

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

// ------------------------------------------------------------ LZW coding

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

ColorMapObject *make_map(const Table *table) {
    ColorMapObject *map = GifMakeMapObject(table->size, nullptr);
    if (map == nullptr) return nullptr;
    for (int i = 0; i < table->size; ++i) {
        const Color &c = table->colors[i];
        map->Colors[i] = GifColorType{widen(c.r), widen(c.g), widen(c.b)};
    }
    return map;
}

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

// ------------------------------------------------------- one frame's image

struct FrameImage {
    const GifState *state;
    const Screen *screen;
    Rect rect;                 // in the flic's picture
    bool everything;           // frame 1: every pixel counts as changed
    const bool *color_changed; // per index: its colour differs from the shown one
};

bool pixel_changed(const FrameImage *f, std::size_t at) {
    if (f->everything) return true;
    const Pixel now = f->screen->pixels[at];
    const Pixel was = f->state->shown[at];
    if (now == was) return f->color_changed[now];
    return !same_color(f->screen->colors[now], f->state->shown_colors[was]);
}

// The colour table an image is coded with, and how the flic's indices map
// into it.
struct Palette {
    bool local = false;
    Table table{};           // when local
    Uchar map[ColorCount]{}; // flic index to GIF index, for the indices used
    int transparent = -1;    // GIF index of unchanged pixels, or -1: none
    int global_bits = 1;     // with the global table: the bits its indices need
};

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

int color_key(const Color &c) {
    return (c.r << 12) | (c.g << 6) | c.b;
}

// The global table, when it shows every used index's colour (and has an
// entry to spare when transparent is wanted).
bool global_palette(const GifState *s, const Screen *screen, const bool used[ColorCount],
                    bool transparent, Palette *p) {
    bool taken[ColorCount]{};
    for (int i = 0; i < ColorCount; ++i) {
        if (!used[i]) continue;
        const Short at = s->global_index[static_cast<std::size_t>(color_key(screen->colors[i]))];
        if (at < 0) return false;
        p->map[i] = static_cast<Uchar>(at);
        taken[at] = true;
    }
    p->local = false;
    p->transparent = -1;
    if (transparent) {
        for (int i = 0; i < s->global.size && p->transparent < 0; ++i)
            if (!taken[i]) p->transparent = i;
        if (p->transparent < 0) return false;
    }
    int highest = std::max(p->transparent, 0);
    for (int i = 0; i < ColorCount; ++i)
        if (taken[i]) highest = std::max(highest, i);
    p->global_bits = table_bits(table_size_for(highest));
    return true;
}

// A table of the image's own. It keeps the flic's indices when that costs
// no bigger table than one holding each colour once; otherwise each colour
// used gets one entry, in the order of the indices that first have it.
bool local_palette(const Screen *screen, const bool used[ColorCount], bool transparent,
                   Palette *p) {
    int highest = 0, free_index = -1, distinct = 0;
    std::vector<int> keys;
    for (int i = 0; i < ColorCount; ++i) {
        if (!used[i]) {
            if (free_index < 0) free_index = i;
            continue;
        }
        highest = i;
        const int key = color_key(screen->colors[i]);
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
    distinct = static_cast<int>(keys.size());
    if (transparent && free_index < 0 && distinct == ColorCount) return false;
    const int same_size = table_size_for(transparent ? std::max(highest, free_index) : highest);
    const int compact_size = table_size_for(std::max(0, distinct - (transparent ? 0 : 1)));
    p->local = true;
    p->table = Table{};
    if (same_size <= compact_size && (!transparent || free_index >= 0)) {
        p->table.size = same_size;
        std::memcpy(p->table.colors, screen->colors, sizeof p->table.colors);
        for (int i = 0; i < ColorCount; ++i)
            p->map[i] = static_cast<Uchar>(i);
        p->transparent = transparent ? free_index : -1;
        return true;
    }
    p->table.size = compact_size;
    for (int i = 0; i < ColorCount; ++i) {
        if (!used[i]) continue;
        const int key = color_key(screen->colors[i]);
        const auto at = std::find(keys.begin(), keys.end(), key) - keys.begin();
        p->map[i] = static_cast<Uchar>(at);
        p->table.colors[at] = screen->colors[i];
    }
    p->transparent = transparent ? distinct : -1;
    return true;
}

bool choose_palette(const GifState *s, const Screen *screen, const bool used[ColorCount],
                    bool transparent, Palette *p) {
    return global_palette(s, screen, used, transparent, p) ||
           local_palette(screen, used, transparent, p);
}

// The number of the GIF's pixels that show the rectangle.
long long out_area(const GifState *s, const Rect &r) {
    const long long width = s->first_x[static_cast<std::size_t>(r.right)] -
                            s->first_x[static_cast<std::size_t>(r.left)];
    const long long height = s->first_y[static_cast<std::size_t>(r.bottom)] -
                             s->first_y[static_cast<std::size_t>(r.top)];
    return width * height;
}

// Codes the frame's rectangle opaque, and when it has unchanged pixels also
// with them transparent, and keeps the shorter. On a big rectangle whose
// runs of one value differ by a quarter, only the form with fewer is coded.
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

// ------------------------------------------------------------- the run

bool fill_filler(GifState *s, std::string *error) {
    if (!s->filler.empty()) return true;
    const auto zeros = [](const void *, int, GifPixelType *row) { row[0] = 0; };
    return encode_image(s, 0, 0, 1, 1, nullptr, 1, zeros, nullptr, &s->filler, error);
}

// Writes the held frame, which lasts until flic frame next_frame starts. A
// delay longer than a GIF can hold goes on in transparent 1 x 1 images.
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

// The rows that may differ from what is shown, and per index whether its
// colour did.
void find_changed_colors(const GifState *s, const Screen *screen, bool changed[ColorCount]) {
    for (int i = 0; i < ColorCount; ++i)
        changed[i] = !same_color(s->shown_colors[i], screen->colors[i]);
}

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

// Shrinks the rectangle to the changed pixels in it; empty (right <= left)
// when there are none. A row whose indices differ may still show the same
// colours.
Rect tighten(const FrameImage *f, const Rect &r, bool colors) {
    const auto w = static_cast<std::size_t>(f->state->width);
    Rect t{r.right, r.bottom, r.left, r.top};
    for (int y = r.top; y < r.bottom; ++y) {
        const std::size_t line = static_cast<std::size_t>(y) * w;
        if (!colors && !span_changed(f, line, r.left, r.right, colors)) continue;
        int first = r.left, last = r.right - 1;
        while (first < r.right && !pixel_changed(f, line + static_cast<std::size_t>(first)))
            ++first;
        if (first == r.right) continue;
        while (!pixel_changed(f, line + static_cast<std::size_t>(last)))
            --last;
        t.left = std::min(t.left, first);
        t.right = std::max(t.right, last + 1);
        t.top = std::min(t.top, y);
        t.bottom = y + 1;
    }
    return t;
}

// The tiles of rows top .. bottom - 1 that hold a changed pixel, as
// rectangles: the runs of side by side changed tiles of each row of tiles,
// a run joined to the one above it when they span the same columns. Each
// row is first compared whole, so that rows without change cost little;
// those that differ are added to *rows (without a colour change).
std::vector<Rect> changed_tiles(const FrameImage *f, int top, int bottom, bool colors,
                                std::vector<int> *rows) {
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
            if (!colors) {
                if (!span_changed(f, line, 0, s->width, colors)) continue;
                rows->push_back(y);
            }
            any = true;
            for (int c = 0; c < columns; ++c)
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

// The rectangles a later frame is coded in: the one around every changed
// pixel of rows top .. bottom - 1, or, when its changes lie far apart on a
// big picture, one around the changes of each group of tiles. None when
// nothing changed. Without a colour change, the rows whose indices differ are
// added to *rows.
std::vector<Rect> changed_rects(const FrameImage *f, int top, int bottom, bool colors,
                                std::vector<int> *rows) {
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

void remember_shown(GifState *s, const Screen *screen, int top, int bottom) {
    const auto w = static_cast<std::size_t>(s->width);
    if (top < bottom)
        std::memcpy(s->shown.data() + static_cast<std::size_t>(top) * w,
                    screen->pixels + static_cast<std::size_t>(top) * w,
                    static_cast<std::size_t>(bottom - top) * w);
    std::memcpy(s->shown_colors, screen->colors, sizeof s->shown_colors);
}

// The same for only these rows, the others being the same already.
void remember_rows(GifState *s, const Screen *screen, const std::vector<int> &rows) {
    const auto w = static_cast<std::size_t>(s->width);
    for (const int y : rows)
        std::memcpy(s->shown.data() + static_cast<std::size_t>(y) * w,
                    screen->pixels + static_cast<std::size_t>(y) * w, w);
    std::memcpy(s->shown_colors, screen->colors, sizeof s->shown_colors);
}

// The global table: every colour of the pass when they fit, else frame 1's
// and the most used of the rest; most used first. Without the colours of
// the pass, frame 1's own.
void choose_global(GifState *s, const Screen *screen) {
    bool used[ColorCount]{};
    const std::size_t count = s->shown.size();
    for (std::size_t i = 0; i < count; ++i)
        used[screen->pixels[i]] = true;
    std::vector<int> first;
    for (int i = 0; i < ColorCount; ++i)
        if (used[i]) first.push_back(color_key(screen->colors[i]));
    std::sort(first.begin(), first.end());
    first.erase(std::unique(first.begin(), first.end()), first.end());
    if (s->pass_colors.empty() || first != s->first_colors) {
        Palette own;
        local_palette(screen, used, false, &own);
        s->global = own.table;
        return;
    }
    std::vector<Color> chosen;
    std::size_t others = ColorCount - first.size();
    for (const Color &c : s->pass_colors) {
        if (std::binary_search(first.begin(), first.end(), color_key(c)))
            chosen.push_back(c);
        else if (others > 0) {
            chosen.push_back(c);
            --others;
        }
    }
    s->global = Table{};
    s->global.size = table_size_for(static_cast<int>(chosen.size()) - 1);
    std::copy(chosen.begin(), chosen.end(), s->global.colors);
}

bool make_global_maps(GifState *s) {
    for (int bits = 1; bits <= 8 && (1 << bits) <= s->global.size; ++bits) {
        Table prefix = s->global;
        prefix.size = 1 << bits;
        s->global_maps[bits] = make_map(&prefix);
        if (s->global_maps[bits] == nullptr) return false;
    }
    s->global_index.assign(std::size_t{1} << 18, -1);
    for (int i = s->global.size - 1; i >= 0; --i)
        s->global_index[static_cast<std::size_t>(color_key(s->global.colors[i]))] =
            static_cast<Short>(i);
    return true;
}

// The time per frame the GIF gives: the header's, except that a negative
// speed field counts as no time at all, and that a frame never lasts longer
// than one GIF delay, so that an absurd speed field cannot make the file
// grow without bound (frames that change nothing still add their time to
// the one before). Either is said once, when the GIF is whole.
void bound_frame_time(GifState *s) {
    const long long units = s->time.units;
    const long long per_second = std::max<long long>(s->time.per_second, 1);
    if (units < 0) {
        s->time_warning =
            "speed field is negative (" + std::to_string(units) + "); frames written with no delay";
        s->time = FlicFrameTime{0, static_cast<Long>(per_second)};
    } else if (units * 100 > GifMaxDelay * per_second) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f",
                      static_cast<double>(units) / static_cast<double>(per_second));
        s->time_warning = "speed field " + std::to_string(units) + " gives " + seconds +
                          " s a frame, more than a GIF delay holds; each frame is given 655.35 s";
        s->time = FlicFrameTime{GifMaxDelay, 100};
    }
}

bool write_first(GifState *s, const Screen *screen, std::string *error) {
    bound_frame_time(s);
    choose_global(s, screen);
    if (!make_global_maps(s)) {
        *error = path_error(s->path, std::strerror(ENOMEM));
        return false;
    }
    put_head(s);
    s->pending.present = true;
    s->pending.first_frame = 0;
    s->pending.parts.resize(1);
    const FrameImage f{s, screen, Rect{0, 0, s->width, s->height}, true, nullptr};
    std::string text;
    if (!code_rect(s, &f, &s->pending.parts[0], &text)) {
        *error = path_error(s->path, text);
        return false;
    }
    remember_shown(s, screen, 0, s->height);
    return true;
}

bool write_later(GifState *s, Ushort index, const Screen *screen, const FrameChange *change,
                 std::string *error) {
    bool color_changed[ColorCount]{};
    bool any_color_changed = false;
    if (change->colors_changed) {
        find_changed_colors(s, screen, color_changed);
        any_color_changed = std::find(std::begin(color_changed), std::end(color_changed), true) !=
                            std::end(color_changed);
    }
    const int top = any_color_changed ? 0 : std::max(0, int{change->top});
    const int bottom = any_color_changed ? s->height : std::min(s->height, int{change->bottom});
    const FrameImage changes{s, screen, Rect{0, 0, s->width, s->height}, false, color_changed};
    std::vector<int> rows;
    const std::vector<Rect> rects = changed_rects(&changes, top, bottom, any_color_changed, &rows);
    // Without a colour change, only the rows found differing need copying.
    const auto remember = [&] {
        if (any_color_changed)
            remember_shown(s, screen, top, bottom);
        else
            remember_rows(s, screen, rows);
    };
    if (rects.empty()) {
        remember();
        return true; // the frame before goes on showing
    }
    std::string text;
    Pending next;
    next.present = true;
    next.first_frame = index - 1;
    next.parts.resize(rects.size());
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const FrameImage f{s, screen, rects[i], false, color_changed};
        if (!code_rect(s, &f, &next.parts[i], &text)) {
            *error = path_error(s->path, text);
            return false;
        }
    }
    if (!flush_pending(s, index - 1, &text)) {
        *error = path_error(s->path, text);
        return false;
    }
    s->pending = std::move(next);
    remember();
    return true;
}

// ------------------------------------------------------------ the driver

// Reads the pass once ahead, on a flic and screen of its own, for the
// colours it shows and how much: one global table can then serve every
// frame. Rows that did not change are not counted again: each row is
// compared with the frame before's, kept here. Empty when the flic cannot
// be read again; a frame that fails ends the count.
void count_pass_colors(GifState *s, const OutputParams *params) {
    Flic flic{};
    if (flic_open(&flic, params->input) < 0) return;
    Screen screen{};
    if (screen_open_memory(&screen, params->width, params->height) < 0) {
        flic_close(&flic);
        return;
    }
    std::vector<Ulong> counts;
    try {
        counts.assign(std::size_t{1} << 18, 0);
        const auto w = static_cast<std::size_t>(s->width);
        std::vector<Pixel> before(s->shown.size());
        const unsigned last = flic.head.frames == 0 ? 1U : flic.head.frames;
        for (unsigned index = 1; index <= last; ++index) {
            if (flic_next_frame(&flic, &screen) != Success) break;
            Short top = 0, bottom = 0;
            Boolean colors_changed = 0;
            screen_take_changes(&screen, &top, &bottom, &colors_changed);
            if (index == 1 || colors_changed) {
                top = 0;
                bottom = screen.height;
            }
            const bool whole = index == 1 || colors_changed;
            Ulong uses[ColorCount] = {};
            const std::size_t first = static_cast<std::size_t>(std::max<Short>(top, 0)) * w;
            const Pixel *row = screen.pixels + first;
            Pixel *kept = before.data() + first;
            for (int y = std::max<Short>(top, 0); y < bottom; ++y, row += w, kept += w) {
                if (!whole && std::memcmp(row, kept, w) == 0) continue;
                std::memcpy(kept, row, w);
                for (std::size_t x = 0; x < w; ++x)
                    ++uses[row[x]];
            }
            for (int i = 0; i < ColorCount; ++i)
                counts[static_cast<std::size_t>(color_key(screen.colors[i]))] += uses[i];
            if (index == 1) {
                bool used[ColorCount]{};
                for (std::size_t i = 0; i < s->shown.size(); ++i)
                    used[screen.pixels[i]] = true;
                for (int i = 0; i < ColorCount; ++i)
                    if (used[i]) s->first_colors.push_back(color_key(screen.colors[i]));
                std::sort(s->first_colors.begin(), s->first_colors.end());
                s->first_colors.erase(std::unique(s->first_colors.begin(), s->first_colors.end()),
                                      s->first_colors.end());
            }
        }
    } catch (const std::bad_alloc &) {
        screen_close(&screen);
        flic_close(&flic);
        throw;
    }
    screen_close(&screen);
    flic_close(&flic);
    std::vector<int> keys;
    for (std::size_t key = 0; key < counts.size(); ++key)
        if (counts[key] > 0) keys.push_back(static_cast<int>(key));
    std::stable_sort(keys.begin(), keys.end(), [&counts](int a, int b) {
        return counts[static_cast<std::size_t>(a)] > counts[static_cast<std::size_t>(b)];
    });
    for (const int key : keys)
        s->pass_colors.push_back(Color{static_cast<Uchar>(key >> 12),
                                       static_cast<Uchar>((key >> 6) & 0x3F),
                                       static_cast<Uchar>(key & 0x3F)});
}

// The state for the picture: its maps, its copy and the colours of the
// pass. Throws std::bad_alloc with nothing left allocated.
GifState *make_state(const OutputParams *params, const GifOptions &options, Stretch columns,
                     Stretch rows) {
    auto s = std::make_unique<GifState>();
    s->path = params->path;
    s->input = params->input;
    s->width = params->width;
    s->height = params->height;
    s->options = options;
    s->time = flic_frame_time(params->flic);
    build_map(s->width, columns, options.scale, &s->source_x, &s->first_x);
    build_map(s->height, rows, options.scale, &s->source_y, &s->first_y);
    s->out_width = static_cast<int>(s->source_x.size());
    s->out_height = static_cast<int>(s->source_y.size());
    s->shown.assign(static_cast<std::size_t>(s->width) * static_cast<std::size_t>(s->height), 0);
    count_pass_colors(s.get(), params);
    return s.release();
}

void *gif_open(const OutputParams *params, std::string *error) {
    GifOptions options;
    if (params->options != nullptr) options = *static_cast<const GifOptions *>(params->options);
    if (options.scale < 1 || options.scale > GifMaxScale) {
        *error = "scale must be 1 to 8";
        return nullptr;
    }
    Stretch columns{1, 1}, rows{1, 1};
    if (options.aspect) aspect_stretch(params->width, params->height, &columns, &rows);
    const long long out_width =
        gif_stretched(params->width, columns.num, columns.den) * options.scale;
    const long long out_height = gif_stretched(params->height, rows.num, rows.den) * options.scale;
    if (out_width > GifMaxSide || out_height > GifMaxSide ||
        out_width * out_height > GifMaxPixels) {
        *error =
            path_error(params->input, "picture too large for a GIF (" + std::to_string(out_width) +
                                          "x" + std::to_string(out_height) + ")");
        return nullptr;
    }
    if (std::string input; output_file_is_input(params->path, {params->input}, &input)) {
        *error = path_error(params->path, "is the input file");
        return nullptr;
    }
    // Held here until the output is open, which may run out of memory too;
    // its colour maps are made with frame 1.
    std::unique_ptr<GifState> s(make_state(params, options, columns, rows));
    if (!output_file_open(&s->out, s->path.c_str(), {s->input}, true, error)) return nullptr;
    s->file = s->out.file;
    s->path = s->out.name; // "-" is said as standard output
    return s.release();
}

// gif_open, telling a lack of memory as a failure like the others.
void *gif_open_guarded(const OutputParams *params, std::string *error) {
    try {
        return gif_open(params, error);
    } catch (const std::bad_alloc &) {
        *error = path_error(params->input, "out of memory");
        return nullptr;
    }
}

bool gif_write_frame(void *state, Ushort index, const Screen *screen, const FrameChange *change,
                     std::string *error) {
    auto *s = static_cast<GifState *>(state);
    s->frames_seen = index;
    bool ok = false;
    try {
        ok = index == 1 ? write_first(s, screen, error)
                        : write_later(s, index, screen, change, error);
    } catch (const std::bad_alloc &) {
        // What was written stays whole up to the frame before; the close
        // that follows removes it.
        *error = out_of_memory(s);
        return false;
    }
    if (ok && s->write_failed) {
        *error = path_error(s->path, std::strerror(s->write_errno));
        return false;
    }
    return ok;
}

bool finish_pass(GifState *s, std::string *error) {
    if (s->frames_seen == 0) {
        *error = path_error(s->input, "no frames to write");
        return false;
    }
    std::string text;
    if (!flush_pending(s, s->frames_seen, &text)) {
        *error = path_error(s->path, text);
        return false;
    }
    put_bytes(s, {0x3B});
    if (!s->write_failed && std::fflush(s->file) != 0) {
        s->write_failed = true;
        s->write_errno = errno;
    }
    if (s->write_failed) {
        *error = path_error(s->path, std::strerror(s->write_errno));
        return false;
    }
    if (!s->time_warning.empty())
        std::fprintf(stderr, "flic2gif: %s: %s\n", flic_printable_name(s->input.c_str()).c_str(),
                     s->time_warning.c_str());
    return true;
}

bool finish(GifState *s, std::string *error) {
    try {
        return finish_pass(s, error);
    } catch (const std::bad_alloc &) {
        *error = out_of_memory(s);
        return false;
    }
}

void free_state(GifState *s) {
    for (ColorMapObject *map : s->global_maps)
        GifFreeMapObject(map);
    delete s;
}

bool gif_close(void *state, bool keep, std::string *error) {
    auto *s = static_cast<GifState *>(state);
    bool ok = keep && finish(s, error);
    if (ok)
        ok = output_file_commit(&s->out, error);
    else
        output_file_discard(&s->out);
    if (ok && s->images > 1 && s->shortest_delay < 2)
        std::fprintf(stderr,
                     "flic2gif: %s: frames shorter than 2 hundredths of a second; browsers "
                     "may show them slower\n",
                     flic_printable_name(s->input.c_str()).c_str());
    free_state(s);
    return ok;
}

} // namespace

long long gif_frame_start(const FlicFrameTime *time, long long index) {
    const long long units = std::max<long long>(time->units, 0);
    const long long per_second = std::max<long long>(time->per_second, 1);
    // index * units / per_second seconds, in hundredths, rounded half up.
    return (index * units * 200 + per_second) / (2 * per_second);
}

const char *gif_error_text(int code) {
    // giflib has no text for a code it did not set, and some of its
    // failures set none.
    const char *text = GifErrorString(code);
    return text != nullptr ? text : "unknown error";
}

long long gif_stretched(long long length, int num, int den) {
    return (length * num + den - 1) / den;
}

const OutputDriver gif_output_driver = {"gif", gif_open_guarded, gif_write_frame, gif_close};
