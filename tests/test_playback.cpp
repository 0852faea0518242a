// Playback on the scripted machine: which frames are drawn in which order,
// where the deadlines are taken, and how keys end the playback.
#include "flic_writer.h"
#include "front_end.h"
#include "playback.h"
#include "scripted_machine.h"
#include "test_files.h"

#include <gtest/gtest.h>

using fixture::Bytes;
using fixture::Frame;

namespace {

constexpr std::int64_t nanos_per_unit_ceil = 217014; // just over 1 s / 4608

// A 2 x 1 flic whose frame k (1-based) draws colour k; the ring frame
// draws 100. Frames are literal chunks, so each stands alone.
Frame marker_frame(unsigned color) {
    return Frame{{{fixture::Literal,
                   Bytes{static_cast<std::uint8_t>(color), static_cast<std::uint8_t>(color)}}}};
}

Bytes marked_flic(unsigned frames, std::int32_t speed, fixture::Header header = {}) {
    std::vector<Frame> all;
    for (unsigned k = 1; k <= frames; ++k)
        all.push_back(marker_frame(k));
    all.push_back(marker_frame(100));
    header.width = 2;
    header.height = 1;
    header.speed = speed;
    return fixture::flic_bytes(header, all);
}

class Playback : public ::testing::Test {
  protected:
    void SetUp() override {
        scripted::reset();
        ASSERT_EQ(machine_open(&machine), Success);
    }
    void TearDown() override {
        if (flic.handle > 0) flic_close(&flic);
        machine_close(&machine);
    }
    void open(const Bytes &bytes) {
        ASSERT_EQ(testing_files::open_flic(&flic, bytes), Success);
        center_flic(&flic, &machine.screen);
    }
    // The marker colour of every show, in order.
    std::vector<int> shown_markers() const {
        std::vector<int> markers;
        const long at = static_cast<long>(flic.yoff) * ScreenWidth + flic.xoff;
        for (const scripted::Show &show : scripted::shows())
            markers.push_back(show.pixels[at]);
        return markers;
    }

    Machine machine{};
    Flic flic{};
};

std::int64_t units_to_nanos(Ulong units) {
    return static_cast<std::int64_t>(units) * 1'000'000'000 / 4608;
}

} // namespace

TEST(CalcEndTime, ConvertsMillisecondsToClockUnits) {
    scripted::reset();
    Clock clock{};
    clock_open(&clock);
    struct Case {
        Ulong millis;
        Ulong units;
    };
    const Case cases[] = {{70, 322},
                          {100, 460},
                          {200, 921},
                          {0, 0},
                          {1000, 4608},
                          // the product keeps its low 32 bits
                          {932068, static_cast<Ulong>(932068ULL * 4608 % (1ULL << 32)) / 1000}};
    for (const Case &c : cases)
        EXPECT_EQ(calc_end_time(c.millis, &clock), c.units) << c.millis;
    scripted::advance(units_to_nanos(10) + 1);
    EXPECT_EQ(calc_end_time(70, &clock), 332u);
}

TEST_F(Playback, WaitEndsAtTheDeadlineWithoutSpinning) {
    const Ulong end = clock_ticks(&machine.clock) + 460;
    EXPECT_EQ(wait_til(end, &machine), Success);
    const Ulong now = clock_ticks(&machine.clock);
    EXPECT_GE(now, end);
    EXPECT_LE(now, end + 1) << "the wait overslept";
    EXPECT_GE(scripted::sleeps(), 1);
    EXPECT_LE(scripted::polls(), 3) << "the wait kept polling instead of sleeping";
}

TEST_F(Playback, WaitTakesAWaitingKeyEvenPastTheDeadline) {
    scripted::key_at(0, 0x1C0D);
    scripted::advance(1'000'000'000);
    EXPECT_EQ(wait_til(0, &machine), ErrAbort);
    EXPECT_EQ(scripted::keys_waiting(), 0) << "the key stays in the buffer";
    EXPECT_EQ(machine.key.scancode, 0x1C0D);
    EXPECT_EQ(machine.key.ascii, 0x0D);
}

TEST_F(Playback, WaitEndsEarlyOnAKeyDuringTheSleep) {
    scripted::key_at(50'000'000, 0x3920);
    const Ulong end = clock_ticks(&machine.clock) + 4608;
    EXPECT_EQ(wait_til(end, &machine), ErrAbort);
    EXPECT_LT(scripted::now(), 100'000'000);
}

TEST_F(Playback, WaitSurvivesTheWrapOfTheCount) {
    // Put the count just below 2^32 and ask for a deadline behind the wrap.
    scripted::advance(units_to_nanos(0xFFFFFF00u) + nanos_per_unit_ceil);
    const Ulong now = clock_ticks(&machine.clock);
    ASSERT_GT(now, 0xFFFFFE00u);
    const Ulong end = now + 460; // wraps past zero
    ASSERT_LT(end, now);
    EXPECT_EQ(wait_til(end, &machine), Success);
    EXPECT_LT(scripted::now() - units_to_nanos(now), units_to_nanos(462));
    // A deadline that has passed, seen from just after the wrap.
    EXPECT_EQ(wait_til(now, &machine), Success);
}

TEST_F(Playback, OncePlaysEveryFrameButTheRingFrame) {
    open(marked_flic(3, 100));
    EXPECT_EQ(flic_play_once(&flic, &machine), Success);
    EXPECT_EQ(shown_markers(), (std::vector<int>{1, 2, 3}));
    // Each deadline is taken before the frame is read: three intervals.
    EXPECT_EQ(clock_ticks(&machine.clock) / 10, 3u * 460 / 10);
}

TEST_F(Playback, OnceWithNoFramesReadsNothingAndAsksNoKey) {
    fixture::Header header;
    header.frames = 0;
    open(marked_flic(2, 100, header));
    EXPECT_EQ(flic_play_once(&flic, &machine), Success);
    EXPECT_TRUE(scripted::shows().empty());
    EXPECT_EQ(scripted::polls(), 0);
}

TEST_F(Playback, KeyDuringTheThirdWaitEndsOnceAfterThreeFrames) {
    open(marked_flic(5, 100));
    scripted::key_at(units_to_nanos(2 * 460 + 100), 0x1E61);
    EXPECT_EQ(flic_play_once(&flic, &machine), ErrAbort);
    EXPECT_EQ(shown_markers(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(scripted::keys_waiting(), 0);
}

TEST_F(Playback, KeyWaitingAtTheStartLetsOneFrameShow) {
    open(marked_flic(5, 100));
    scripted::key_at(0, 0x011B);
    EXPECT_EQ(flic_play_once(&flic, &machine), ErrAbort);
    EXPECT_EQ(shown_markers(), (std::vector<int>{1}));
}

TEST_F(Playback, SlowFramesDoNotWaitInOnce) {
    open(marked_flic(3, 10));                       // 46 units a frame
    scripted::set_nanos_per_clock_read(20'000'000); // each clock read costs 20 ms
    EXPECT_EQ(flic_play_once(&flic, &machine), Success);
    EXPECT_EQ(scripted::sleeps(), 0);
}

TEST_F(Playback, LoopGoesThroughTheRingFrameAndBackToTheSecond) {
    open(marked_flic(3, 100));
    scripted::key_at(units_to_nanos(8 * 460 + 100), 0x011B);
    EXPECT_EQ(flic_play_loop(&flic, &machine), Success) << "a key ends the loop with success";
    EXPECT_EQ(shown_markers(), (std::vector<int>{1, 2, 3, 100, 2, 3, 100, 2, 3}));
}

TEST_F(Playback, LoopOfOneFramePlaysTheRingFrameAlone) {
    open(marked_flic(1, 100));
    scripted::key_at(units_to_nanos(3 * 460 + 100), 0x011B);
    EXPECT_EQ(flic_play_loop(&flic, &machine), Success);
    // Only the first show is a change of picture: the ring frame draws 100
    // again and again, and a frame that changes nothing is not shown again.
    const std::vector<int> markers = shown_markers();
    ASSERT_GE(markers.size(), 2u);
    EXPECT_EQ(markers[0], 1);
    for (std::size_t i = 1; i < markers.size(); ++i)
        EXPECT_EQ(markers[i], 100);
}

TEST_F(Playback, LoopFindsTheSecondFrameWhenTheHeaderDoesNotSayIt) {
    fixture::Header header;
    header.oframe2 = 0;
    open(marked_flic(3, 100, header));
    scripted::key_at(units_to_nanos(4 * 460 + 100), 0x011B);
    EXPECT_EQ(flic_play_loop(&flic, &machine), Success);
    EXPECT_EQ(flic.head.oframe2, 128 + 16 + 6 + 2);
    EXPECT_EQ(shown_markers(), (std::vector<int>{1, 2, 3, 100, 2}));
}

// A file whose oframe1 and oframe2 are both 0 is read from right after its
// header, and the second frame is found behind the first one there.
TEST_F(Playback, LoopWithoutEitherOffsetStartsBehindTheHeader) {
    fixture::Header header;
    header.oframe1 = 0;
    header.oframe2 = 0;
    open(marked_flic(3, 100, header));
    ASSERT_EQ(flic.first_frame_after_header, 1);
    scripted::key_at(units_to_nanos(7 * 460 + 100), 0x011B);
    EXPECT_EQ(flic_play_loop(&flic, &machine), Success);
    EXPECT_EQ(flic.head.oframe2, 128 + 16 + 6 + 2);
    EXPECT_EQ(shown_markers(), (std::vector<int>{1, 2, 3, 100, 2, 3, 100, 2}));
}

TEST_F(Playback, LoopTrustsAGivenSecondFrameOffset) {
    fixture::Header header;
    header.oframe2 = 128 + 2 * (16 + 6 + 2); // the third frame
    open(marked_flic(3, 100, header));
    scripted::key_at(units_to_nanos(4 * 460 + 100), 0x011B);
    EXPECT_EQ(flic_play_loop(&flic, &machine), Success);
    // Each lap reads three frames from the third on: 3, ring, and then the
    // end of the file, which draws nothing.
    EXPECT_EQ(shown_markers(), (std::vector<int>{1, 3, 100, 3}));
}

TEST_F(Playback, LoopWithNoFramesWaitsForAKey) {
    fixture::Header header;
    header.frames = 0;
    open(marked_flic(2, 100, header));
    scripted::key_at(5'000'000'000, 0x011B);
    EXPECT_EQ(flic_play_loop(&flic, &machine), Success);
    EXPECT_EQ(shown_markers(), (std::vector<int>{1}));
    EXPECT_GE(scripted::now(), 5'000'000'000);
    EXPECT_LT(scripted::polls(), 10) << "the wait spun";
}

TEST_F(Playback, BadFrameMidLoopEndsItAndKeepsThePicture) {
    std::vector<Frame> frames{marker_frame(1), marker_frame(2), marker_frame(3), marker_frame(100)};
    frames[2].type = 0x1234;
    fixture::Header header;
    header.width = 2;
    header.height = 1;
    open(fixture::flic_bytes(header, frames));
    EXPECT_EQ(flic_play_loop(&flic, &machine), ErrBadFrame);
    const long at = static_cast<long>(flic.yoff) * ScreenWidth + flic.xoff;
    EXPECT_EQ(machine.screen.pixels[at], 2);
}

TEST_F(Playback, LoopWithoutAWholeFirstFrameHeaderFails) {
    // The file ends inside the first frame's header: the second frame's
    // offset stays unknown (0), and reading the first frame fails.
    fixture::Header header;
    header.oframe2 = 0;
    Bytes cut = fixture::flic_bytes(header, {});
    cut.resize(128 + 10);
    open(cut);
    EXPECT_EQ(flic_fill_in_frame2(&flic), ErrBadFrame);
    EXPECT_EQ(flic.head.oframe2, 0);
    EXPECT_EQ(flic_play_loop(&flic, &machine), ErrBadFrame);
}
