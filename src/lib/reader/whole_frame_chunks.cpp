// Chunks that replace the whole picture: black, byte-run coded and
// uncompressed. Line y of the picture goes to screen row yoff + y, pixel x
// to column xoff + x, in 16-bit arithmetic; the drawing routines clip.
#include "reader/reader.h"

#include <algorithm>
#include <cstring>

namespace {

Short width_of(const Flic *flic) {
    return static_cast<Short>(flic->head.width);
}
Short height_of(const Flic *flic) {
    return static_cast<Short>(flic->head.height);
}

// Draws one line's packets from column xoff until they reach end. False
// when the payload ran out.
bool decode_byte_run_line(Cursor *data, const Flic *flic, Short x, Short y, Short end, Screen *s) {
    Uchar packet_count = 0; // not used: the width ends the line
    if (!take_byte(data, &packet_count)) return false;
    Short psize = 0;
    for (;;) {
        x = static_cast<Short>(x + psize);
        if (x >= end) {
            // The last packet is drawn whole, even past the picture's edge.
            if (x > end) note_chunk_problem(flic, draws_outside_text, FlicProblemKind::Note);
            return true;
        }
        Uchar size_byte = 0;
        if (!take_byte(data, &size_byte)) return false;
        psize = static_cast<Char>(size_byte);
        if (psize >= 0) {
            Uchar color = 0;
            if (!take_byte(data, &color)) return false;
            screen_repeat_one(s, x, y, color, psize);
        } else {
            psize = static_cast<Short>(-psize);
            const Uchar *pixels = nullptr;
            if (!take_bytes(data, static_cast<std::size_t>(psize), &pixels)) return false;
            screen_copy_seg(s, x, y, pixels, psize);
        }
    }
}

// A line of a picture that lies on no wrap of the 16-bit positions, and
// no wider than the widest screen, is decoded into a buffer of its own
// first and then drawn in one run: there a packet is stored 16 pixels at
// a time, the pixels past it written over by the packets after it, and a
// packet of up to 16 pixels takes no test of its size or kind that has to
// be guessed. What is drawn, and where, is what the packets drew one by
// one.
constexpr Long BufferedLineMax = ScreenMaxSide;
// Behind the line: the last packet may start on its last pixel and store
// 128.
constexpr std::size_t LineSlack = 128 + 16;

bool fits_buffered(const Flic *flic) {
    const Long width = width_of(flic);
    return width > 0 && width <= BufferedLineMax && Long{flic->xoff} + width + 128 <= 0x7FFF;
}

using Pixels16 = Pixel __attribute__((vector_size(16)));

// One packet whose size byte is at *at, with at least 17 bytes from there
// to end: stored in stores of 16 pixels, the last of them reaching up to
// 15 pixels past it, and true; false, with nothing done, for a copy whose
// stores would read past end. A packet of up to 16 pixels is one store,
// with no test of its kind; a longer one (a fifth of a scanned picture's
// copies, and runs of one colour) a few, which the library's copy would
// take longer to start.
bool vector_packet(const Uchar **at, const Uchar *end, Pixel *out, Long *count) {
    const auto size = static_cast<Char>((*at)[0]);
    const bool fill = size >= 0;
    const Long pixels = fill ? size : -Long{size};
    Pixels16 flat;
    std::memset(&flat, (*at)[1], sizeof flat);
    if (pixels <= 16) {
        Pixels16 literal;
        std::memcpy(&literal, *at + 1, sizeof literal);
        const Pixels16 choose = fill ? ~Pixels16{} : Pixels16{};
        const Pixels16 both = (flat & choose) | (literal & ~choose);
        std::memcpy(out, &both, sizeof both);
    } else if (fill) {
        for (Long i = 0; i < pixels; i += 16)
            std::memcpy(out + i, &flat, sizeof flat);
    } else {
        const auto stored = static_cast<std::size_t>((pixels + 15) & ~Long{15});
        if (static_cast<std::size_t>(end - *at) < 1 + stored) return false;
        for (std::size_t i = 0; i < stored; i += 16)
            std::memcpy(out + i, *at + 1 + i, 16);
    }
    *at += fill ? 2 : 1 + pixels;
    *count = pixels;
    return true;
}

// As decode_byte_run_line, into line: the pixels from the picture's left
// edge up to *drawn. False when the payload ran out.
bool decode_byte_run_line_buffered(Cursor *data, const Flic *flic, Pixel *line, Long *drawn) {
    Uchar packet_count = 0; // not used: the width ends the line
    if (!take_byte(data, &packet_count)) return false;
    const Long width = width_of(flic);
    Long x = 0;
    for (;;) {
        *drawn = x;
        if (x >= width) {
            if (x > width) note_chunk_problem(flic, draws_outside_text, FlicProblemKind::Note);
            return true;
        }
        Long count = 0;
        if (cursor_left(data) >= 17 && vector_packet(&data->at, data->end, line + x, &count)) {
            x += count;
            continue;
        }
        Uchar size_byte = 0;
        if (!take_byte(data, &size_byte)) return false;
        const Short psize = static_cast<Char>(size_byte);
        if (psize >= 0) {
            Uchar color = 0;
            if (!take_byte(data, &color)) return false;
            std::memset(line + x, color, static_cast<std::size_t>(psize));
            x += psize;
        } else {
            const auto pixels = static_cast<std::size_t>(-psize);
            const Uchar *from = nullptr;
            if (!take_bytes(data, pixels, &from)) return false;
            std::memcpy(line + x, from, pixels);
            x += static_cast<Long>(pixels);
        }
    }
}

bool decode_byte_run_lines_buffered(Cursor *data, const Flic *flic, Screen *s) {
    Pixel line[BufferedLineMax + LineSlack];
    const Short height = height_of(flic);
    Short y = flic->yoff;
    for (Short i = 0; i < height; ++i) {
        Long drawn = 0;
        const bool whole = decode_byte_run_line_buffered(data, flic, line, &drawn);
        if (drawn > 0) screen_copy_seg(s, flic->xoff, y, line, static_cast<Short>(drawn));
        if (!whole) return false;
        y = static_cast<Short>(y + 1);
    }
    return true;
}

} // namespace

void decode_black(Cursor, const Flic *flic, Screen *s) {
    report_drawn_anywhere(flic);
    const Short width = width_of(flic);
    const Short height = height_of(flic);
    const Pixels2 black{{0, 0}};
    // Only the lines that land on the screen: the others draw nothing, and
    // a tall picture far off the screen must not cost a walk over it.
    Long first = std::max<Long>(0, -Long{flic->yoff});
    Long last = std::min<Long>(height, Long{s->height} - flic->yoff);
    // Black again on a picture cleared before: only the rows drawn on since
    // (none at all, however many such chunks a frame holds, when nothing
    // drew in between).
    Short top = 0;
    Short bottom = 0;
    if (screen_kept_black(s, flic->xoff, flic->yoff, width, height, &top, &bottom)) {
        first = std::max<Long>(first, Long{top} - flic->yoff);
        last = std::min<Long>(last, Long{bottom} - flic->yoff);
    }
    for (Long i = first; i < last; ++i) {
        const auto y = static_cast<Short>(flic->yoff + i);
        screen_repeat_two(s, flic->xoff, y, black, static_cast<Short>(width / 2));
        if (width & 1) screen_put_dot(s, static_cast<Short>(flic->xoff + width - 1), y, 0);
    }
    screen_keep_black(s, flic->xoff, flic->yoff, width, height);
}

void decode_byte_run(Cursor data, const Flic *flic, Screen *s) {
    decode_byte_run_as(data, flic, s, true);
}

void decode_byte_run_as(Cursor data, const Flic *flic, Screen *s, bool buffered) {
    report_drawn_anywhere(flic);
    if (buffered && fits_buffered(flic)) {
        if (!decode_byte_run_lines_buffered(&data, flic, s))
            note_chunk_problem(flic, cut_short_text);
        return;
    }
    const auto end = static_cast<Short>(flic->xoff + width_of(flic));
    const Short height = height_of(flic);
    Short y = flic->yoff;
    for (Short line = 0; line < height; ++line) {
        if (!decode_byte_run_line(&data, flic, flic->xoff, y, end, s)) {
            note_chunk_problem(flic, cut_short_text);
            return;
        }
        y = static_cast<Short>(y + 1);
    }
}

void decode_literal(Cursor data, const Flic *flic, Screen *s) {
    const Short width = width_of(flic);
    const Short height = height_of(flic);
    // A negative width steps over no line of the payload, and lines of no
    // pixels draw nothing: either way, nothing to walk.
    if (width <= 0) return;
    report_drawn_anywhere(flic);
    // A picture that is the screen's rows, whole and all there, in one copy.
    if (flic->xoff == 0 && width == s->width && flic->yoff >= 0 && height > 0 &&
        Long{flic->yoff} + height <= s->height &&
        cursor_left(&data) >= static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        screen_copy_rows(s, flic->yoff, height, data.at);
        return;
    }
    for (Short i = 0; i < height; ++i) {
        const Uchar *line = nullptr;
        if (!take_bytes(&data, static_cast<std::size_t>(width), &line)) {
            note_chunk_problem(flic, cut_short_text);
            return;
        }
        screen_copy_seg(s, flic->xoff, static_cast<Short>(flic->yoff + i), line, width);
    }
}
