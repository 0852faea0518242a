// The GIF driver's LZW coder: its image data, wrapped in a GIF of one
// image, read back by giflib to the same indices over a table of inputs
// (runs, noise, one pixel, every code size, the dictionary filling and
// cleared); the runs' fast path gives the bytes of the plain form;
// a coding that passes its limit, or falls far behind another's pace, stops.
// The coding with wildcards (each pixel one of two indices) reads back to
// one of the pictures meant, and its runs' fast path gives the bytes of its
// plain form.
#include "gif_lzw.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<Uchar>;

struct Memory {
    const Bytes *bytes;
    std::size_t at = 0;
};

int read_memory(GifFileType *gif, GifByteType *to, int size) {
    auto *m = static_cast<Memory *>(gif->UserData);
    const std::size_t left = m->bytes->size() - m->at;
    const std::size_t n = std::min(left, static_cast<std::size_t>(size));
    std::memcpy(to, m->bytes->data() + m->at, n);
    m->at += n;
    return static_cast<int>(n);
}

// The indices giflib reads from a GIF of one width x height image with the
// coder's data; an empty vector when it cannot read it.
Bytes giflib_indices(const Bytes &data, int width, int height, int code_size) {
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
    const auto low = [](int v) { return static_cast<Uchar>(v & 0xFF); };
    const auto high = [](int v) { return static_cast<Uchar>(v >> 8); };
    const int bits = code_size; // the global table's
    gif.insert(gif.end(), {low(width), high(width), low(height), high(height),
                           static_cast<Uchar>(0x80 | (bits - 1)), 0, 0});
    gif.insert(gif.end(), static_cast<std::size_t>(3 << bits), 0);
    gif.insert(gif.end(),
               {0x2C, 0, 0, 0, 0, low(width), high(width), low(height), high(height), 0});
    gif.insert(gif.end(), data.begin(), data.end());
    gif.push_back(0x3B);
    Memory memory{&gif};
    int error = 0;
    GifFileType *file = DGifOpen(&memory, read_memory, &error);
    if (file == nullptr) return {};
    Bytes indices;
    if (DGifSlurp(file) == GIF_OK && file->ImageCount == 1) {
        const SavedImage &image = file->SavedImages[0];
        indices.assign(image.RasterBits, image.RasterBits + static_cast<std::size_t>(width) *
                                                                static_cast<std::size_t>(height));
    }
    DGifCloseFile(file, &error);
    return indices;
}

struct Input {
    std::string name;
    int width, height, code_size;
    Bytes pixels;
};

Bytes noise(std::size_t count, int code_size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes out(count);
    for (Uchar &p : out)
        p = static_cast<Uchar>(random() % (1u << code_size));
    return out;
}

// Runs of random lengths and values: long runs grow the run codes past
// what the fast path keeps.
Bytes runs(std::size_t count, int code_size, unsigned seed, unsigned longest) {
    std::mt19937 random(seed);
    Bytes out;
    while (out.size() < count) {
        const std::size_t length = 1 + random() % longest;
        const auto value = static_cast<Uchar>(random() % (1u << code_size));
        out.insert(out.end(), std::min(length, count - out.size()), value);
    }
    return out;
}

std::vector<Input> inputs() {
    std::vector<Input> all;
    all.push_back({"1 x 1", 1, 1, 2, {3}});
    for (int size = 2; size <= 8; ++size) {
        all.push_back({"noise, code size " + std::to_string(size), 97, 61, size,
                       noise(97 * 61, size, static_cast<unsigned>(size))});
        all.push_back({"runs, code size " + std::to_string(size), 128, 64, size,
                       runs(128 * 64, size, static_cast<unsigned>(size), 40)});
    }
    for (const int width : {1, 2, 3, 7, 63, 64, 65, 255, 256, 257, 300})
        all.push_back({"width " + std::to_string(width), width, 5, 8,
                       runs(static_cast<std::size_t>(width) * 5, 8, 77u + width, 9)});
    // Longer runs than the fast path keeps codes for.
    all.push_back({"one value", 640, 480, 2, Bytes(640 * 480, 1)});
    all.push_back({"one long run, then noise", 1000, 100, 8, [] {
                       Bytes p(100000, 7);
                       const Bytes n = noise(50000, 8, 5);
                       std::copy(n.begin(), n.end(), p.begin() + 50000);
                       return p;
                   }()});
    // Far more codes than the dictionary holds, of either kind.
    all.push_back({"noise filling the dictionary many times", 640, 480, 8, noise(640 * 480, 8, 9)});
    all.push_back(
        {"runs filling the dictionary many times", 640, 480, 4, runs(640 * 480, 4, 10, 700)});
    all.push_back({"noise, then runs", 512, 512, 8, [] {
                       Bytes p = noise(512 * 256, 8, 11);
                       const Bytes r = runs(512 * 256, 8, 12, 30);
                       p.insert(p.end(), r.begin(), r.end());
                       return p;
                   }()});
    return all;
}

TEST(GifLzw, GiflibReadsBackWhatWasCoded) {
    for (const Input &in : inputs()) {
        SCOPED_TRACE(in.name);
        Bytes data;
        gif_lzw_code(in.pixels.data(), in.pixels.size(), in.code_size, &data);
        EXPECT_EQ(giflib_indices(data, in.width, in.height, in.code_size), in.pixels);
    }
}

TEST(GifLzw, TheRunsFastPathCodesThePlainFormsBytes) {
    for (const Input &in : inputs()) {
        SCOPED_TRACE(in.name);
        Bytes fast, plain;
        gif_lzw_code(in.pixels.data(), in.pixels.size(), in.code_size, &fast);
        gif_lzw_code_plain(in.pixels.data(), in.pixels.size(), in.code_size, &plain);
        EXPECT_TRUE(fast == plain);
    }
}

TEST(GifLzw, SubBlocksAreAtMost255BytesAndEndWithAnEmptyOne) {
    const Bytes pixels = noise(20000, 8, 3);
    Bytes data;
    gif_lzw_code(pixels.data(), pixels.size(), 8, &data);
    ASSERT_GE(data.size(), 3U);
    EXPECT_EQ(data[0], 8);
    std::size_t at = 1;
    while (at < data.size() && data[at] != 0)
        at += 1 + data[at];
    EXPECT_EQ(at, data.size() - 1);
}

TEST(GifLzw, ACodingPastItsLimitStops) {
    const Bytes pixels = noise(20000, 8, 4);
    Bytes whole;
    gif_lzw_code(pixels.data(), pixels.size(), 8, &whole);
    Bytes cut, exact;
    EXPECT_FALSE(gif_lzw_code_within(pixels.data(), pixels.size(), 8, whole.size() / 2, &cut));
    EXPECT_LT(cut.size(), whole.size());
    EXPECT_TRUE(gif_lzw_code_within(pixels.data(), pixels.size(), 8, whole.size(), &exact));
    EXPECT_TRUE(exact == whole);
    Bytes short_by_one;
    EXPECT_FALSE(
        gif_lzw_code_within(pixels.data(), pixels.size(), 8, whole.size() - 1, &short_by_one));
}

// A coding noting its pace gives the bytes it gives without; one held to
// the pace of a far shorter coding of other pixels gives up early, and one
// held to its own pace, or to a slightly shorter one, goes to the end.
TEST(GifLzw, ACodingFarBehindAnothersPaceGivesUp) {
    const Bytes flat(20000, 3);
    const Bytes pixels = noise(20000, 8, 4);
    Bytes plain, noted_bytes;
    gif_lzw_code(pixels.data(), pixels.size(), 8, &plain);
    std::vector<std::size_t> marks, flat_marks;
    const GifLzwPace noted{&marks, nullptr};
    ASSERT_TRUE(
        gif_lzw_code_paced(pixels.data(), pixels.size(), 8, SIZE_MAX, &noted, &noted_bytes));
    EXPECT_TRUE(noted_bytes == plain);
    EXPECT_EQ(marks.size(), pixels.size() / GifLzwPaceStep);
    Bytes flat_bytes;
    const GifLzwPace flat_noted{&flat_marks, nullptr};
    gif_lzw_code_paced(flat.data(), flat.size(), 8, SIZE_MAX, &flat_noted, &flat_bytes);
    Bytes behind;
    const GifLzwPace held_to_flat{nullptr, &flat_marks};
    EXPECT_FALSE(
        gif_lzw_code_paced(pixels.data(), pixels.size(), 8, SIZE_MAX, &held_to_flat, &behind));
    // Given up at the first mark past a quarter of the pixels.
    EXPECT_LT(behind.size(), plain.size() / 3);
    Bytes own;
    const GifLzwPace held_to_own{nullptr, &marks};
    EXPECT_TRUE(gif_lzw_code_paced(pixels.data(), pixels.size(), 8, SIZE_MAX, &held_to_own, &own));
    EXPECT_TRUE(own == plain);
    std::vector<std::size_t> a_little_less = marks;
    for (std::size_t &m : a_little_less)
        m -= m / 10;
    const GifLzwPace held_close{nullptr, &a_little_less};
    Bytes close;
    EXPECT_TRUE(gif_lzw_code_paced(pixels.data(), pixels.size(), 8, SIZE_MAX, &held_close, &close));
    EXPECT_TRUE(close == plain);
}

// Pixels each of which may be sent as either of two indices, as a
// rectangle's unchanged pixels are: transparent (the highest index) or
// their own, in stretches of random lengths; all pixels that way, or none.
struct WildInput {
    std::string name;
    int width, height, code_size;
    Bytes pixels, alt;
};

enum class Left { Stretches, All, None };

WildInput wild_from(const Input &in, Left left, unsigned seed) {
    WildInput out{in.name, in.width, in.height, in.code_size, in.pixels, in.pixels};
    const auto transparent = static_cast<Uchar>((1 << in.code_size) - 1);
    std::mt19937 random(seed);
    bool unchanged = left == Left::All;
    for (std::size_t i = 0; i < out.pixels.size();) {
        const std::size_t length =
            left == Left::Stretches ? 1 + random() % 60 : out.pixels.size() - i;
        for (std::size_t end = std::min(out.pixels.size(), i + length); i < end; ++i)
            if (unchanged) out.pixels[i] = transparent;
        if (left == Left::Stretches) unchanged = !unchanged;
    }
    return out;
}

std::vector<WildInput> wild_inputs() {
    std::vector<WildInput> all;
    unsigned seed = 100;
    for (const Input &in : inputs()) {
        all.push_back(wild_from(in, Left::Stretches, ++seed));
        all.back().name += ", stretches left";
    }
    for (const Input &in : inputs()) {
        all.push_back(wild_from(in, Left::All, ++seed));
        all.back().name += ", all left";
    }
    // The alternative a run of the background, as behind moving sprites.
    Input background{"sprites over a background", 320, 200, 6, Bytes(320 * 200, 9)};
    WildInput sprites = wild_from(background, Left::All, ++seed);
    const Bytes sprite = runs(4000, 6, 13, 7);
    for (std::size_t at = 0; at + sprite.size() < sprites.pixels.size(); at += 9000) {
        std::copy(sprite.begin(), sprite.end(), sprites.pixels.begin() + static_cast<long>(at));
        std::copy(sprite.begin(), sprite.end(), sprites.alt.begin() + static_cast<long>(at));
    }
    all.push_back(sprites);
    return all;
}

TEST(GifLzw, WildcardsReadBackAsOneOfTheTwoIndicesOfEachPixel) {
    for (const WildInput &in : wild_inputs()) {
        SCOPED_TRACE(in.name);
        Bytes data;
        ASSERT_TRUE(gif_lzw_code_wild(in.pixels.data(), in.alt.data(), in.pixels.size(),
                                      in.code_size, SIZE_MAX, nullptr, true, &data));
        const Bytes read = giflib_indices(data, in.width, in.height, in.code_size);
        ASSERT_EQ(read.size(), in.pixels.size());
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < read.size(); ++i)
            wrong += read[i] != in.pixels[i] && read[i] != in.alt[i];
        EXPECT_EQ(wrong, 0U);
    }
}

TEST(GifLzw, TheWildcardsRunsFastPathCodesThePlainFormsBytes) {
    for (const WildInput &in : wild_inputs()) {
        SCOPED_TRACE(in.name);
        Bytes fast, plain;
        gif_lzw_code_wild(in.pixels.data(), in.alt.data(), in.pixels.size(), in.code_size, SIZE_MAX,
                          nullptr, true, &fast);
        gif_lzw_code_wild(in.pixels.data(), in.alt.data(), in.pixels.size(), in.code_size, SIZE_MAX,
                          nullptr, false, &plain);
        EXPECT_TRUE(fast == plain);
    }
}

// With no pixel left to choose, the coding is the one without wildcards;
// one that passes its limit stops as that one does.
TEST(GifLzw, WildcardsWithoutAChoiceCodeAsWithout) {
    for (const Input &in : inputs()) {
        SCOPED_TRACE(in.name);
        Bytes wild, plain;
        gif_lzw_code_wild(in.pixels.data(), in.pixels.data(), in.pixels.size(), in.code_size,
                          SIZE_MAX, nullptr, true, &wild);
        gif_lzw_code(in.pixels.data(), in.pixels.size(), in.code_size, &plain);
        EXPECT_TRUE(wild == plain);
    }
    const WildInput in = wild_from(inputs().back(), Left::Stretches, 7);
    Bytes whole, cut;
    gif_lzw_code_wild(in.pixels.data(), in.alt.data(), in.pixels.size(), in.code_size, SIZE_MAX,
                      nullptr, true, &whole);
    EXPECT_FALSE(gif_lzw_code_wild(in.pixels.data(), in.alt.data(), in.pixels.size(), in.code_size,
                                   whole.size() - 1, nullptr, true, &cut));
}

} // namespace
