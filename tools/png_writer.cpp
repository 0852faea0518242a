#include "png_writer.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <png.h>

namespace {

// libpng's own handlers print to the error stream; flic2png reports the
// failure itself, in its one line.
void on_error(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void write_rows(png_structp png, png_infop info, const Screen *s) {
    png_set_IHDR(png, info, static_cast<png_uint_32>(s->width), static_cast<png_uint_32>(s->height),
                 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[ColorCount];
    for (int i = 0; i < ColorCount; ++i) {
        palette[i].red = widen_component(s->colors[i].r);
        palette[i].green = widen_component(s->colors[i].g);
        palette[i].blue = widen_component(s->colors[i].b);
    }
    png_set_PLTE(png, info, palette, ColorCount);
    // Frames are written one after another; speed matters more than size.
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    for (Short y = 0; y < s->height; ++y)
        png_write_row(png, s->pixels + static_cast<long>(y) * s->width);
    png_write_end(png, info);
}

// libpng reports failures by longjmp; this keeps the jump away from any
// object with a destructor.
bool write_png(std::FILE *file, const Screen *s) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    write_rows(png, info, s);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

int png_write_screen(const char *path, const Screen *s) {
    std::FILE *file = std::fopen(path, "wb");
    if (file == nullptr) return errno;
    errno = 0;
    const bool written = write_png(file, s);
    int error = written ? 0 : (errno != 0 ? errno : EIO);
    if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    // A picture cut short is no picture: only whole frames are left behind.
    if (error != 0) std::remove(path);
    return error;
}
