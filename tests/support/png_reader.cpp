/*
 * Reads a PNG through libpng into a PngImage, copying out what it needs before libpng's structs
 * are freed. png_read opens and closes the file, and read_into decodes it. A libpng error goes
 * through on_error, which saves the message in ReadState and jumps back to the cleanup in
 * read_into. Only images with one 8-bit channel and no interlacing are accepted.
 */
#include "png_reader.h"

#include <csetjmp>
#include <cstdio>
#include <png.h>

namespace {

struct ReadState {
    std::string error;
};

// libpng requires that an error handler does not return, hence the jump. The message is copied
// first, because read_into destroys the structs once it lands.
void on_error(png_structp png, png_const_charp message) {
    static_cast<ReadState *>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// libpng reports failures by longjmp; nothing with a destructor may be
// created between the setjmp and the end of this function.
bool read_into(std::FILE *file, PngImage *image, ReadState *state) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state, on_error, on_warning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // setjmp gives 0 at first and 1 when on_error jumps back, so a missing info struct and a later
    // failure share this cleanup. png and info are set before setjmp and stay unchanged while
    // decoding, so they still hold after a jump.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    image->width = png_get_image_width(png, info);
    image->height = png_get_image_height(png, info);
    image->bit_depth = png_get_bit_depth(png, info);
    image->color_type = png_get_color_type(png, info);
    // The row loop relies on this: with one byte per pixel and a single pass, a row is exactly
    // width bytes.
    if (image->bit_depth != 8 || png_get_channels(png, info) != 1 ||
        png_get_interlace_type(png, info) != PNG_INTERLACE_NONE)
        png_error(png, "not an 8-bit single-channel image without interlacing");
    png_uint_32 unit_x = 0, unit_y = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &unit_x, &unit_y, &unit) != 0) {
        image->has_phys = true;
        image->phys_x = unit_x;
        image->phys_y = unit_y;
        image->phys_unit = unit;
    }
    png_colorp colors = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colors, &count) != 0) {
        image->palette.resize(static_cast<std::size_t>(count) * 3);
        for (int i = 0; i < count; ++i) {
            image->palette[3 * i] = colors[i].red;
            image->palette[3 * i + 1] = colors[i].green;
            image->palette[3 * i + 2] = colors[i].blue;
        }
    }
    image->pixels.resize(static_cast<std::size_t>(image->width) * image->height);
    for (unsigned y = 0; y < image->height; ++y)
        png_read_row(png, image->pixels.data() + static_cast<std::size_t>(y) * image->width,
                     nullptr);
    // Text chunks may follow the pixel data, so the texts are fetched only after this.
    png_read_end(png, info);
    png_textp texts = nullptr;
    const int text_count = png_get_text(png, info, &texts, nullptr);
    for (int i = 0; i < text_count; ++i)
        image->texts.emplace_back(texts[i].key, std::string(texts[i].text, texts[i].text_length));
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace

PngImage png_read(const std::string &path) {
    PngImage image;
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        image.error = "cannot open " + path;
        return image;
    }
    ReadState state;
    image.ok = read_into(file, &image, &state);
    std::fclose(file);
    // The size and other header fields keep whatever was read before the failure.
    if (!image.ok) {
        image.error = state.error.empty() ? "libpng failed" : state.error;
        image.pixels.clear();
        image.palette.clear();
    }
    return image;
}
