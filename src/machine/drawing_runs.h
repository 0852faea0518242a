// The drawing routines as the decoders call them, inline. A run that lies
// wholly on the screen, as every run of a flic that fits does, is drawn at
// once: one test that it fits, then the store, with no call. Everything
// else (a run cut by an edge, off the screen, empty or of negative length,
// a screen that is not open) goes to the clipped routines in drawing.cpp,
// which cut it exactly as before.
//
// Included by pcclone.h; not to be included on its own.
#pragma once

#include <cstddef>
#include <cstring>

void screen_put_dot_clipped(Screen *s, Short x, Short y, Pixel color);
void screen_copy_seg_clipped(Screen *s, Short x, Short y, const Pixel *pixels, Short count);
void screen_repeat_one_clipped(Screen *s, Short x, Short y, Pixel color, Short count);
void screen_repeat_two_clipped(Screen *s, Short x, Short y, Pixels2 pixels2, Short count);

namespace screen_runs {

// Whether the run of length pixels from (x, y) lies on the screen and has
// at least one pixel. False for any screen that is not open (0 x 0).
inline bool fits(const Screen *s, Short x, Short y, long length) {
    // As unsigned numbers a negative x or y is larger than any side, and a
    // length below 1 is larger than any row.
    const auto column = static_cast<unsigned long>(static_cast<Ushort>(x));
    const auto pixels = static_cast<unsigned long>(length);
    return static_cast<Ushort>(y) < static_cast<Ushort>(s->height) && pixels - 1 < 0x8000UL &&
           column + pixels <= static_cast<unsigned long>(s->width);
}

inline Pixel *at(Screen *s, Short x, Short y) {
    return s->pixels + static_cast<long>(y) * s->width + x;
}

inline void mark_row(Screen *s, Short y) {
    if (y < s->dirty_top) s->dirty_top = y;
    if (y >= s->dirty_bottom) s->dirty_bottom = static_cast<Short>(y + 1);
    if (y < s->black_drawn_top) s->black_drawn_top = y;
    if (y >= s->black_drawn_bottom) s->black_drawn_bottom = static_cast<Short>(y + 1);
}

// Copies n bytes at once with the library's copy, for runs too long for
// the moves below to win (drawing.cpp).
void copy_long(Pixel *out, const Pixel *in, std::size_t n);

// The longest run that copy_bytes moves itself: a delta packet's 254.
constexpr std::size_t short_copy_limit = 256;

// Moves 16 bytes through a register.
inline void move_16(Pixel *out, const Pixel *in) {
    unsigned char block[16];
    std::memcpy(block, in, 16);
    std::memcpy(out, block, 16);
}

// Stores n (1 or more) bytes of source, a packet's copy done in moves of a
// fixed size, the last of them overlapping the one before, rather than a
// call or a string instruction (which takes tens of cycles to start); never
// reads or writes past n. Runs longer than a packet go to the library's
// copy. copy_bytes_plain is the same done a byte at a time, for the tests.
inline void copy_bytes(Pixel *out, const Pixel *in, std::size_t n) {
    if (n >= 16) {
        if (n > short_copy_limit) {
            copy_long(out, in, n);
            return;
        }
        for (std::size_t i = 0; i + 16 < n; i += 16)
            move_16(out + i, in + i);
        move_16(out + n - 16, in + n - 16);
    } else if (n >= 8) {
        std::uint64_t head, tail;
        std::memcpy(&head, in, 8);
        std::memcpy(&tail, in + n - 8, 8);
        std::memcpy(out, &head, 8);
        std::memcpy(out + n - 8, &tail, 8);
    } else if (n >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, in, 4);
        std::memcpy(&tail, in + n - 4, 4);
        std::memcpy(out, &head, 4);
        std::memcpy(out + n - 4, &tail, 4);
    } else {
        out[0] = in[0];
        out[n / 2] = in[n / 2];
        out[n - 1] = in[n - 1];
    }
}

inline void copy_bytes_plain(Pixel *out, const Pixel *in, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        out[i] = in[i];
}

// Stores n (1 or more) pixels of the pattern whose first eight pixels are
// the bytes of pattern, lowest first. The pattern repeats every two pixels,
// and either n is even or it is one colour: then the last store, which may
// overlap the one before, lands in phase at n - 8 (or n - 4, n - 2).
inline void fill_pattern(Pixel *out, std::uint64_t pattern, std::size_t n) {
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8)
            std::memcpy(out + i, &pattern, 8);
        std::memcpy(out + n - 8, &pattern, 8);
    } else if (n >= 4) {
        const auto four = static_cast<std::uint32_t>(pattern);
        std::memcpy(out, &four, 4);
        std::memcpy(out + n - 4, &four, 4);
    } else if (n >= 2) {
        const auto two = static_cast<std::uint16_t>(pattern);
        std::memcpy(out, &two, 2);
        std::memcpy(out + n - 2, &two, 2);
    } else {
        out[0] = static_cast<Pixel>(pattern);
    }
}

inline std::uint64_t pattern_of(Pixel first, Pixel second) {
    return (std::uint64_t{first} | (std::uint64_t{second} << 8)) * 0x0001000100010001ULL;
}

} // namespace screen_runs

inline void screen_put_dot(Screen *s, Short x, Short y, Pixel color) {
    if (screen_runs::fits(s, x, y, 1)) {
        *screen_runs::at(s, x, y) = color;
        screen_runs::mark_row(s, y);
        return;
    }
    screen_put_dot_clipped(s, x, y, color);
}

inline void screen_copy_seg(Screen *s, Short x, Short y, const Pixel *pixels, Short count) {
    if (screen_runs::fits(s, x, y, count)) {
        screen_runs::copy_bytes(screen_runs::at(s, x, y), pixels, static_cast<std::size_t>(count));
        screen_runs::mark_row(s, y);
        return;
    }
    screen_copy_seg_clipped(s, x, y, pixels, count);
}

inline void screen_repeat_one(Screen *s, Short x, Short y, Pixel color, Short count) {
    if (screen_runs::fits(s, x, y, count)) {
        const auto n = static_cast<std::size_t>(count);
        Pixel *out = screen_runs::at(s, x, y);
        if (n >= 64)
            std::memset(out, color, n);
        else
            screen_runs::fill_pattern(out, screen_runs::pattern_of(color, color), n);
        screen_runs::mark_row(s, y);
        return;
    }
    screen_repeat_one_clipped(s, x, y, color, count);
}

inline void screen_repeat_two(Screen *s, Short x, Short y, Pixels2 pixels2, Short count) {
    const long length = 2L * count;
    if (screen_runs::fits(s, x, y, length)) {
        const Pixel first = pixels2.pixels[0];
        const Pixel second = pixels2.pixels[1];
        Pixel *out = screen_runs::at(s, x, y);
        const auto n = static_cast<std::size_t>(length);
        if (first == second && n >= 64)
            std::memset(out, first, n);
        else
            screen_runs::fill_pattern(out, screen_runs::pattern_of(first, second), n);
        screen_runs::mark_row(s, y);
        return;
    }
    screen_repeat_two_clipped(s, x, y, pixels2, count);
}

// Copies rows whole rows of the screen, from row y, from pixels, as many
// screen_copy_seg calls of the screen's width from column 0 would: one copy,
// where a row at a time pays a call for each. The rows must lie on the
// screen.
inline void screen_copy_rows(Screen *s, Short y, Short rows, const Pixel *pixels) {
    if (rows <= 0) return;
    screen_runs::copy_long(screen_runs::at(s, 0, y), pixels,
                           static_cast<std::size_t>(s->width) * static_cast<std::size_t>(rows));
    screen_runs::mark_row(s, y);
    screen_runs::mark_row(s, static_cast<Short>(y + rows - 1));
}

// The drawing of the runs of one screen row, for a decoder that draws a
// line's packets one after another: the row's place and the screen's width
// are looked up once, kept where the stores of pixels cannot change them,
// and the row is marked once, at the end, when a run drew on it. Each run
// draws exactly as the screen_* routine of its name would; a run that does
// not lie wholly on the screen goes to the same clipped routine. Runs of no
// pixel, or of a negative count, draw nothing, as there.
struct ScreenRow {
    Screen *screen;
    Pixel *pixels; // the row's first pixel; null when the row is off the screen
    unsigned long width;
    Short y;
    bool drew;
};

inline ScreenRow screen_row_begin(Screen *s, Short y) {
    const bool on = static_cast<Ushort>(y) < static_cast<Ushort>(s->height);
    return ScreenRow{s, on ? screen_runs::at(s, 0, y) : nullptr,
                     static_cast<unsigned long>(s->width), y, false};
}

// Marks the row when a run drew on it; the clipped routines marked their own.
inline void screen_row_end(const ScreenRow *row) {
    if (row->drew) screen_runs::mark_row(row->screen, row->y);
}

namespace screen_runs {

// Whether length pixels (1 or more) from x lie on the row.
inline bool fits_row(const ScreenRow *row, Short x, unsigned long length) {
    return row->pixels != nullptr &&
           static_cast<unsigned long>(static_cast<Ushort>(x)) + length <= row->width;
}

} // namespace screen_runs

inline void screen_row_put_dot(ScreenRow *row, Short x, Pixel color) {
    if (screen_runs::fits_row(row, x, 1)) {
        row->pixels[static_cast<Ushort>(x)] = color;
        row->drew = true;
        return;
    }
    screen_put_dot_clipped(row->screen, x, row->y, color);
}

inline void screen_row_copy_seg(ScreenRow *row, Short x, const Pixel *pixels, Short count) {
    if (count <= 0) return;
    const auto n = static_cast<std::size_t>(count);
    if (screen_runs::fits_row(row, x, n)) {
        screen_runs::copy_bytes(row->pixels + static_cast<Ushort>(x), pixels, n);
        row->drew = true;
        return;
    }
    screen_copy_seg_clipped(row->screen, x, row->y, pixels, count);
}

inline void screen_row_repeat_one(ScreenRow *row, Short x, Pixel color, Short count) {
    if (count <= 0) return;
    const auto n = static_cast<std::size_t>(count);
    if (screen_runs::fits_row(row, x, n)) {
        Pixel *out = row->pixels + static_cast<Ushort>(x);
        if (n >= 64)
            std::memset(out, color, n);
        else
            screen_runs::fill_pattern(out, screen_runs::pattern_of(color, color), n);
        row->drew = true;
        return;
    }
    screen_repeat_one_clipped(row->screen, x, row->y, color, count);
}

inline void screen_row_repeat_two(ScreenRow *row, Short x, Pixels2 pixels2, Short count) {
    if (count <= 0) return;
    const auto n = 2 * static_cast<std::size_t>(count);
    if (screen_runs::fits_row(row, x, n)) {
        const Pixel first = pixels2.pixels[0];
        const Pixel second = pixels2.pixels[1];
        Pixel *out = row->pixels + static_cast<Ushort>(x);
        if (first == second && n >= 64)
            std::memset(out, first, n);
        else
            screen_runs::fill_pattern(out, screen_runs::pattern_of(first, second), n);
        row->drew = true;
        return;
    }
    screen_repeat_two_clipped(row->screen, x, row->y, pixels2, count);
}
