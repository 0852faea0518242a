// The pieces the image painters share: what changed since they last drew,
// the cursor move that places an image, and base64.
#include "platform/terminal/image_parts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Compares against the painter's own copy and updates that copy in the same pass, so a caller has
// to draw the rectangle it gets back: the next call no longer reports those pixels.
ImageRect image_changes(ImageCopy *copy, const Screen *s, Short top, Short bottom, bool all,
                        bool *whole) {
    const std::size_t size =
        static_cast<std::size_t>(s->width) * static_cast<std::size_t>(s->height);
    *whole = all || !copy->drawn || copy->width != s->width || copy->height != s->height ||
             std::memcmp(copy->colors.data(), s->colors, sizeof s->colors) != 0;
    // A colour change alters pixels whose indexes stayed the same, so comparing rows would miss it
    // and everything is taken anew.
    if (*whole) {
        copy->pixels.assign(s->pixels, s->pixels + size);
        std::memcpy(copy->colors.data(), s->colors, sizeof s->colors);
        copy->width = s->width;
        copy->height = s->height;
        copy->drawn = true;
        return ImageRect{0, 0, s->width, s->height};
    }
    const int w = s->width;
    int left = w;
    int right = 0;
    int first = -1;
    int last = -1;
    // Rows outside top .. bottom - 1 are neither compared nor copied, so a change there stays
    // unseen until a later call covers it.
    for (int y = std::max<int>(top, 0); y < std::min<int>(bottom, s->height); ++y) {
        const Pixel *now = s->pixels + static_cast<std::ptrdiff_t>(y) * w;
        Pixel *was = copy->pixels.data() + static_cast<std::ptrdiff_t>(y) * w;
        if (std::memcmp(now, was, static_cast<std::size_t>(w)) == 0) continue;
        int x0 = 0;
        // Needs no bound: the rows are known to differ, so both scans stop at a differing pixel.
        while (now[x0] == was[x0])
            ++x0;
        int x1 = w;
        while (now[x1 - 1] == was[x1 - 1])
            --x1;
        left = std::min(left, x0);
        right = std::max(right, x1);
        if (first < 0) first = y;
        last = y;
        std::memcpy(was, now, static_cast<std::size_t>(w));
    }
    if (first < 0) return ImageRect{};
    // Changes at columns 5 to 7 of row 10 and 20 to 21 of row 12 give x 5, y 10, width 17, height
    // 3.
    return ImageRect{left, first, right - left, last + 1 - first};
}

void image_move_to(std::string *out, int column, int row) {
    char move[32];
    std::snprintf(move, sizeof move, "\x1b[%d;%dH", row + 1, column + 1);
    out->append(move);
}

void image_append_base64(std::string *out, const Uchar *bytes, std::size_t count) {
    static constexpr char digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::size_t start = out->size();
    // Rounds up to whole groups of four: 4 bytes make 8 characters. Resizing may move the text, so
    // the pointer is taken afterwards.
    out->resize(start + (count + 2) / 3 * 4);
    char *to = out->data() + start;
    std::size_t i = 0;
    for (; i + 3 <= count; i += 3, to += 4) {
        const unsigned v =
            (unsigned{bytes[i]} << 16) | (unsigned{bytes[i + 1]} << 8) | bytes[i + 2];
        to[0] = digits[v >> 18];
        to[1] = digits[(v >> 12) & 63];
        to[2] = digits[(v >> 6) & 63];
        to[3] = digits[v & 63];
    }
    // One or two bytes remain, padded with zero bits: the single byte 0x4D becomes "TQ==".
    if (i < count) {
        const unsigned v =
            (unsigned{bytes[i]} << 16) | (i + 1 < count ? unsigned{bytes[i + 1]} << 8 : 0u);
        to[0] = digits[v >> 18];
        to[1] = digits[(v >> 12) & 63];
        to[2] = i + 1 < count ? digits[(v >> 6) & 63] : '=';
        to[3] = '=';
    }
}
