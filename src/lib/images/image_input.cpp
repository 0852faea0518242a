#include "image_input.h"
#include "flic.h"
#include "png_writer.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gif_lib.h>
#include <new>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace {

struct Rgb {
    Uchar r, g, b;
};

Ulong rgb_key(Rgb c) {
    return (Ulong{c.r} << 16) | (Ulong{c.g} << 8) | c.b;
}

// One picture as read: indices and a colour table of 8-bit components, or
// three bytes of colour per pixel (four, with alpha, until it is laid onto
// the background).
struct Picture {
    Ulong width = 0, height = 0;
    bool indexed = false;
    bool alpha = false; // four bytes a pixel
    std::vector<Uchar> data;
    Rgb palette[ColorCount] = {};
    Uchar palette_alpha[ColorCount] = {}; // each entry's, 255 where tRNS gives none
    int palette_size = 0;
    bool translucent = false; // some pixel was not fully opaque
    std::string frame_time;   // a PNG's PngFrameTimeKeyword text; empty for none
};

// One component of colour c at opacity a laid onto background bg, rounded
// to nearest: (x + 127) / 255 rounds x / 255, whose fraction is never a
// half.
Uchar over_background(unsigned c, unsigned a, unsigned bg) {
    return static_cast<Uchar>((c * a + bg * (255 - a) + 127) / 255);
}

Rgb rgb_over(Rgb c, unsigned a, Rgb bg) {
    return Rgb{over_background(c.r, a, bg.r), over_background(c.g, a, bg.g),
               over_background(c.b, a, bg.b)};
}

std::string picture_problem(Ulong width, Ulong height) {
    FlicHead head{};
    head.width = static_cast<Ushort>(std::min<Ulong>(width, 0xFFFF));
    head.height = static_cast<Ushort>(std::min<Ulong>(height, 0xFFFF));
    return flic_picture_problem(&head);
}

std::string size_text(Ulong w, Ulong h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

// Empty when frames pictures of width x height fit in the budget.
std::string budget_problem(Ulong width, Ulong height, std::size_t frames, long long budget) {
    const long long pixels = static_cast<long long>(width) * static_cast<long long>(height);
    if (pixels <= 0 || static_cast<long long>(frames) <= budget / pixels) return {};
    return std::to_string(frames) + " frames of " + size_text(width, height) +
           " are more than flicmake takes (" + std::to_string(budget) + " pixels of frames)";
}

// An input file's bytes, read from the front.
struct ByteSource {
    const Uchar *data;
    std::size_t size;
    std::size_t at;
};

std::size_t source_take(ByteSource *s, Uchar *out, std::size_t n) {
    const std::size_t got = std::min(n, s->size - s->at);
    if (got > 0) std::memcpy(out, s->data + s->at, got);
    s->at += got;
    return got;
}

// ------------------------------------------------------------------ PNG

struct PngErrors {
    std::string message;
};

void png_on_error(png_structp png, png_const_charp message) {
    static_cast<PngErrors *>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}

void png_on_warning(png_structp, png_const_charp) {}

void png_on_read(png_structp png, png_bytep out, std::size_t n) {
    if (source_take(static_cast<ByteSource *>(png_get_io_ptr(png)), out, n) != n)
        png_error(png, "the file ends early");
}

// Sets the transforms that leave one byte per index, or three of colour
// and, when the picture has alpha or a transparent colour (tRNS), a fourth
// of alpha. A palette's tRNS is kept as its entries' alpha.
void png_choose_transforms(png_structp png, png_infop info, Picture *pic) {
    const int type = png_get_color_type(png, info);
    pic->indexed = type == PNG_COLOR_TYPE_PALETTE;
    if (pic->indexed) {
        png_set_packing(png);
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &entries, &count) != 0) {
            pic->palette_size = std::min(count, static_cast<int>(ColorCount));
            for (int i = 0; i < pic->palette_size; ++i)
                pic->palette[i] = Rgb{entries[i].red, entries[i].green, entries[i].blue};
        }
        std::fill(std::begin(pic->palette_alpha), std::end(pic->palette_alpha), Uchar{255});
        png_bytep alpha = nullptr;
        int alpha_count = 0;
        if (png_get_tRNS(png, info, &alpha, &alpha_count, nullptr) != 0 && alpha != nullptr)
            std::copy_n(alpha, std::min(alpha_count, static_cast<int>(ColorCount)),
                        pic->palette_alpha);
    } else {
        png_set_strip_16(png);
        if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
        if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) {
            png_set_expand_gray_1_2_4_to_8(png);
            png_set_gray_to_rgb(png);
        }
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    pic->alpha = !pic->indexed && png_get_channels(png, info) == 4;
}

// Lays the pixels that are not fully opaque onto the background: an
// indexed picture's entries, so that its indices stay; four bytes a pixel
// become three, in place.
void png_flatten(Picture *pic, Rgb background) {
    if (pic->indexed) {
        if (std::all_of(pic->palette_alpha, pic->palette_alpha + pic->palette_size,
                        [](Uchar a) { return a == 255; }))
            return;
        bool used[ColorCount] = {};
        for (const Uchar index : pic->data)
            used[index] = true;
        for (int i = 0; i < pic->palette_size; ++i) {
            if (pic->palette_alpha[i] == 255) continue;
            pic->palette[i] = rgb_over(pic->palette[i], pic->palette_alpha[i], background);
            pic->translucent = pic->translucent || used[i];
        }
        return;
    }
    if (!pic->alpha) return;
    const std::size_t n = static_cast<std::size_t>(pic->width) * pic->height;
    Uchar *d = pic->data.data();
    bool translucent = false;
    // Pixel p's three bytes go where its four began or before: nothing is
    // overwritten before it is read.
    for (std::size_t p = 0; p < n; ++p) {
        const Rgb c{d[4 * p], d[4 * p + 1], d[4 * p + 2]};
        const unsigned a = d[4 * p + 3];
        const Rgb out = a == 255 ? c : rgb_over(c, a, background);
        translucent = translucent || a != 255;
        d[3 * p] = out.r;
        d[3 * p + 1] = out.g;
        d[3 * p + 2] = out.b;
    }
    pic->data.resize(3 * n);
    pic->alpha = false;
    pic->translucent = translucent;
}

// What one PNG must keep to: the reader's picture limit, the size of the
// frames before it, and the budget for frames pictures of its size.
struct PngLimits {
    Ulong width, height; // of the frames before it; 0 for the first frame
    std::size_t frames;
    long long budget;
};

std::string png_size_problem(Ulong width, Ulong height, const PngLimits *limits) {
    if (std::string problem = picture_problem(width, height); !problem.empty()) return problem;
    if (limits->width != 0 && (width != limits->width || height != limits->height))
        return "frame size " + size_text(width, height) + " differs from the first frame's " +
               size_text(limits->width, limits->height);
    return budget_problem(width, height, limits->frames, limits->budget);
}

// libpng reports failures by longjmp: nothing here has a destructor that
// the jump could skip; what is read goes into the caller's picture. The
// limits are checked from the header, before the pixels are allocated.
bool png_read_bytes(ByteSource *source, const PngLimits *limits, Picture *pic,
                    std::vector<png_bytep> *rows, std::string *error) {
    PngErrors errors;
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, png_on_error, png_on_warning);
    if (png == nullptr) {
        *error = "cannot read PNG files (out of memory)";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        *error = "broken PNG file (" + errors.message + ")";
        return false;
    }
    png_set_read_fn(png, source, png_on_read);
    png_read_info(png, info);
    pic->width = png_get_image_width(png, info);
    pic->height = png_get_image_height(png, info);
    if (const std::string problem = png_size_problem(pic->width, pic->height, limits);
        !problem.empty()) {
        png_destroy_read_struct(&png, &info, nullptr);
        *error = problem;
        return false;
    }
    png_textp texts = nullptr;
    const int text_count = png_get_text(png, info, &texts, nullptr);
    for (int i = 0; i < text_count; ++i)
        if (std::strcmp(texts[i].key, PngFrameTimeKeyword) == 0)
            pic->frame_time.assign(texts[i].text, texts[i].text_length);
    png_choose_transforms(png, info, pic);
    const std::size_t stride = png_get_rowbytes(png, info);
    pic->data.resize(stride * pic->height);
    rows->resize(pic->height);
    for (Ulong y = 0; y < pic->height; ++y)
        (*rows)[y] = pic->data.data() + y * stride;
    png_read_image(png, rows->data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool png_load(const std::vector<Uchar> &bytes, const PngLimits *limits, Rgb background,
              Picture *pic, std::string *error) {
    ByteSource source{bytes.data(), bytes.size(), 0};
    std::vector<png_bytep> rows;
    if (!png_read_bytes(&source, limits, pic, &rows, error)) return false;
    png_flatten(pic, background);
    return true;
}

// -------------------------------------------------------------- colours

bool lossy(Rgb c) {
    auto keeps = [](Uchar v) { return static_cast<Uchar>(((v >> 2) << 2) | (v >> 6)) == v; };
    return !keeps(c.r) || !keeps(c.g) || !keeps(c.b);
}

// Brings pictures to indexed frames. A truecolour picture's colours take
// the table entries that already hold them, and new colours the entries
// left unused longest, so that colours stay where they are from frame to
// frame and the palette chunks stay small.
struct Indexer {
    Rgb exact[ColorCount] = {}; // the 8-bit colours behind the current table
    long last_used[ColorCount];
    long frame = 0;
    std::unordered_set<Ulong> lossy_seen;

    Indexer() { std::fill(std::begin(last_used), std::end(last_used), -1); }
};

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

// n pixels of three bytes of colour as a frame.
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
            *error = "more than 256 colours (flicmake does no colour reduction)";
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

// ------------------------------------------------------------------ GIF
//
// The GIF is read record by record, twice: once to count its images and
// check their descriptors, without decoding them, so that its size is
// refused before anything is allocated for it; then to draw each image on
// one canvas and turn the canvas into a frame at once.

int gif_on_read(GifFileType *gif, GifByteType *out, int n) {
    return static_cast<int>(source_take(static_cast<ByteSource *>(gif->UserData), out,
                                        static_cast<std::size_t>(std::max(n, 0))));
}

// giflib leaves some failures without an error code, and has no text for
// others.
std::string gif_error_text(int code) {
    const char *text = GifErrorString(code);
    return std::string("broken GIF file (") + (text != nullptr ? text : "unknown error") + ")";
}

bool gif_failed(const GifFileType *gif, std::string *error) {
    *error = gif_error_text(gif->Error);
    return false;
}

GifFileType *gif_open(ByteSource *source, std::string *error) {
    int code = 0;
    GifFileType *gif = DGifOpen(source, gif_on_read, &code);
    if (gif == nullptr) *error = gif_error_text(code);
    return gif;
}

void gif_close(GifFileType *gif) {
    int code = 0;
    DGifCloseFile(gif, &code);
}

const GraphicsControlBlock no_control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};

// Reads the records up to the next image: its descriptor in gif->Image and
// the control block before it in *gcb. *done at the end of the file.
bool gif_next_image(GifFileType *gif, GraphicsControlBlock *gcb, bool *done, std::string *error) {
    *gcb = no_control;
    *done = false;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) != GIF_OK) return gif_failed(gif, error);
        if (type == TERMINATE_RECORD_TYPE) {
            *done = true;
            return true;
        }
        if (type == IMAGE_DESC_RECORD_TYPE)
            return DGifGetImageDesc(gif) == GIF_OK || gif_failed(gif, error);
        if (type != EXTENSION_RECORD_TYPE) continue;
        int code = 0;
        GifByteType *block = nullptr;
        if (DGifGetExtension(gif, &code, &block) != GIF_OK) return gif_failed(gif, error);
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr &&
            DGifExtensionToGCB(block[0], block + 1, gcb) != GIF_OK)
            *gcb = no_control;
        while (block != nullptr)
            if (DGifGetExtensionNext(gif, &block) != GIF_OK) return gif_failed(gif, error);
    }
}

// An image is drawn line by line, clipped to the screen; it must have
// pixels, keep to the reader's picture limit, and have a colour table.
bool gif_image_usable(const GifFileType *gif, std::size_t number, std::string *error) {
    const GifImageDesc &d = gif->Image;
    const std::string which = "image " + std::to_string(number);
    const auto w = static_cast<Ulong>(std::max(d.Width, 0));
    const auto h = static_cast<Ulong>(std::max(d.Height, 0));
    if (w == 0 || h == 0) {
        *error = "broken GIF file (" + which + " has no pixels: " + size_text(w, h) + ")";
        return false;
    }
    if (const std::string problem = picture_problem(w, h); !problem.empty()) {
        *error = which + ": " + problem;
        return false;
    }
    if (d.ColorMap == nullptr && gif->SColorMap == nullptr) {
        *error = "frame " + std::to_string(number) + " has no colour table";
        return false;
    }
    return true;
}

// The first pass: every image's descriptor checked and its data skipped;
// the count and the pixels of the images kept to the budget.
bool gif_survey(ByteSource *source, long long budget, std::size_t *count, Long *delay_ms,
                std::string *error) {
    GifFileType *gif = gif_open(source, error);
    if (gif == nullptr) return false;
    const auto width = static_cast<Ulong>(std::max(gif->SWidth, 0));
    const auto height = static_cast<Ulong>(std::max(gif->SHeight, 0));
    bool ok = true;
    if (const std::string problem = picture_problem(width, height); !problem.empty()) {
        *error = problem;
        ok = false;
    }
    std::size_t images = 0;
    long long image_pixels = 0;
    Long delay = -2; // not yet known
    for (bool done = false; ok;) {
        GraphicsControlBlock gcb;
        ok = gif_next_image(gif, &gcb, &done, error);
        if (!ok || done) break;
        ok = gif_image_usable(gif, ++images, error);
        if (!ok) break;
        const Long ms = gcb.DelayTime * 10;
        delay = delay == -2 ? ms : (delay == ms ? delay : -1);
        image_pixels += static_cast<long long>(gif->Image.Width) * gif->Image.Height;
        if (image_pixels > budget) {
            *error = "the GIF's images hold more than " + std::to_string(budget) + " pixels";
            ok = false;
            break;
        }
        int code_size = 0;
        GifByteType *block = nullptr;
        ok = DGifGetCode(gif, &code_size, &block) == GIF_OK || gif_failed(gif, error);
        while (ok && block != nullptr)
            ok = DGifGetCodeNext(gif, &block) == GIF_OK || gif_failed(gif, error);
    }
    gif_close(gif);
    if (ok && images == 0) {
        *error = "no frames in the GIF";
        ok = false;
    } else if (ok && images > 0xFFFF) {
        *error = "more than 65535 frames";
        ok = false;
    }
    if (ok) {
        const std::string problem = budget_problem(width, height, images, budget);
        if (!problem.empty()) {
            *error = problem;
            ok = false;
        }
    }
    *count = images;
    *delay_ms = delay;
    return ok;
}

// The frames of an animated GIF as a viewer shows them, each drawn over
// what the one before left (after its disposal), as three bytes a pixel.
// The screen is transparent where no image has drawn, or where an image's
// disposal cleared it, as today's viewers show it (the logical screen's
// background colour is not used): those pixels have the background colour,
// and drawn tells which pixels an image holds.
struct GifCanvas {
    Ulong width = 0, height = 0;
    std::vector<Uchar> rgb, saved;
    std::vector<bool> drawn, saved_drawn;
    std::size_t drawn_count = 0, saved_count = 0; // true in drawn, saved_drawn
    std::vector<GifPixelType> line;
    Rgb background{0, 0, 0};
};

// Clears the image's rectangle, where it meets the screen, to transparent.
void gif_clear(GifCanvas *c, const GifImageDesc &d) {
    for (long y = std::max(0, d.Top); y < std::min<long>(d.Top + d.Height, c->height); ++y)
        for (long x = std::max(0, d.Left); x < std::min<long>(d.Left + d.Width, c->width); ++x) {
            const std::size_t at =
                static_cast<std::size_t>(y) * c->width + static_cast<std::size_t>(x);
            Uchar *p = &c->rgb[3 * at];
            p[0] = c->background.r;
            p[1] = c->background.g;
            p[2] = c->background.b;
            if (c->drawn[at]) {
                c->drawn[at] = false;
                --c->drawn_count;
            }
        }
}

// The whole screen transparent, as it is before the first image.
void gif_clear_all(GifCanvas *c) {
    for (std::size_t i = 0; i < c->rgb.size(); i += 3) {
        c->rgb[i] = c->background.r;
        c->rgb[i + 1] = c->background.g;
        c->rgb[i + 2] = c->background.b;
    }
    c->drawn.assign(c->rgb.size() / 3, false);
    c->drawn_count = 0;
}

// Draws line y of the image, which is in c->line, where it meets the screen.
void gif_draw_line(GifCanvas *c, const GifImageDesc &d, long y, const ColorMapObject *map,
                   int transparent) {
    const long cy = d.Top + y;
    if (cy < 0 || cy >= static_cast<long>(c->height)) return;
    for (long x = 0; x < d.Width; ++x) {
        const long cx = d.Left + x;
        if (cx < 0 || cx >= static_cast<long>(c->width)) continue;
        const int index = c->line[static_cast<std::size_t>(x)];
        if (index == transparent) continue;
        Rgb color{0, 0, 0};
        if (index < map->ColorCount)
            color = Rgb{map->Colors[index].Red, map->Colors[index].Green, map->Colors[index].Blue};
        const std::size_t at =
            static_cast<std::size_t>(cy) * c->width + static_cast<std::size_t>(cx);
        Uchar *p = &c->rgb[3 * at];
        p[0] = color.r;
        p[1] = color.g;
        p[2] = color.b;
        if (!c->drawn[at]) {
            c->drawn[at] = true;
            ++c->drawn_count;
        }
    }
}

// Decodes the current image line by line onto the canvas: an interlaced
// image gives its lines in four passes.
bool gif_draw(GifFileType *gif, GifCanvas *c, int transparent, std::string *error) {
    const GifImageDesc &d = gif->Image;
    const ColorMapObject *map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
    c->line.resize(static_cast<std::size_t>(d.Width));
    static const int first[4] = {0, 4, 2, 1};
    static const int step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < (d.Interlace ? 4 : 1); ++pass)
        for (long y = d.Interlace ? first[pass] : 0; y < d.Height;
             y += d.Interlace ? step[pass] : 1) {
            if (DGifGetLine(gif, c->line.data(), d.Width) != GIF_OK) return gif_failed(gif, error);
            gif_draw_line(c, d, y, map, transparent);
        }
    return true;
}

// The second pass, an image at a time: the GIF as it is being drawn.
struct GifRead {
    std::vector<Uchar> bytes;
    ByteSource source{};
    GifFileType *gif = nullptr;
    GifCanvas canvas{};
    std::size_t pixels = 0;
    std::size_t images = 0; // drawn so far
};

void gif_read_close(GifRead *g) {
    if (g->gif != nullptr) gif_close(g->gif);
    g->gif = nullptr;
}

bool gif_read_start(GifRead *g, std::string *error) {
    g->source = ByteSource{g->bytes.data(), g->bytes.size(), 0};
    g->gif = gif_open(&g->source, error);
    if (g->gif == nullptr) return false;
    GifFileType *gif = g->gif;
    GifCanvas &c = g->canvas;
    c = GifCanvas{};
    c.width = static_cast<Ulong>(gif->SWidth);
    c.height = static_cast<Ulong>(gif->SHeight);
    g->pixels = static_cast<std::size_t>(c.width) * c.height;
    // Cleared to the background with the first image, once that is known.
    c.rgb.resize(3 * g->pixels);
    return true;
}

// Draws the next image on the canvas and indexes the canvas as *frame;
// *done at the end of the GIF. *translucent when the frame shows some of
// the screen transparent.
bool gif_read_next(GifRead *g, Indexer *ix, Rgb background, EncodeFrame *frame, bool *done,
                   bool *translucent, std::string *error) {
    GifFileType *gif = g->gif;
    GifCanvas &c = g->canvas;
    GraphicsControlBlock gcb;
    if (!gif_next_image(gif, &gcb, done, error)) return false;
    if (*done) return true;
    if (!gif_image_usable(gif, ++g->images, error)) return false;
    if (g->images == 1) {
        c.background = background;
        gif_clear_all(&c);
    }
    const GifImageDesc d = gif->Image;
    if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
        c.saved = c.rgb;
        c.saved_drawn = c.drawn;
        c.saved_count = c.drawn_count;
    }
    if (!gif_draw(gif, &c, gcb.TransparentColor, error)) return false;
    *translucent = c.drawn_count < g->pixels;
    if (!index_truecolor(ix, c.rgb.data(), g->pixels, frame, error)) return false;
    ++ix->frame;
    if (gcb.DisposalMode == DISPOSE_BACKGROUND) gif_clear(&c, d);
    if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
        c.rgb.swap(c.saved);
        c.drawn.swap(c.saved_drawn);
        std::swap(c.drawn_count, c.saved_count);
    }
    return true;
}

// --------------------------------------------------------------- inputs

enum class Kind { Png, Gif, Flic, Other };

Kind bytes_kind(const std::vector<Uchar> &bytes) {
    static const unsigned char png_magic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), png_magic, 8) == 0) return Kind::Png;
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "GIF8", 4) == 0) return Kind::Gif;
    // A flic is known by the type in its header, after the size field.
    if (bytes.size() >= 6 && bytes[5] == 0xAF && (bytes[4] == 0x11 || bytes[4] == 0x12))
        return Kind::Flic;
    return Kind::Other;
}

std::string too_large_text() {
    return "file too large (flicmake reads at most " + std::to_string(InputFileLimit) + " bytes)";
}

// Reads fd to its end, at most InputFileLimit bytes.
bool read_to_end(int fd, std::vector<Uchar> *bytes, std::string *error) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        if (static_cast<unsigned long long>(st.st_size) > InputFileLimit) {
            *error = too_large_text();
            return false;
        }
        // Room for the last read too, which finds the end.
        bytes->reserve(static_cast<std::size_t>(st.st_size) + 65536);
    }
    for (;;) {
        const std::size_t at = bytes->size();
        if (at > InputFileLimit) {
            *error = too_large_text();
            return false;
        }
        bytes->resize(at + 65536);
        const ssize_t n = read(fd, bytes->data() + at, 65536);
        const int read_error = errno;
        bytes->resize(at + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0 && read_error == EINTR) continue;
        if (n == 0) return true;
        if (n < 0) {
            *error = std::strerror(read_error);
            return false;
        }
    }
}

// The whole file, read once from one open: a pipe or standard input ("-")
// as well as a file.
bool read_whole(const std::string &path, std::vector<Uchar> *bytes, std::string *error) {
    if (path == "-") return read_to_end(0, bytes, error);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    bool ok = false;
    try {
        ok = read_to_end(fd, bytes, error);
    } catch (const std::bad_alloc &) {
        close(fd);
        throw;
    }
    close(fd);
    return ok;
}

bool has_png_suffix(const std::filesystem::path &p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return ext == ".png";
}

// The PNG files of a folder in name order (byte order, as flic2png's
// numbered names sort).
bool folder_frames(const std::string &dir, std::vector<std::string> *files, std::string *error) {
    std::error_code ec;
    std::vector<std::string> found;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (has_png_suffix(it->path()) && it->is_regular_file(ec)) found.push_back(it->path());
    if (ec) {
        *error = ec.message();
        return false;
    }
    if (found.empty()) {
        *error = "no PNG frames in this folder";
        return false;
    }
    std::sort(found.begin(), found.end());
    files->insert(files->end(), found.begin(), found.end());
    return true;
}

std::string with_path(const std::string &path, const std::string &text) {
    return flic_printable_name(path.c_str()) + ": " + text;
}

// A picture as the next frame.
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

// The inputs as files: each folder's PNG files in its place.
bool input_files(const std::vector<std::string> *inputs, std::vector<std::string> *files,
                 std::string *error) {
    bool standard_input = false;
    for (const std::string &input : *inputs) {
        std::error_code ec;
        if (input != "-" && std::filesystem::is_directory(input, ec)) {
            if (std::string why; !folder_frames(input, files, &why)) {
                *error = with_path(input, why);
                return false;
            }
            continue;
        }
        if (input == "-" && standard_input) {
            *error = with_path(input, "standard input can be read only once");
            return false;
        }
        standard_input = standard_input || input == "-";
        files->push_back(input);
    }
    return true;
}

} // namespace

// What the reader holds between frames: the files, the one PNG being
// decoded or the GIF being drawn, and the colour indexer.
struct InputWork {
    std::vector<std::string> files;
    std::size_t next = 0; // the next file to read
    long long budget = InputPixelBudget;
    Indexer ix;
    std::vector<Uchar> pending; // the only input's bytes, read when it opened
    bool has_pending = false;
    GifRead gif;
    bool from_gif = false;
    Rgb background{0, 0, 0}; // under pixels that are not fully opaque

    ~InputWork() { gif_read_close(&gif); }
};

namespace {

// Reads a PNG of the inputs: the first sets the frames' size, the others
// must keep to it.
bool png_next(InputReader *r, const std::vector<Uchar> &bytes, EncodeFrame *frame,
              std::string *error) {
    InputWork *w = r->work.get();
    const Kind kind = bytes_kind(bytes);
    if (kind == Kind::Other) {
        *error = "not a PNG, GIF or flic file";
        return false;
    }
    if (kind == Kind::Gif || kind == Kind::Flic) {
        *error =
            kind == Kind::Gif ? "a GIF must be the only input" : "a flic must be the only input";
        return false;
    }
    const bool first = w->next == 1;
    const PngLimits limits{first ? 0u : Ulong{r->width}, first ? 0u : Ulong{r->height},
                           w->files.size(), w->budget};
    Picture pic;
    if (!png_load(bytes, &limits, w->background, &pic, error)) return false;
    // Said before the frame is indexed, which the flattening may make fail.
    if (pic.translucent && r->flattened.empty()) r->flattened = w->files[w->next - 1];
    if (!picture_frame(&w->ix, &pic, frame, error)) return false;
    r->width = static_cast<Ushort>(pic.width);
    r->height = static_cast<Ushort>(pic.height);
    if (first && !input_parse_frame_time(pic.frame_time, &r->png_frame_time))
        r->png_frame_time = FlicFrameTime{0, 0};
    return true;
}

bool next_frame(InputReader *r, EncodeFrame *frame, bool *done, std::string *error) {
    InputWork *w = r->work.get();
    *done = false;
    if (r->from_flic) {
        // Its frames come from the flic reader: see input_take_flic.
        *error = "a flic is not read as pictures";
        return false;
    }
    if (w->from_gif) {
        bool translucent = false;
        const bool ok =
            gif_read_next(&w->gif, &w->ix, w->background, frame, done, &translucent, error);
        if (translucent && r->flattened.empty()) r->flattened = w->files[0];
        return ok;
    }
    if (w->next == w->files.size()) {
        *done = true;
        return true;
    }
    ++w->next;
    if (w->has_pending) {
        w->has_pending = false;
        const std::vector<Uchar> bytes = std::move(w->pending);
        w->pending = {};
        return png_next(r, bytes, frame, error);
    }
    std::vector<Uchar> bytes;
    return read_whole(w->files[w->next - 1], &bytes, error) && png_next(r, bytes, frame, error);
}

// Starts the reader on its files. One file is read now, to see whether it
// is a GIF: then its first pass counts and checks its images and the
// canvas is set up; a PNG's bytes wait for the first frame.
bool reader_start(InputReader *r, std::string *error) {
    InputWork *w = r->work.get();
    if (w->files.size() > 0xFFFF) {
        *error = "more than 65535 frames";
        return false;
    }
    r->frame_count = w->files.size();
    if (w->files.size() != 1) return true;
    if (!w->has_pending && !read_whole(w->files[0], &w->pending, error)) return false;
    w->has_pending = true;
    if (bytes_kind(w->pending) == Kind::Flic) r->from_flic = true;
    if (bytes_kind(w->pending) != Kind::Gif) return true;
    w->has_pending = false;
    w->gif.bytes = std::move(w->pending);
    w->pending = {};
    ByteSource source{w->gif.bytes.data(), w->gif.bytes.size(), 0};
    if (!gif_survey(&source, w->budget, &r->frame_count, &r->gif_delay_ms, error)) return false;
    if (!gif_read_start(&w->gif, error)) return false;
    w->from_gif = true;
    r->from_gif = true;
    r->width = static_cast<Ushort>(w->gif.canvas.width);
    r->height = static_cast<Ushort>(w->gif.canvas.height);
    return true;
}

// The file being read when the reader failed, for its message.
std::string current_path(const InputReader *r) {
    const InputWork *w = r->work.get();
    if (w->files.empty()) return {};
    if (w->from_gif || w->next == 0) return w->files[0];
    return w->files[w->next - 1];
}

bool open_files(InputReader *r, std::string *error) {
    std::string why;
    try {
        if (reader_start(r, &why)) return true;
    } catch (const std::bad_alloc &) {
        why = "out of memory";
    }
    *error = with_path(current_path(r), why);
    input_close(r);
    return false;
}

} // namespace

bool input_open(const std::vector<std::string> *inputs, InputReader *r, std::string *error) {
    *r = InputReader{};
    r->work = std::make_shared<InputWork>();
    if (!input_files(inputs, &r->work->files, error)) {
        input_close(r);
        return false;
    }
    return open_files(r, error);
}

bool input_open_bytes(const Uchar *data, std::size_t size, const std::string &name,
                      long long budget, InputReader *r, std::string *error) {
    *r = InputReader{};
    try {
        r->work = std::make_shared<InputWork>();
        r->work->files = {name};
        r->work->budget = budget;
        r->work->pending.assign(data, data + size);
        r->work->has_pending = true;
    } catch (const std::bad_alloc &) {
        *error = with_path(name, "out of memory");
        input_close(r);
        return false;
    }
    return open_files(r, error);
}

void input_set_background(InputReader *r, InputColor background) {
    r->work->background = Rgb{background.r, background.g, background.b};
}

bool input_next_frame(InputReader *r, EncodeFrame *frame, bool *done, std::string *error) {
    std::string why;
    bool ok = false;
    try {
        ok = next_frame(r, frame, done, &why);
    } catch (const std::bad_alloc &) {
        why = "out of memory";
    }
    if (!ok) {
        *error = with_path(current_path(r), why);
        return false;
    }
    r->lossy_colors = static_cast<Long>(r->work->ix.lossy_seen.size());
    return true;
}

void input_close(InputReader *r) {
    r->work.reset();
}

void input_take_flic(InputReader *r, std::string *path, std::vector<Uchar> *bytes) {
    InputWork *w = r->work.get();
    *path = w->files[0];
    *bytes = std::move(w->pending);
    w->pending = {};
    w->has_pending = false;
}

namespace {

// Every frame of an open reader, held in *out.
bool load_all(InputReader *r, InputFrames *out, std::string *error) {
    out->from_gif = r->from_gif;
    out->gif_delay_ms = r->gif_delay_ms;
    try {
        for (;;) {
            EncodeFrame frame{};
            bool done = false;
            if (!input_next_frame(r, &frame, &done, error)) return false;
            if (done) break;
            out->frames.push_back(std::move(frame));
        }
    } catch (const std::bad_alloc &) {
        *error = with_path(current_path(r), "out of memory");
        return false;
    }
    out->width = r->width;
    out->height = r->height;
    out->lossy_colors = r->lossy_colors;
    return true;
}

} // namespace

bool input_load_bytes(const Uchar *data, std::size_t size, const std::string &name,
                      long long budget, InputFrames *out, std::string *error) {
    InputReader r;
    const bool ok =
        input_open_bytes(data, size, name, budget, &r, error) && load_all(&r, out, error);
    input_close(&r);
    return ok;
}

bool input_load(const std::vector<std::string> *inputs, InputFrames *out, std::string *error) {
    InputReader r;
    const bool ok = input_open(inputs, &r, error) && load_all(&r, out, error);
    input_close(&r);
    return ok;
}

bool input_parse_frame_time(const std::string &text, FlicFrameTime *time) {
    // Digits, a slash, digits, " s": nothing else, no sign, no spaces.
    const auto number = [&text](std::size_t *at, long long *value) {
        const std::size_t start = *at;
        *value = 0;
        while (*at < text.size() && text[*at] >= '0' && text[*at] <= '9' && *at - start < 10)
            *value = *value * 10 + (text[(*at)++] - '0');
        return *at > start && *value > 0 && *value <= 0x7FFFFFFF;
    };
    std::size_t at = 0;
    long long units = 0, per_second = 0;
    if (!number(&at, &units) || at >= text.size() || text[at++] != '/' ||
        !number(&at, &per_second) || text.compare(at, std::string::npos, " s") != 0)
        return false;
    const FlicFrameTime parsed{static_cast<Long>(units), static_cast<Long>(per_second)};
    if (flic_speed_kind(parsed) != FlicSpeedFine) return false;
    *time = parsed;
    return true;
}

Long input_speed_ms(FlicFrameTime time, bool fli) {
    const long long unit = fli ? 70 : 1000;
    long long units = time.units;
    if (time.per_second != unit)
        units = std::max(1LL, (2 * units * unit + time.per_second) / (2LL * time.per_second));
    if (!fli) return static_cast<Long>(units);
    // The encoder stores an FLI's speed in 1/70 s, rounded to the nearest:
    // these milliseconds, the nearest to the units, come back as them.
    return static_cast<Long>((units * 1000 + 35) / 70);
}

bool input_list_files(const std::vector<std::string> *inputs, std::vector<std::string> *files) {
    for (const std::string &input : *inputs) {
        std::error_code ec;
        if (std::filesystem::is_directory(input, ec)) {
            if (std::string why; !folder_frames(input, files, &why)) return false;
            continue;
        }
        files->push_back(input);
    }
    return true;
}
