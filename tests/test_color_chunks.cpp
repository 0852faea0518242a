// Palette chunks: packets of colour-table entries after a running index,
// with 8-bit components (type 4) or 6-bit ones (type 11).
#include "reader_checks.h"

#include <utility>
#include <vector>

using fixture::Bytes;
using fixture::ByteWriter;
using fixture::ColorPacket;
using reader_checks::draw_chunk;
using reader_checks::rgb;
using reader_checks::TestScreen;

namespace {

using Rgb = std::array<int, 3>;
// An entry loaded with exactly these values would pass for unloaded, so cases that use loaded() or
// changed() must load others.
constexpr Color untouched{9, 9, 9};
constexpr Rgb untouched_rgb{9, 9, 9};
using Entry = std::pair<int, Rgb>;

// A screen whose colours all start as `untouched`.
struct PaletteScreen : TestScreen {
    PaletteScreen() : TestScreen(1, 1) { fill_colors(untouched); }
    // Draws one chunk onto the same screen, so the entries of successive calls add up.
    void load(unsigned type, const Bytes &payload) {
        draw_chunk(reader_checks::flic_at(1, 1), get(), type, payload);
    }
    // The entries that differ from `untouched`.
    std::vector<int> changed() const {
        std::vector<int> out;
        for (const Entry &e : loaded())
            out.push_back(e.first);
        return out;
    }
    // Entries come in ascending index order, whatever order the packets loaded them in; expected
    // lists must be sorted the same way.
    std::vector<Entry> loaded() const {
        std::vector<Entry> out;
        for (int i = 0; i < ColorCount; ++i)
            if (rgb(color(i)) != untouched_rgb) out.push_back({i, rgb(color(i))});
        return out;
    }
};

// A packet's count is one byte, so 0 stands for 256. The three components run differently over the
// index, which shows up swapped components and shifted entries. Blue wraps at 256: entry 40 has
// 280 - 256 = 24, kept as 6.
TEST(PaletteChunk, CountZeroLoadsAllEntriesFromOnePacket) {
    std::vector<std::uint8_t> rgb_bytes;
    for (unsigned i = 0; i < 256; ++i) {
        rgb_bytes.push_back(static_cast<std::uint8_t>(i));
        rgb_bytes.push_back(static_cast<std::uint8_t>(255 - i));
        rgb_bytes.push_back(static_cast<std::uint8_t>(i * 7));
    }
    PaletteScreen screen;
    screen.load(fixture::Color256, fixture::color_payload({{0, 0, rgb_bytes}}));
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(rgb(screen.color(i)), (Rgb{i >> 2, (255 - i) >> 2, ((i * 7) & 0xFF) >> 2})) << i;
}

// The index goes on after the entries of the packet before. With two skips, entry 2 leaves it at
// 3, and a skip of 3 leads to 6. Past 255 it wraps: 256 entries and a skip of 1 make 257, which is
// entry 1.
TEST(PaletteChunk, SkipsAddToARunningIndex) {
    struct Case {
        const char *name;
        std::vector<ColorPacket> packets;
        std::vector<Entry> loaded; // every entry that changes
    };
    // The whole table gets 40 >> 2 = 10, then the second packet overwrites entry 1 with 200 >> 2 =
    // 50.
    std::vector<Entry> all_then_one;
    for (int i = 0; i < 256; ++i)
        all_then_one.push_back({i, i == 1 ? Rgb{50, 50, 50} : Rgb{10, 10, 10}});
    const Case cases[] = {
        {"two skips", {{2, 1, {4, 8, 12}}, {3, 1, {16, 20, 24}}}, {{2, {1, 2, 3}}, {6, {4, 5, 6}}}},
        {"skip 255 wraps to entry 0",
         {{255, 2, {4, 8, 12, 16, 20, 24}}},
         {{0, {4, 5, 6}}, {255, {1, 2, 3}}}},
        {"no skip follows on",
         {{5, 2, {4, 4, 4, 8, 8, 8}}, {0, 1, {12, 12, 12}}},
         {{5, {1, 1, 1}}, {6, {2, 2, 2}}, {7, {3, 3, 3}}}},
        {"index 257 is entry 1",
         {{0, 0, std::vector<std::uint8_t>(768, 40)}, {1, 1, {200, 200, 200}}},
         all_then_one},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PaletteScreen screen;
        screen.load(fixture::Color256, fixture::color_payload(c.packets));
        EXPECT_EQ(screen.loaded(), c.loaded);
    }
}

TEST(PaletteChunk, PacketCountOfZeroOrWithItsTopBitSetLoadsNothing) {
    // Read as signed 16-bit numbers, these are zero or negative. 0x8001 without its top bit would
    // be 1, so a reader that merely masked the bit would load an entry and fail.
    for (unsigned count : {0x0000u, 0x8000u, 0x8001u, 0xFFFFu}) {
        SCOPED_TRACE(count);
        PaletteScreen screen;
        // Packets follow that would load entries if the count were taken.
        screen.load(fixture::Color256, ByteWriter()
                                           .u16(count)
                                           .u8(0)
                                           .u8(1)
                                           .bytes({40, 40, 40})
                                           .u8(0)
                                           .u8(1)
                                           .bytes({40, 40, 40}));
        EXPECT_EQ(screen.changed(), std::vector<int>{});
    }
}

TEST(PaletteChunk, EightBitComponentsKeepTheirTopSixBitsAndSixBitOnesStayAsTheyAre) {
    PaletteScreen screen;
    // Shifting right by two gives 255 to 63, 128 to 32, 3 to 0, 4 to 1 and 127 to 31.
    screen.load(fixture::Color256, fixture::color_payload({{10, 2, {255, 128, 3, 0, 4, 127}}}));
    EXPECT_EQ(rgb(screen.color(10)), (Rgb{63, 32, 0}));
    EXPECT_EQ(rgb(screen.color(11)), (Rgb{0, 1, 31}));
    screen.load(fixture::Color64, fixture::color_payload({{20, 2, {63, 32, 0, 1, 2, 62}}}));
    EXPECT_EQ(rgb(screen.color(20)), (Rgb{63, 32, 0}));
    EXPECT_EQ(rgb(screen.color(21)), (Rgb{1, 2, 62}));
    // The second chunk leaves the entries of the first in place.
    EXPECT_EQ(screen.changed(), (std::vector<int>{10, 11, 20, 21}));
}

TEST(PaletteChunk, SixBitChunkKeepsSixBitsOfLargerComponents) {
    PaletteScreen screen;
    // The low six bits are kept, not the nearest allowed value: 64 becomes 0, where clamping would
    // give 63.
    screen.load(fixture::Color64, fixture::color_payload({{0, 1, {64, 127, 255}}}));
    EXPECT_EQ(rgb(screen.color(0)), (Rgb{0, 63, 63}));
}

// A packet loads whole or not at all, and those before it stay loaded. In the first case the
// second packet wants 9 bytes and finds 5, so entry 2 stays untouched although its own three bytes
// are there. In the third, 765 bytes stand against the 768 needed, and nothing loads.
TEST(PaletteChunk, StopsWherePacketsRunPastTheChunk) {
    struct Case {
        const char *name;
        Bytes payload;
        std::vector<int> changed;
    };
    const Case cases[] = {
        {"second packet's entries cut",
         ByteWriter().u16(3).bytes({1, 1, 4, 4, 4}).bytes({0, 3}).bytes({0, 1, 20, 20, 20}),
         {1}},
        {"second packet's count missing", ByteWriter().u16(2).bytes({1, 1, 4, 4, 4}).u8(0), {1}},
        {"256 entries wanted, 255 there", ByteWriter().u16(1).u8(0).u8(0).repeat(44, 255 * 3), {}},
        {"packet count cut", Bytes{1}, {}},
        {"empty payload", Bytes{}, {}},
        {"more packets counted than given", ByteWriter().u16(300).bytes({3, 1, 4, 4, 4}), {3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PaletteScreen screen;
        screen.load(fixture::Color256, c.payload);
        EXPECT_EQ(screen.changed(), c.changed);
    }
}

} // namespace
