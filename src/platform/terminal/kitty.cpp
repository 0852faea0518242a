// Kitty's graphics protocol. The screen is sent at its own size as RGB and
// placed in the layout's box of cells, which the terminal scales it to;
// after that only the rectangle that changed is sent, as an edit of the
// image's one frame, which the terminal shows at once. The RGB goes
// deflated (o=z): a flic's flat colours shrink to a tenth or less. Every
// command asks for no answer (q=2): an answer would come as input, and
// input is a key.
#include "platform/terminal/image_parts.h"

#include <cstdio>
#include <cstring>
#include <libdeflate.h>

namespace {

// The image's number: one of the player's own, so that leaving deletes it
// and no other program's.
constexpr int kitty_image = 2021;
constexpr char kitty_leave[] = "\x1b_Ga=d,d=I,i=2021,q=2\x1b\\";
// Base64 bytes of payload in each command, as the protocol asks.
constexpr std::size_t chunk_text = 4096;
constexpr std::size_t chunk_bytes = chunk_text / 4 * 3;

struct Kitty {
    TerminalSetup setup;
    ImageCopy copy;
    std::vector<Uchar> rgb;    // the rectangle being sent
    std::vector<Uchar> packed; // the same, deflated
    libdeflate_compressor *compressor = nullptr;
};

Kitty kitty;

// Appends the command with these keys and the payload, in chunks.
void append_command(std::string *out, const char *keys, const std::vector<Uchar> &payload) {
    const std::size_t size = payload.size();
    std::size_t at = 0;
    do {
        const std::size_t count = std::min(chunk_bytes, size - at);
        const bool more = at + count < size;
        out->append("\x1b_G");
        if (at == 0) {
            out->append(keys);
            out->push_back(',');
        }
        out->append(more ? "m=1;" : "m=0;");
        image_append_base64(out, payload.data() + at, count);
        out->append("\x1b\\");
        at += count;
    } while (at < size);
}

void take_rgb(const Screen *s, const ImageRect &r) {
    unsigned rgb[ColorCount];
    for (int i = 0; i < ColorCount; ++i)
        rgb[i] = terminal_rgb(s, i);
    kitty.rgb.resize(static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height) * 3);
    Uchar *to = kitty.rgb.data();
    for (int y = r.y; y < r.y + r.height; ++y) {
        const Pixel *from = s->pixels + static_cast<std::ptrdiff_t>(y) * s->width + r.x;
        for (int x = 0; x < r.width; ++x, to += 3) {
            const unsigned c = rgb[from[x]];
            to[0] = static_cast<Uchar>(c >> 16);
            to[1] = static_cast<Uchar>(c >> 8);
            to[2] = static_cast<Uchar>(c);
        }
    }
}

// Deflates the rectangle into packed; false when it cannot be (no memory),
// and then the RGB goes as it is.
bool pack() {
    if (kitty.compressor == nullptr) kitty.compressor = libdeflate_alloc_compressor(1);
    if (kitty.compressor == nullptr) return false;
    kitty.packed.resize(libdeflate_zlib_compress_bound(kitty.compressor, kitty.rgb.size()));
    const std::size_t size =
        libdeflate_zlib_compress(kitty.compressor, kitty.rgb.data(), kitty.rgb.size(),
                                 kitty.packed.data(), kitty.packed.size());
    kitty.packed.resize(size);
    return size > 0;
}

void kitty_stop() {
    libdeflate_free_compressor(kitty.compressor);
    kitty = Kitty{};
}

void kitty_start(const TerminalSetup *setup) {
    kitty_stop();
    kitty.setup = *setup;
}

void kitty_paint(const Screen *s, Short top, Short bottom, bool all, std::string *out) {
    bool whole = false;
    const ImageRect r = image_changes(&kitty.copy, s, top, bottom, all, &whole);
    if (r.width == 0 || r.height == 0) return;
    take_rgb(s, r);
    const TerminalLayout &layout = kitty.setup.layout;
    image_move_to(out, layout.column, layout.row);
    char keys[160];
    // C=1 leaves the cursor where it is, so that nothing scrolls; X=1
    // writes the rectangle over the frame rather than blending it in.
    if (whole)
        std::snprintf(keys, sizeof keys, "a=T,f=24,i=%d,p=1,s=%d,v=%d,c=%d,r=%d,C=1,q=2",
                      kitty_image, s->width, s->height, layout.columns, layout.rows);
    else
        std::snprintf(keys, sizeof keys, "a=f,r=1,X=1,f=24,i=%d,x=%d,y=%d,s=%d,v=%d,q=2",
                      kitty_image, r.x, r.y, r.width, r.height);
    const bool packed = pack();
    if (packed) std::snprintf(keys + std::strlen(keys), sizeof keys - std::strlen(keys), ",o=z");
    append_command(out, keys, packed ? kitty.packed : kitty.rgb);
}

} // namespace

const TerminalPainter kitty_painter = {kitty_start, kitty_paint, kitty_stop, kitty_leave};
