// Inputs that once cost the reader far more than their size (seconds for a
// frame of a few hundred kilobytes), decoded through the frame's chunk walk
// as a file's frame is. What they cost now is watched by the fuzzers' time
// limit per input; here they pin down what the fixes must leave unchanged.
#include "flic_writer.h"
#include "image_input.h"
#include "reader/reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using fixture::Bytes;
using fixture::ByteWriter;

namespace {

constexpr Pixel background = 0x5A;

// A frame of count chunks of the given type, each with no payload.
Bytes empty_chunks(unsigned type, unsigned count) {
    ByteWriter body;
    for (unsigned i = 0; i < count; ++i)
        body.u32(6).u16(type);
    return body;
}

// Walks the frame body on a 320 x 200 screen filled with background;
// pixels gets the screen afterwards.
void decode_body(const Bytes &body, unsigned chunks, Ushort width, Ushort height, Short xoff,
                 Short yoff, std::vector<Pixel> *pixels) {
    Flic flic{};
    flic.head.type = FLC_TYPE;
    flic.head.width = width;
    flic.head.height = height;
    flic.xoff = xoff;
    flic.yoff = yoff;
    FrameHead frame{};
    frame.type = FRAME_TYPE;
    frame.size = static_cast<Long>(body.size() + FrameHeadSize);
    frame.chunks = static_cast<Short>(chunks);
    Screen s{};
    EXPECT_EQ(screen_open_memory(&s, ScreenWidth, ScreenHeight), Success);
    std::memset(s.pixels, background, ScreenWidth * ScreenHeight);
    EXPECT_EQ(decode_frame(&flic, &frame, Cursor{body.data(), body.data() + body.size()}, &s),
              Success);
    pixels->assign(s.pixels, s.pixels + ScreenWidth * ScreenHeight);
    screen_close(&s);
}

} // namespace

// A black chunk walked every line of the picture, on the screen or not: a
// picture 32767 lines tall, wholly above the screen, with a frame full of
// black chunks.
TEST(FuzzRegressions, BlackChunksOfATallPictureOffTheScreenDrawNothing) {
    std::vector<Pixel> pixels;
    decode_body(empty_chunks(fixture::Black, 32767), 32767, 320, 32767, 0, -32768, &pixels);
    EXPECT_EQ(pixels, std::vector<Pixel>(ScreenWidth * ScreenHeight, background));
}

// The same picture centred as the player centres it: the lines on the
// screen are all cleared.
TEST(FuzzRegressions, BlackChunksOfATallCentredPictureClearOnlyTheScreen) {
    std::vector<Pixel> pixels;
    const auto yoff = static_cast<Short>(static_cast<Short>(ScreenHeight - 32767) / 2);
    decode_body(empty_chunks(fixture::Black, 2000), 2000, 320, 32767, 0, yoff, &pixels);
    EXPECT_EQ(pixels, std::vector<Pixel>(ScreenWidth * ScreenHeight, 0));
}

// An uncompressed chunk of a picture 0 pixels wide stepped over 32767
// empty lines, each chunk 6 bytes of the file.
TEST(FuzzRegressions, LiteralChunksOfAZeroWidthPictureDrawNothing) {
    std::vector<Pixel> pixels;
    decode_body(empty_chunks(fixture::Literal, 32767), 32767, 0, 32767, 160, -100, &pixels);
    EXPECT_EQ(pixels, std::vector<Pixel>(ScreenWidth * ScreenHeight, background));
}

// A run of one repeated pair (a plain fill) and of two different pixels,
// cut at an odd column on the left: the fill keeps each pixel's colour.
TEST(FuzzRegressions, PairRunsCutAtAnOddColumnKeepTheirPattern) {
    Screen s{};
    ASSERT_EQ(screen_open_memory(&s, 8, 2), Success);
    std::memset(s.pixels, background, 16);
    screen_repeat_two(&s, -3, 0, Pixels2{{7, 7}}, 4);
    screen_repeat_two(&s, -3, 1, Pixels2{{1, 2}}, 4);
    const std::vector<Pixel> got(s.pixels, s.pixels + 16);
    screen_close(&s);
    const std::vector<Pixel> want = {7, 7, 7, 7, 7, background, background, background,
                                     2, 1, 2, 1, 2, background, background, background};
    EXPECT_EQ(got, want);
}

// The GIFs of fuzz_image_input's regressions, read as flicmake reads them
// with its own budget: each once crashed flicmake or made it allocate what
// its header claimed; each is refused with its line, before any frame is
// allocated.
TEST(FuzzRegressions, GifsThatOnceCrashedFlicmakeOrClaimedGigabytesAreRefused) {
    const struct {
        const char *name;
        Bytes bytes;
        const char *text;
    } cases[] = {
        {"zero wide", fixture::gif_bytes(4, 2, {{0, 0, 0, 1}}),
         "gif: broken GIF file (image 1 has no pixels: 0x1)"},
        {"zero high", fixture::gif_bytes(4, 2, {{}, {1, 1, 3, 0}}),
         "gif: broken GIF file (image 2 has no pixels: 3x0)"},
        {"huge image", fixture::gif_bytes(4, 2, {{0, 0, 65535, 65535}}, 2000),
         "gif: image 1: picture too large (65535x65535)"},
        {"big screen", fixture::gif_bytes(8192, 8192, std::vector<fixture::GifImageDesc>(200)),
         "gif: 200 frames of 8192x8192 are more than flicmake takes (4294967296 pixels of "
         "frames)"},
        {"big images",
         fixture::gif_bytes(4, 2, std::vector<fixture::GifImageDesc>(65, {0, 0, 8192, 8192})),
         "gif: the GIF's images hold more than 4294967296 pixels"},
    };
    for (const auto &c : cases) {
        InputFrames frames;
        std::string error;
        EXPECT_FALSE(input_load_bytes(c.bytes.data(), c.bytes.size(), "gif", InputPixelBudget,
                                      &frames, &error))
            << c.name;
        EXPECT_EQ(error, c.text) << c.name;
        EXPECT_TRUE(frames.frames.empty()) << c.name;
    }
}
