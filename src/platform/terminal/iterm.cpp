// iTerm2's inline images. Its protocol has no way to change part of an
// image, so when anything changed the whole screen is sent again: a PNG of
// the screen at its own size, with its own colour table, which the terminal
// scales to the layout's box of cells.
#include "platform/terminal/image_parts.h"
#include "png_writer.h"

#include <cstdio>
#include <new>

namespace {

struct Iterm {
    TerminalSetup setup;
    ImageCopy copy;
    PngEncoder *encoder = nullptr;
    std::vector<Uchar> png;
};

Iterm iterm;

void iterm_stop() {
    png_encoder_free(iterm.encoder);
    iterm = Iterm{};
}

void iterm_start(const TerminalSetup *setup) {
    iterm_stop();
    iterm.setup = *setup;
}

bool encode(const Screen *s) {
    if (iterm.encoder == nullptr) iterm.encoder = png_encoder_new();
    if (iterm.encoder == nullptr) return false;
    const PngPicture picture{s->pixels, s->width, s->height, s->colors, 1, 1};
    try {
        return png_encode(iterm.encoder, &picture, &iterm.png);
    } catch (const std::bad_alloc &) {
        return false;
    }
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
                  iterm.png.size(), layout.columns, layout.rows);
    out->append(keys);
    image_append_base64(out, iterm.png.data(), iterm.png.size());
    out->push_back('\a');
}

} // namespace

const TerminalPainter iterm_painter = {iterm_start, iterm_paint, iterm_stop, ""};
