// flicmake's GIF input: an animated GIF counted and checked in a first
// pass, then drawn image by image on one canvas as a viewer shows it, each
// state of the canvas a frame.
#include "image_parts.h"
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace image_parts {

namespace {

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

} // namespace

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

namespace {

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

} // namespace

void gif_read_close(GifRead *g) {
    if (g->gif != nullptr) gif_close(g->gif);
    g->gif = nullptr;
}

bool gif_read_start(GifRead *g, std::string *error) {
    g->source = ByteSource{g->bytes.data(), g->bytes.size(), 0};
    g->images = 0;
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

bool gif_read_next(GifRead *g, Rgb background, std::vector<Uchar> *rgb, bool *done,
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
    *rgb = c.rgb;
    if (gcb.DisposalMode == DISPOSE_BACKGROUND) gif_clear(&c, d);
    if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
        c.rgb.swap(c.saved);
        c.drawn.swap(c.saved_drawn);
        std::swap(c.drawn_count, c.saved_count);
    }
    return true;
}

} // namespace image_parts
