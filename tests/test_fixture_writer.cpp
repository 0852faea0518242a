// The fixture writer's encoders must produce what the reader decodes back
// to the picture they were given: pictures of many shapes, changed densely,
// sparsely, in long runs and across gaps wider than one skip byte.
#include "reader_checks.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

using fixture::Bytes;
using reader_checks::draw_chunk;
using reader_checks::flic_at;
using reader_checks::TestScreen;

namespace {

using Picture = std::vector<Pixel>;

struct Shape {
    unsigned width, height;
};

// Ways of making the picture after from the picture before.
struct Change {
    const char *name;
    // Gets the shape because a Picture is a flat row-by-row vector that doesn't hold its width.
    // The result must have as many pixels as the picture before, since both go to an encoder with
    // one width and height.
    std::function<Picture(const Picture &, Shape, std::mt19937 &)> make;
};

// Values run from 0 to colors - 1, so colors must not be 0. A small count makes equal neighbours,
// and so runs, likely.
Picture random_picture(Shape shape, std::mt19937 &rng, unsigned colors = 256) {
    Picture p(shape.width * shape.height);
    for (Pixel &px : p)
        px = static_cast<Pixel>(rng() % colors);
    return p;
}

const std::vector<Change> &changes() {
    // Built once, on the first call. The entries draw from the caller's generator, so adding or
    // reordering them changes the random pictures of the cases that follow.
    static const std::vector<Change> all = {
        {"nothing", [](const Picture &before, Shape, std::mt19937 &) { return before; }},
        {"everything", [](const Picture &, Shape shape,
                          std::mt19937 &rng) { return random_picture(shape, rng); }},
        {"few colours, with runs", [](const Picture &, Shape shape,
                                      std::mt19937 &rng) { return random_picture(shape, rng, 2); }},
        {"a few pixels",
         [](const Picture &before, Shape, std::mt19937 &rng) {
             Picture after = before;
             for (int i = 0; i < 5; ++i) {
                 // The same pixel may be drawn more than once: five draws on the 3 pixels of a 1x3
                 // picture must repeat. The modulo needs a picture that isn't empty.
                 Pixel &px = after[rng() % after.size()];
                 px = static_cast<Pixel>(px + 1);
             }
             return after;
         }},
        {"every other pixel",
         [](const Picture &before, Shape, std::mt19937 &) {
             Picture after = before;
             for (std::size_t i = 0; i < after.size(); i += 2)
                 after[i] = static_cast<Pixel>(after[i] ^ 0x80);
             return after;
         }},
        {"long runs of one colour and of one pair",
         [](const Picture &before, Shape shape, std::mt19937 &) {
             Picture after = before;
             for (unsigned y = 0; y < shape.height; y += 2)
                 for (unsigned x = 0; x < shape.width; ++x)
                     after[y * shape.width + x] =
                         y % 4 == 0 ? Pixel{0x33} : static_cast<Pixel>(x % 2 ? 0x44 : 0x55);
             return after;
         }},
        {"the last column only",
         [](const Picture &before, Shape shape, std::mt19937 &) {
             Picture after = before;
             for (unsigned y = 0; y < shape.height; ++y) {
                 Pixel &px = after[y * shape.width + shape.width - 1];
                 px = static_cast<Pixel>(px + 1);
             }
             return after;
         }},
        {"the first and last columns, far apart",
         [](const Picture &before, Shape shape, std::mt19937 &) {
             Picture after = before;
             // Width 600 leaves 598 unchanged pixels between the two changes, more than a one-byte
             // skip can cross. At width 1 both additions hit the same pixel, and a picture of one
             // line isn't changed at all.
             for (unsigned y = 1; y < shape.height; y += 3) {
                 after[y * shape.width] = static_cast<Pixel>(after[y * shape.width] + 1);
                 Pixel &last = after[y * shape.width + shape.width - 1];
                 last = static_cast<Pixel>(last + 1);
             }
             return after;
         }},
        {"the bottom line only",
         [](const Picture &before, Shape shape, std::mt19937 &rng) {
             Picture after = before;
             for (unsigned x = 0; x < shape.width; ++x)
                 after[(shape.height - 1) * shape.width + x] = static_cast<Pixel>(rng());
             return after;
         }},
    };
    return all;
}

// Odd widths leave a last pixel without a partner for the word delta, and widths over 255 exceed
// what one byte counts. Single columns and lines cover the smallest cases.
const Shape shapes[] = {{320, 200}, {7, 5}, {1, 3}, {3, 1}, {2, 2}, {301, 4}, {600, 3}, {777, 2}};

std::string trace(Shape shape, const Change &change) {
    return std::to_string(shape.width) + "x" + std::to_string(shape.height) + ", " + change.name;
}

// The screen after decoding the chunk over the picture before.
Picture decoded(unsigned type, const Bytes &payload, Shape shape, const Picture &before) {
    TestScreen screen(static_cast<Short>(shape.width), static_cast<Short>(shape.height));
    // A delta holds only what changed, so the pixels it skips must already be on the screen.
    screen.set_pixels(before);
    draw_chunk(flic_at(shape.width, shape.height), screen.get(), type, payload);
    return screen.pixels();
}

TEST(FixtureWriter, DeltasRoundTrip) {
    struct Form {
        const char *name;
        unsigned type;
        Bytes (*encode)(const Bytes &, const Bytes &, unsigned, unsigned);
    };
    const Form forms[] = {{"word delta", fixture::DeltaFlc, fixture::delta_flc_encode},
                          {"byte delta", fixture::DeltaFli, fixture::delta_fli_encode}};
    // The fixed seed repeats the same pictures on each run. One generator serves all the loops, so
    // a combination run by itself gets other pixels than it does here.
    std::mt19937 rng(7);
    for (const Form &form : forms) {
        for (Shape shape : shapes) {
            for (const Change &change : changes()) {
                SCOPED_TRACE(std::string(form.name) + ", " + trace(shape, change));
                // With only four colours before, the two-colour change leaves about a quarter of
                // the pixels equal, which mixes short skips with changed pixels.
                const Picture before = random_picture(shape, rng, 4);
                const Picture after = change.make(before, shape, rng);
                const Bytes payload = form.encode(before, after, shape.width, shape.height);
                EXPECT_EQ(decoded(form.type, payload, shape, before), after);
            }
        }
    }
}

// A line gives its packet count one byte; changing every other pixel of
// 600 would take 300 packets, so the writer copies that line whole.
TEST(FixtureWriter, ByteDeltaOfALineNeedingMoreThan255Packets) {
    const Shape shape{600, 1};
    // Count and value, not width and height: 600 pixels of colour 1.
    Picture before(600, 1);
    Picture after = before;
    for (std::size_t x = 0; x < after.size(); x += 2)
        after[x] = 2;
    const Bytes payload = fixture::delta_fli_encode(before, after, shape.width, shape.height);
    EXPECT_EQ(decoded(fixture::DeltaFli, payload, shape, before), after);
}

TEST(FixtureWriter, ByteRunRoundTrips) {
    std::mt19937 rng(13);
    for (Shape shape : shapes) {
        for (const Change &change : changes()) {
            SCOPED_TRACE(trace(shape, change));
            // A byte run codes the whole picture, so the screen starts with unrelated pixels: one
            // that the decoder failed to write would most likely show up as a difference.
            const Picture garbage = random_picture(shape, rng);
            const Picture picture = change.make(random_picture(shape, rng, 3), shape, rng);
            const Bytes payload = fixture::byte_run_encode(picture, shape.width, shape.height);
            EXPECT_EQ(decoded(fixture::ByteRun, payload, shape, garbage), picture);
        }
    }
}

TEST(FixtureWriter, UnchangedPicturesGiveEmptyDeltas) {
    std::mt19937 rng(17);
    const Picture same = random_picture({9, 4}, rng);
    EXPECT_EQ(fixture::delta_flc_encode(same, same, 9, 4), (Bytes{0, 0}));
    // Four bytes are the two 16-bit words for the first line and the line count, with no line data
    // after them. Only the size is checked.
    EXPECT_EQ(fixture::delta_fli_encode(same, same, 9, 4).size(), 4u);
}

TEST(FixtureWriter, FlicLayoutMatchesWhatTheReaderExpects) {
    const fixture::Frame first{{{fixture::Black, {}}}};
    const fixture::Frame second{{{fixture::Thumbnail, {1, 2, 3}}}};
    fixture::Header header;
    header.prefix = Bytes(10, 0);
    // The last frame given is the ring frame, so three frames here make a header count of 2.
    const Bytes flc = fixture::flic_bytes(header, {first, second, second});
    Flic flic{};
    ASSERT_EQ(testing_files::open_flic(&flic, flc), Success);
    EXPECT_EQ(flic.head.size, static_cast<Long>(flc.size()));
    EXPECT_EQ(flic.head.frames, 2) << "the last frame is the ring frame";
    // The 128-byte header plus the 10 bytes of prefix.
    EXPECT_EQ(flic.head.oframe1, 138);
    // The first frame is a 16-byte frame header and a 6-byte chunk header, as its Black chunk has
    // no payload: 138 + 22 = 160.
    EXPECT_EQ(flic.head.oframe2, 138 + 16 + 6);
    TestScreen screen(320, 200, 7);
    // Two counted frames and the ring frame can be read; the fourth call must report the end.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(flic_next_frame(&flic, screen.get()), Success) << i;
    EXPECT_EQ(flic_next_frame(&flic, screen.get()), EndOfFlic);
    // The first frame's Black chunk clears the screen to 0, and the Thumbnail chunks read after it
    // must leave the pixels alone.
    EXPECT_EQ(screen.pixels(), Picture(320 * 200, 0));
    flic_close(&flic);
}

} // namespace
