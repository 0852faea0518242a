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

// Nothing is clipped here, so a run must lie wholly on the screen. One that passed the right edge
// would carry on into the next row of the flat array. Runs are stored in the order listed and a
// later one wins where two overlap.
Pixels expected_screen(int width, int height, const std::vector<Run> &runs) {
    Pixels out(static_cast<std::size_t>(width * height), B);
    for (const Run &r : runs)
        for (std::size_t i = 0; i < r.pixels.size(); ++i)
            out[static_cast<std::size_t>(r.y * width + r.x) + i] = r.pixels[i];
    return out;
}

// Values wrap at 256 through the cast: counting(127, 254) runs up to 255 and then goes on from 0.
Pixels counting(int from, int count) {
    Pixels out;
    for (int i = 0; i < count; ++i)
        out.push_back(static_cast<Pixel>(from + i));
    return out;
}

// The count is in pixels, not pairs, so 128 pairs need a count of 256, and an odd count would end
// on a.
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
    // The flic's height is fixed at 100 whatever the Place says, so in these tests it is the
    // screen and the payload that limit the rows.
    draw_chunk(flic_at(at.width, 100, at.xoff, at.yoff), screen.get(), type, payload);
    // The whole screen is compared, so a stray pixel outside the runs fails as surely as a missing
    // one inside them.
    EXPECT_EQ(screen.pixels(), expected_screen(at.screen_width, at.screen_height, changed));
}

constexpr Place small{8, 2, 8, 0, 0};
constexpr Place row320{320, 1, 320, 0, 0};

// ------------------------------------------------------------- byte form

// The payload of a byte delta: first line, line count, then records.
ByteWriter fli(unsigned first_line, unsigned line_count) {
    // Both fields are written as raw 16-bit words, so a negative first line or count is passed in
    // its unsigned form: 0xFFFE stands for -2.
    ByteWriter w;
    w.u16(first_line).u16(line_count);
    return w;
}

void check_fli(const char *name, Place at, const Bytes &payload, const std::vector<Run> &changed) {
    check_delta(fixture::DeltaFli, name, at, payload, changed);
}

TEST(ByteDelta, LineCountsAndRecords) {
    // The record behind the count is well formed, so a decoder that ignored the 0 would draw 1, 2,
    // 3 and fail.
    check_fli("a line count of 0 draws nothing", small,
              fli(0, 0).u8(1).u8(0).u8(3).bytes({1, 2, 3}), {});
    // 0xFFFF is -1 as a signed word. Read as unsigned it would be 65535 lines, and the record
    // would be drawn.
    check_fli("a negative line count draws nothing", small,
              fli(0, 0xFFFF).u8(1).u8(0).u8(3).bytes({1, 2, 3}), {});
    // The records fall on rows 10, 11 and 12. Row 11 is a lone 0 byte, and on row 12 a skip of 3
    // and a size of -1 draw one pixel of 7.
    check_fli("the first line places the records; a record without packets keeps its line",
              {8, 14, 8, 0, 0},
              fli(10, 3).u8(1).u8(0).u8(2).bytes({1, 2}).u8(0).u8(1).u8(3).s8(-1).u8(7),
              {{0, 10, {1, 2}}, {3, 12, {7}}});
    check_fli("records after the counted lines are not read", small,
              fli(1, 1).u8(1).u8(2).u8(1).u8(6).u8(1).u8(0).u8(1).u8(7), {{2, 1, {6}}});
    // The first record draws at 2 + 3 = 5. The second draws at 2 + 1 = 3; had x carried over from
    // the line above, it would land at 7.
    check_fli("each line starts again at the flic's left column", {10, 3, 6, 2, 1},
              fli(0, 2).u8(1).u8(3).u8(1).u8(1).u8(1).u8(1).u8(1).u8(2),
              {{5, 1, {1}}, {3, 2, {2}}});
}

TEST(ByteDelta, Packets) {
    check_fli("a copy of size 0 only moves by its skip", {12, 1, 12, 0, 0},
              fli(0, 1).u8(2).u8(4).u8(0).u8(3).u8(1).u8(9), {{7, 0, {9}}});
    // 0x80 is -128, whose positive value does not fit a signed byte, so the negation needs a wider
    // type. The next packet starts at 128 and its skip of 1 gives column 129.
    check_fli("a repeat of 0x80 draws 128 pixels and moves 128", row320,
              fli(0, 1).u8(2).u8(0).u8(0x80).u8(5).u8(1).u8(1).u8(9),
              {{0, 0, Pixels(128, 5)}, {129, 0, {9}}});
    check_fli("a repeat of 0xFF draws one pixel", small,
              fli(0, 1).u8(2).u8(1).u8(0xFF).u8(5).u8(0).u8(1).u8(6), {{1, 0, {5, 6}}});
    check_fli("a copy of 0x7F copies 127 bytes", row320,
              fli(0, 1).u8(2).u8(0).u8(0x7F).bytes(counting(1, 127)).u8(2).u8(1).u8(9),
              {{0, 0, counting(1, 127)}, {129, 0, {9}}});
    // After the pixel at 255, x is 256, and another 255 makes 511. That is past the 320 columns,
    // so 0xB does not appear.
    check_fli("skips add up along the line", row320,
              fli(0, 1).u8(2).u8(255).u8(1).u8(0xA).u8(255).u8(1).u8(0xB), {{255, 0, {0xA}}});
    // Skips are unsigned bytes: -200 + 255 = 55, then 56 + 255 = 311. Taken as signed, 255 would
    // step back by one.
    check_fli("skips add up from a negative origin", {320, 1, 320, -200, 0},
              fli(0, 1).u8(2).u8(255).u8(1).u8(0xA).u8(255).u8(1).u8(0xB),
              {{55, 0, {0xA}}, {311, 0, {0xB}}});
}

TEST(ByteDelta, RunsOffTheScreenAreClipped) {
    ByteWriter off = fli(0, 3);
    // A line above the screen shows nothing, but its packets must still be read through, or the
    // next record would start at the wrong byte.
    off.bytes({1, 0, 6, 1, 2, 3, 4, 5, 6});             // row -1
    // The copy covers columns -3 to 2, so its first three bytes are cut and 4, 5, 6 show. The
    // repeat must then start at 3, which needs x to advance by the full 6 and not by the visible
    // 3.
    off.bytes({2, 0, 6, 1, 2, 3, 4, 5, 6, 0, 0xFC, 9}); // row 0: a copy, then 4 of colour 9
    off.bytes({1, 1, 0xFB, 8});                         // row 1: 5 of colour 8 from x = -2
    check_fli("runs left of and above the screen", {8, 3, 8, -3, -1}, off,
              {{0, 0, {4, 5, 6, 9, 9, 9, 9}}, {0, 1, {8, 8, 8}}});
    // The three records fall on rows -2, -1 and 0, so only the colour of the third is seen.
    ByteWriter above = fli(0xFFFE, 3);
    above.bytes({1, 0, 1, 1}).bytes({1, 0, 1, 2}).bytes({1, 1, 1, 3});
    check_fli("a negative first line starts above the screen", {4, 2, 4, 0, 0}, above,
              {{1, 0, {3}}});
}

TEST(ByteDelta, PositionsWrapIn16Bits) {
    // From column 32000: 131 empty packets of skip 255 and a skip of 141
    // make 65546, which wraps to column 10.
    ByteWriter far = fli(0, 1);
    // The packet count covers the 131 empty packets and the one that draws.
    far.u8(132);
    for (int i = 0; i < 131; ++i)
        far.u8(255).u8(0);
    far.u8(141).u8(1).u8(0x77);
    check_fli("x wraps", {320, 1, 320, 32000, 0}, far, {{10, 0, {0x77}}});
    // From row 32760, a first line of 32767 gives row -9: the tenth record
    // lands on row 0.
    ByteWriter low = fli(0x7FFF, 10);
    // Each record has its own colour, so the one found on row 0 tells which record landed there:
    // 0x69 is the tenth.
    for (unsigned i = 0; i < 10; ++i)
        low.u8(1).u8(0).u8(1).u8(0x60 + i);
    check_fli("y wraps", {4, 2, 4, 0, 32760}, low, {{0, 0, {0x69}}});
}

// What is left of a record after it stopped would draw on the next line if
// it were read as one.
TEST(ByteDelta, StopsWhereThePayloadEnds) {
    // The copy asks for 5 bytes and 4 remain, so none of it is drawn. Those 4 bytes would make a
    // valid record, one packet that puts 7 at the start of row 1.
    check_fli("a copy cut short", small,
              fli(0, 2).u8(2).u8(0).u8(1).u8(5).u8(0).u8(5).bytes({1, 0, 1, 7}), {{0, 0, {5}}});
    check_fli("a repeat's colour missing", small, fli(0, 2).u8(2).u8(0).u8(1).u8(5).u8(1).s8(-3),
              {{0, 0, {5}}});
    check_fli("a packet's size missing", small, fli(0, 2).u8(2).u8(0).u8(1).u8(5).u8(1),
              {{0, 0, {5}}});
    // The count promises 300 lines but the payload holds one, so the end of the data has to stop
    // the loop too.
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
    // 0x8000 is -32768, the lowest signed word, so a test that negated the count in 16 bits would
    // get the same value back.
    check_flc("a negative line count draws nothing", small, flc(0x8000).u16(1).bytes({0, 1, 1, 2}),
              {});
    ByteWriter skips = flc(2);
    // These words are -2 and -3 and move down 5 rows together. If they used up the count of 2,
    // nothing would be drawn.
    skips.u16(0xFFFE).u16(0xFFFD).u16(1).bytes({0, 1, 1, 2}); // row 5
    skips.u16(1).bytes({2, 1, 3, 4});                         // row 6
    skips.u16(1).bytes({0, 1, 5, 6});                         // not read
    check_flc("line skips move down and are not counted", {8, 8, 8, 0, 0}, skips,
              {{0, 5, {1, 2}}, {2, 6, {3, 4}}});
    // The empty line uses one of the two counted lines and moves down a row, so 1, 2 land on row 1
    // and the pair 5, 6 is left unread.
    check_flc("a packet count of 0 ends a line and counts", {8, 3, 8, 0, 0},
              flc(2).u16(0).u16(1).bytes({0, 1, 1, 2}).u16(1).bytes({0, 1, 5, 6}),
              {{0, 1, {1, 2}}});
    // 0xC000 is -16384, and four of them move 65536 rows, which is 0 in 16 bits. The line stays on
    // row 1, where the flic begins.
    check_flc("four skips of 16384 lines come back to the same row", {4, 2, 4, 0, 1},
              flc(1).u16(0xC000).u16(0xC000).u16(0xC000).u16(0xC000).u16(1).bytes({1, 1, 7, 8}),
              {{1, 1, {7, 8}}});
}

TEST(WordDelta, LastPixelWords) {
    // The last column is 3 + 7 - 1 = 9, counted from the flic's offset and width, not from the
    // screen's edge. The word 0 after it is that line's packet count, so the next line draws on
    // row 1.
    check_flc("the low byte colours the flic's last column; the line counts", {12, 3, 7, 3, 0},
              flc(2).u16(0x8025).u16(0).u16(1).bytes({0, 1, 1, 2}).u16(1).bytes({0, 1, 5, 6}),
              {{9, 0, {0x25}}, {3, 1, {1, 2}}});
    check_flc("bits 8 to 13 are ignored", {12, 2, 7, 3, 0},
              flc(2).u16(0xBF25).u16(0).u16(0xA0EE).u16(0), {{9, 0, {0x25}}, {9, 1, {0xEE}}});
    // The last pixel has to be stored before the packets: column 3 ends up as 4, where the other
    // order would leave 0x11.
    check_flc("a packet over the last column overwrites it", {8, 1, 4, 0, 0},
              flc(1).u16(0x8011).u16(1).bytes({0, 2, 1, 2, 3, 4}), {{0, 0, {1, 2, 3, 4}}});
    // As an op word 0xC001 would be a line skip. Here it is a very large packet count, and drawing
    // ends when the payload does, after one packet.
    check_flc("the word after it is a packet count whatever its bits", {8, 2, 5, 0, 0},
              flc(1).u16(0x8011).u16(0xC001).bytes({0, 1, 1, 2}), {{0, 0, {1, 2}}, {4, 0, {0x11}}});
    check_flc("the last column follows a negative origin", {8, 1, 6, -3, 0},
              flc(1).u16(0x8044).u16(0), {{2, 0, {0x44}}});
}

TEST(WordDelta, Packets) {
    // Packet sizes count pairs but skips do not: a skip of 3 gives column 3, where doubling it
    // would give 6.
    check_flc("skips count pixels, not pairs", small, flc(1).u16(1).bytes({3, 1, 1, 2}),
              {{3, 0, {1, 2}}});
    check_flc("a packet of size 0 only moves by its skip", {12, 1, 12, 0, 0},
              flc(1).u16(2).bytes({5, 0, 3, 1, 1, 2}), {{8, 0, {1, 2}}});
    // The size is -128 pairs, so x moves on by 256 pixels, more than a byte can hold, and the skip
    // of 1 leads to column 257.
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
    // The copy shows its last three bytes in columns 0 to 2. The repeat is 3 pairs from column 3,
    // and its sixth pixel falls on column 8, past the edge, so the row ends on 0xA.
    off.u16(2).bytes({0, 3, 1, 2, 3, 4, 5, 6}).bytes({0, 0xFD, 0xA, 0xB}); // row 0
    // Three pixels are cut on the left, an odd number, so the visible part begins with the second
    // half of a pair: 0xB, 0xA, 0xB.
    off.u16(1).bytes({0, 0xFD, 0xA, 0xB});                                 // row 1, from x = -3
    check_flc("runs left of and above the screen", {8, 2, 8, -3, -1}, off,
              {{0, 0, {4, 5, 6, 0xA, 0xB, 0xA, 0xB, 0xA}}, {0, 1, {0xB, 0xA, 0xB}}});
}

TEST(WordDelta, StopsWhereThePayloadEnds) {
    // Size 4 needs 8 bytes and 6 remain. Read as a new line, those 6 would be one packet drawing
    // 7, 7 on row 1.
    check_flc("a copy cut short", small,
              flc(2).u16(2).bytes({0, 1, 5, 5, 0, 4}).bytes({1, 0, 0, 1, 7, 7}), {{0, 0, {5, 5}}});
    check_flc("a repeat's pair cut", small, flc(2).u16(2).bytes({0, 1, 5, 5, 0, 0xFF, 1}),
              {{0, 0, {5, 5}}});
    check_flc("a packet's size missing", small, flc(2).u16(2).bytes({0, 1, 5, 5, 0}),
              {{0, 0, {5, 5}}});
    // The column is coloured as soon as its word is read, so it stays drawn although the packet
    // count behind it is cut.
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
    // The first chunk counts two packets and holds one. The second chunk must still be found at
    // its own start and draw 9 at column 6 of row 1.
    draw_chunks(flic_at(8, 2), screen.get(),
                {fixture::Chunk{fixture::DeltaFlc, flc(3).u16(2).bytes({0, 1, 5, 5})},
                 fixture::Chunk{fixture::DeltaFli, fli(1, 1).u8(1).u8(6).u8(1).u8(9)}});
    EXPECT_EQ(screen.pixels(), expected_screen(8, 2, {{0, 0, {5, 5}}, {6, 1, {9}}}));
}

// ------------------------------------------- masked moves and plain drawing

// What a delta drew with no report asked for: the screen's pixels and the
// rows it marked as changed.
struct DeltaResult {
    Pixels pixels;
    Short top, bottom;
    // The comparison takes in the changed rows as well as the pixels, so a wrong mark fails even
    // when the picture is right.
    bool operator==(const DeltaResult &) const = default;
};

// Draws the payload over a screen of varied pixels (so that a store of a
// wrong byte or in a wrong place shows), with the masked moves or without.
DeltaResult delta_through(unsigned type, const Flic &picture, int sw, int sh, const Bytes &payload,
                          bool masked) {
    TestScreen screen(static_cast<Short>(sw), static_cast<Short>(sh));
    Pixels start(static_cast<std::size_t>(sw * sh));
    // The step of 7 gives neighbours different values, and the pattern repeats only after 256
    // pixels, so a copy shifted by a few columns cannot go unseen.
    for (std::size_t i = 0; i < start.size(); ++i)
        start[i] = static_cast<Pixel>(i * 7 + 3);
    screen.set_pixels(start);
    Short top = 0, bottom = 0;
    Boolean colors = 0;
    // Takes the changes noted so far, so that the second call below reports what the delta alone
    // marked.
    screen_take_changes(screen.get(), &top, &bottom, &colors);
    const reader_checks::GuardedBytes guarded(payload);
    // The switch outlives this function, so its former setting is kept and put back after the
    // drawing; otherwise later tests would run with this one's choice.
    const bool before = delta_masked_moves_allow(masked);
    (type == fixture::DeltaFli ? decode_delta_fli : decode_delta_flc)(
        Cursor{guarded.begin(), guarded.end()}, &picture, screen.get());
    delta_masked_moves_allow(before);
    DeltaResult result{screen.pixels(), 0, 0};
    screen_take_changes(screen.get(), &result.top, &result.bottom, &colors);
    return result;
}

// Whether two drawings agree, and where they first differ when not.
::testing::AssertionResult same_drawing(const DeltaResult &masked, const DeltaResult &plain) {
    if (masked == plain) return ::testing::AssertionSuccess();
    // Pixels are searched first because a wrong one says more than a row range. The shorter length
    // bounds the loop so that neither vector is read past its end.
    for (std::size_t i = 0; i < std::min(masked.pixels.size(), plain.pixels.size()); ++i)
        if (masked.pixels[i] != plain.pixels[i])
            return ::testing::AssertionFailure()
                   << "pixel " << i << " is " << int{masked.pixels[i]} << " with the masked moves, "
                   << int{plain.pixels[i]} << " without";
    return ::testing::AssertionFailure()
           << "changed rows " << masked.top << "-" << masked.bottom << " with the masked moves, "
           << plain.top << "-" << plain.bottom << " without";
}

// The same payload both ways, whole and cut after every byte (after every
// step-th byte of a long one, which would take seconds).
void check_masked_against_plain(unsigned type, const Flic &picture, int sw, int sh,
                                const Bytes &payload) {
    const std::size_t step = payload.size() > 1000 ? 13 : 1;
    // Starting from the remainder makes the last cut the whole payload. For the 9028 bytes of the
    // byte form's every-size payload the sizes are 6, 19 and so on up to 9028; with a step of 1
    // they start at an empty payload.
    for (std::size_t size = payload.size() % step; size <= payload.size(); size += step) {
        const Bytes cut(payload.begin(), payload.begin() + static_cast<long>(size));
        ASSERT_TRUE(same_drawing(delta_through(type, picture, sw, sh, cut, true),
                                 delta_through(type, picture, sw, sh, cut, false)))
            << "cut to " << size << " of " << payload.size() << " bytes";
    }
}

// One line of the byte form for each size byte, -128 to 127, from column 3.
Bytes fli_every_size() {
    ByteWriter w = fli(0, 256);
    // Size -128 goes on row 0 and size 127 on row 255, so a failing pixel's row gives its size as
    // row - 128.
    for (int size = -128; size < 128; ++size) {
        w.u8(1).u8(3).s8(size);
        // A negative size is a repeat and takes one colour byte; other sizes take that many bytes,
        // none for 0. The data follow from the size, so neighbouring rows differ.
        if (size < 0)
            w.u8(static_cast<unsigned>(size) & 0xFF);
        else
            w.bytes(counting(size, size));
    }
    return w;
}

// The same in the word form, sizes counting pairs.
Bytes flc_every_size() {
    ByteWriter w = flc(256);
    for (int size = -128; size < 128; ++size) {
        w.u16(1).u8(3).s8(size);
        // The second byte is 0x80 or more for a negative size, so it never equals 0x11 and a pair
        // drawn in the wrong phase shows.
        if (size < 0)
            w.u8(0x11).u8(static_cast<unsigned>(size) & 0xFF);
        else
            w.bytes(counting(size, 2 * size));
    }
    return w;
}

TEST(DeltaChunk, MaskedMovesDrawWhatThePlainDrawingDraws) {
    if (!delta_masked_moves_ready()) GTEST_SKIP() << "this processor has no AVX-512 masked moves";
    struct Case {
        const char *name;
        unsigned type;
        unsigned width, height;
        Short xoff, yoff;
        int sw, sh; // the screen
        Bytes payload;
    };
    // The packet count is given apart from the bytes, so a case can count more packets than it
    // supplies or leave bytes over.
    const auto fli_line = [](std::initializer_list<unsigned> packets_bytes, unsigned count) {
        return Bytes(fli(0, 1).u8(count).bytes(packets_bytes));
    };
    const auto flc_line = [](std::initializer_list<unsigned> packets_bytes, unsigned count) {
        return Bytes(flc(1).u16(count).bytes(packets_bytes));
    };
    // The edge cases aim at exact limits. In the first, a skip of 4 and a repeat of 6 fill columns
    // 4 to 9 of a 10-wide screen, and after an empty copy the next pixel falls on column 10, just
    // outside.
    const Case cases[] = {
        {"byte form, every size", fixture::DeltaFli, 300, 256, 0, 0, 300, 256, fli_every_size()},
        {"word form, every size", fixture::DeltaFlc, 300, 256, 0, 0, 300, 256, flc_every_size()},
        {"byte form, every size on a narrower screen", fixture::DeltaFli, 300, 256, 0, 0, 90, 256,
         fli_every_size()},
        {"word form, every size on a narrower screen", fixture::DeltaFlc, 300, 256, 0, 0, 90, 256,
         flc_every_size()},
        {"byte form, every size from left of the screen", fixture::DeltaFli, 300, 256, -40, 0, 300,
         256, fli_every_size()},
        {"word form, every size right of its corner", fixture::DeltaFlc, 300, 256, 7, 0, 320, 256,
         flc_every_size()},
        {"runs that end at the right edge and one past it", fixture::DeltaFli, 10, 1, 0, 0, 10, 1,
         fli_line({4, 0xFA, 9, 0, 0, 0, 1, 5, 2, 1, 1, 9}, 4)},
        {"pairs that end at the right edge and one past it", fixture::DeltaFlc, 10, 1, 0, 0, 10, 1,
         flc_line({4, 0xFD, 9, 8, 0, 0, 0, 1, 5, 6, 1, 1, 7, 7}, 4)},
        {"a copy of nothing ends the payload", fixture::DeltaFli, 20, 1, 0, 0, 20, 1,
         fli_line({2, 3, 1, 2, 3, 5, 0}, 2)},
        {"a pair copy of nothing ends the payload", fixture::DeltaFlc, 20, 1, 0, 0, 20, 1,
         flc_line({2, 1, 1, 2, 5, 0}, 2)},
        {"more packets counted than the line holds", fixture::DeltaFli, 20, 2, 0, 0, 20, 2,
         fli_line({1, 0xFE, 4, 200, 1, 6, 0, 1, 7}, 5)},
        {"skips past the edge and back through the wrap", fixture::DeltaFli, 20, 1, 0x7F00, 0, 20,
         1, fli_line({255, 0, 1, 1, 9}, 2)},
        {"a row off the screen", fixture::DeltaFli, 20, 3, 0, -1, 20, 2,
         Bytes(fli(0, 3).bytes({1, 0, 2, 5, 6}).bytes({1, 2, 0xFD, 8}).bytes({1, 1, 1, 4}))},
        {"a last-pixel word and line skips", fixture::DeltaFlc, 12, 4, 0, 0, 12, 4,
         Bytes(flc(2)
                   .u16(0xFFFF)
                   .u16(0x8021)
                   .u16(2)
                   .bytes({0, 2, 1, 2, 3, 4, 1, 0xFF, 7, 8})
                   .u16(1)
                   .bytes({3, 0xFC, 5, 6}))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        check_masked_against_plain(c.type, flic_at(c.width, c.height, c.xoff, c.yoff), c.sw, c.sh,
                                   c.payload);
    }
}

// Random lines of short and long packets, mostly well formed, on pictures
// that fit the screen or not.
TEST(DeltaChunk, MaskedMovesDrawWhatThePlainDrawingDrawsOnRandomPayloads) {
    if (!delta_masked_moves_ready()) GTEST_SKIP() << "this processor has no AVX-512 masked moves";
    // A fixed seed gives the same payloads on each run, so a trial number in a failure is enough
    // to find the case again.
    std::uint32_t seed = 2026;
    const auto next = [&seed](std::uint32_t below) {
        seed = seed * 1103515245U + 12345U;
        // The low bits of this kind of generator repeat after short cycles, so they are shifted
        // out. The bound must not be 0, as it is a divisor.
        return (seed >> 8) % below;
    };
    // A size byte: mostly short runs, sometimes any.
    const auto size_byte = [&next]() {
        // One size in four is drawn from -128 to 127, the others from -20 to 20.
        return next(4) == 0 ? static_cast<int>(next(256)) - 128 : static_cast<int>(next(41)) - 20;
    };
    for (int trial = 0; trial < 3000; ++trial) {
        SCOPED_TRACE(trial);
        const bool word_form = trial % 2 == 1;
        const unsigned width = 1 + next(200);
        const unsigned lines = 1 + next(6);
        ByteWriter w = word_form ? flc(lines) : fli(0, lines);
        for (unsigned line = 0; line < lines; ++line) {
            const unsigned packets = next(12);
            if (word_form) {
                // About one line in five gets a last-pixel word first; the packet count must
                // follow it directly.
                if (next(5) == 0) w.u16(0x8000 | next(256));
                w.u16(packets);
            } else {
                w.u8(packets);
            }
            for (unsigned p = 0; p < packets; ++p) {
                const int size = size_byte();
                w.u8(next(3) == 0 ? next(256) : next(8)).s8(size);
                const unsigned unit = word_form ? 2 : 1;
                // A repeat carries one colour or one pair whatever its length, while a copy
                // carries its full size: size 5 is 5 bytes in the byte form and 10 in the word
                // form.
                const unsigned bytes = size < 0 ? unit : unit * static_cast<unsigned>(size);
                for (unsigned i = 0; i < bytes; ++i)
                    w.u8(next(256));
            }
        }
        const Bytes payload = w;
        const auto xoff = static_cast<Short>(next(3) == 0 ? static_cast<int>(next(40)) - 20 : 0);
        const Flic picture = flic_at(width, lines, xoff, 0);
        // Half the trials use a screen as wide as the picture, where runs can end right at the
        // edge; the others take a width from 1 to 250, narrower or wider.
        const int sw = next(2) == 0 ? static_cast<int>(width) : 1 + static_cast<int>(next(250));
        const unsigned type = word_form ? fixture::DeltaFlc : fixture::DeltaFli;
        // Six rows hold the largest line count drawn above, so the lines stay on the screen from
        // top to bottom.
        ASSERT_TRUE(same_drawing(delta_through(type, picture, sw, 6, payload, true),
                                 delta_through(type, picture, sw, 6, payload, false)));
        // The cut may fall at any byte, inside a count, a packet or its data; the + 1 lets the
        // full length come up too.
        const Bytes cut(payload.begin(),
                        payload.begin() + next(static_cast<unsigned>(payload.size()) + 1));
        ASSERT_TRUE(same_drawing(delta_through(type, picture, sw, 6, cut, true),
                                 delta_through(type, picture, sw, 6, cut, false)));
    }
}

} // namespace
