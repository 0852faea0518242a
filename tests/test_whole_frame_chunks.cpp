// Chunks that replace the whole picture: black, byte-run coded and
// uncompressed, placed anywhere on the screen and clipped to it.
#include "reader_checks.h"

#include <vector>

using fixture::Bytes;
using fixture::ByteWriter;
using reader_checks::draw_chunk;
using reader_checks::draw_chunks;
using reader_checks::flic_at;
using reader_checks::TestScreen;

namespace {

using Pixels = std::vector<Pixel>;

constexpr Pixel background = 0x5A;

// What a screen filled with background shows once the rectangle of
// width x height at (xoff, yoff) has been painted with color.
Pixels painted_rect(int sw, int sh, int xoff, int yoff, int width, int height, Pixel color) {
    Pixels out(static_cast<std::size_t>(sw * sh), background);
    for (int y = yoff; y < yoff + height; ++y)
        for (int x = xoff; x < xoff + width; ++x)
            if (x >= 0 && x < sw && y >= 0 && y < sh)
                out[static_cast<std::size_t>(y * sw + x)] = color;
    return out;
}

TEST(BlackChunk, ClearsTheFlicsRectangleAndNothingElse) {
    struct Case {
        int width, height;
        Short xoff, yoff;
    };
    const Case cases[] = {
        {5, 3, 10, 4},        // two pairs and a dot per row
        {4, 2, 0, 0},         // pairs only
        {1, 200, 319, 0},     // a dot only, on the last column
        {10, 6, 315, 197},    // past the right and bottom edges
        {7, 5, -3, -2},       // past the left and top edges, odd cut
        {6, 3, -3, 1},        // an odd cut of pairs
        {5, 1, 317, 9},       // the dot falls off the screen
        {400, 240, -40, -20}, // larger than the screen on every side
        {0, 5, 10, 10},       // no width
        {5, 0, 10, 10},       // no height
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << " at " << c.xoff << "," << c.yoff);
        TestScreen screen(320, 200, background);
        draw_chunk(flic_at(c.width, c.height, c.xoff, c.yoff), screen.get(), fixture::Black,
                   {1, 2, 3, 4});
        EXPECT_EQ(screen.pixels(), painted_rect(320, 200, c.xoff, c.yoff, c.width, c.height, 0));
    }
}

// A black chunk on a picture that is black already and untouched since
// changes nothing and marks no row; after any drawing in between, or for
// another rectangle, it clears again.
TEST(BlackChunk, AgainOnAnUntouchedBlackPictureIsFreeAndOtherwiseClears) {
    using fixture::Chunk;
    const Chunk black{fixture::Black, {}};
    const Chunk dot = {fixture::DeltaFli, fixture::delta_fli_payload(1, {{1, {2, 1, 9}}})};
    struct Case {
        const char *name;
        Flic second;                   // the flic of the second frame
        std::vector<Chunk> in_between; // drawn after the first black
        bool rows_marked;              // by the second black chunk
    };
    const Flic flic = flic_at(8, 4, 3, 2);
    const Case cases[] = {
        {"nothing drawn", flic, {}, false},
        {"a palette only",
         flic,
         {{fixture::Color64, fixture::color_payload({{0, 1, {1, 2, 3}}})}},
         false},
        {"a dot drawn", flic, {dot}, true},
        {"a wider flic", flic_at(9, 4, 3, 2), {}, true},
        {"another place", flic_at(8, 4, 4, 2), {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestScreen screen(20, 10, background);
        std::vector<Chunk> first = {black};
        first.insert(first.end(), c.in_between.begin(), c.in_between.end());
        draw_chunks(flic, screen.get(), first);
        Short top = 0, bottom = 0;
        Boolean colors = 0;
        screen_take_changes(screen.get(), &top, &bottom, &colors);
        draw_chunks(c.second, screen.get(), {black, black});
        EXPECT_EQ(screen.pixels(), [&] {
            Pixels want = painted_rect(20, 10, 3, 2, 8, 4, 0);
            const Pixels second = painted_rect(20, 10, c.second.xoff, c.second.yoff,
                                               c.second.head.width, c.second.head.height, 0);
            for (std::size_t i = 0; i < want.size(); ++i)
                if (second[i] == 0) want[i] = 0;
            return want;
        }());
        screen_take_changes(screen.get(), &top, &bottom, &colors);
        EXPECT_EQ(top < bottom, c.rows_marked);
    }
}

// A black chunk again after drawing on the picture it cleared: the picture
// is black again, what was drawn beside it stays, and only the rows drawn on
// in between are drawn again, so that black chunks between dots cost no
// more than the dots.
TEST(BlackChunk, AgainRedrawsOnlyTheRowsDrawnOnSince) {
    using fixture::Chunk;
    const Chunk black{fixture::Black, {}};
    // A dot of colour 9 at (x, line) of the flic, by a byte delta.
    const auto dot = [](std::uint8_t x, int line) {
        return Chunk{fixture::DeltaFli, fixture::delta_fli_payload(line, {{1, {x, 1, 9}}})};
    };
    struct Dot {
        int x, y; // on the screen
    };
    struct Case {
        const char *name;
        std::vector<Chunk> in_between;
        std::vector<Dot> kept; // dots beside the picture, which stay
        Short top, bottom;     // the rows the second black chunk marks
    };
    const Flic flic = flic_at(8, 4, 3, 2); // rows 2 to 5 of the screen
    const Case cases[] = {
        {"a dot", {dot(2, 1)}, {}, 3, 4},
        {"dots on the first and last rows", {dot(0, 0), dot(7, 3)}, {}, 2, 6},
        {"a dot beside the picture on one of its rows", {dot(10, 1)}, {{13, 3}}, 3, 4},
        {"a dot below the picture", {dot(1, 6)}, {{4, 8}}, 0, 0},
        {"a dot, black, a dot", {dot(2, 1), black, dot(2, 2)}, {}, 4, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestScreen screen(20, 10, background);
        std::vector<Chunk> chunks = {black};
        chunks.insert(chunks.end(), c.in_between.begin(), c.in_between.end());
        draw_chunks(flic, screen.get(), chunks);
        Short top = 0, bottom = 0;
        Boolean colors = 0;
        screen_take_changes(screen.get(), &top, &bottom, &colors);
        draw_chunks(flic, screen.get(), {black});
        Pixels want = painted_rect(20, 10, 3, 2, 8, 4, 0);
        for (const Dot &d : c.kept)
            want[static_cast<std::size_t>(d.y * 20 + d.x)] = 9;
        EXPECT_EQ(screen.pixels(), want);
        screen_take_changes(screen.get(), &top, &bottom, &colors);
        if (c.top < c.bottom) {
            EXPECT_EQ(top, c.top);
            EXPECT_EQ(bottom, c.bottom);
        } else {
            EXPECT_GE(top, bottom) << "rows " << top << " to " << bottom << " drawn again";
        }
    }
}

TEST(ByteRunChunk, RepeatAndCopyPacketsFillALine) {
    // The line's packet count is never used, whatever it holds.
    for (unsigned packet_count : {0u, 2u, 1u, 255u}) {
        SCOPED_TRACE(packet_count);
        TestScreen screen(12, 1, background);
        const Bytes packets = ByteWriter().bytes({4, 7}).bytes({0xFA, 1, 2, 3, 4, 5, 6});
        draw_chunk(flic_at(10, 1, 1, 0), screen.get(), fixture::ByteRun,
                   fixture::byte_run_payload({{packet_count, packets}}));
        EXPECT_EQ(screen.row(0), (Pixels{background, 7, 7, 7, 7, 1, 2, 3, 4, 5, 6, background}));
    }
}

// Decodes a two-line byte-run picture of this width at (xoff, 0) on a
// 12 x 2 screen and checks both rows.
void check_byte_run(const char *name, unsigned width, Short xoff, const Bytes &payload,
                    const Pixels &row0, const Pixels &row1) {
    SCOPED_TRACE(name);
    TestScreen screen(12, 2, background);
    draw_chunk(flic_at(width, 2, xoff, 0), screen.get(), fixture::ByteRun, payload);
    EXPECT_EQ(screen.row(0), row0);
    EXPECT_EQ(screen.row(1), row1);
}

TEST(ByteRunChunk, PacketsEndLinesAtTheFlicsWidth) {
    const Pixel B = background;
    check_byte_run("a repeat past the edge is drawn in full", 5, 0,
                   ByteWriter().bytes({2, 2, 1, 8, 3}).bytes({1, 5, 4}),
                   {1, 1, 3, 3, 3, 3, 3, 3, 3, 3, B, B}, {4, 4, 4, 4, 4, B, B, B, B, B, B, B});
    check_byte_run("a copy past the edge is drawn in full", 5, 0,
                   ByteWriter().bytes({2, 2, 1, 0xF8, 1, 2, 3, 4, 5, 6, 7, 8}).bytes({1, 5, 4}),
                   {1, 1, 1, 2, 3, 4, 5, 6, 7, 8, B, B}, {4, 4, 4, 4, 4, B, B, B, B, B, B, B});
    check_byte_run("a repeat is cut at the screen's edge", 3, 9,
                   ByteWriter().bytes({1, 8, 3}).bytes({1, 3, 4}),
                   {B, B, B, B, B, B, B, B, B, 3, 3, 3}, {B, B, B, B, B, B, B, B, B, 4, 4, 4});
    check_byte_run("a size of 0 takes its colour byte and draws nothing", 5, 0,
                   ByteWriter().bytes({2, 0, 9, 5, 2}).bytes({1, 0, 9, 0xFB, 1, 2, 3, 4, 5}),
                   {2, 2, 2, 2, 2, B, B, B, B, B, B, B}, {1, 2, 3, 4, 5, B, B, B, B, B, B, B});
    check_byte_run("lines starting left of the screen", 6, -3,
                   ByteWriter().bytes({1, 0xFA, 1, 2, 3, 4, 5, 6}).bytes({2, 2, 8, 4, 9}),
                   {4, 5, 6, B, B, B, B, B, B, B, B, B}, {9, 9, 9, B, B, B, B, B, B, B, B, B});
}

TEST(ByteRunChunk, SizeByteOfMinus128CopiesTheNext128Bytes) {
    Bytes line0;
    for (unsigned i = 0; i < 128; ++i)
        line0.push_back(static_cast<std::uint8_t>(i + 1));
    TestScreen screen(130, 2, background);
    draw_chunk(flic_at(128, 2), screen.get(), fixture::ByteRun,
               fixture::byte_run_payload({{1, ByteWriter().s8(-128).bytes(line0)},
                                          {1, ByteWriter().u8(127).u8(4).u8(1).u8(5)}}));
    Pixels row0 = line0;
    row0.push_back(background);
    row0.push_back(background);
    EXPECT_EQ(screen.row(0), row0);
    Pixels row1(127, 4);
    row1.push_back(5);
    row1.push_back(background);
    row1.push_back(background);
    EXPECT_EQ(screen.row(1), row1);
}

// What a byte-run chunk drew: the screen's pixels, the rows it marked as
// changed and the problems it told.
struct ByteRunResult {
    Pixels pixels;
    Short top, bottom;
    std::vector<std::string> problems;
    bool operator==(const ByteRunResult &) const = default;
};

ByteRunResult byte_run_through(const Flic &picture, int sw, int sh, const Bytes &payload,
                               bool buffered) {
    TestScreen screen(static_cast<Short>(sw), static_cast<Short>(sh), background);
    Short top = 0, bottom = 0;
    Boolean colors = 0;
    screen_take_changes(screen.get(), &top, &bottom, &colors);
    FlicReport report{};
    report.chunk_type = fixture::ByteRun;
    Flic flic = picture;
    flic.report = &report;
    const reader_checks::GuardedBytes guarded(payload);
    decode_byte_run_as(Cursor{guarded.begin(), guarded.end()}, &flic, screen.get(), buffered);
    ByteRunResult result{screen.pixels(), 0, 0, {}};
    screen_take_changes(screen.get(), &result.top, &result.bottom, &colors);
    for (const FlicProblem &p : report.problems)
        result.problems.push_back(p.text);
    return result;
}

// The line buffer against the packets drawn one by one: the same pixels,
// rows and problems for every payload, whole or cut anywhere.
TEST(ByteRunChunk, LineBufferDrawsWhatThePacketsDrawOneByOne) {
    Bytes long_copy = ByteWriter().s8(-128);
    for (unsigned i = 0; i < 128; ++i)
        long_copy.push_back(static_cast<std::uint8_t>(i * 7));
    struct Case {
        const char *name;
        unsigned width, height;
        Short xoff, yoff;
        int sw, sh; // the screen
        Bytes payload;
    };
    const Case cases[] = {
        {"short repeats and copies", 20, 2, 0, 0, 24, 2,
         ByteWriter().bytes({3, 5, 1, 0xFD, 7, 8, 9, 12, 2}).bytes({2, 20, 4, 0, 6})},
        {"one pixel past the right edge", 10, 2, 0, 0, 16, 2,
         ByteWriter().bytes({1, 11, 3}).bytes({2, 0xFB, 1, 2, 3, 4, 5, 6, 4})},
        {"a repeat across the right edge", 10, 1, 0, 0, 16, 1, ByteWriter().bytes({2, 6, 1, 9, 2})},
        {"a copy across the right edge", 10, 1, 2, 0, 16, 1,
         ByteWriter().bytes({2, 8, 1, 0xF6, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
        {"a long repeat across the edge", 40, 1, 0, 0, 200, 1,
         ByteWriter().bytes({2, 20, 1, 127, 3})},
        {"a long copy across the edge", 40, 1, 0, 0, 200, 1,
         ByteWriter().u8(2).u8(30).u8(4).bytes(long_copy)},
        {"sizes of 0 and -128", 130, 2, 0, 0, 140, 2,
         ByteWriter().bytes({3, 0, 9, 2, 1}).bytes(long_copy).bytes({1, 127, 8, 3, 9})},
        {"packets of 16 and 17 pixels", 40, 1, 0, 0, 48, 1,
         ByteWriter().bytes({3, 16, 1, 0xEF}).repeat(0x44, 17).bytes({7, 2})},
        {"clipped on the left", 12, 2, -5, 0, 8, 2,
         ByteWriter().bytes({2, 0xF9, 1, 2, 3, 4, 5, 6, 7, 5, 8}).bytes({1, 12, 3})},
        {"clipped on the right", 12, 2, 4, 0, 10, 2,
         ByteWriter().bytes({2, 5, 1, 0xF9, 1, 2, 3, 4, 5, 6, 7}).bytes({1, 12, 3})},
        {"clipped above and below", 6, 4, 1, -1, 8, 2,
         ByteWriter().bytes({1, 6, 1, 1, 6, 2, 1, 6, 3, 1, 6, 4})},
        {"wider than the screen", 300, 1, -100, 0, 64, 1,
         ByteWriter().bytes({3, 127, 1, 127, 2, 127, 3})},
        {"cut in a copy", 10, 2, 0, 0, 12, 2, ByteWriter().bytes({2, 4, 1, 0xFA, 1, 2})},
        {"cut before a repeat's colour", 10, 2, 0, 0, 12, 2, ByteWriter().bytes({2, 4, 1, 3})},
        {"cut after a line", 10, 2, 0, 0, 12, 2, ByteWriter().bytes({1, 10, 6})},
        {"a short copy that ends the payload", 15, 1, 0, 0, 16, 1,
         ByteWriter().bytes({1, 0xF1}).repeat(9, 15)},
        {"cut inside a short packet's reach", 30, 1, 0, 0, 32, 1,
         ByteWriter().bytes({1, 0xF0, 1, 2, 3, 4, 5, 6})},
        {"no payload", 10, 2, 0, 0, 12, 2, {}},
        {"lines that never reach the width", 4, 2, 0, 0, 6, 2,
         ByteWriter().bytes({1, 0, 1, 0, 2, 0, 3})},
        {"far to the right, past the 16-bit wrap", 20, 1, 0x7FF0, 0, 8, 1,
         ByteWriter().bytes({1, 20, 5})},
        {"far to the left, coming back through the wrap", 20, 1, -0x7FF8, 0, 8, 1,
         ByteWriter().bytes({1, 20, 5})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Flic picture = flic_at(c.width, c.height, c.xoff, c.yoff);
        const ByteRunResult plain = byte_run_through(picture, c.sw, c.sh, c.payload, false);
        EXPECT_EQ(byte_run_through(picture, c.sw, c.sh, c.payload, true), plain);
        // Every shorter payload, as a chunk cut there.
        for (std::size_t size = 0; size < c.payload.size(); ++size) {
            const Bytes cut(c.payload.begin(), c.payload.begin() + static_cast<long>(size));
            ASSERT_EQ(byte_run_through(picture, c.sw, c.sh, cut, true),
                      byte_run_through(picture, c.sw, c.sh, cut, false))
                << "cut to " << size << " bytes";
        }
    }
}

// The same for payloads of random bytes, sizes and places.
TEST(ByteRunChunk, LineBufferDrawsWhatThePacketsDrawOnRandomPayloads) {
    std::uint32_t seed = 2024;
    const auto next = [&seed](std::uint32_t below) {
        seed = seed * 1103515245U + 12345U;
        return (seed >> 8) % below;
    };
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE(trial);
        const unsigned width = next(200);
        const unsigned height = 1 + next(6);
        const auto xoff = static_cast<Short>(static_cast<int>(next(80)) - 40);
        const auto yoff = static_cast<Short>(static_cast<int>(next(6)) - 2);
        Bytes payload(next(600));
        for (auto &byte : payload)
            byte = static_cast<std::uint8_t>(next(256));
        const Flic picture = flic_at(width, height, xoff, yoff);
        ASSERT_EQ(byte_run_through(picture, 96, 6, payload, true),
                  byte_run_through(picture, 96, 6, payload, false));
    }
}

TEST(WholeFrameChunk, WidthOrHeightOfZeroDrawsNothing) {
    // Bytes that would draw if any of them were taken as packets or pixels.
    const Bytes tempting = ByteWriter().repeat(3, 12);
    for (unsigned type : {unsigned{fixture::ByteRun}, unsigned{fixture::Literal}}) {
        for (auto [width, height] : {std::pair{0u, 4u}, std::pair{4u, 0u}}) {
            SCOPED_TRACE(testing::Message() << type << ": " << width << "x" << height);
            TestScreen screen(6, 6, background);
            draw_chunk(flic_at(width, height, 1, 1), screen.get(), type, tempting);
            EXPECT_EQ(screen.pixels(), Pixels(36, background));
        }
    }
}

TEST(WholeFrameChunk, LargePictureCentredOffTheScreenShowsItsMiddle) {
    // Runs of equal pixels, so that the byte-run form has repeats as well
    // as copies; lines above and left of the screen are read and dropped.
    // The second picture is wider than any screen.
    struct Case {
        int width, height, xoff, yoff;
    };
    for (const Case c : {Case{400, 240, -40, -20}, Case{5000, 3, -2000, 0}}) {
        auto source = [](int x, int y) {
            return static_cast<Pixel>((x / 5) * 3 + y * 7 + (x >> 8));
        };
        Bytes picture(static_cast<std::size_t>(c.width * c.height));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                picture[static_cast<std::size_t>(y * c.width + x)] = source(x, y);
        const Bytes literal = picture;
        const Bytes byte_run = fixture::byte_run_encode(picture, c.width, c.height);
        for (auto [type, payload] : {std::pair{unsigned{fixture::Literal}, &literal},
                                     std::pair{unsigned{fixture::ByteRun}, &byte_run}}) {
            SCOPED_TRACE(testing::Message() << type << ", " << c.width << " wide");
            TestScreen screen;
            draw_chunk(flic_at(c.width, c.height, c.xoff, c.yoff), screen.get(), type, *payload);
            for (int y = 0; y < std::min(200, c.height); ++y)
                for (int x = 0; x < 320; ++x)
                    ASSERT_EQ(screen.at(x, y), source(x - c.xoff, y - c.yoff)) << x << "," << y;
        }
    }
}

TEST(LiteralChunk, DrawsEachLineAtItsPlace) {
    TestScreen screen(6, 4, background);
    draw_chunk(flic_at(3, 2, 2, 1), screen.get(), fixture::Literal, {1, 2, 3, 4, 5, 6});
    const Pixel B = background;
    EXPECT_EQ(screen.pixels(), (Pixels{B, B, B, B, B, B, //
                                       B, B, 1, 2, 3, B, //
                                       B, B, 4, 5, 6, B, //
                                       B, B, B, B, B, B}));
}

// A picture as wide as the screen at its left edge is copied in one piece:
// the same rows, and the same rows marked, as the lines copied one by one
// onto a screen a column wider.
TEST(LiteralChunk, AScreenWidePictureIsCopiedAsItsLinesAre) {
    struct Case {
        const char *name;
        unsigned width, height;
        Short yoff;
        int screen_height;
        std::size_t payload; // bytes
    };
    const Case cases[] = {
        {"the whole screen", 7, 5, 0, 5, 35},
        {"lower down", 7, 3, 2, 6, 21},
        {"to the bottom edge", 7, 3, 3, 6, 21},
        {"past the bottom edge", 7, 3, 4, 6, 21},
        {"above the top edge", 7, 3, -1, 6, 21},
        {"cut in its last line", 7, 3, 1, 6, 20},
        {"one line", 9, 1, 0, 2, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes payload(c.payload);
        for (std::size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<std::uint8_t>(i + 1);
        const auto drawn = [&](int screen_width, Short *top, Short *bottom) {
            TestScreen screen(static_cast<Short>(screen_width), static_cast<Short>(c.screen_height),
                              background);
            Boolean colors = 0;
            screen_take_changes(screen.get(), top, bottom, &colors);
            draw_chunk(flic_at(c.width, c.height, 0, c.yoff), screen.get(), fixture::Literal,
                       payload);
            screen_take_changes(screen.get(), top, bottom, &colors);
            std::vector<Pixels> rows;
            for (int y = 0; y < c.screen_height; ++y) {
                Pixels row = screen.row(y);
                row.resize(c.width);
                rows.push_back(row);
            }
            return rows;
        };
        Short top = 0, bottom = 0, wider_top = 0, wider_bottom = 0;
        EXPECT_EQ(drawn(static_cast<int>(c.width), &top, &bottom),
                  drawn(static_cast<int>(c.width) + 1, &wider_top, &wider_bottom));
        EXPECT_EQ(top, wider_top);
        EXPECT_EQ(bottom, wider_bottom);
    }
}

// What is left of a line after the decoder stopped would draw the next line
// if it were read as one; the chunk after it still draws, and none of its
// bytes are taken as this chunk's.
TEST(WholeFrameChunk, StopsWhereItsLinesRunPastTheChunk) {
    const Pixel B = background;
    auto check = [](const char *name, unsigned type, const Bytes &payload, Pixels expected) {
        SCOPED_TRACE(name);
        TestScreen screen(4, 3, background);
        draw_chunks(flic_at(4, 3), screen.get(),
                    {fixture::Chunk{type, payload},
                     fixture::Chunk{fixture::DeltaFli,
                                    fixture::delta_fli_payload(2, {{1, {3, 1, 0xCC}}})}});
        expected[11] = 0xCC;
        EXPECT_EQ(screen.pixels(), expected);
    };
    check("literal: the second line is cut", fixture::Literal, {1, 2, 3, 4, 5, 6, 7},
          {1, 2, 3, 4, B, B, B, B, B, B, B, B});
    check("byte run: a copy is cut", fixture::ByteRun,
          ByteWriter().bytes({1, 4, 6}).bytes({2, 1, 7, 0xFB}).bytes({1, 4, 9, 9}),
          {6, 6, 6, 6, 7, B, B, B, B, B, B, B});
    check("byte run: a repeat's colour is missing", fixture::ByteRun,
          ByteWriter().bytes({1, 4, 6}).bytes({1, 4}), {6, 6, 6, 6, B, B, B, B, B, B, B, B});
    check("byte run: a line's count byte is missing", fixture::ByteRun,
          ByteWriter().bytes({1, 4, 6}), {6, 6, 6, 6, B, B, B, B, B, B, B, B});
    check("byte run: lines never reach the width", fixture::ByteRun,
          ByteWriter().bytes({1, 0, 1, 0, 2, 0, 3}), Pixels(12, B));
}

} // namespace
