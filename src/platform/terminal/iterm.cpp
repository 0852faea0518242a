// iTerm2's inline images. Its protocol has no way to change part of an
// image, so when anything changed the whole screen is sent again: a PNG of
// the screen at its own size, with its own colour table, which the terminal
// scales to the layout's box of cells.
#include "platform/terminal/image_parts.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <png.h>
#include <vector>

namespace {

struct Iterm {
    TerminalSetup setup;
    ImageCopy copy;
    std::vector<Uchar> png; // the last picture, in a buffer of fixed capacity
    std::size_t png_size = 0;
};

Iterm iterm;

void iterm_stop() {
    iterm = Iterm{};
}

void iterm_start(const TerminalSetup *setup) {
    iterm_stop();
    iterm.setup = *setup;
}

// libpng's writes land in the buffer, which was made large enough for any
// picture of the screen's size; one that would not fit is an error, so
// that nothing is thrown through libpng.
void append_png(png_structp png, png_bytep data, png_size_t length) {
    if (length > iterm.png.size() - iterm.png_size) png_error(png, "picture too large");
    std::copy(data, data + length, iterm.png.begin() + static_cast<std::ptrdiff_t>(iterm.png_size));
    iterm.png_size += length;
}

void flush_png(png_structp) {}

// The screen as an 8-bit PNG of its own colours, fast to make: the
// terminal has it again on every change.
bool write_png(const Screen *s, png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, nullptr, append_png, flush_png);
    png_set_IHDR(png, info, static_cast<png_uint_32>(s->width), static_cast<png_uint_32>(s->height),
                 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[ColorCount];
    for (int i = 0; i < ColorCount; ++i) {
        const unsigned rgb = terminal_rgb(s, i);
        palette[i] = png_color{static_cast<png_byte>(rgb >> 16), static_cast<png_byte>(rgb >> 8),
                               static_cast<png_byte>(rgb)};
    }
    png_set_PLTE(png, info, palette, ColorCount);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    for (int y = 0; y < s->height; ++y)
        png_write_row(png, s->pixels + static_cast<std::ptrdiff_t>(y) * s->width);
    png_write_end(png, info);
    return true;
}

bool encode(const Screen *s) {
    // Stored blocks at worst: the rows with their filter bytes, and room
    // for the chunks around them.
    const std::size_t most =
        (static_cast<std::size_t>(s->width) + 1) * static_cast<std::size_t>(s->height) * 11 / 10 +
        4096;
    try {
        if (iterm.png.size() < most) iterm.png.resize(most);
    } catch (const std::bad_alloc &) {
        return false;
    }
    iterm.png_size = 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    const bool written = info != nullptr && write_png(s, png, info);
    png_destroy_write_struct(&png, &info);
    return written;
}

void iterm_paint(const Screen *s, Short top, Short bottom, bool all, std::string *out) {
    bool whole = false;
    const ImageRect r = image_changes(&iterm.copy, s, top, bottom, all, &whole);
    if (r.width == 0 || r.height == 0) return;
    if (!encode(s)) {
        // Without memory for the picture nothing is drawn; the next paint
        // tries the whole picture again.
        iterm.copy.drawn = false;
        return;
    }
    const TerminalLayout &layout = iterm.setup.layout;
    image_move_to(out, layout.column, layout.row);
    char keys[160];
    std::snprintf(keys, sizeof keys,
                  "\x1b]1337;File=inline=1;size=%zu;width=%d;height=%d;preserveAspectRatio=0:",
                  iterm.png_size, layout.columns, layout.rows);
    out->append(keys);
    image_append_base64(out, iterm.png.data(), iterm.png_size);
    out->push_back('\a');
}

} // namespace

const TerminalPainter iterm_painter = {iterm_start, iterm_paint, iterm_stop, ""};
