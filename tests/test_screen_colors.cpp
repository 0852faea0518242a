// Loading the colour table: 8-bit components reduced to six bits, 6-bit
// ones kept, indexes taken modulo 256, and empty or negative counts.
#include "reader_checks.h"

#include <vector>

using reader_checks::rgb;
using reader_checks::TestScreen;

namespace {

using Rgb = std::array<int, 3>;
// Stands for an entry that no load has written. An entry loaded with 9, 9, 9 would look unchanged,
// so the colours given in these tests must end as something else in six bits.
constexpr Color untouched{9, 9, 9};

struct ColorScreen : TestScreen {
    // The whole table starts at the marker value, which changed() relies on; the pixels play no
    // part, so one is enough.
    ColorScreen() : TestScreen(1, 1) { fill_colors(untouched); }
    // The indexes of the entries that changed, in rising order.
    std::vector<int> changed() const {
        std::vector<int> out;
        for (int i = 0; i < ColorCount; ++i)
            if (rgb(color(i)) != rgb(untouched)) out.push_back(i);
        return out;
    }
};

// The components come in as int and are narrowed by explicit casts, so a value above 255 would
// wrap without a word.
std::vector<Color> colors(std::initializer_list<Rgb> list) {
    std::vector<Color> out;
    for (const Rgb &c : list)
        out.push_back(
            Color{static_cast<Uchar>(c[0]), static_cast<Uchar>(c[1]), static_cast<Uchar>(c[2])});
    return out;
}

TEST(PutColors, FullTableOfWhite) {
    ColorScreen screen;
    const std::vector<Color> white(256, Color{255, 255, 255});
    screen_put_colors(screen.get(), 0, white.data(), 256);
    for (int i = 0; i < ColorCount; ++i)
        ASSERT_EQ(rgb(screen.color(i)), (Rgb{63, 63, 63})) << i;
}

TEST(PutColors, DropsTheTwoLowBitsOfEachComponent) {
    ColorScreen screen;
    // The inputs sit on both sides of a step of four: 3 gives 0 and 4 gives 1, 127 gives 31 and
    // 128 gives 32, 251 gives 62 and 252 gives 63.
    const auto in = colors({{0, 3, 4}, {127, 128, 255}, {252, 251, 1}});
    screen_put_colors(screen.get(), 40, in.data(), 3);
    EXPECT_EQ(rgb(screen.color(40)), (Rgb{0, 0, 1}));
    EXPECT_EQ(rgb(screen.color(41)), (Rgb{31, 32, 63}));
    EXPECT_EQ(rgb(screen.color(42)), (Rgb{63, 62, 0}));
    EXPECT_EQ(screen.changed(), (std::vector<int>{40, 41, 42}));
}

TEST(PutColors64, KeepsComponentsUpTo63AndSixBitsOfLargerOnes) {
    ColorScreen screen;
    // Larger components lose their high bits and are not scaled or capped: 64 becomes 0, 100
    // becomes 100 - 64 = 36, and 255 becomes 63.
    const auto in = colors({{0, 1, 2}, {31, 32, 63}, {64, 100, 255}});
    screen_put_colors_64(screen.get(), 7, in.data(), 3);
    EXPECT_EQ(rgb(screen.color(7)), (Rgb{0, 1, 2}));
    EXPECT_EQ(rgb(screen.color(8)), (Rgb{31, 32, 63}));
    EXPECT_EQ(rgb(screen.color(9)), (Rgb{0, 36, 63}));
    EXPECT_EQ(screen.changed(), (std::vector<int>{7, 8, 9}));
}

TEST(PutColors, IndexesBeyondTheTableFoldBackOntoItsStart) {
    struct Case {
        Short start, count;
        std::vector<int> entries; // in the order the colours were given
    };
    // Negative starts fold the same way: -1 is entry 255 and -256 is entry 0. From 32767, entry
    // 255, the next index is 32768, beyond a signed 16-bit number, and still has to land on entry
    // 0.
    const Case cases[] = {
        {254, 4, {254, 255, 0, 1}}, {256, 2, {0, 1}}, {511, 2, {255, 0}},
        {-1, 2, {255, 0}},          {-256, 1, {0}},   {32767, 2, {255, 0}},
    };
    for (const Case &c : cases) {
        for (bool six_bits : {false, true}) {
            SCOPED_TRACE(testing::Message() << "start " << c.start << (six_bits ? " (64)" : ""));
            std::vector<Color> in;
            for (int i = 0; i < c.count; ++i) {
                // Both loaders should leave 10 + i: the six-bit one gets it as it is, the other
                // gets four times as much, 40 for 10. A different value for each position also
                // shows the order.
                const auto v = static_cast<Uchar>(six_bits ? 10 + i : (10 + i) * 4);
                in.push_back(Color{v, v, v});
            }
            ColorScreen screen;
            if (six_bits)
                screen_put_colors_64(screen.get(), c.start, in.data(), c.count);
            else
                screen_put_colors(screen.get(), c.start, in.data(), c.count);
            for (std::size_t i = 0; i < c.entries.size(); ++i) {
                const int v = 10 + static_cast<int>(i);
                EXPECT_EQ(rgb(screen.color(c.entries[i])), (Rgb{v, v, v})) << c.entries[i];
            }
            // The loop above looks only at the expected entries; the count shows that no other
            // entry was written.
            EXPECT_EQ(screen.changed().size(), c.entries.size());
        }
    }
}

TEST(PutColors, CountOfZeroOrLessWritesNothing) {
    // A wrongly written 40 would be stored as 10 by the first loader and as 40 by the second, both
    // unlike the marker, so one screen serves for the two calls.
    const auto in = colors({{40, 40, 40}, {40, 40, 40}});
    for (Short count : {Short{0}, Short{-1}, Short{-256}, Short{-32768}}) {
        SCOPED_TRACE(count);
        ColorScreen screen;
        screen_put_colors(screen.get(), 3, in.data(), count);
        screen_put_colors_64(screen.get(), 3, in.data(), count);
        EXPECT_EQ(screen.changed(), std::vector<int>{});
    }
}

} // namespace
