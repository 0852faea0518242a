// flicmake's PNG input: one PNG file read through libpng within the
// limits, brought to one byte an index or three of colour, its pixels that
// are not fully opaque laid onto the background, and the time per frame
// that flic2png records in a first frame.
#include "image_parts.h"
#include "png_writer.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

namespace image_parts {

namespace {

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
    const int text_count = limits->first ? png_get_text(png, info, &texts, nullptr) : 0;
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

} // namespace

bool png_load(const std::vector<Uchar> &bytes, const PngLimits *limits, Rgb background,
              Picture *pic, std::string *error) {
    ByteSource source{bytes.data(), bytes.size(), 0};
    std::vector<png_bytep> rows;
    if (!png_read_bytes(&source, limits, pic, &rows, error)) return false;
    png_flatten(pic, background);
    return true;
}

} // namespace image_parts
