/*
 * Builds small test animations from arithmetic rules, and reads a flic file back into the same
 * frame type so that the two can be compared. The builders start from a blank or striped picture
 * and append changed copies. The decoder passes one in-memory screen to each read, because a delta
 * frame holds only changes to the picture before it, and copies the screen out before the next
 * read draws over it.
 */
#include "animations.h"

#include "flic.h"

#include <cstring>
#include <random>

namespace animations {

namespace {

EncodeFrame blank(Ushort width, Ushort height) {
    // Components wrap within six bits: entry 0 becomes (0, 0, 63) and entry 255 becomes (63, 63,
    // 0).
    EncodeFrame f{};
    f.pixels.assign(std::size_t{width} * height, 0);
    for (int i = 0; i < ColorCount; ++i)
        f.colors[i] = Color{static_cast<Uchar>(i & 63), static_cast<Uchar>((i >> 2) & 63),
                            static_cast<Uchar>((255 - i) & 63)};
    return f;
}

Pixel &at(EncodeFrame *f, Ushort width, long x, long y) {
    return f->pixels[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)];
}

// A picture with stripes, blocks and a gradient: runs of every length.
EncodeFrame pattern(Ushort width, Ushort height, long shift_x, long shift_y) {
    EncodeFrame f = blank(width, height);
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x) {
            // The callers' shifts are never negative, which keeps the remainders from going
            // negative. The sum is at most 4 + 10 = 14, so the 77, 78 and 101 to 103 written
            // elsewhere always differ from the pattern.
            const long sx = x + shift_x, sy = y + shift_y;
            at(&f, width, x, y) =
                static_cast<Pixel>(((sx / 7) ^ (sy / 5)) % 5 + (sx % 40 > 30 ? sx % 11 : 0));
        }
    return f;
}

Animation moving(const std::string &name, Ushort width, Ushort height, int frames) {
    Animation a{name, width, height, {}};
    for (int i = 0; i < frames; ++i)
        a.frames.push_back(pattern(width, height, 3 * i, i));
    return a;
}

Animation one_pixel(const std::string &name, Ushort width, Ushort height, long x, long y) {
    Animation a{name, width, height, {pattern(width, height, 0, 0)}};
    for (int i = 1; i < 4; ++i) {
        // A vector may be given its own element to append. Only the new copy is then changed, to
        // 101, 102 and 103 in turn, so each frame differs from the one before.
        a.frames.push_back(a.frames.back());
        at(&a.frames.back(), width, x, y) = static_cast<Pixel>(100 + i);
    }
    return a;
}

Animation noise(Ushort width, Ushort height) {
    // The fixed seed repeats the same sequence on each run. Pixels and colours share it, so
    // reordering the draws changes the picture.
    std::mt19937 rng(42);
    Animation a{"noise", width, height, {}};
    for (int i = 0; i < 3; ++i) {
        EncodeFrame f = blank(width, height);
        for (Pixel &p : f.pixels)
            p = static_cast<Pixel>(rng());
        for (Color &c : f.colors)
            c = Color{static_cast<Uchar>(rng() % 64), static_cast<Uchar>(rng() % 64),
                      static_cast<Uchar>(rng() % 64)};
        a.frames.push_back(f);
    }
    return a;
}

Animation palette_cycling() {
    Animation a{"palette_cycling", 320, 200, {pattern(320, 200, 0, 0)}};
    for (int i = 1; i < 6; ++i) {
        EncodeFrame f = a.frames.back();
        // Entries 1 to 4 rotate; entry 255 brightens.
        const Color first = f.colors[1];
        for (int e = 1; e < 4; ++e)
            f.colors[e] = f.colors[e + 1];
        f.colors[4] = first;
        // Red starts at 63, so the first step wraps: 72 & 63 is 8, then 17, 26, 35 and 44 follow.
        f.colors[255].r = static_cast<Uchar>((f.colors[255].r + 9) & 63);
        a.frames.push_back(f);
    }
    return a;
}

Animation black_frames() {
    Animation a{"black", 64, 10, {blank(64, 10), pattern(64, 10, 0, 0), blank(64, 10)}};
    return a;
}

// Whole lines of one colour and of two alternating ones: the word delta's
// long runs and pair runs are the smallest way to draw them.
Animation long_runs() {
    Animation a{"long_runs", 320, 200, {pattern(320, 200, 0, 0)}};
    EncodeFrame f = a.frames.back();
    for (long x = 0; x < 300; ++x)
        at(&f, 320, x, 0) = 9;
    a.frames.push_back(f);
    // f still carries the run in row 0, so only row 1 differs from the frame before. Its 160 pairs
    // are more than one packet's signed count byte can express.
    for (long x = 0; x < 320; ++x)
        at(&f, 320, x, 1) = static_cast<Pixel>(x % 2 ? 3 : 4);
    a.frames.push_back(f);
    return a;
}

// A tall, narrow picture whose changes lie more lines apart than one
// line-skip word moves.
Animation tall() {
    Animation a{"tall", 2, 20000, {pattern(2, 20000, 0, 0)}};
    EncodeFrame f = a.frames.back();
    at(&f, 2, 0, 3) = 77;
    at(&f, 2, 1, 19990) = 78;
    a.frames.push_back(f);
    return a;
}

} // namespace

std::vector<Animation> all() {
    std::vector<Animation> list;
    Animation still{"static", 320, 200, {}};
    for (int i = 0; i < 3; ++i)
        still.frames.push_back(pattern(320, 200, 0, 0));
    list.push_back(still);
    list.push_back(palette_cycling());
    list.push_back(moving("scrolling", 320, 200, 5));
    list.push_back(noise(320, 200));
    list.push_back(one_pixel("one_pixel", 320, 200, 200, 150));
    list.push_back(one_pixel("last_pixel_64", 128, 20, 127, 0));
    // Column 64 ends an odd width, so it belongs to no pair of columns.
    list.push_back(one_pixel("last_pixel_65", 65, 20, 64, 0));
    list.push_back(black_frames());
    list.push_back(long_runs());
    list.push_back(tall());
    list.push_back(Animation{"single_frame", 17, 9, {pattern(17, 9, 0, 0)}});
    list.push_back(moving("one_by_one", 1, 1, 3));
    for (Ushort w : {1, 3, 63, 65, 321})
        list.push_back(moving("width_" + std::to_string(w), w, 24, 4));
    return list;
}

Decoded decode_file(const std::string &path) {
    Decoded d;
    Flic flic{};
    if (flic_open(&flic, path.c_str()) < 0) {
        d.error = "cannot open";
        return d;
    }
    d.head = flic.head;
    Screen s{};
    screen_open_memory(&s, static_cast<Short>(flic.head.width),
                       static_cast<Short>(flic.head.height));
    const auto take = [&](EncodeFrame *f) {
        f->pixels.assign(s.pixels, s.pixels + std::size_t{flic.head.width} * flic.head.height);
        std::memcpy(f->colors, s.colors, sizeof f->colors);
    };
    d.ok = true;
    // One pass more than the header's count: with 5 frames, i = 0 to 4 fill frames and i = 5 fills
    // ring. After a failure the frames decoded so far are kept, and the close calls below still
    // run.
    for (unsigned i = 0; i <= flic.head.frames; ++i) {
        if (flic_next_frame(&flic, &s) != Success) {
            d.ok = false;
            d.error = "frame " + std::to_string(i + 1) + " did not decode";
            break;
        }
        EncodeFrame f{};
        take(&f);
        if (i < flic.head.frames) {
            d.frames.push_back(std::move(f));
        } else {
            d.ring = std::move(f);
        }
    }
    // One further read must report the end; after a failed frame this is not tried and the flag
    // stays false.
    if (d.ok) d.ends_after_ring = flic_next_frame(&flic, &s) == EndOfFlic;
    screen_close(&s);
    flic_close(&flic);
    return d;
}

} // namespace animations
