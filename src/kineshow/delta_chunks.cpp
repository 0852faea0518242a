// Delta chunks: runs of pixels that changed since the previous frame, line
// by line. Positions are relative to the picture's top-left corner at
// (xoff, yoff); all arithmetic on them is signed 16-bit and may wrap.
#include "kineshow/reader.h"

namespace {

Short add(Short a, Short b) {
    return static_cast<Short>(a + b);
}

// One line of CHUNK_DELTA_FLI. False when the payload ran out.
bool decode_delta_fli_line(Cursor *data, Short x, Short y, Screen *s) {
    Uchar opcount = 0;
    if (!take_byte(data, &opcount)) return false;
    for (; opcount > 0; --opcount) {
        Uchar skip = 0;
        Uchar size_byte = 0;
        if (!take_byte(data, &skip) || !take_byte(data, &size_byte)) return false;
        x = add(x, skip);
        const Short psize = static_cast<Char>(size_byte);
        if (psize < 0) {
            const auto count = static_cast<Short>(-psize);
            Uchar color = 0;
            if (!take_byte(data, &color)) return false;
            screen_repeat_one(s, x, y, color, count);
            x = add(x, count);
        } else {
            const Uchar *pixels = nullptr;
            if (!take_bytes(data, static_cast<std::size_t>(psize), &pixels)) return false;
            screen_copy_seg(s, x, y, pixels, psize);
            x = add(x, psize);
        }
    }
    return true;
}

// The packets of one line of CHUNK_DELTA_FLC, counted in pixel pairs.
bool decode_delta_flc_packets(Cursor *data, Ushort packets, Short x, Short y, Screen *s) {
    for (; packets > 0; --packets) {
        Uchar skip = 0;
        Uchar size_byte = 0;
        if (!take_byte(data, &skip) || !take_byte(data, &size_byte)) return false;
        x = add(x, skip);
        auto psize = static_cast<Short>(static_cast<Char>(size_byte) * 2);
        if (psize >= 0) {
            const Uchar *pixels = nullptr;
            if (!take_bytes(data, static_cast<std::size_t>(psize), &pixels)) return false;
            screen_copy_seg(s, x, y, pixels, psize);
        } else {
            psize = static_cast<Short>(-psize);
            const Uchar *pair = nullptr;
            if (!take_bytes(data, 2, &pair)) return false;
            screen_repeat_two(s, x, y, Pixels2{{pair[0], pair[1]}}, static_cast<Short>(psize / 2));
        }
        x = add(x, psize);
    }
    return true;
}

bool is_line_skip(Ushort op) {
    return (op & 0xC000) == 0xC000;
}
bool is_last_pixel(Ushort op) {
    return (op & 0xC000) == 0x8000;
}

} // namespace

void decode_delta_fli(Cursor data, const Flic *flic, Screen *s) {
    Ushort first_line = 0;
    Ushort line_count = 0;
    if (!take_word(&data, &first_line) || !take_word(&data, &line_count)) return;
    auto y = add(flic->yoff, static_cast<Short>(first_line));
    for (auto lines = static_cast<Short>(line_count); lines > 0; --lines) {
        if (!decode_delta_fli_line(&data, flic->xoff, y, s)) return;
        y = add(y, 1);
    }
}

void decode_delta_flc(Cursor data, const Flic *flic, Screen *s) {
    const auto lastx = add(flic->xoff, static_cast<Short>(flic->head.width - 1));
    Ushort word = 0;
    if (!take_word(&data, &word)) return;
    auto lp_count = static_cast<Short>(word);
    Short y = flic->yoff;
    while (lp_count > 0) {
        Ushort opcount = 0;
        if (!take_word(&data, &opcount)) return;
        if (is_line_skip(opcount)) { // -n: move down n lines
            y = static_cast<Short>(y - static_cast<Short>(opcount));
            continue;
        }
        if (is_last_pixel(opcount)) {
            screen_put_dot(s, lastx, y, static_cast<Pixel>(opcount & 0xFF));
            if (!take_word(&data, &opcount)) return; // the packet count, whatever its bits
        }
        if (!decode_delta_flc_packets(&data, opcount, flic->xoff, y, s)) return;
        y = add(y, 1);
        --lp_count;
    }
}
