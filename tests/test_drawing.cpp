// Dots and horizontal runs clipped to the screen: every edge, empty and
// negative counts, the phase of repeated pairs, screens of other sizes and
// screens that are not open.
#include "reader_checks.h"

#include <functional>
#include <string>
#include <vector>

using reader_checks::GuardedBytes;
using reader_checks::TestScreen;

namespace {

using Pixels = std::vector<Pixel>;

constexpr Pixel B = 0x5A; // the screen before drawing
constexpr Pixel a = 0xA1;
constexpr Pixel b = 0xB2;

// Source pixels 100, 101, 102, ...: pixel j of a run is 100 + j (modulo
// 256); source_from leaves out the first `first` of them.
fixture::Bytes source_from(int first, int count) {
    fixture::Bytes out;
    for (int j = first; j < first + count; ++j)
        out.push_back(static_cast<std::uint8_t>(100 + j));
    return out;
}
fixture::Bytes source(int count) {
    return source_from(0, count);
}

// The screen expected after drawing value(j) at (x + j, y) for j from 0 to
// count - 1, keeping only what lies on the screen.
Pixels expected_run(int sw, int sh, int x, int y, int count,
                    const std::function<Pixel(int)> &value) {
    Pixels out(static_cast<std::size_t>(sw * sh), B);
    for (int j = 0; j < count; ++j)
        if (x + j >= 0 && x + j < sw && y >= 0 && y < sh)
            out[static_cast<std::size_t>(y * sw + x + j)] = value(j);
    return out;
}

// Row y of a 320-wide screen, from column `from` on: the pixels listed and B
// elsewhere.
Pixels row_with(int from, const Pixels &pixels) {
    Pixels row(320, B);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        row[static_cast<std::size_t>(from) + i] = pixels[i];
    return row;
}

TEST(PutDot, StoresOnlyOnTheScreen) {
    struct Case {
        Short x, y;
        bool stored;
    };
    const Case cases[] = {{319, 199, true},  {0, 0, true},       {320, 0, false},
                          {-1, 5, false},    {5, -1, false},     {0, 200, false},
                          {319, 200, false}, {-32768, 0, false}, {32767, 32767, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        TestScreen screen(320, 200, B);
        screen_put_dot(screen.get(), c.x, c.y, a);
        EXPECT_EQ(screen.pixels(),
                  expected_run(320, 200, c.x, c.y, c.stored ? 1 : 0, [](int) { return a; }));
    }
}

TEST(CopySeg, ClipsToEachEdgeAndKeepsEachSourcePixelAtItsColumn) {
    struct Case {
        Short x, y, count;
        Pixels row; // the row drawn on, whole
    };
    const Case cases[] = {
        {-3, 5, 10, row_with(0, {103, 104, 105, 106, 107, 108, 109})},
        {315, 5, 10, row_with(315, {100, 101, 102, 103, 104})},
        {-10, 5, 10, Pixels(320, B)},
        {-11, 5, 10, Pixels(320, B)},
        {320, 5, 10, Pixels(320, B)},
        {319, 5, 1, row_with(319, {100})},
        {0, 5, 320, source(320)},
        {-1, 5, 322, source_from(1, 320)},
        {4, 5, 0, Pixels(320, B)},
        {4, 5, -1, Pixels(320, B)},
        {4, 5, -32768, Pixels(320, B)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " count " << c.count);
        TestScreen screen(320, 200, B);
        // The source holds only what the run asks for: reading more faults.
        const GuardedBytes pixels(source(c.count > 0 ? c.count : 0));
        screen_copy_seg(screen.get(), c.x, c.y, pixels.begin(), c.count);
        EXPECT_EQ(screen.row(c.y), c.row);
        Pixels rest = screen.pixels();
        rest.erase(rest.begin() + c.y * 320, rest.begin() + (c.y + 1) * 320);
        EXPECT_EQ(rest, Pixels(320 * 199, B)) << "other rows untouched";
    }
}

TEST(CopySeg, RightCutReadsOnlyThePixelsShown) {
    // Five source pixels for a run of ten of which five are on the screen.
    TestScreen screen(320, 1, B);
    const GuardedBytes five(source(5));
    screen_copy_seg(screen.get(), 315, 0, five.begin(), 10);
    EXPECT_EQ(screen.row(0), row_with(315, {100, 101, 102, 103, 104}));
}

TEST(RepeatOne, ClipsToEachEdge) {
    struct Case {
        Short x, count;
        int first, shown; // the columns drawn
    };
    const Case cases[] = {
        {-3, 10, 0, 7},    {315, 10, 315, 5},     {-10, 10, 0, 0},       {-11, 10, 0, 0},
        {320, 10, 0, 0},   {319, 1, 319, 1},      {0, 0, 0, 0},          {0, -5, 0, 0},
        {-5, 400, 0, 320}, {300, 32767, 300, 20}, {-32768, 32767, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " count " << c.count);
        TestScreen screen(320, 3, B);
        screen_repeat_one(screen.get(), c.x, 1, a, c.count);
        EXPECT_EQ(screen.pixels(),
                  expected_run(320, 3, c.first, 1, c.shown, [](int) { return a; }));
    }
}

TEST(Runs, RowsOffTheScreenDrawNothing) {
    const GuardedBytes pixels(source(10));
    for (Short y : {Short{-1}, Short{200}, Short{-32768}, Short{32767}}) {
        SCOPED_TRACE(y);
        TestScreen screen(320, 200, B);
        screen_copy_seg(screen.get(), 0, y, pixels.begin(), 10);
        screen_repeat_one(screen.get(), 0, y, a, 10);
        screen_repeat_two(screen.get(), 0, y, Pixels2{{a, b}}, 5);
        EXPECT_EQ(screen.pixels(), Pixels(320 * 200, B));
    }
}

TEST(RepeatTwo, KeepsThePairsPhaseWhereverTheRunIsCut) {
    struct Case {
        Short x, pairs;
        int first;
        Pixels shown;
    };
    const Case cases[] = {
        {317, 2, 317, {a, b, a}}, {-2, 2, 0, {a, b}}, {-1, 3, 0, {b, a, b, a, b}},
        {-3, 2, 0, {b}},          {-4, 2, 0, {}},     {318, 1, 318, {a, b}},
        {319, 1, 319, {a}},       {0, 0, 0, {}},      {0, -3, 0, {}},
        {10, 1, 10, {a, b}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " pairs " << c.pairs);
        TestScreen screen(320, 1, B);
        screen_repeat_two(screen.get(), c.x, 0, Pixels2{{a, b}}, c.pairs);
        EXPECT_EQ(screen.row(0), row_with(c.first, c.shown));
    }
}

TEST(RepeatTwo, APairOfZerosClearsEveryVisiblePixel) {
    for (Short x = -7; x <= 7; ++x) {
        for (Short pairs = 0; pairs <= 6; ++pairs) {
            SCOPED_TRACE(testing::Message() << "x " << x << " pairs " << pairs);
            TestScreen screen(8, 1, B);
            screen_repeat_two(screen.get(), x, 0, Pixels2{{0, 0}}, pairs);
            EXPECT_EQ(screen.pixels(), expected_run(8, 1, x, 0, 2 * pairs, [](int) { return 0; }));
        }
    }
}

TEST(RepeatTwo, MorePairsThanAnyRowHoldsFillTheRowInPhase) {
    TestScreen screen(320, 1, B);
    screen_repeat_two(screen.get(), -1, 0, Pixels2{{a, b}}, 20000);
    EXPECT_EQ(screen.row(0), expected_run(320, 1, -1, 0, 322, [](int j) { return j % 2 ? b : a; }));
}

// The rows a draw marked as changed, as "top-bottom", or "none"; then
// counts the screen clean.
std::string changed_rows(Screen *s) {
    Short top = 0, bottom = 0;
    Boolean colors = 0;
    screen_take_changes(s, &top, &bottom, &colors);
    return top < bottom ? std::to_string(top) + "-" + std::to_string(bottom) : "none";
}

// What the model says a draw of count pixels at (x, y) changes.
std::string model_rows(int sw, int sh, int x, int y, int count) {
    const bool any = y >= 0 && y < sh && count > 0 && x < sw && x + count > 0;
    return any ? std::to_string(y) + "-" + std::to_string(y + 1) : "none";
}

// Calls draw for a run at every place and count, from well left of the
// screen to well right of it, on screens of each size, with count pixels of
// source; stops at the first fatal failure.
template <typename Draw>
void for_every_run(std::initializer_list<std::pair<Short, Short>> sizes, Draw draw) {
    for (auto [sw, sh] : sizes)
        for (Short y = -1; y <= sh; ++y)
            for (Short x = -12; x <= sw + 2; ++x)
                for (Short count = -2; count <= sw + 14; ++count) {
                    SCOPED_TRACE(testing::Message() << sw << "x" << sh << ": at " << x << "," << y
                                                    << " count " << count);
                    const GuardedBytes pixels(source(count > 0 ? count : 0));
                    draw(sw, sh, x, y, count, pixels);
                    if (testing::Test::HasFatalFailure()) return;
                }
}

// Every run routine against a plain model of what it draws and of the row
// it marks changed, on small screens of several shapes (and one wide
// enough for long runs drawn whole), at every place from well left of the
// screen to well right of it.
TEST(Runs, MatchAPixelByPixelModelOnScreensOfOtherSizes) {
    for_every_run({{7, 3}, {1, 1}, {2, 2}, {13, 4}, {41, 2}}, [](Short sw, Short sh, Short x,
                                                                 Short y, Short count,
                                                                 const GuardedBytes &pixels) {
        {
            TestScreen screen(sw, sh, B);
            changed_rows(screen.get());
            screen_copy_seg(screen.get(), x, y, pixels.begin(), count);
            ASSERT_EQ(screen.pixels(), expected_run(sw, sh, x, y, count, [](int j) {
                          return static_cast<Pixel>(100 + j);
                      }));
            ASSERT_EQ(changed_rows(screen.get()), model_rows(sw, sh, x, y, count));
        }
        {
            TestScreen screen(sw, sh, B);
            changed_rows(screen.get());
            screen_repeat_one(screen.get(), x, y, a, count);
            ASSERT_EQ(screen.pixels(), expected_run(sw, sh, x, y, count, [](int) { return a; }));
            ASSERT_EQ(changed_rows(screen.get()), model_rows(sw, sh, x, y, count));
        }
        {
            TestScreen screen(sw, sh, B);
            changed_rows(screen.get());
            screen_repeat_two(screen.get(), x, y, Pixels2{{a, b}}, count);
            ASSERT_EQ(screen.pixels(),
                      expected_run(sw, sh, x, y, 2 * count, [](int j) { return j % 2 ? b : a; }));
            ASSERT_EQ(changed_rows(screen.get()), model_rows(sw, sh, x, y, 2 * count));
        }
        {
            TestScreen screen(sw, sh, B);
            changed_rows(screen.get());
            screen_put_dot(screen.get(), x, y, a);
            ASSERT_EQ(screen.pixels(), expected_run(sw, sh, x, y, 1, [](int) { return a; }));
            ASSERT_EQ(changed_rows(screen.get()), model_rows(sw, sh, x, y, 1));
        }
    });
}

// The short copy of the inline drawing against a byte loop, for every
// length a packet or a line can have here and every alignment of source
// and destination, with guard bytes on both sides of what it writes.
TEST(CopyBytes, MatchesAByteLoopForEveryLengthAndAlignment) {
    constexpr std::size_t guard = 32;
    for (std::size_t n = 1; n <= 600; ++n) {
        for (std::size_t in_offset = 0; in_offset < 16; ++in_offset) {
            for (std::size_t out_offset = 0; out_offset < 16; ++out_offset) {
                std::vector<Pixel> in(in_offset + n + guard);
                for (std::size_t i = 0; i < in.size(); ++i)
                    in[i] = static_cast<Pixel>(i * 7 + n);
                std::vector<Pixel> fast(guard + out_offset + n + guard, B);
                std::vector<Pixel> plain = fast;
                screen_runs::copy_bytes(fast.data() + guard + out_offset, in.data() + in_offset, n);
                screen_runs::copy_bytes_plain(plain.data() + guard + out_offset,
                                              in.data() + in_offset, n);
                ASSERT_EQ(fast, plain) << n << " bytes from " << in_offset << " to " << out_offset;
            }
        }
    }
}

// What a draw left: the pixels, the rows marked changed, the rows drawn on
// since a kept black rectangle, and the count of cut runs.
struct DrawnState {
    std::vector<Pixel> pixels;
    std::string rows;
    Short black_top, black_bottom;
    Ulong cut_runs;
    bool operator==(const DrawnState &) const = default;
};

DrawnState drawn_state(TestScreen &screen) {
    Screen *s = screen.get();
    DrawnState state{screen.pixels(), "", s->black_drawn_top, s->black_drawn_bottom, s->cut_runs};
    state.rows = changed_rows(s);
    return state;
}

// Several runs drawn on one row through a ScreenRow, and the same runs
// through the screen_* routines: the same pixels, the same rows marked and
// the same runs counted cut, wherever the row and the runs lie.
TEST(ScreenRow, DrawsAsTheScreenRoutinesDo) {
    for_every_run({{7, 3}, {1, 1}, {13, 4}, {41, 2}}, [](Short sw, Short sh, Short x, Short y,
                                                         Short count, const GuardedBytes &pixels) {
        const auto x2 = static_cast<Short>(x + 3);
        TestScreen by_row(sw, sh, B), by_screen(sw, sh, B);
        for (TestScreen *screen : {&by_row, &by_screen}) {
            changed_rows(screen->get());
            screen_keep_black(screen->get(), 0, 0, sw, sh);
        }
        ScreenRow row = screen_row_begin(by_row.get(), y);
        screen_row_copy_seg(&row, x, pixels.begin(), count);
        screen_row_repeat_one(&row, x2, b, count);
        screen_row_repeat_two(&row, x, Pixels2{{a, b}}, count);
        screen_row_put_dot(&row, x2, a);
        screen_row_end(&row);
        Screen *s = by_screen.get();
        screen_copy_seg(s, x, y, pixels.begin(), count);
        screen_repeat_one(s, x2, y, b, count);
        screen_repeat_two(s, x, y, Pixels2{{a, b}}, count);
        screen_put_dot(s, x2, y, a);
        ASSERT_EQ(drawn_state(by_row), drawn_state(by_screen));
    });
}

TEST(Drawing, AScreenThatIsNotOpenDrawsNothing) {
    const GuardedBytes pixels(source(4));
    Screen closed{};
    TestScreen opened(4, 4, B);
    screen_close(opened.get()); // closed again: all zero
    for (Screen *s : {&closed, opened.get()}) {
        EXPECT_EQ(s->pixels, nullptr);
        screen_put_dot(s, 0, 0, a);
        screen_copy_seg(s, 0, 0, pixels.begin(), 4);
        screen_repeat_one(s, 0, 0, a, 4);
        screen_repeat_two(s, 0, 0, Pixels2{{a, b}}, 2);
        screen_copy_seg(s, -2, 0, pixels.begin(), 4);
        ScreenRow row = screen_row_begin(s, 0);
        screen_row_put_dot(&row, 0, a);
        screen_row_copy_seg(&row, 0, pixels.begin(), 4);
        screen_row_repeat_one(&row, 0, a, 4);
        screen_row_repeat_two(&row, 0, Pixels2{{a, b}}, 2);
        screen_row_end(&row);
        EXPECT_EQ(s->width, 0);
        EXPECT_EQ(s->height, 0);
    }
}

} // namespace
