// Reading frames and walking their chunks: frame sizes and types, chunk
// counts, the chunk table, odd offsets, bodies above 64 KiB, and what the
// reader does with frames and files that are broken or cut short.
#include "reader_checks.h"

#include <vector>

using fixture::Bytes;
using fixture::ByteWriter;
using fixture::Chunk;
using fixture::Frame;
using reader_checks::draw_body;
using reader_checks::draw_chunks;
using reader_checks::OpenFlic;
using reader_checks::rgb;
using reader_checks::TestScreen;

namespace {

using Pixels = std::vector<Pixel>;

// The pictures here are 4 x 2 pixels, on a 4 x 2 screen.
constexpr unsigned W = 4;
constexpr unsigned H = 2;

Chunk literal(const Pixels &pixels) {
    return Chunk{fixture::Literal, Bytes(pixels.begin(), pixels.end())};
}
Chunk painted(Pixel color) {
    return literal(Pixels(W * H, color));
}
// A byte delta that sets one pixel.
Chunk dot(unsigned x, unsigned y, unsigned color) {
    return Chunk{
        fixture::DeltaFli,
        fixture::delta_fli_payload(static_cast<int>(y), {{1, ByteWriter().u8(x).u8(1).u8(color)}})};
}
Chunk color64(unsigned index, unsigned r, unsigned g, unsigned b) {
    return Chunk{fixture::Color64,
                 fixture::color_payload({{index, 1, ByteWriter().u8(r).u8(g).u8(b)}})};
}
Chunk sized(Chunk chunk, long size) {
    chunk.size = size;
    return chunk;
}

Bytes flic_of(const std::vector<Frame> &frames) {
    fixture::Header header;
    header.width = W;
    header.height = H;
    return fixture::flic_bytes(header, frames);
}

TEST(FrameRead, FramesOfSixteenBytesOrLessDrawNothingAndTakeOnlyTheirHeader) {
    // Each of these is followed at once by the next frame's header. Negative
    // sizes are written as their 32-bit patterns: -5, -1 and -2^31.
    const std::vector<long> sizes = {16, 15, 0, 0xFFFFFFFBL, 0xFFFFFFFFL, 0x80000000L};
    std::vector<Frame> frames;
    for (long size : sizes) {
        Frame f;
        f.size = size;
        f.count = 3; // a count without a body is not walked
        frames.push_back(f);
    }
    frames.push_back(Frame{{painted(6)}});
    OpenFlic flic(flic_of(frames));
    ASSERT_EQ(flic.result(), Success);
    TestScreen screen(W, H);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        EXPECT_EQ(flic_next_frame(flic.get(), screen.get()), Success);
        EXPECT_EQ(flic.position(), static_cast<long>(128 + 16 * (i + 1)));
        EXPECT_EQ(screen.pixels(), Pixels(W * H, 0));
    }
    EXPECT_EQ(flic_next_frame(flic.get(), screen.get()), Success);
    EXPECT_EQ(screen.pixels(), Pixels(W * H, 6));
    EXPECT_EQ(flic_next_frame(flic.get(), screen.get()), EndOfFlic);
}

TEST(FrameRead, AFrameOfAnotherTypeIsBadWhateverItsSize) {
    for (unsigned type : {0xF1FBu, 0xFAF1u, 0x0000u, 0xF100u, 0xAF12u}) {
        for (long size : {0xFFFFFFFFL, 16L, 30L}) { // -1, header only, a body
            SCOPED_TRACE(testing::Message() << std::hex << type << " size " << size);
            Frame bad{{painted(6)}};
            bad.type = type;
            bad.size = size;
            OpenFlic flic(flic_of({bad, Frame{{painted(7)}}}));
            ASSERT_EQ(flic.result(), Success);
            TestScreen screen(W, H);
            EXPECT_EQ(flic_next_frame(flic.get(), screen.get()), ErrBadFrame);
            EXPECT_EQ(flic.position(), 128 + 16);
            EXPECT_EQ(screen.pixels(), Pixels(W * H, 0));
        }
    }
}

TEST(FrameRead, ChunkCountOfZeroOrLessReadsTheBodyAndDrawsNothing) {
    for (long count : {0L, 0xFFFFL, 0x8000L}) {
        SCOPED_TRACE(count);
        Frame skipped{{painted(6), color64(1, 10, 20, 30)}};
        skipped.count = count;
        OpenFlic flic(flic_of({skipped, Frame{{dot(1, 1, 9)}}}));
        ASSERT_EQ(flic.result(), Success);
        TestScreen screen(W, H);
        EXPECT_EQ(flic_next_frame(flic.get(), screen.get()), Success);
        EXPECT_EQ(screen.pixels(), Pixels(W * H, 0));
        EXPECT_EQ(rgb(screen.color(1)), (std::array<int, 3>{0, 0, 0}));
        EXPECT_EQ(flic_next_frame(flic.get(), screen.get()), Success) << "the body was consumed";
        EXPECT_EQ(screen.at(1, 1), 9);
    }
}

TEST(ChunkWalk, TypesWithoutADecoderArePassedOverBySize) {
    // As pixels, colours or any delta this payload would change something.
    const Bytes tempting{1, 0, 0, 1, 63, 63, 63, 0xEE, 0xEE, 0xEE};
    for (unsigned type :
         {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u, 10u, 14u, 17u, 18u, 100u, 0x0104u, 0x0F00u, 0xFFFFu}) {
        SCOPED_TRACE(type);
        TestScreen screen(W, H);
        const Flic flic = reader_checks::flic_at(W, H);
        EXPECT_EQ(
            draw_chunks(flic, screen.get(), {painted(1), Chunk{type, tempting}, dot(3, 1, 7)}),
            Success);
        EXPECT_EQ(screen.pixels(), (Pixels{1, 1, 1, 1, 1, 1, 1, 7}));
        for (int i = 0; i < ColorCount; ++i)
            ASSERT_EQ(rgb(screen.color(i)), (std::array<int, 3>{0, 0, 0})) << i;
    }
}

TEST(ChunkWalk, EachKnownTypeReachesItsDecoder) {
    const Flic flic = reader_checks::flic_at(W, H);
    {
        TestScreen screen(W, H, 5);
        draw_chunks(flic, screen.get(), {Chunk{fixture::Black, {}}});
        EXPECT_EQ(screen.pixels(), Pixels(W * H, 0)) << "black";
    }
    {
        TestScreen screen(W, H);
        draw_chunks(
            flic, screen.get(),
            {Chunk{fixture::ByteRun, fixture::byte_run_payload({{1, {4, 3}}, {1, {4, 8}}})}});
        EXPECT_EQ(screen.pixels(), (Pixels{3, 3, 3, 3, 8, 8, 8, 8})) << "byte run";
    }
    {
        TestScreen screen(W, H);
        draw_chunks(flic, screen.get(),
                    {Chunk{fixture::DeltaFlc, fixture::delta_flc_payload(1, {1, 0, 1, 1, 4, 5})}});
        EXPECT_EQ(screen.pixels(), (Pixels{0, 4, 5, 0, 0, 0, 0, 0})) << "word delta";
    }
    {
        TestScreen screen(W, H);
        draw_chunks(flic, screen.get(),
                    {Chunk{fixture::Color256, fixture::color_payload({{2, 1, {255, 128, 4}}})},
                     color64(3, 1, 2, 63)});
        EXPECT_EQ(rgb(screen.color(2)), (std::array<int, 3>{63, 32, 1})) << "8-bit colours";
        EXPECT_EQ(rgb(screen.color(3)), (std::array<int, 3>{1, 2, 63})) << "6-bit colours";
    }
}

TEST(ChunkWalk, OddSizesPutTheNextChunkAtAnOddOffset) {
    Chunk padded_colors = color64(4, 7, 8, 9);
    padded_colors.payload.push_back(0xEE); // read by no one
    const Bytes body = reader_checks::body_of({
        Chunk{fixture::Thumbnail, {0x10}}, // 7 bytes
        padded_colors,                     // 14 bytes, from offset 7
        literal({1, 2, 3, 4, 5, 6, 7, 8}), // from offset 21
    });
    TestScreen screen(W, H);
    EXPECT_EQ(draw_body(reader_checks::flic_at(W, H), screen.get(), body, 3), Success);
    EXPECT_EQ(rgb(screen.color(4)), (std::array<int, 3>{7, 8, 9}));
    EXPECT_EQ(screen.pixels(), (Pixels{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(ChunkWalk, ChunksAreAppliedInTheirOrder) {
    const Flic flic = reader_checks::flic_at(W, H);
    struct Case {
        const char *name;
        std::vector<Chunk> chunks;
        Pixels pixels;
        std::array<int, 3> color5;
    };
    const Case cases[] = {
        {"palette then delta",
         {color64(5, 1, 2, 3), dot(2, 0, 5)},
         {0, 0, 5, 0, 0, 0, 0, 0},
         {1, 2, 3}},
        {"picture then delta", {painted(4), dot(0, 1, 9)}, {4, 4, 4, 4, 9, 4, 4, 4}, {0, 0, 0}},
        {"delta then black", {dot(0, 1, 9), Chunk{fixture::Black, {}}}, Pixels(8, 0), {0, 0, 0}},
        {"two palettes", {color64(5, 1, 2, 3), color64(5, 4, 5, 6)}, Pixels(8, 0), {4, 5, 6}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestScreen screen(W, H);
        EXPECT_EQ(draw_chunks(flic, screen.get(), c.chunks), Success);
        EXPECT_EQ(screen.pixels(), c.pixels);
        EXPECT_EQ(rgb(screen.color(5)), c.color5);
    }
}

TEST(ChunkWalk, BodyAboveSixtyFourKilobytesIsReadAndWalkedWhole) {
    // Chunk headers that straddle 64 KiB and 128 KiB into the body.
    Pixels picture(320 * 200);
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<Pixel>(i * 7 + i / 320);
    const Chunk colors = color64(7, 11, 22, 33);
    const long colors_at = 65533;
    const long picture_at = colors_at + 6 + static_cast<long>(colors.payload.size());
    const long picture_end = picture_at + 6 + 320 * 200;
    const long delta_at = 131070;
    Frame frame{{
        Chunk{fixture::Thumbnail, Bytes(colors_at - 6, 0x55)},
        colors,
        literal(picture),
        Chunk{fixture::Thumbnail, Bytes(delta_at - picture_end - 6, 0x66)},
        dot(100, 150, 0xAB),
    }};
    fixture::Header header; // 320 x 200
    OpenFlic flic(fixture::flic_bytes(header, {frame}));
    ASSERT_EQ(flic.result(), Success);
    TestScreen screen;
    EXPECT_EQ(flic_next_frame(flic.get(), screen.get()), Success);
    picture[150 * 320 + 100] = 0xAB;
    EXPECT_EQ(screen.pixels(), picture);
    EXPECT_EQ(rgb(screen.color(7)), (std::array<int, 3>{11, 22, 33}));
    EXPECT_EQ(flic_next_frame(flic.get(), screen.get()), EndOfFlic);
}

// ---------------------------------------------------------- broken frames

TEST(BrokenFrame, AChunkHeaderThatDoesNotFitEndsTheWalk) {
    for (std::size_t stray = 0; stray < 6; ++stray) {
        SCOPED_TRACE(stray);
        Bytes body = reader_checks::body_of({painted(3)});
        // The start of a chunk that would paint the picture 9.
        const Bytes next = fixture::chunk_bytes(painted(9));
        body.insert(body.end(), next.begin(), next.begin() + static_cast<long>(stray));
        TestScreen screen(W, H);
        EXPECT_EQ(draw_body(reader_checks::flic_at(W, H), screen.get(), body, 5), Success);
        EXPECT_EQ(screen.pixels(), Pixels(W * H, 3));
    }
}

// A chunk whose own bytes hold a whole chunk that sets pixel (1, 0) to 9:
// a walk that went on after a bad size would find it.
Chunk holding_a_chunk(unsigned type, long size) {
    return sized(Chunk{type, fixture::chunk_bytes(dot(1, 0, 9))}, size);
}

TEST(BrokenFrame, AChunkSizeBelowSixEndsTheWalk) {
    // Negative sizes are written as their 32-bit patterns.
    for (long size : {0L, 1L, 5L, 0xFFFFFFFFL, 0xFFFFFFFAL, 0x80000000L}) {
        SCOPED_TRACE(size);
        TestScreen screen(W, H);
        EXPECT_EQ(
            draw_body(reader_checks::flic_at(W, H), screen.get(),
                      reader_checks::body_of(
                          {painted(3), holding_a_chunk(fixture::Thumbnail, size), dot(2, 0, 4)}),
                      6),
            Success);
        EXPECT_EQ(screen.pixels(), Pixels(W * H, 3));
    }
}

TEST(BrokenFrame, AnEmptyChunkOfSixBytesIsWalkedPast) {
    TestScreen screen(W, H);
    EXPECT_EQ(draw_chunks(reader_checks::flic_at(W, H), screen.get(),
                          {Chunk{fixture::Literal, {}}, Chunk{fixture::DeltaFlc, {}},
                           Chunk{fixture::Color256, {}}, dot(1, 0, 9)}),
              Success);
    EXPECT_EQ(screen.pixels(), (Pixels{0, 9, 0, 0, 0, 0, 0, 0}));
}

TEST(BrokenFrame, AChunkReachingPastTheBodyIsNotDecodedAndEndsTheWalk) {
    // The last chunk, as a picture, shows the first 8 of its 14 bytes.
    const Bytes inner = fixture::chunk_bytes(dot(1, 0, 9));
    const Pixels as_picture(inner.begin(), inner.begin() + W * H);
    struct Case {
        long size;
        Pixels pixels;
    };
    const Case cases[] = {
        {20, as_picture},
        {21, {0, 0, 3, 0, 0, 0, 0, 0}},
        {0x7FFFFFFF, {0, 0, 3, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        TestScreen screen(W, H);
        EXPECT_EQ(draw_body(reader_checks::flic_at(W, H), screen.get(),
                            reader_checks::body_of(
                                {dot(2, 0, 3), holding_a_chunk(fixture::Literal, c.size)}),
                            4),
                  Success);
        EXPECT_EQ(screen.pixels(), c.pixels);
    }
}

TEST(BrokenFrame, ADecoderStopsAtTheEndOfItsChunkAndTheWalkGoesOn) {
    // The picture needs 8 bytes; the chunk holds 6. If the decoder read on,
    // the second line would take the next chunk's header as pixels.
    const Chunk short_picture = literal({1, 2, 3, 4, 5, 6});
    TestScreen screen(W, H);
    EXPECT_EQ(draw_chunks(reader_checks::flic_at(W, H), screen.get(),
                          {short_picture, color64(1, 10, 20, 30)}),
              Success);
    EXPECT_EQ(screen.pixels(), (Pixels{1, 2, 3, 4, 0, 0, 0, 0}));
    EXPECT_EQ(rgb(screen.color(1)), (std::array<int, 3>{10, 20, 30}));
}

TEST(BrokenFrame, ABodyShorterThanItsHeaderSaysDecodesWhatWasRead) {
    // The frame header claims 40 bytes more than the body holds.
    const Bytes whole = reader_checks::body_of({dot(0, 0, 3), literal({1, 2, 3, 4, 5, 6, 7, 8})});
    const long frame_size = 16 + static_cast<long>(whole.size()) + 40;
    struct Case {
        std::size_t kept; // bytes of the body really read
        Pixels pixels;
    };
    const std::size_t dot_size = fixture::chunk_bytes(dot(0, 0, 3)).size();
    const Case cases[] = {
        {whole.size(), {1, 2, 3, 4, 5, 6, 7, 8}},
        {whole.size() - 1, {1, 2, 3, 4, 0, 0, 0, 0}}, // the picture's second line cut
        {dot_size + 6 + 4, {1, 2, 3, 4, 0, 0, 0, 0}},
        {dot_size + 6 + 3, {3, 0, 0, 0, 0, 0, 0, 0}},
        {dot_size + 5, {3, 0, 0, 0, 0, 0, 0, 0}}, // the picture's chunk header cut
        {dot_size - 1, Pixels(8, 0)},             // the delta's last byte missing
        {0, Pixels(8, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kept);
        TestScreen screen(W, H);
        const Bytes body(whole.begin(), whole.begin() + static_cast<long>(c.kept));
        EXPECT_EQ(draw_body(reader_checks::flic_at(W, H), screen.get(), body, 3, frame_size),
                  Success);
        EXPECT_EQ(screen.pixels(), c.pixels);
    }
}

// ------------------------------------------------------ files cut short

TEST(CutFile, AFrameLongerThanTheFileIsDecodedOnWhatTheFileHolds) {
    for (long extra : {1L, 1000L, 0x7FFFFFF0L - 30}) {
        SCOPED_TRACE(extra);
        Frame frame{{painted(6), dot(3, 1, 2)}};
        frame.size = 16 + 14 + 14 + extra;
        OpenFlic flic(flic_of({frame}));
        ASSERT_EQ(flic.result(), Success);
        TestScreen screen(W, H);
        EXPECT_EQ(flic_next_frame(flic.get(), screen.get()), Success);
        EXPECT_EQ(screen.pixels(), (Pixels{6, 6, 6, 6, 6, 6, 6, 2}));
        // Its chunks are all there: only bytes after them are missing.
        EXPECT_EQ(flic->cut_short, 0);
        EXPECT_EQ(flic_next_frame(flic.get(), screen.get()), EndOfFlic);
        EXPECT_EQ(flic->cut_short, 0);
    }
}

// A frame whose chunks the file holds only in part is drawn as far as they
// go, and the flic says that it was cut short: in its first chunk's
// header, in a payload, in the next chunk's header, or right after the
// frame header. A frame read whole after one that was cut says so too.
TEST(CutFile, AFrameWhoseChunksTheFileEndsInsideIsCutShort) {
    const Bytes whole = flic_of({Frame{{painted(6), dot(3, 1, 2)}}});
    for (std::size_t cut : {1u, 7u, 14u, 15u, 20u, 28u}) {
        SCOPED_TRACE(cut);
        const Bytes bytes(whole.begin(), whole.end() - static_cast<long>(cut));
        OpenFlic flic(bytes);
        ASSERT_EQ(flic.result(), Success);
        TestScreen screen(W, H);
        EXPECT_EQ(flic_next_frame(flic.get(), screen.get()), Success);
        EXPECT_EQ(flic->cut_short, 1);
    }
    OpenFlic flic(whole);
    TestScreen screen(W, H);
    flic->cut_short = 1;
    EXPECT_EQ(flic_next_frame(flic.get(), screen.get()), Success);
    EXPECT_EQ(flic->cut_short, 0);
}

TEST(CutFile, AChunkCutByTheEndOfTheFileDecodesWhatIsThere) {
    Bytes bytes = flic_of({Frame{{dot(0, 0, 3), literal({1, 2, 3, 4, 5, 6, 7, 8})}}});
    bytes.erase(bytes.end() - 2, bytes.end()); // the second line loses its last two pixels
    OpenFlic flic(bytes);
    ASSERT_EQ(flic.result(), Success);
    TestScreen screen(W, H);
    EXPECT_EQ(flic_next_frame(flic.get(), screen.get()), Success);
    EXPECT_EQ(screen.pixels(), (Pixels{1, 2, 3, 4, 0, 0, 0, 0}));
    EXPECT_EQ(flic->cut_short, 1);
    EXPECT_EQ(flic_next_frame(flic.get(), screen.get()), EndOfFlic);
}

TEST(CutFile, AFrameHeaderCutShortIsABadFrame) {
    const Bytes next = fixture::frame_bytes(Frame{{painted(9)}});
    for (std::size_t kept : {1u, 4u, 6u, 8u, 15u}) {
        SCOPED_TRACE(kept);
        Bytes bytes = flic_of({Frame{{painted(6)}}});
        bytes.insert(bytes.end(), next.begin(), next.begin() + static_cast<long>(kept));
        OpenFlic flic(bytes);
        ASSERT_EQ(flic.result(), Success);
        TestScreen screen(W, H);
        EXPECT_EQ(flic_next_frame(flic.get(), screen.get()), Success);
        EXPECT_EQ(flic_next_frame(flic.get(), screen.get()), ErrBadFrame);
        EXPECT_EQ(flic->cut_short, 1);
        EXPECT_EQ(screen.pixels(), Pixels(W * H, 6));
    }
}

TEST(CutFile, AHeaderReadAtTheEndOfTheFileIsTheEndOfTheFlic) {
    OpenFlic flic(flic_of({Frame{{painted(6)}}}));
    ASSERT_EQ(flic.result(), Success);
    TestScreen screen(W, H);
    EXPECT_EQ(flic_next_frame(flic.get(), screen.get()), Success);
    for (int again = 0; again < 2; ++again) {
        const ErrCode end = flic_next_frame(flic.get(), screen.get());
        EXPECT_EQ(end, EndOfFlic);
        EXPECT_GT(end, 0) << "the end of the file is not a failure";
        EXPECT_EQ(screen.pixels(), Pixels(W * H, 6));
    }
}

} // namespace
