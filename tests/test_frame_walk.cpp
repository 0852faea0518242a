// The frame walk: which frames a pass hands on and with what status, the
// ring frame, rewinding, seeking against a plain walk, and the laps of a
// player that loops.
#include "flic_writer.h"
#include "reader_checks.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using fixture::Bytes;
using fixture::Chunk;
using fixture::Frame;
using reader_checks::TestScreen;

namespace {

// A 2 x 1 frame that draws colour marker on both pixels, standing alone.
Frame marker_frame(unsigned marker) {
    const auto m = static_cast<std::uint8_t>(marker);
    return Frame{{Chunk{fixture::Literal, Bytes{m, m}}}};
}

// Frames drawing markers 1 .. count, then a ring frame drawing 100 when
// ring is set.
std::vector<Frame> marker_frames(unsigned count, bool ring) {
    std::vector<Frame> frames;
    for (unsigned k = 1; k <= count; ++k)
        frames.push_back(marker_frame(k));
    if (ring) frames.push_back(marker_frame(100));
    return frames;
}

fixture::Header small_header(long frames) {
    fixture::Header header;
    header.width = 2;
    header.height = 1;
    header.frames = frames;
    return header;
}

// What one call of flic_walk_next gave: its status, the walk's index and
// ring flag, the flic's cut-short flag and the marker on the screen.
struct Step {
    ErrCode status;
    int index;
    bool ring_frame;
    bool cut_short;
    int marker;
    bool operator==(const Step &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Step &s) {
    return out << "{" << s.status << ", index " << s.index << (s.ring_frame ? ", ring" : "")
               << (s.cut_short ? ", cut short" : "") << ", marker " << s.marker << "}";
}

// Every step of a walk until it gives something other than Success; a
// call after the end must find the walk over.
std::vector<Step> walk_steps(const Bytes &bytes, bool ring) {
    Flic flic{};
    EXPECT_EQ(testing_files::open_flic(&flic, bytes), Success);
    TestScreen screen(2, 1);
    FlicWalk walk;
    flic_walk_begin(&walk, &flic, screen.get(), ring);
    std::vector<Step> steps;
    for (int guard = 0; guard < 20; ++guard) {
        const ErrCode err = flic_walk_next(&walk);
        steps.push_back(
            Step{err, walk.index, walk.ring_frame, flic.cut_short != 0, screen.at(0, 0)});
        if (err != Success) break;
    }
    if (steps.back().status >= 0) {
        EXPECT_EQ(flic_walk_next(&walk), EndOfFlic) << "a walk that ended stays over";
    }
    flic_close(&flic);
    return steps;
}

// A flic cut inside the frame that starts at offset frame_offset, 20
// bytes into it: its header is whole, its body is not.
Bytes cut_inside(const Bytes &bytes, long frame_offset) {
    return Bytes(bytes.begin(), bytes.begin() + frame_offset + 20);
}

constexpr long frame_size = 16 + 6 + 2; // a marker frame: header, chunk header, two pixels

struct WalkCase {
    const char *name;
    Bytes bytes;
    bool ring;
    std::vector<Step> steps;
};

} // namespace

TEST(FrameWalk, HandsOnTheFramesOfAPassWithTheirStatus) {
    const Step end{EndOfFlic, 3, false, false, 3};
    const WalkCase cases[] = {
        {"a header counting none still shows frame 1",
         fixture::flic_bytes(small_header(0), marker_frames(2, false)),
         true,
         {{Success, 1, false, false, 1}, {EndOfFlic, 1, false, false, 1}}},
        {"a header counting none, and no frame",
         fixture::flic_bytes(small_header(0), {}),
         true,
         {{EndOfFlic, 0, false, false, 0}}},
        {"a file ending before the count",
         fixture::flic_bytes(small_header(4), marker_frames(2, false)),
         true,
         {{Success, 1, false, false, 1},
          {Success, 2, false, false, 2},
          {FlicEndsEarly, 2, false, false, 2}}},
        {"a file with no frame of those counted",
         fixture::flic_bytes(small_header(2), {}),
         false,
         {{FlicEndsEarly, 0, false, false, 0}}},
        {"a frame the file ends inside",
         cut_inside(fixture::flic_bytes(small_header(3), marker_frames(3, true)), 128 + frame_size),
         true,
         {{Success, 1, false, false, 1},
          {Success, 2, false, true, 1},
          {FlicEndsEarly, 2, false, false, 1}}},
        {"the ring frame after the last",
         fixture::flic_bytes(small_header(3), marker_frames(3, true)),
         true,
         {{Success, 1, false, false, 1},
          {Success, 2, false, false, 2},
          {Success, 3, false, false, 3},
          {Success, 1, true, false, 100},
          {EndOfFlic, 1, false, false, 100}}},
        {"no ring frame in the file",
         fixture::flic_bytes(small_header(3), marker_frames(3, false)),
         true,
         {{Success, 1, false, false, 1},
          {Success, 2, false, false, 2},
          {Success, 3, false, false, 3},
          end}},
        {"the ring frame not asked for",
         fixture::flic_bytes(small_header(3), marker_frames(3, true)),
         false,
         {{Success, 1, false, false, 1},
          {Success, 2, false, false, 2},
          {Success, 3, false, false, 3},
          end}},
        {"a bad frame header",
         [] {
             std::vector<Frame> frames = marker_frames(3, true);
             frames[1].type = 0x1234;
             return fixture::flic_bytes(small_header(3), frames);
         }(),
         true,
         {{Success, 1, false, false, 1}, {ErrBadFrame, 1, false, false, 1}}},
    };
    for (const WalkCase &c : cases)
        EXPECT_EQ(walk_steps(c.bytes, c.ring), c.steps) << c.name;
}

namespace {

constexpr unsigned W = 4, H = 2;

// A picture and its colour table, as the screen shows them.
struct Shown {
    std::vector<Pixel> pixels;
    std::vector<int> colors;
    bool operator==(const Shown &) const = default;
};

Shown shown(const TestScreen &screen) {
    Shown s{screen.pixels(), {}};
    for (int i = 0; i < ColorCount; ++i)
        for (int c : reader_checks::rgb(screen.color(i)))
            s.colors.push_back(c);
    return s;
}

Chunk colour(unsigned index, std::uint8_t level) {
    return Chunk{fixture::Color256, fixture::color_payload({{index, 1, {level, level, level}}})};
}

// Five frames that each change the one before: frame 1 a whole picture
// and colours, then one pixel each by a word delta, frame 3 a colour too;
// and the ring frame, which brings back frame 1. oframe2 as given (-1 for
// where the second frame lies, 0 for none).
Bytes history_flic(long oframe2) {
    std::vector<Bytes> pictures{{1, 2, 3, 4, 5, 6, 7, 8}};
    for (unsigned k = 2; k <= 5; ++k) {
        Bytes next = pictures.back();
        next[k] = static_cast<std::uint8_t>(10 * k);
        pictures.push_back(next);
    }
    std::vector<Frame> frames;
    frames.push_back(Frame{{colour(2, 40), Chunk{fixture::Literal, pictures[0]}}});
    for (unsigned k = 1; k < 5; ++k) {
        Frame f{{Chunk{fixture::DeltaFlc,
                       fixture::delta_flc_encode(pictures[k - 1], pictures[k], W, H)}}};
        if (k == 2) f.chunks.push_back(colour(2, 50));
        frames.push_back(f);
    }
    frames.push_back(
        Frame{{colour(2, 40), Chunk{fixture::DeltaFlc,
                                    fixture::delta_flc_encode(pictures[4], pictures[0], W, H)}}});
    fixture::Header header;
    header.width = W;
    header.height = H;
    header.oframe2 = oframe2;
    return fixture::flic_bytes(header, frames);
}

// A walk over a flic of its own, on a screen of the picture.
class OpenWalk {
  public:
    explicit OpenWalk(const Bytes &bytes, bool ring = true) : screen_(W, H) {
        EXPECT_EQ(testing_files::open_flic(&flic_, bytes), Success);
        flic_walk_begin(&walk_, &flic_, screen_.get(), ring);
    }
    ~OpenWalk() { flic_close(&flic_); }
    OpenWalk(const OpenWalk &) = delete;
    OpenWalk &operator=(const OpenWalk &) = delete;

    FlicWalk *walk() { return &walk_; }
    Shown now() const { return shown(screen_); }
    // What a plain walk shows at frames 1 .. last, then the ring frame.
    std::vector<Shown> every_frame() {
        std::vector<Shown> all;
        while (flic_walk_next(&walk_) == Success)
            all.push_back(now());
        return all;
    }

  private:
    Flic flic_{};
    TestScreen screen_;
    FlicWalk walk_{};
};

} // namespace

TEST(FrameWalk, RewindGivesTheSameFramesAgainFromABlankScreen) {
    OpenWalk w(history_flic(-1));
    const std::vector<Shown> first = w.every_frame();
    ASSERT_EQ(first.size(), 6u) << "five frames and the ring frame";
    EXPECT_EQ(first[5], first[0]) << "the ring frame brings back frame 1";
    ASSERT_EQ(flic_walk_rewind(w.walk()), Success);
    EXPECT_EQ(w.walk()->index, 0);
    EXPECT_EQ(w.now(), (Shown{std::vector<Pixel>(W * H, 0), std::vector<int>(3 * ColorCount, 0)}));
    EXPECT_EQ(w.every_frame(), first);
}

// Seeking is the fast path of a plain walk from frame 1: each seek must
// show what the plain walk showed at that frame, whichever way it went
// there (forwards, backwards, from the ring frame, with or without the
// header's second offset).
TEST(FrameWalk, SeekShowsWhatAPlainWalkShows) {
    for (long oframe2 : {-1L, 0L}) {
        const Bytes bytes = history_flic(oframe2);
        std::vector<Shown> plain;
        {
            OpenWalk w(bytes);
            plain = w.every_frame();
        }
        ASSERT_EQ(plain.size(), 6u);
        OpenWalk w(bytes);
        for (Ushort n : {3, 5, 2, 2, 1, 4, 5, 1, 5}) {
            ASSERT_EQ(flic_walk_seek(w.walk(), n), Success) << n;
            EXPECT_EQ(w.walk()->index, n);
            EXPECT_EQ(w.now(), plain[n - 1u]) << "seek to " << n << ", oframe2 " << oframe2;
        }
        // On through the ring frame, and then to each frame from there.
        for (Ushort n : {2, 4, 1, 3}) {
            while (flic_walk_next(w.walk()) == Success && !w.walk()->ring_frame) {
            }
            ASSERT_TRUE(w.walk()->ring_frame);
            EXPECT_EQ(w.now(), plain[5]);
            ASSERT_EQ(flic_walk_seek(w.walk(), n), Success) << n;
            EXPECT_EQ(w.now(), plain[n - 1u]) << "after the ring frame, seek to " << n;
            EXPECT_EQ(flic_walk_next(w.walk()), Success);
            EXPECT_EQ(w.now(), plain[n]) << "the frame after " << n;
        }
    }
}

TEST(FrameWalk, SeekOutOfRangeIsRefusedAndLeavesTheFrame) {
    OpenWalk w(history_flic(-1));
    ASSERT_EQ(flic_walk_seek(w.walk(), 2), Success);
    const Shown two = w.now();
    for (Ushort n : {0, 6, 0xFFFF}) {
        EXPECT_EQ(flic_walk_seek(w.walk(), n), ErrBadFrame) << n;
        EXPECT_EQ(w.walk()->index, 2);
        EXPECT_EQ(w.now(), two);
    }
    EXPECT_EQ(flic_walk_next(w.walk()), Success);
    EXPECT_EQ(w.walk()->index, 3);
}

TEST(FrameWalk, SeekPastTheFileEndFails) {
    // Counted five, three there.
    OpenWalk w(fixture::flic_bytes(small_header(5), marker_frames(3, false)));
    EXPECT_EQ(flic_walk_seek(w.walk(), 5), ErrBadFrame);
    EXPECT_EQ(flic_walk_seek(w.walk(), 3), Success);
}

// A player's lap starts again at the second frame and ends with the ring
// frame, lap after lap; a lap cut short by the file's end starts over too.
TEST(FrameWalk, LapsGoFromTheSecondFrameToTheRingFrame) {
    OpenWalk w(history_flic(-1));
    const std::vector<Shown> plain = w.every_frame();
    ASSERT_EQ(plain.size(), 6u);
    for (int lap = 0; lap < 3; ++lap) {
        flic_walk_lap(w.walk());
        EXPECT_EQ(w.walk()->index, 1);
        for (unsigned k = 2; k <= 6; ++k) {
            ASSERT_EQ(flic_walk_next(w.walk()), Success);
            EXPECT_EQ(w.walk()->ring_frame, k == 6);
            EXPECT_EQ(w.now(), plain[k - 1]) << "lap " << lap << ", step " << k;
        }
        EXPECT_EQ(flic_walk_next(w.walk()), EndOfFlic);
    }
}
