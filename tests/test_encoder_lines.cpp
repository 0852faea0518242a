// The encoder's packet planner against an exhaustive search over every
// packet sequence of short random lines, and its plans drawn back through
// the reader's own decoders.
#include "encoder/encoder.h"
#include "reader/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Line = std::vector<Pixel>;

constexpr long none = 1L << 40;

// Fewest bytes of any byte-run packet sequence of at most left packets
// that draws exactly the line.
long brute_whole(const Line &line, std::size_t x, const PacketLimits &lim, long left = none) {
    if (x == line.size()) return 0;
    long best = none;
    if (left == 0) return best;
    for (long n = 1; n <= lim.max_copy && x + n <= line.size(); ++n)
        best = std::min(best, 1 + n + brute_whole(line, x + n, lim, left - 1));
    for (long n = 1; n <= lim.max_run && x + n <= line.size(); ++n) {
        if (line[x + n - 1] != line[x]) break;
        best = std::min(best, 2 + brute_whole(line, x + n, lim, left - 1));
    }
    return best;
}

// Fewest bytes of any delta packet sequence of at most left packets,
// standing at x right after a packet, that leaves the line as after.
long brute_delta(const Line &before, const Line &after, std::size_t x, const PacketLimits &lim,
                 long left = none) {
    const std::size_t w = after.size();
    const auto u = static_cast<std::size_t>(lim.unit);
    long best = none;
    bool rest_unchanged = true;
    for (std::size_t i = x; i < w; ++i)
        rest_unchanged &= before[i] == after[i];
    if (rest_unchanged) best = 0;
    if (left == 0) return best;
    for (std::size_t s = 0; s <= static_cast<std::size_t>(lim.max_skip) && x + s <= w; ++s) {
        if (s > 0 && before[x + s - 1] != after[x + s - 1]) break;
        const std::size_t k = x + s;
        if (s > 0) best = std::min(best, 2 + brute_delta(before, after, k, lim, left - 1));
        for (std::size_t n = 1; n <= static_cast<std::size_t>(lim.max_copy) && k + n * u <= w; ++n)
            best = std::min(best, static_cast<long>(2 + n * u) +
                                      brute_delta(before, after, k + n * u, lim, left - 1));
        for (std::size_t n = 1; n <= static_cast<std::size_t>(lim.max_run) && k + n * u <= w; ++n) {
            if (n > 1 && !std::equal(after.begin() + static_cast<long>(k),
                                     after.begin() + static_cast<long>(k + u),
                                     after.begin() + static_cast<long>(k + (n - 1) * u)))
                break;
            best = std::min(best, static_cast<long>(2 + u) +
                                      brute_delta(before, after, k + n * u, lim, left - 1));
        }
    }
    return best;
}

struct Screenful {
    Screen screen{};
    Flic flic{};
    Screenful(const Line &start) {
        screen_open_memory(&screen, static_cast<Short>(start.size()), 1);
        std::copy(start.begin(), start.end(), screen.pixels);
        flic.head.width = static_cast<Ushort>(start.size());
        flic.head.height = 1;
    }
    ~Screenful() { screen_close(&screen); }
    Line pixels() const { return Line(screen.pixels, screen.pixels + screen.width); }
};

Cursor cursor_of(const std::vector<Uchar> &bytes) {
    return Cursor{bytes.data(), bytes.data() + bytes.size()};
}

// Draws a planned line through the reader's decoder for its chunk kind.
Line draw_whole(const LinePlanner &p, const Line &line) {
    std::vector<Uchar> payload{static_cast<Uchar>(p.packets.size())};
    line_write_whole(&p, line.data(), &payload);
    Screenful s(Line(line.size(), 0));
    decode_byte_run(cursor_of(payload), &s.flic, &s.screen);
    return s.pixels();
}

Line draw_delta(const LinePlanner &p, const Line &before, const Line &after, Long unit) {
    std::vector<Uchar> payload;
    Screenful s(before);
    if (unit == 1) {
        payload = {0, 0, 1, 0, static_cast<Uchar>(p.packets.size())};
        line_write_delta(&p, after.data(), 1, &payload);
        decode_delta_fli(cursor_of(payload), &s.flic, &s.screen);
    } else {
        const auto n = p.packets.size();
        payload = {1, 0, static_cast<Uchar>(n & 0xFF), static_cast<Uchar>(n >> 8)};
        line_write_delta(&p, after.data(), 2, &payload);
        decode_delta_flc(cursor_of(payload), &s.flic, &s.screen);
    }
    return s.pixels();
}

void expect_within(const LinePlanner &p, const PacketLimits &lim, std::size_t width) {
    Long end = 0;
    for (const LinePacket &k : p.packets) {
        if (lim.max_skip > 0) {
            EXPECT_LE(k.skip, lim.max_skip);
        }
        EXPECT_LE(k.units, k.kind == PacketKind::Run ? lim.max_run : lim.max_copy);
        EXPECT_EQ(k.kind == PacketKind::Empty, k.units == 0);
        end = k.start + k.units * lim.unit;
    }
    EXPECT_LE(static_cast<std::size_t>(end), width); // nothing drawn past the line
    if (lim.max_packets > 0) {
        EXPECT_LE(static_cast<Long>(p.packets.size()), lim.max_packets);
    }
}

Line random_line(std::mt19937 *rng, std::size_t width, unsigned colors) {
    Line line(width);
    for (Pixel &px : line)
        px = static_cast<Pixel>((*rng)() % colors);
    return line;
}

// Small limits make every limit matter on a short line: long skips,
// packets split by their size, runs and copies of every length.
const PacketLimits small_bytes{1, 3, 4, 3, 0};
const PacketLimits small_pairs{2, 3, 3, 2, 0};

TEST(EncoderLines, WholeLinesCostWhatTheExhaustiveSearchFinds) {
    std::mt19937 rng(13);
    const PacketLimits small_whole{1, 0, 3, 4, 0};
    for (const PacketLimits *lim : {&byte_run_limits, &small_whole}) {
        for (int trial = 0; trial < 300; ++trial) {
            const Line line = random_line(&rng, 1 + rng() % 10, 1 + trial % 3);
            LinePlanner p{};
            ASSERT_TRUE(line_plan_whole(&p, line.data(), static_cast<Long>(line.size()), lim));
            EXPECT_EQ(p.bytes, brute_whole(line, 0, *lim)) << "trial " << trial;
            expect_within(p, *lim, line.size());
            EXPECT_EQ(draw_whole(p, line), line) << "trial " << trial;
        }
    }
}

TEST(EncoderLines, DeltaLinesCostWhatTheExhaustiveSearchFinds) {
    std::mt19937 rng(7);
    const struct {
        const PacketLimits *limits;
        std::size_t longest;
    } cases[] = {
        {&delta_fli_limits, 8}, {&delta_flc_limits, 10}, {&small_bytes, 10}, {&small_pairs, 12}};
    for (const auto &c : cases) {
        for (int trial = 0; trial < 300; ++trial) {
            const std::size_t width = 1 + rng() % c.longest;
            const Line before = random_line(&rng, width, 3);
            Line after = before;
            const unsigned odds = 1 + static_cast<unsigned>(trial) % 4; // 1 in odds changes
            for (Pixel &px : after)
                if (rng() % odds == 0) px = static_cast<Pixel>(rng() % (1 + trial % 3));
            LinePlanner p{};
            const long want = brute_delta(before, after, 0, *c.limits);
            const bool planned = line_plan_delta(&p, before.data(), after.data(),
                                                 static_cast<Long>(width), c.limits);
            ASSERT_EQ(planned, want < none) << "unit " << c.limits->unit << " trial " << trial;
            if (!planned) continue; // a lone pixel that no pair can cover
            EXPECT_EQ(p.bytes, want) << "unit " << c.limits->unit << " trial " << trial;
            expect_within(p, *c.limits, width);
            EXPECT_EQ(draw_delta(p, before, after, c.limits->unit), after)
                << "unit " << c.limits->unit << " trial " << trial;
        }
    }
}

TEST(EncoderLines, WithinAPacketLimitTheSearchStillAgrees) {
    // A count that holds only 1 to 3 packets makes the limit bind on short
    // lines: the planner's raised packet weights must still find the
    // fewest bytes among the plans that fit, or say that none does.
    std::mt19937 rng(11);
    for (Long limit = 1; limit <= 3; ++limit) {
        const PacketLimits whole{1, 0, 3, 4, limit};
        const PacketLimits bytes{1, 3, 4, 3, limit};
        const PacketLimits pairs{2, 3, 4, 3, limit};
        for (int trial = 0; trial < 200; ++trial) {
            const std::size_t width = 1 + rng() % 10;
            const Line before = random_line(&rng, width, 3);
            Line after = before;
            for (Pixel &px : after)
                if (rng() % 2 == 0) px = static_cast<Pixel>(rng() % 3);
            LinePlanner p{};
            const long want_whole = brute_whole(after, 0, whole, limit);
            ASSERT_EQ(line_plan_whole(&p, after.data(), static_cast<Long>(width), &whole),
                      want_whole < none);
            if (want_whole < none) {
                EXPECT_EQ(p.bytes, want_whole) << "limit " << limit << " trial " << trial;
            }
            for (const PacketLimits *lim : {&bytes, &pairs}) {
                const long want = brute_delta(before, after, 0, *lim, limit);
                ASSERT_EQ(
                    line_plan_delta(&p, before.data(), after.data(), static_cast<Long>(width), lim),
                    want < none)
                    << "unit " << lim->unit << " limit " << limit << " trial " << trial;
                if (want == none) continue;
                EXPECT_EQ(p.bytes, want)
                    << "unit " << lim->unit << " limit " << limit << " trial " << trial;
                expect_within(p, *lim, width);
                EXPECT_EQ(draw_delta(p, before, after, lim->unit), after);
            }
        }
    }
}

TEST(EncoderLines, LongGapsAndLongLinesKeepToTheFormat) {
    // A gap of 647 unchanged pixels between two changes is skipped with
    // empty packets (cheaper than copying across it); a line changed at
    // every 12th pixel would take 333 packets, more than the byte delta's
    // count holds, until the limit merges them.
    std::mt19937 rng(3);
    Line before(700, 1);
    Line after = before;
    after[2] = 9;
    after[650] = 9;
    Line noise_before = random_line(&rng, 4000, 2);
    Line noise_after = noise_before;
    for (std::size_t i = 0; i < noise_after.size(); i += 12)
        noise_after[i] ^= 1;
    const Line wide = random_line(&rng, 32767, 256);
    for (const PacketLimits *lim : {&delta_fli_limits, &delta_flc_limits}) {
        LinePlanner p{};
        ASSERT_TRUE(line_plan_delta(&p, before.data(), after.data(), 700, lim));
        expect_within(p, *lim, 700);
        EXPECT_EQ(draw_delta(p, before, after, lim->unit), after);
        EXPECT_EQ(p.bytes, lim->unit == 1 ? 3 + 2 + 2 + 3 : 4 + 2 + 2 + 4); // two empty packets

        ASSERT_TRUE(line_plan_delta(&p, noise_before.data(), noise_after.data(), 4000, lim));
        expect_within(p, *lim, 4000);
        EXPECT_EQ(draw_delta(p, noise_before, noise_after, lim->unit), noise_after);
    }
    LinePlanner p{};
    EXPECT_FALSE(line_plan_whole(&p, wide.data(), 32767, &byte_run_limits))
        << "32767 bytes of noise need 256 literals";
    const Line wide_fit(wide.begin(), wide.begin() + 32640);
    ASSERT_TRUE(line_plan_whole(&p, wide_fit.data(), 32640, &byte_run_limits));
    expect_within(p, byte_run_limits, 32640);
    EXPECT_EQ(draw_whole(p, wide_fit), wide_fit);
}

TEST(EncoderLines, UnchangedLinesPlanNothing) {
    const Line line{1, 2, 3, 4, 5};
    for (const PacketLimits *lim : {&delta_fli_limits, &delta_flc_limits}) {
        LinePlanner p{};
        ASSERT_TRUE(line_plan_delta(&p, line.data(), line.data(), 5, lim));
        EXPECT_TRUE(p.packets.empty());
        EXPECT_EQ(p.bytes, 0);
    }
}

} // namespace

namespace {

bool same_packets(const LinePlanner &a, const LinePlanner &b) {
    if (a.packets.size() != b.packets.size() || a.bytes != b.bytes) return false;
    for (std::size_t i = 0; i < a.packets.size(); ++i) {
        const LinePacket &x = a.packets[i];
        const LinePacket &y = b.packets[i];
        if (x.skip != y.skip || x.start != y.start || x.units != y.units || x.kind != y.kind)
            return false;
    }
    return true;
}

// A line pair: before, and after with some of it changed.
struct LineCase {
    const char *name;
    Line before;
    Line after;
};

Line with_changes(Line line, std::size_t from, std::size_t to, Pixel value) {
    for (std::size_t x = from; x < to && x < line.size(); ++x)
        line[x] = value;
    return line;
}

std::vector<LineCase> line_cases() {
    std::mt19937 rng(23);
    std::vector<LineCase> cases;
    const Line flat640(640, 4);
    cases.push_back({"unchanged", flat640, flat640});
    cases.push_back({"all changed", flat640, Line(640, 5)});
    cases.push_back({"all changed to noise", flat640, random_line(&rng, 640, 256)});
    cases.push_back({"a run in the middle", flat640, with_changes(flat640, 300, 340, 9)});
    cases.push_back({"first pixel", flat640, with_changes(flat640, 0, 1, 9)});
    cases.push_back({"last pixel", flat640, with_changes(flat640, 639, 640, 9)});
    cases.push_back(
        {"both edges", flat640, with_changes(with_changes(flat640, 0, 1, 9), 639, 640, 7)});
    for (std::size_t start :
         {1u, 2u, 3u, 127u, 128u, 129u, 200u, 253u, 254u, 255u, 256u, 257u, 300u, 511u, 512u}) {
        const std::string name = "change after " + std::to_string(start) + " unchanged";
        static std::vector<std::string> names;
        names.push_back(name);
        cases.push_back(
            {names.back().c_str(), flat640, with_changes(flat640, start, start + 3, 9)});
    }
    // Unchanged starts whose pixels vary, so that runs over them break.
    for (std::size_t start : {2u, 5u, 64u, 255u}) {
        Line before = random_line(&rng, 640, 3);
        Line after = before;
        for (std::size_t x = start; x < 640; x += 1 + rng() % 9)
            after[x] = static_cast<Pixel>(rng() % 3);
        if (after[start] == before[start]) after[start] = static_cast<Pixel>(before[start] + 1);
        cases.push_back({"noisy start and changes", before, after});
    }
    // Sprites: stretches of one colour or noise over a noisy background.
    for (int i = 0; i < 40; ++i) {
        const std::size_t width = 1 + rng() % 700;
        Line before = random_line(&rng, width, 1 + rng() % 4);
        Line after = before;
        for (int s = 0; s < 4; ++s) {
            const std::size_t at = rng() % width;
            const std::size_t n = 1 + rng() % 80;
            const bool noise = rng() % 2 == 0;
            const auto colour = static_cast<Pixel>(rng() % 4);
            for (std::size_t x = at; x < at + n && x < width; ++x)
                after[x] = noise ? static_cast<Pixel>(rng() % 4) : colour;
        }
        cases.push_back({"sprites", before, after});
    }
    // Every width from 1 to 300, with a change near the start or the end.
    for (std::size_t width = 1; width <= 300; ++width) {
        const Line before = random_line(&rng, width, 2);
        Line after = before;
        const std::size_t at =
            rng() % 2 == 0 ? rng() % width : width - 1 - rng() % std::min<std::size_t>(width, 3);
        after[at] = static_cast<Pixel>(after[at] + 1);
        cases.push_back({"width", before, after});
    }
    const Line wide = random_line(&rng, 65535, 4);
    Line wide_after = wide;
    for (std::size_t x = 100; x < wide.size(); x += 1 + rng() % 3000)
        wide_after[x] = static_cast<Pixel>(wide_after[x] + 1);
    cases.push_back({"64 K pixels", wide, wide_after});
    return cases;
}

TEST(EncoderLines, TheShortcutsPlanWhatThePlainTableDoes) {
    const PacketLimits tight{1, 255, 127, 128, 4}; // few packets: the raised weights count
    const PacketLimits *all[] = {&delta_fli_limits, &delta_flc_limits, &small_bytes, &small_pairs,
                                 &tight};
    for (const LineCase &c : line_cases()) {
        const auto width = static_cast<Long>(c.after.size());
        for (const PacketLimits *lim : all) {
            LinePlanner fast{};
            LinePlanner plain{};
            const bool planned =
                line_plan_delta(&fast, c.before.data(), c.after.data(), width, lim);
            ASSERT_EQ(planned,
                      line_plan_delta_plain(&plain, c.before.data(), c.after.data(), width, lim))
                << c.name << ", width " << width << ", unit " << lim->unit;
            if (!planned) continue;
            EXPECT_TRUE(same_packets(fast, plain)) << c.name << ", width " << width << ", unit "
                                                   << lim->unit << ", limit " << lim->max_packets;
        }
    }
}

} // namespace

namespace {

// Lines planned one after another by one planner, as a picture's are:
// starts of the same colours, changed from places left and right of the
// first skip's reach, under limits that change between them.
TEST(EncoderLines, LinesThatStartAlikeStillPlanWhatThePlainTableDoes) {
    std::mt19937 rng(29);
    const PacketLimits tight{1, 255, 127, 128, 3};
    const PacketLimits *all[] = {&delta_fli_limits, &delta_flc_limits, &tight};
    Line background(1000);
    for (std::size_t x = 0; x < background.size(); ++x)
        background[x] = static_cast<Pixel>(16 + x / 40 % 7);
    LinePlanner fast{};
    for (int row = 0; row < 400; ++row) {
        if (row % 37 == 0) { // a new start, alike from some place on
            const std::size_t from = rng() % 700;
            for (std::size_t x = from; x < background.size(); ++x)
                background[x] = static_cast<Pixel>(rng() % 9 == 0 ? 16 + rng() % 7 : background[x]);
        }
        const std::size_t width = 600 + row % 5 * 100;
        // A sprite moved right: the background comes back where it was,
        // so that runs of a band's colour may start in the unchanged part.
        const Line line(background.begin(), background.begin() + static_cast<long>(width));
        Line before = line;
        Line after = line;
        const std::size_t start = row / 3 % 2 == 0 ? 505 + rng() % 20 : 200 + rng() % 500;
        const std::size_t size = 1 + rng() % 60;
        const std::size_t moved = 1 + rng() % 4;
        for (std::size_t x = 0; x < size; ++x) {
            const auto colour = static_cast<Pixel>(rng() % 2 == 0 ? 16 + rng() % 7 : rng() % 5);
            if (start + x < width) before[start + x] = colour;
            if (start + moved + x < width) after[start + moved + x] = colour;
        }
        if (rng() % 3 == 0) after[width - 1] = static_cast<Pixel>(after[width - 1] + 1);
        const PacketLimits *lim = all[row / 50 % 3];
        LinePlanner plain{};
        const auto w = static_cast<Long>(width);
        const bool planned = line_plan_delta(&fast, before.data(), after.data(), w, lim);
        ASSERT_EQ(planned, line_plan_delta_plain(&plain, before.data(), after.data(), w, lim))
            << "row " << row;
        if (!planned) continue;
        EXPECT_TRUE(same_packets(fast, plain)) << "row " << row << ", start " << start;
        if (row % 7 == 0) { // a byte-run line between delta lines
            line_plan_whole(&fast, after.data(), w, &byte_run_limits);
        }
    }
}

} // namespace

namespace {

// Lines where the word delta's pairs pay: two-colour stretches (a dither)
// of every length around 4 and 128 pairs, stretches of one colour around
// 130 pixels, and copies of noise of 128 pixels and more, over backgrounds
// of one colour, of a dither and of noise.
std::vector<LineCase> pair_cases() {
    std::mt19937 rng(31);
    std::vector<LineCase> cases;
    const Line flat(1024, 4);
    Line dither(1024);
    for (std::size_t x = 0; x < dither.size(); ++x)
        dither[x] = static_cast<Pixel>(x % 2 == 0 ? 6 : 7);
    const Line noise = random_line(&rng, 1024, 4);
    for (const Line *background : std::vector<const Line *>{&flat, &dither, &noise}) {
        for (std::size_t n :
             {3u, 4u, 5u, 8u, 126u, 127u, 128u, 129u, 130u, 131u, 254u, 256u, 257u, 300u, 600u}) {
            const std::size_t at = rng() % 200;
            Line two_colours = *background;
            Line one_colour = *background;
            Line copied = *background;
            for (std::size_t x = at; x < at + n && x < 1024; ++x) {
                two_colours[x] = static_cast<Pixel>(x % 2 == 0 ? 9 : 10);
                one_colour[x] = 9;
                copied[x] = static_cast<Pixel>(rng() % 250);
            }
            cases.push_back({"two colours", *background, two_colours});
            cases.push_back({"one colour", *background, one_colour});
            cases.push_back({"copied", *background, copied});
        }
        // Several sprites on the line, of each kind.
        for (int i = 0; i < 30; ++i) {
            Line after = *background;
            for (int s = 0; s < 1 + i % 6; ++s) {
                const std::size_t at = rng() % 1024;
                const std::size_t n = 1 + rng() % 300;
                const unsigned kind = static_cast<unsigned>(rng() % 3);
                const auto a = static_cast<Pixel>(rng() % 12);
                const auto b = static_cast<Pixel>(rng() % 12);
                for (std::size_t x = at; x < at + n && x < 1024; ++x)
                    after[x] = kind == 0   ? static_cast<Pixel>(x % 2 == 0 ? a : b)
                               : kind == 1 ? a
                                           : static_cast<Pixel>(rng() % 12);
            }
            cases.push_back({"sprites", *background, after});
        }
    }
    return cases;
}

// What the word delta's coder counts on to give up early: no word-delta
// plan of a line takes fewer bytes than the bound that the byte delta's
// fewest bytes give.
TEST(EncoderLines, TheWordLineTakesNoLessThanTheByteLineSays) {
    std::vector<LineCase> cases = line_cases();
    for (LineCase &c : pair_cases())
        cases.push_back(std::move(c));
    int tight = 0, compared = 0;
    for (const LineCase &c : cases) {
        const auto width = static_cast<Long>(c.after.size());
        LinePlanner bytes{};
        LinePlanner words{};
        if (!line_plan_delta_plain(&bytes, c.before.data(), c.after.data(), width,
                                   &delta_fli_limits) ||
            !bytes.fewest_bytes)
            continue;
        if (!line_plan_delta_plain(&words, c.before.data(), c.after.data(), width,
                                   &delta_flc_limits))
            continue;
        const long byte_line = 1 + bytes.bytes;
        const long word_line = 2 + words.bytes;
        const long least = least_word_line_from_byte_line(c.after.data(), width, byte_line);
        EXPECT_LE(least, word_line) << c.name << ", width " << width;
        ++compared;
        if (least == word_line) ++tight;
    }
    EXPECT_GT(compared, 300);
    EXPECT_GT(tight, 0) << "the bound is reached on some lines";
}

TEST(EncoderLines, AFewestBytesPlanIsSaidToBeOne) {
    // 4000 pixels changed at every 12th take 333 packets in the byte delta,
    // more than its count holds: the plan that fits is not the fewest bytes.
    std::mt19937 rng(3);
    const Line before = random_line(&rng, 4000, 2);
    Line after = before;
    for (std::size_t i = 0; i < after.size(); i += 12)
        after[i] ^= 1;
    LinePlanner p{};
    ASSERT_TRUE(line_plan_delta(&p, before.data(), after.data(), 4000, &delta_fli_limits));
    EXPECT_FALSE(p.fewest_bytes);
    ASSERT_TRUE(line_plan_delta(&p, before.data(), after.data(), 4000, &delta_flc_limits));
    EXPECT_TRUE(p.fewest_bytes);
    ASSERT_TRUE(line_plan_delta(&p, before.data(), after.data(), 100, &delta_fli_limits));
    EXPECT_TRUE(p.fewest_bytes);
}

} // namespace

namespace {

TEST(EncoderLines, TheRunExtrasEightAtATimeAreThePlainOnes) {
    std::mt19937 rng(37);
    std::vector<Line> lines;
    for (const LineCase &c : line_cases())
        lines.push_back(c.after);
    for (const LineCase &c : pair_cases())
        lines.push_back(c.after);
    // Short lines of few colours: stretches of both kinds that end on and
    // across every place of an eight-pixel block.
    for (int i = 0; i < 2000; ++i) {
        Line line = random_line(&rng, 1 + rng() % 40, 1 + static_cast<unsigned>(i % 3));
        lines.push_back(line);
    }
    for (std::size_t n : {129u, 130u, 131u, 259u, 260u, 261u}) {
        for (std::size_t at = 0; at < 10; ++at) {
            Line line = random_line(&rng, 300, 200);
            for (std::size_t x = at; x < at + n && x < line.size(); ++x)
                line[x] = 7;
            lines.push_back(line);
        }
    }
    for (const Line &line : lines) {
        const auto width = static_cast<Long>(line.size());
        EXPECT_EQ(word_line_run_extras(line.data(), width),
                  word_line_run_extras_plain(line.data(), width))
            << "width " << width;
    }
}

} // namespace

namespace {

TEST(EncoderLines, TheLeastBytesEightAtATimeAreThePlainOnes) {
    std::mt19937 rng(41);
    std::vector<LineCase> cases = line_cases();
    for (LineCase &c : pair_cases())
        cases.push_back(std::move(c));
    // Short lines of few colours changed here and there, so that unchanged
    // blocks start and end at every place and runs go on through them.
    for (int i = 0; i < 3000; ++i) {
        const std::size_t width = 1 + rng() % 60;
        const Line before = random_line(&rng, width, 1 + static_cast<unsigned>(i % 3));
        Line after = before;
        for (int k = 0; k < 1 + i % 3; ++k)
            after[rng() % width] = static_cast<Pixel>(rng() % 3);
        cases.push_back({"short", before, after});
    }
    int compared = 0;
    for (const LineCase &c : cases) {
        if (c.before == c.after) continue; // only changed lines are counted
        const auto width = static_cast<Long>(c.after.size());
        std::size_t fli = 0, flc = 0, plain_fli = 0, plain_flc = 0;
        least_delta_line(c.before.data(), c.after.data(), width, &fli, &flc);
        least_delta_line_plain(c.before.data(), c.after.data(), width, &plain_fli, &plain_flc);
        EXPECT_EQ(fli, plain_fli) << c.name << ", width " << width;
        EXPECT_EQ(flc, plain_flc) << c.name << ", width " << width;
        ++compared;
    }
    EXPECT_GT(compared, 3000);
}

} // namespace
