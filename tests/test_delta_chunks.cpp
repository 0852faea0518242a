// Delta chunks: the byte form (type 12) and the word form (type 7), their
// packets, skips and op words, positions that wrap in 16 bits, and chunks
// that end before their counts do.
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

constexpr Pixel B = 0x5A; // the picture before the delta

// Pixels a delta is expected to set: a run on one row, in screen positions.
struct Run {
    int x, y;
    Pixels pixels;
};

Pixels expected_screen(int width, int height, const std::vector<Run> &runs) {
    Pixels out(static_cast<std::size_t>(width * height), B);
    for (const Run &r : runs)
        for (std::size_t i = 0; i < r.pixels.size(); ++i)
            out[static_cast<std::size_t>(r.y * width + r.x) + i] = r.pixels[i];
    return out;
}

Pixels counting(int from, int count) {
    Pixels out;
    for (int i = 0; i < count; ++i)
        out.push_back(static_cast<Pixel>(from + i));
    return out;
}

Pixels alternating(Pixel a, Pixel b, int count) {
    Pixels out;
    for (int i = 0; i < count; ++i)
        out.push_back(i % 2 == 0 ? a : b);
    return out;
}

// Where a delta is drawn: the screen's size, the flic's width and its place.
struct Place {
    int screen_width, screen_height;
    unsigned width;
    Short xoff, yoff;
};

// Draws the delta over a screen of B and checks that exactly the runs
// listed changed.
void check_delta(unsigned type, const char *name, Place at, const Bytes &payload,
                 const std::vector<Run> &changed) {
    SCOPED_TRACE(name);
    TestScreen screen(static_cast<Short>(at.screen_width), static_cast<Short>(at.screen_height), B);
    draw_chunk(flic_at(at.width, 100, at.xoff, at.yoff), screen.get(), type, payload);
    EXPECT_EQ(screen.pixels(), expected_screen(at.screen_width, at.screen_height, changed));
}

constexpr Place small{8, 2, 8, 0, 0};
constexpr Place row320{320, 1, 320, 0, 0};

// ------------------------------------------------------------- byte form

// The payload of a byte delta: first line, line count, then records.
ByteWriter fli(unsigned first_line, unsigned line_count) {
    ByteWriter w;
    w.u16(first_line).u16(line_count);
    return w;
}

void check_fli(const char *name, Place at, const Bytes &payload, const std::vector<Run> &changed) {
    check_delta(fixture::DeltaFli, name, at, payload, changed);
}

TEST(ByteDelta, LineCountsAndRecords) {
    check_fli("a line count of 0 draws nothing", small,
              fli(0, 0).u8(1).u8(0).u8(3).bytes({1, 2, 3}), {});
    check_fli("a negative line count draws nothing", small,
              fli(0, 0xFFFF).u8(1).u8(0).u8(3).bytes({1, 2, 3}), {});
    check_fli("the first line places the records; a record without packets keeps its line",
              {8, 14, 8, 0, 0},
              fli(10, 3).u8(1).u8(0).u8(2).bytes({1, 2}).u8(0).u8(1).u8(3).s8(-1).u8(7),
              {{0, 10, {1, 2}}, {3, 12, {7}}});
    check_fli("records after the counted lines are not read", small,
              fli(1, 1).u8(1).u8(2).u8(1).u8(6).u8(1).u8(0).u8(1).u8(7), {{2, 1, {6}}});
    check_fli("each line starts again at the flic's left column", {10, 3, 6, 2, 1},
              fli(0, 2).u8(1).u8(3).u8(1).u8(1).u8(1).u8(1).u8(1).u8(2),
              {{5, 1, {1}}, {3, 2, {2}}});
}

TEST(ByteDelta, Packets) {
    check_fli("a copy of size 0 only moves by its skip", {12, 1, 12, 0, 0},
              fli(0, 1).u8(2).u8(4).u8(0).u8(3).u8(1).u8(9), {{7, 0, {9}}});
    check_fli("a repeat of 0x80 draws 128 pixels and moves 128", row320,
              fli(0, 1).u8(2).u8(0).u8(0x80).u8(5).u8(1).u8(1).u8(9),
              {{0, 0, Pixels(128, 5)}, {129, 0, {9}}});
    check_fli("a repeat of 0xFF draws one pixel", small,
              fli(0, 1).u8(2).u8(1).u8(0xFF).u8(5).u8(0).u8(1).u8(6), {{1, 0, {5, 6}}});
    check_fli("a copy of 0x7F copies 127 bytes", row320,
              fli(0, 1).u8(2).u8(0).u8(0x7F).bytes(counting(1, 127)).u8(2).u8(1).u8(9),
              {{0, 0, counting(1, 127)}, {129, 0, {9}}});
    check_fli("skips add up along the line", row320,
              fli(0, 1).u8(2).u8(255).u8(1).u8(0xA).u8(255).u8(1).u8(0xB), {{255, 0, {0xA}}});
    check_fli("skips add up from a negative origin", {320, 1, 320, -200, 0},
              fli(0, 1).u8(2).u8(255).u8(1).u8(0xA).u8(255).u8(1).u8(0xB),
              {{55, 0, {0xA}}, {311, 0, {0xB}}});
}

TEST(ByteDelta, RunsOffTheScreenAreClipped) {
    ByteWriter off = fli(0, 3);
    off.bytes({1, 0, 6, 1, 2, 3, 4, 5, 6});             // row -1
    off.bytes({2, 0, 6, 1, 2, 3, 4, 5, 6, 0, 0xFC, 9}); // row 0: a copy, then 4 of colour 9
    off.bytes({1, 1, 0xFB, 8});                         // row 1: 5 of colour 8 from x = -2
    check_fli("runs left of and above the screen", {8, 3, 8, -3, -1}, off,
              {{0, 0, {4, 5, 6, 9, 9, 9, 9}}, {0, 1, {8, 8, 8}}});
    ByteWriter above = fli(0xFFFE, 3);
    above.bytes({1, 0, 1, 1}).bytes({1, 0, 1, 2}).bytes({1, 1, 1, 3});
    check_fli("a negative first line starts above the screen", {4, 2, 4, 0, 0}, above,
              {{1, 0, {3}}});
}

TEST(ByteDelta, PositionsWrapIn16Bits) {
    // From column 32000: 131 empty packets of skip 255 and a skip of 141
    // make 65546, which wraps to column 10.
    ByteWriter far = fli(0, 1);
    far.u8(132);
    for (int i = 0; i < 131; ++i)
        far.u8(255).u8(0);
    far.u8(141).u8(1).u8(0x77);
    check_fli("x wraps", {320, 1, 320, 32000, 0}, far, {{10, 0, {0x77}}});
    // From row 32760, a first line of 32767 gives row -9: the tenth record
    // lands on row 0.
    ByteWriter low = fli(0x7FFF, 10);
    for (unsigned i = 0; i < 10; ++i)
        low.u8(1).u8(0).u8(1).u8(0x60 + i);
    check_fli("y wraps", {4, 2, 4, 0, 32760}, low, {{0, 0, {0x69}}});
}

// What is left of a record after it stopped would draw on the next line if
// it were read as one.
TEST(ByteDelta, StopsWhereThePayloadEnds) {
    check_fli("a copy cut short", small,
              fli(0, 2).u8(2).u8(0).u8(1).u8(5).u8(0).u8(5).bytes({1, 0, 1, 7}), {{0, 0, {5}}});
    check_fli("a repeat's colour missing", small, fli(0, 2).u8(2).u8(0).u8(1).u8(5).u8(1).s8(-3),
              {{0, 0, {5}}});
    check_fli("a packet's size missing", small, fli(0, 2).u8(2).u8(0).u8(1).u8(5).u8(1),
              {{0, 0, {5}}});
    check_fli("fewer records than lines", small, fli(0, 300).u8(1).u8(0).u8(1).u8(5),
              {{0, 0, {5}}});
    check_fli("the line count cut", small, ByteWriter().u16(0).u8(1), {});
}

// ------------------------------------------------------------- word form

ByteWriter flc(unsigned line_count) {
    ByteWriter w;
    w.u16(line_count);
    return w;
}

void check_flc(const char *name, Place at, const Bytes &payload, const std::vector<Run> &changed) {
    check_delta(fixture::DeltaFlc, name, at, payload, changed);
}

TEST(WordDelta, LineCountsAndLineSkips) {
    check_flc("a line count of 0 draws nothing", small, flc(0).u16(1).bytes({0, 1, 1, 2}), {});
    check_flc("a negative line count draws nothing", small, flc(0x8000).u16(1).bytes({0, 1, 1, 2}),
              {});
    ByteWriter skips = flc(2);
    skips.u16(0xFFFE).u16(0xFFFD).u16(1).bytes({0, 1, 1, 2}); // row 5
    skips.u16(1).bytes({2, 1, 3, 4});                         // row 6
    skips.u16(1).bytes({0, 1, 5, 6});                         // not read
    check_flc("line skips move down and are not counted", {8, 8, 8, 0, 0}, skips,
              {{0, 5, {1, 2}}, {2, 6, {3, 4}}});
    check_flc("a packet count of 0 ends a line and counts", {8, 3, 8, 0, 0},
              flc(2).u16(0).u16(1).bytes({0, 1, 1, 2}).u16(1).bytes({0, 1, 5, 6}),
              {{0, 1, {1, 2}}});
    check_flc("four skips of 16384 lines come back to the same row", {4, 2, 4, 0, 1},
              flc(1).u16(0xC000).u16(0xC000).u16(0xC000).u16(0xC000).u16(1).bytes({1, 1, 7, 8}),
              {{1, 1, {7, 8}}});
}

TEST(WordDelta, LastPixelWords) {
    check_flc("the low byte colours the flic's last column; the line counts", {12, 3, 7, 3, 0},
              flc(2).u16(0x8025).u16(0).u16(1).bytes({0, 1, 1, 2}).u16(1).bytes({0, 1, 5, 6}),
              {{9, 0, {0x25}}, {3, 1, {1, 2}}});
    check_flc("bits 8 to 13 are ignored", {12, 2, 7, 3, 0},
              flc(2).u16(0xBF25).u16(0).u16(0xA0EE).u16(0), {{9, 0, {0x25}}, {9, 1, {0xEE}}});
    check_flc("a packet over the last column overwrites it", {8, 1, 4, 0, 0},
              flc(1).u16(0x8011).u16(1).bytes({0, 2, 1, 2, 3, 4}), {{0, 0, {1, 2, 3, 4}}});
    check_flc("the word after it is a packet count whatever its bits", {8, 2, 5, 0, 0},
              flc(1).u16(0x8011).u16(0xC001).bytes({0, 1, 1, 2}), {{0, 0, {1, 2}}, {4, 0, {0x11}}});
    check_flc("the last column follows a negative origin", {8, 1, 6, -3, 0},
              flc(1).u16(0x8044).u16(0), {{2, 0, {0x44}}});
}

TEST(WordDelta, Packets) {
    check_flc("skips count pixels, not pairs", small, flc(1).u16(1).bytes({3, 1, 1, 2}),
              {{3, 0, {1, 2}}});
    check_flc("a packet of size 0 only moves by its skip", {12, 1, 12, 0, 0},
              flc(1).u16(2).bytes({5, 0, 3, 1, 1, 2}), {{8, 0, {1, 2}}});
    check_flc("a repeat of 0x80 draws 256 pixels and moves 256", row320,
              flc(1).u16(2).bytes({0, 0x80, 0xA, 0xB, 1, 1, 1, 2}),
              {{0, 0, alternating(0xA, 0xB, 256)}, {257, 0, {1, 2}}});
    check_flc("a repeat of 0xFF draws one pair", small,
              flc(1).u16(2).bytes({1, 0xFF, 0xA, 0xB, 0, 1, 1, 2}), {{1, 0, {0xA, 0xB, 1, 2}}});
    check_flc("a copy of 0x7F copies 254 bytes", row320,
              flc(1).u16(2).bytes({0, 0x7F}).bytes(counting(1, 254)).bytes({1, 1, 0xA, 0xB}),
              {{0, 0, counting(1, 254)}, {255, 0, {0xA, 0xB}}});
    check_flc("skips add up along the line", row320,
              flc(1).u16(2).bytes({255, 1, 1, 2, 255, 1, 3, 4}), {{255, 0, {1, 2}}});
}

TEST(WordDelta, RunsOffTheScreenAreClipped) {
    ByteWriter off = flc(3);
    off.u16(1).bytes({0, 3, 1, 2, 3, 4, 5, 6});                            // row -1
    off.u16(2).bytes({0, 3, 1, 2, 3, 4, 5, 6}).bytes({0, 0xFD, 0xA, 0xB}); // row 0
    off.u16(1).bytes({0, 0xFD, 0xA, 0xB});                                 // row 1, from x = -3
    check_flc("runs left of and above the screen", {8, 2, 8, -3, -1}, off,
              {{0, 0, {4, 5, 6, 0xA, 0xB, 0xA, 0xB, 0xA}}, {0, 1, {0xB, 0xA, 0xB}}});
}

TEST(WordDelta, StopsWhereThePayloadEnds) {
    check_flc("a copy cut short", small,
              flc(2).u16(2).bytes({0, 1, 5, 5, 0, 4}).bytes({1, 0, 0, 1, 7, 7}), {{0, 0, {5, 5}}});
    check_flc("a repeat's pair cut", small, flc(2).u16(2).bytes({0, 1, 5, 5, 0, 0xFF, 1}),
              {{0, 0, {5, 5}}});
    check_flc("a packet's size missing", small, flc(2).u16(2).bytes({0, 1, 5, 5, 0}),
              {{0, 0, {5, 5}}});
    check_flc("the count after a last-pixel word missing", small, flc(2).u16(0x8033).u8(0),
              {{7, 0, {0x33}}});
    check_flc("an op word cut", small, flc(5).u16(1).bytes({0, 1, 5, 5}).u8(1), {{0, 0, {5, 5}}});
    check_flc("line skips and no line", small, flc(1).u16(0xFFFF).u16(0xFFFF), {});
    check_flc("the line count cut", small, Bytes{1}, {});
}

TEST(DeltaChunk, AChunkCutShortLeavesTheNextChunkWhole) {
    // If the word delta read past its end it would take the next chunk's
    // header as a packet.
    TestScreen screen(8, 2, B);
    draw_chunks(flic_at(8, 2), screen.get(),
                {fixture::Chunk{fixture::DeltaFlc, flc(3).u16(2).bytes({0, 1, 5, 5})},
                 fixture::Chunk{fixture::DeltaFli, fli(1, 1).u8(1).u8(6).u8(1).u8(9)}});
    EXPECT_EQ(screen.pixels(), expected_screen(8, 2, {{0, 0, {5, 5}}, {6, 1, {9}}}));
}

} // namespace
