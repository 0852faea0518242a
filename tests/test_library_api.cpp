// libkineshow's C API and its C++ header, as a program that links the shared
// library sees them: opening from a path, a descriptor and memory, limits,
// failures with their texts, the header's facts, the frames to the end with
// the ring frame, rewinding and seeking, a damaged frame's chunks and
// problems, the survey's JSON and the encoder's round trip.
#include "flic_writer.h"
#include "md5.h"

#include <kineshow/kineshow.h>
#include <kineshow/kineshow.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using fixture::Bytes;
using fixture::ByteWriter;
using fixture::Chunk;
using fixture::Frame;

namespace {

// The pictures here are 4 x 2 pixels.
constexpr unsigned W = 4;
// A picture is 4 * 2 = 8 bytes, one per pixel, so pixel (x, y) is at index y * 4 + x. The literals
// and expected offsets below are worked out from this size.
constexpr unsigned H = 2;

// Takes the pixels as they are, so they must be a whole picture, W * H bytes row by row.
Chunk literal(const Bytes &pixels) {
    return Chunk{fixture::Literal, pixels};
}
// A byte delta that sets one pixel.
Chunk dot(unsigned x, unsigned y, unsigned color) {
    // The payload is a first row, then one row of one packet: x columns to skip, one pixel to
    // write, its colour. dot(3, 1, 6) starts at row 1 and writes the packet 3, 1, 6. Every other
    // pixel keeps what the frame before left there.
    return Chunk{
        fixture::DeltaFli,
        fixture::delta_fli_payload(static_cast<int>(y), {{1, ByteWriter().u8(x).u8(1).u8(color)}})};
}
// Builds one packet with one entry. As nothing comes before it, the entries skipped are the
// entry's own index: color64(1, 63, 0, 10) sets bytes 3 to 5 of the table to 63, 0 and 10. The
// parts are 6-bit values, 0 to 63.
Chunk color64(unsigned index, unsigned r, unsigned g, unsigned b) {
    return Chunk{fixture::Color64,
                 fixture::color_payload({{index, 1, ByteWriter().u8(r).u8(g).u8(b)}})};
}

// Frame 1 paints the picture and sets colour 1, frames 2 and 3 each set a
// dot, and the ring frame brings back frame 1's picture.
const Bytes first_picture = {1, 1, 1, 1, 2, 2, 2, 2};
// The expected picture after decoding frames 1 to the given one. The frames are deltas, so the
// dots add up: after frame 3 both the 5 at index 1 and the 6 at index 7 are there. The ring frame
// is asked for as 1.
Bytes picture_after(unsigned frame) {
    Bytes p = first_picture;
    if (frame >= 2) p[1] = 5;     // (1, 0)
    if (frame >= 3) p[4 + 3] = 6; // (3, 1)
    return p;
}
// Four frames are written for a flic of three: the last is the ring frame, which leads from frame
// 3 back to frame 1. The dots give picture_after its values, so the two must change together.
std::vector<Frame> three_frames() {
    return {Frame{{color64(1, 63, 0, 10), literal(first_picture)}}, Frame{{dot(1, 0, 5)}},
            Frame{{dot(3, 1, 6)}}, Frame{{literal(first_picture)}}};
}
// Counted goes into the header's frame count. With the default of -1, three_frames() gives a
// header that counts 3, the ring frame left out; any other value lets a test have the header
// disagree with the frames that follow it.
Bytes flic_of(const std::vector<Frame> &frames, long counted = -1) {
    fixture::Header header;
    header.width = W;
    header.height = H;
    header.frames = counted;
    return fixture::flic_bytes(header, frames);
}

// The first call makes the folder and later calls share it, as the static is set only once.
// mkdtemp writes the real name over the X's, so name has to be a writable array and not a pointer
// to a literal.
std::string temp_dir() {
    static std::string dir = [] {
        char name[] = "/tmp/kineshow-api-XXXXXX";
        const char *made = mkdtemp(name);
        return std::string(made != nullptr ? made : "/tmp");
    }();
    return dir;
}
// A second call with the same name replaces the file, so a test that needs two files at once has
// to name them. The check is an EXPECT because an ASSERT returns without a value and does not
// compile in a function that returns one.
std::string write_temp(const Bytes &bytes, const std::string &name = "test.flc") {
    const std::string path = temp_dir() + "/" + name;
    EXPECT_TRUE(fixture::write_file(path, bytes));
    return path;
}

// Copies row by row, since rows lie stride bytes apart and only the first width bytes of each are
// picture. The result has no padding and can be compared directly with the W * H bytes of an
// expected picture.
Bytes pixels_of(const kineshow_frame &f) {
    Bytes out;
    for (int y = 0; y < f.height; ++y)
        out.insert(out.end(), f.pixels + static_cast<std::size_t>(y) * f.stride,
                   f.pixels + static_cast<std::size_t>(y) * f.stride + f.width);
    return out;
}

// Closes the flic when the test ends.
struct Open {
    // Stays null when an open fails or is never reached, so the destructor has a defined value to
    // hand on.
    kineshow_flic *flic = nullptr;
    // A failed ASSERT returns from the middle of a test; closing here covers that way out as well
    // as the normal one.
    ~Open() { kineshow_close(flic); }
};

// The names in a folder of the samples that end in suffix, sorted; none
// when the folder is not there.
std::vector<std::string> samples(const std::string &folder, const std::string &suffix) {
    // A missing folder and one without matches both give an empty list, which the sample tests
    // take as the sign to skip.
    std::vector<std::string> names;
    DIR *dir = opendir((std::string(KINESHOW_SAMPLES) + "/" + folder).c_str());
    if (dir == nullptr) return names;
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // The name must be longer than the suffix, which also keeps the unsigned subtraction in
        // the compare from wrapping round.
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.push_back(std::string(KINESHOW_SAMPLES) + "/" + folder + "/" + name);
    }
    closedir(dir);
    // readdir promises no order, so sorting makes the runs go through the samples in the same
    // order each time.
    std::sort(names.begin(), names.end());
    return names;
}

// The four ways in, each on the same bytes.
struct Opener {
    // Shown by SCOPED_TRACE, so that a failure inside a loop over the openers tells which way in
    // it came from.
    const char *name;
    // Hands back the library's status untouched, and whatever it used to get the bytes in is
    // closed or wiped before it returns. The frames read afterwards must therefore not depend on
    // the caller's descriptor or buffer.
    std::function<kineshow_status(const Bytes &, const kineshow_limits *, kineshow_flic **)> open;
};
const std::vector<Opener> openers = {
    {"path", [](const Bytes &b, const kineshow_limits *l,
                kineshow_flic **out) { return kineshow_open_path(write_temp(b).c_str(), l, out); }},
    {"descriptor",
     [](const Bytes &b, const kineshow_limits *l, kineshow_flic **out) {
         // The file is opened by the test and not the library, so the test owns the descriptor and
         // closes it whether the open succeeded or not.
         const int fd = open(write_temp(b).c_str(), O_RDONLY);
         const kineshow_status s = kineshow_open_fd(fd, l, out);
         close(fd);
         return s;
     }},
    {"pipe",
     [](const Bytes &b, const kineshow_limits *l, kineshow_flic **out) {
         // A pipe cannot be seeked, so this entry shows that opening from a descriptor also works
         // on a plain stream of bytes.
         int ends[2];
         if (pipe(ends) != 0) return KINESHOW_UNSPECIFIED;
         // Nobody reads yet, so everything has to fit in the pipe's buffer or this write would
         // block for good. The flics used here are a few hundred bytes; a much larger one would
         // need a writer on a thread of its own.
         EXPECT_EQ(write(ends[1], b.data(), b.size()), static_cast<ssize_t>(b.size()));
         // The write end must be closed before the open: a reader sees the end of a pipe only once
         // no writer is left.
         close(ends[1]);
         const kineshow_status s = kineshow_open_fd(ends[0], l, out);
         close(ends[0]);
         return s;
     }},
    {"memory",
     [](const Bytes &b, const kineshow_limits *l, kineshow_flic **out) {
         // The caller's const bytes cannot be wiped, so a copy is opened and then filled with
         // zeros. If the library had kept the pointer, the frames decoded later would come out
         // wrong.
         Bytes copy = b;
         const kineshow_status s = kineshow_open_memory(copy.data(), copy.size(), l, out);
         std::fill(copy.begin(), copy.end(), 0); // copied at open
         return s;
     }},
};

// The macros come from the header this test was compiled with and the function from the library it
// runs with, so a mismatch of the two shows up here.
TEST(LibraryApi, VersionMacroAndFunctionAgree) {
    EXPECT_STREQ(kineshow_version(), KINESHOW_VERSION_STRING);
    EXPECT_EQ(std::to_string(KINESHOW_VERSION_MAJOR) + "." +
                  std::to_string(KINESHOW_VERSION_MINOR) + "." +
                  std::to_string(KINESHOW_VERSION_PATCH),
              KINESHOW_VERSION_STRING);
}

TEST(LibraryApi, EveryWayInGivesTheSameFramesAndRing) {
    for (const Opener &opener : openers) {
        SCOPED_TRACE(opener.name);
        Open f;
        ASSERT_EQ(opener.open(flic_of(three_frames()), nullptr, &f.flic), KINESHOW_OK)
            << kineshow_last_error();
        kineshow_frame frame;
        // The ring frame is numbered 1, as it shows frame 1's picture again; only is_ring tells
        // the two apart.
        const unsigned numbers[] = {1, 2, 3, 1};
        for (unsigned i = 0; i < 4; ++i) {
            ASSERT_EQ(kineshow_next_frame(f.flic, &frame), KINESHOW_OK) << kineshow_last_error();
            EXPECT_EQ(frame.number, numbers[i]);
            EXPECT_EQ(frame.is_ring, i == 3 ? 1 : 0);
            EXPECT_EQ(frame.width, static_cast<int>(W));
            EXPECT_EQ(frame.height, static_cast<int>(H));
            // For i = 0 to 2 the frame number is i + 1; the fourth, the ring frame, is held
            // against frame 1's picture.
            EXPECT_EQ(pixels_of(frame), picture_after(i == 3 ? 1 : i + 1));
            EXPECT_EQ(frame.cut_short, 0);
        }
        EXPECT_EQ(kineshow_next_frame(f.flic, &frame), KINESHOW_END);
        // Asked a second time because the end has to stay the end: a further call neither starts a
        // new pass nor turns into an error.
        EXPECT_EQ(kineshow_next_frame(f.flic, &frame), KINESHOW_END);
    }
}

TEST(LibraryApi, FramesTellColoursChangesAndChunks) {
    Open f;
    const Bytes bytes = flic_of(three_frames());
    ASSERT_EQ(kineshow_open_memory(bytes.data(), bytes.size(), nullptr, &f.flic), KINESHOW_OK);
    kineshow_frame frame;
    ASSERT_EQ(kineshow_next_frame(f.flic, &frame), KINESHOW_OK);
    EXPECT_EQ(frame.colors_changed, 1);
    // Entry 1 takes bytes 3, 4 and 5 of the table as red, green and blue, which frame 1 set to 63,
    // 0 and 10.
    EXPECT_EQ(frame.colors6[3], 63);
    EXPECT_EQ(frame.colors6[5], 10);
    // Widening repeats the top bits at the bottom: 63 << 2 is 252, 63 >> 4 is 3, together 255, so
    // the brightest 6-bit value becomes the brightest 8-bit one.
    EXPECT_EQ(frame.colors8[3], 255);
    EXPECT_EQ(frame.colors8[5], 40 | 0); // 10 widened: 40 | 10 >> 4
    // The frame starts right after the flic's 128-byte header; the offsets of chunks are counted
    // from the start of the file too.
    EXPECT_EQ(frame.offset, 128);
    ASSERT_EQ(frame.chunk_count, 2u);
    // Chunks are told in file order: 11 is the COLOR_64 that three_frames puts first, 16 the
    // literal after it.
    EXPECT_EQ(frame.chunks[0].type, 11);
    EXPECT_EQ(frame.chunks[0].offset, 128 + 16);
    EXPECT_EQ(frame.chunks[1].type, 16);
    // The size takes in the chunk's own 6-byte header: 6 + 4 * 2 = 14.
    EXPECT_EQ(frame.chunks[1].size, 6u + W * H);
    EXPECT_EQ(frame.problem_count, 0u);
    EXPECT_EQ(frame.changed_width, static_cast<int>(W));
    EXPECT_EQ(frame.changed_height, static_cast<int>(H));

    ASSERT_EQ(kineshow_next_frame(f.flic, &frame), KINESHOW_OK);
    // Frame 2 has no colour chunk, and the flag is about this frame alone, so it drops back to 0.
    EXPECT_EQ(frame.colors_changed, 0);
    // The dot at (1, 0): row 0 only, and its column inside the rectangle.
    EXPECT_EQ(frame.changed_y, 0);
    EXPECT_EQ(frame.changed_height, 1);
    // The two column checks only ask that column 1 is covered. A rectangle of x 1 and width 1
    // passes, and so does the full row with x 0 and width 4, so a decoder may round outwards
    // sideways but not in rows.
    EXPECT_LE(frame.changed_x, 1);
    EXPECT_GT(frame.changed_x + frame.changed_width, 1);
    ASSERT_EQ(frame.chunk_count, 1u);
    EXPECT_EQ(frame.chunks[0].type, 12);
}

// A rewind puts the colour table back to 0: a frame 1 that writes no
// colours then differs from the frame handed on before it, and its widened
// table must follow.
TEST(LibraryApi, ARewindBringsBackTheTableOfBeforeFrameOne) {
    // The header counts two frames, and the third one written is the ring frame. Frame 1
    // deliberately has no colour chunk, frame 2 sets entry 1.
    Open f;
    const Bytes bytes = flic_of({Frame{{literal(first_picture)}}, Frame{{color64(1, 63, 0, 10)}},
                                 Frame{{color64(1, 0, 0, 0)}}},
                                2);
    ASSERT_EQ(kineshow_open_memory(bytes.data(), bytes.size(), nullptr, &f.flic), KINESHOW_OK);
    ASSERT_EQ(kineshow_set_ring(f.flic, 0), KINESHOW_OK);
    kineshow_frame frame;
    ASSERT_EQ(kineshow_next_frame(f.flic, &frame), KINESHOW_OK);
    EXPECT_EQ(frame.colors_changed, 0);
    ASSERT_EQ(kineshow_next_frame(f.flic, &frame), KINESHOW_OK);
    EXPECT_EQ(frame.colors_changed, 1);
    EXPECT_EQ(frame.colors8[3], 255);
    ASSERT_EQ(kineshow_rewind(f.flic), KINESHOW_OK);
    ASSERT_EQ(kineshow_next_frame(f.flic, &frame), KINESHOW_OK);
    // Frame 1 still writes no colours, yet the flag is 1: it compares with the frame handed on
    // last, frame 2, whose entry 1 was 63, 0, 10 and is now 0, 0, 0. A caller that refreshes its
    // palette only on this flag would otherwise keep the old one.
    EXPECT_EQ(frame.colors_changed, 1);
    EXPECT_EQ(frame.colors6[3], 0);
    EXPECT_EQ(frame.colors8[3], 0);
    EXPECT_EQ(frame.colors8[5], 0);
}

TEST(LibraryApi, HeaderFactsOfAnFlcAndAnFli) {
    Open flc;
    fixture::Header header;
    header.width = W;
    header.height = H;
    header.speed = 40;
    Bytes bytes = fixture::flic_bytes(header, three_frames());
    ASSERT_EQ(kineshow_open_memory(bytes.data(), bytes.size(), nullptr, &flc.flic), KINESHOW_OK);
    kineshow_info info;
    ASSERT_EQ(kineshow_get_info(flc.flic, &info), KINESHOW_OK);
    EXPECT_EQ(info.kind, KINESHOW_FLC);
    EXPECT_EQ(info.type, 0xAF12);
    EXPECT_EQ(info.width, static_cast<int>(W));
    EXPECT_EQ(info.height, static_cast<int>(H));
    EXPECT_EQ(info.frames, 3u);
    // An FLC gives its speed in milliseconds, so 40 units at 1000 a second are 40 ms.
    EXPECT_EQ(info.frame_units, 40);
    EXPECT_EQ(info.units_per_second, 1000);
    EXPECT_EQ(info.frame_ms, 40);
    EXPECT_EQ(info.first_frame_offset, 128);
    EXPECT_EQ(info.first_frame_after_header, 0);

    Open fli;
    // The same header is turned into an FLI, whose speed counts seventieths of a second. Two
    // frames without chunks are enough, as only the header's facts are asked for.
    header.type = 0xAF11;
    header.width = 320;
    header.height = 200;
    header.speed = 5;
    bytes = fixture::flic_bytes(header, {Frame{}, Frame{}});
    ASSERT_EQ(kineshow_open_memory(bytes.data(), bytes.size(), nullptr, &fli.flic), KINESHOW_OK);
    ASSERT_EQ(kineshow_get_info(fli.flic, &info), KINESHOW_OK);
    EXPECT_EQ(info.kind, KINESHOW_FLI);
    EXPECT_EQ(info.frame_units, 5);
    EXPECT_EQ(info.units_per_second, 70);
    EXPECT_EQ(info.frame_ms, 71); // 5000 / 70 toward 0, as the player waits
}

TEST(LibraryApi, WalksWithoutTheRingAHeaderOfNoneAndAShortFile) {
    struct Case {
        const char *name;
        Bytes bytes;
        // Handed to kineshow_set_ring before the first frame is read.
        bool ring;
        std::vector<unsigned> numbers;
        kineshow_status end;
    };
    // All three files hold the same four frames, so only the count and the ring setting make the
    // difference. A count of 0 ends normally after one frame. With a count of 9 the fourth frame
    // is an ordinary frame 4, and the missing fifth ends the walk with KINESHOW_ENDS_EARLY.
    const std::vector<Case> cases = {
        {"ring off", flic_of(three_frames()), false, {1, 2, 3}, KINESHOW_END},
        {"header counting none", flic_of(three_frames(), 0), true, {1}, KINESHOW_END},
        {"file ends before the count",
         flic_of(three_frames(), 9),
         true,
         {1, 2, 3, 4},
         KINESHOW_ENDS_EARLY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Open f;
        ASSERT_EQ(kineshow_open_memory(c.bytes.data(), c.bytes.size(), nullptr, &f.flic),
                  KINESHOW_OK);
        ASSERT_EQ(kineshow_set_ring(f.flic, c.ring), KINESHOW_OK);
        kineshow_frame frame;
        std::vector<unsigned> numbers;
        kineshow_status status;
        // The status that stops the loop is kept, as it is half of what the case checks.
        while ((status = kineshow_next_frame(f.flic, &frame)) == KINESHOW_OK)
            numbers.push_back(frame.number);
        EXPECT_EQ(numbers, c.numbers);
        EXPECT_EQ(status, c.end);
        // Both kinds of end have to repeat on a further call.
        EXPECT_EQ(kineshow_next_frame(f.flic, &frame), c.end);
    }
}

TEST(LibraryApi, RewindAndSeekShowTheFramesOfAPass) {
    Open f;
    const Bytes bytes = flic_of(three_frames());
    ASSERT_EQ(kineshow_open_memory(bytes.data(), bytes.size(), nullptr, &f.flic), KINESHOW_OK);
    kineshow_frame frame;
    // Runs through all frames and the ring frame, so that the rewind starts from the end of the
    // flic.
    while (kineshow_next_frame(f.flic, &frame) == KINESHOW_OK) {
    }
    ASSERT_EQ(kineshow_rewind(f.flic), KINESHOW_OK);
    ASSERT_EQ(kineshow_next_frame(f.flic, &frame), KINESHOW_OK);
    EXPECT_EQ(frame.number, 1u);
    EXPECT_EQ(pixels_of(frame), picture_after(1));
    // After a rewind the whole picture counts as changed, 4 * 2 = 8 pixels, although the ring
    // frame had just shown the same one.
    EXPECT_EQ(frame.changed_width * frame.changed_height, static_cast<int>(W * H));

    // Forward, back, again the same, after the ring frame, and out of range.
    const unsigned order[] = {3, 2, 2, 1, 3};
    for (unsigned n : order) {
        SCOPED_TRACE(n);
        ASSERT_EQ(kineshow_seek(f.flic, n, &frame), KINESHOW_OK) << kineshow_last_error();
        EXPECT_EQ(frame.number, n);
        // Seeking to 1 has to give the real frame 1 and not the ring frame, which has the same
        // number.
        EXPECT_EQ(frame.is_ring, 0);
        EXPECT_EQ(pixels_of(frame), picture_after(n));
    }
    // The last seek went to frame 3, so the frame that follows is the ring frame. This sets up the
    // seek from there to frame 2.
    ASSERT_EQ(kineshow_next_frame(f.flic, &frame), KINESHOW_OK);
    EXPECT_EQ(frame.is_ring, 1);
    ASSERT_EQ(kineshow_seek(f.flic, 2, &frame), KINESHOW_OK);
    EXPECT_EQ(pixels_of(frame), picture_after(2));
    ASSERT_EQ(frame.chunk_count, 1u); // frame 2's own, not the ring frame's
    EXPECT_EQ(frame.chunks[0].type, 12);
    // Frames count from 1, so 0 and 4 lie just outside a flic of three. The ring frame is not a
    // fourth frame to seek to.
    EXPECT_EQ(kineshow_seek(f.flic, 0, nullptr), KINESHOW_BAD_FRAME);
    EXPECT_EQ(kineshow_seek(f.flic, 4, nullptr), KINESHOW_BAD_FRAME);
    EXPECT_NE(std::string(kineshow_last_error()).find("no frame 4"), std::string::npos);
    // The refused seeks must not move the flic: it still stands at frame 2, so the next frame is
    // 3.
    ASSERT_EQ(kineshow_next_frame(f.flic, &frame), KINESHOW_OK);
    EXPECT_EQ(frame.number, 3u);
}

// A seek from frame 1 to 3 also decodes frame 2. A caller that redraws only the changed rectangle
// needs both frames' changes in it, while the chunks and the offset are those of frame 3 alone.
TEST(LibraryApi, ASeekForwardTellsWhatEveryFrameOnTheWayChanged) {
    Open f;
    const Bytes bytes = flic_of(three_frames());
    ASSERT_EQ(kineshow_open_memory(bytes.data(), bytes.size(), nullptr, &f.flic), KINESHOW_OK);
    kineshow_frame frame;
    ASSERT_EQ(kineshow_next_frame(f.flic, &frame), KINESHOW_OK);
    ASSERT_EQ(kineshow_seek(f.flic, 3, &frame), KINESHOW_OK);
    // The dots of frames 2 and 3, at (1, 0) and (3, 1).
    EXPECT_EQ(frame.changed_y, 0);
    // Frame 2 changed row 0 and frame 3 row 1, so the joined rectangle has both rows. Frame 3's
    // dot alone would give a height of 1.
    EXPECT_EQ(frame.changed_height, 2);
    EXPECT_LE(frame.changed_x, 1);
    EXPECT_EQ(frame.changed_x + frame.changed_width, 4);
    ASSERT_EQ(frame.chunk_count, 1u);
    // Frame 3 begins after the 128-byte header and the full sizes of frames 1 and 2.
    EXPECT_EQ(frame.offset,
              128 + static_cast<long>(fixture::frame_bytes(three_frames()[0]).size() +
                                      fixture::frame_bytes(three_frames()[1]).size()));
}

TEST(LibraryApi, RefusesWhatIsOverTheLimitsAndTellsWhy) {
    const Bytes bytes = flic_of(three_frames());
    struct Case {
        const char *name;
        kineshow_limits limits;
        kineshow_status status;
        // Only has to occur somewhere in the last error, so an opener may put words around it; it
        // is not looked at when the open succeeds.
        const char *text;
    };
    // The limits sit on both sides of the edge: 7 pixels refuse a picture of 8 and one byte too
    // few refuses the file, while limits equal to the sizes let it through. A 0 in the other field
    // does not refuse the file, so each case tests one limit.
    const std::vector<Case> cases = {
        {"pixels", {W * H - 1, 0}, KINESHOW_PICTURE_TOO_LARGE, "picture too large (4x2)"},
        {"bytes", {0, bytes.size() - 1}, KINESHOW_TOO_LARGE, "file too large"},
        {"pixels at the limit", {W * H, bytes.size()}, KINESHOW_OK, ""},
    };
    for (const Opener &opener : openers) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(opener.name) + ", " + c.name);
            Open f;
            EXPECT_EQ(opener.open(bytes, &c.limits, &f.flic), c.status);
            // The handle is set exactly when the status is KINESHOW_OK, so a caller never gets a
            // half-opened flic.
            EXPECT_EQ(f.flic != nullptr, c.status == KINESHOW_OK);
            if (c.status != KINESHOW_OK) {
                EXPECT_NE(std::string(kineshow_last_error()).find(c.text), std::string::npos)
                    << kineshow_last_error();
            }
        }
    }
}

TEST(LibraryApi, FailuresComeAsCodesWithTexts) {
    // Starts as a value that is not null and is never followed. Finding null after the failed open
    // proves that the library wrote it.
    kineshow_flic *flic = reinterpret_cast<kineshow_flic *>(1);
    const Bytes junk(200, 'x');
    EXPECT_EQ(kineshow_open_memory(junk.data(), junk.size(), nullptr, &flic), KINESHOW_BAD_FILE);
    EXPECT_EQ(flic, nullptr);
    EXPECT_STREQ(kineshow_last_error(), "not a flic file");
    EXPECT_EQ(kineshow_open_path((temp_dir() + "/missing.flc").c_str(), nullptr, &flic),
              KINESHOW_OPEN);
    // The text joins the library's own words with the system's reason for the error.
    EXPECT_STREQ(kineshow_last_error(), "cannot open the file: No such file or directory");
    EXPECT_EQ(kineshow_open_fd(-1, nullptr, &flic), KINESHOW_INVALID);
    EXPECT_EQ(kineshow_next_frame(nullptr, nullptr), KINESHOW_INVALID);
    EXPECT_STREQ(kineshow_status_text(KINESHOW_NO_MEMORY), "out of memory");
    EXPECT_STREQ(kineshow_status_text(12345), "unknown status");
    // Each thread has its own last failure.
    std::thread other([] {
        kineshow_flic *f = nullptr;
        EXPECT_EQ(kineshow_open_fd(-1, nullptr, &f), KINESHOW_INVALID);
        EXPECT_STREQ(kineshow_last_error(), "invalid argument");
    });
    other.join();
    EXPECT_STREQ(kineshow_last_error(), "invalid argument"); // its own, from above
    // Gives this thread a failure text again, so that the empty text in the new thread shows that
    // it starts with none and does not see this one.
    EXPECT_EQ(kineshow_open_memory(junk.data(), junk.size(), nullptr, &flic), KINESHOW_BAD_FILE);
    std::thread quiet([] { EXPECT_STREQ(kineshow_last_error(), ""); });
    quiet.join();
}

TEST(LibraryApi, AFailedOpenClosesNoDescriptorOfTheCaller) {
    // Standard input stands for any descriptor: a failed open leaves the
    // reader's handle at 0, which must not be closed as if it were its own.
    const int saved = dup(0);
    ASSERT_GE(saved, 0);
    const Bytes junk(200, 'x');
    // One pixel is allowed, fewer than the 8 of the picture: this open fails on a valid flic, the
    // one before it on bytes that are no flic at all.
    const kineshow_limits tiny{1, 0};
    const Bytes bytes = flic_of(three_frames());
    kineshow_flic *flic = nullptr;
    EXPECT_EQ(kineshow_open_memory(junk.data(), junk.size(), nullptr, &flic), KINESHOW_BAD_FILE);
    EXPECT_EQ(kineshow_open_memory(bytes.data(), bytes.size(), &tiny, &flic),
              KINESHOW_PICTURE_TOO_LARGE);
    // Asking for the descriptor's flags changes nothing and fails only when it is not open. The
    // answer is kept, and 0 restored, before the check, so the rest of the program has its
    // standard input back either way.
    const bool still_open = fcntl(0, F_GETFD) != -1;
    if (!still_open) dup2(saved, 0);
    close(saved);
    EXPECT_TRUE(still_open);
}

TEST(LibraryApi, ThreadsEachDecodeTheirOwnFlicAtOnce) {
    const Bytes bytes = flic_of(three_frames());
    std::vector<std::thread> threads;
    // One slot for each thread, written by that thread alone and read after the joins, so no lock
    // is needed. The input bytes are shared too, but only read.
    std::vector<int> right(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&bytes, &right, t] {
            for (int round = 0; round < 25; ++round) {
                kineshow_flic *flic = nullptr;
                // A thread that gives up leaves its count below 25, which the comparison at the
                // end reports.
                if (kineshow_open_memory(bytes.data(), bytes.size(), nullptr, &flic) != KINESHOW_OK)
                    return;
                kineshow_frame frame;
                bool same = true;
                for (unsigned i = 1; i <= 3; ++i)
                    same = same && kineshow_next_frame(flic, &frame) == KINESHOW_OK &&
                           pixels_of(frame) == picture_after(i);
                kineshow_close(flic);
                right[static_cast<std::size_t>(t)] += same ? 1 : 0;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(right, std::vector<int>(4, 25));
}

TEST(LibraryApi, ADamagedFrameTellsItsChunksAndProblems) {
    // Frame 2's chunk claims more bytes than its frame holds.
    std::vector<Frame> frames = three_frames();
    // Only the size written in the chunk's header changes; its data stays as it was. The chunk
    // really has 6 + 8 = 14 bytes, which is all that is left in the frame after the frame's own
    // header, hence the 14 in the problem's text.
    frames[1].chunks[0].size = 400;
    const Bytes bytes = flic_of(frames);
    Open f;
    ASSERT_EQ(kineshow_open_memory(bytes.data(), bytes.size(), nullptr, &f.flic), KINESHOW_OK);
    kineshow_frame frame;
    ASSERT_EQ(kineshow_next_frame(f.flic, &frame), KINESHOW_OK);
    EXPECT_EQ(frame.problem_count, 0u);
    const kineshow_status status = kineshow_next_frame(f.flic, &frame);
    // Damage inside a frame is no failure of the call: the frame is still handed on, and its
    // problems tell what was wrong.
    ASSERT_EQ(status, KINESHOW_OK) << kineshow_last_error();
    ASSERT_GE(frame.problem_count, 1u);
    EXPECT_EQ(frame.problems[0].kind, KINESHOW_PROBLEM);
    EXPECT_EQ(frame.problems[0].offset, frame.offset + 16); // the chunk's header
    EXPECT_STREQ(frame.problems[0].text,
                 "chunk of 400 bytes reaches past its frame (14 bytes left in it)");
}

TEST(LibraryApi, AFileCutInsideAFrameHandsItOnCutShort) {
    Bytes bytes = flic_of(three_frames());
    const Bytes whole = bytes;
    // Cut inside frame 1's literal chunk: 128 + 16 + COLOR_64 + 6 + 3 pixels.
    bytes.resize(128 + 16 + fixture::chunk_bytes(three_frames()[0].chunks[0]).size() + 6 + 3);
    // The literal chunk keeps its 6-byte header and 3 of its 8 pixels, and no other frame is left
    // in the file.
    Open f;
    ASSERT_EQ(kineshow_open_memory(bytes.data(), bytes.size(), nullptr, &f.flic), KINESHOW_OK);
    kineshow_frame frame;
    ASSERT_EQ(kineshow_next_frame(f.flic, &frame), KINESHOW_OK);
    // What could be read is handed on with this flag first; the early end comes only with the next
    // call.
    EXPECT_EQ(frame.cut_short, 1);
    EXPECT_EQ(kineshow_next_frame(f.flic, &frame), KINESHOW_ENDS_EARLY);
}

TEST(LibraryApi, SurveyJsonIsFlicinfosObject) {
    const std::string path = write_temp(flic_of(three_frames()), "survey.flc");
    char *json = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(kineshow_survey_json(path.c_str(), &json, &size), KINESHOW_OK)
        << kineshow_last_error();
    ASSERT_NE(json, nullptr);
    // The text ends in a 0 byte that size does not count, so it can be used as a C string or by
    // its length.
    EXPECT_EQ(std::strlen(json), size);
    const nlohmann::json object = nlohmann::json::parse(std::string(json, size));
    kineshow_free(json);
    EXPECT_EQ(object["file"], path);
    EXPECT_EQ(object["width"], W);
    EXPECT_EQ(object["frames"], 3);
    EXPECT_EQ(object["frame_list"].size(), 4u); // the ring frame's entry too
    EXPECT_EQ(object["problems"].size(), 0u);

    const Bytes junk(200, 'x');
    const std::string bad = write_temp(junk, "junk.flc");
    // Not a flic: told as flicinfo tells it, with the problem that says so.
    EXPECT_EQ(kineshow_survey_json(bad.c_str(), &json, &size), KINESHOW_BAD_FILE);
    // A file that is no flic still gets a JSON text along with its error status, and the caller
    // has to free it just as after a success.
    ASSERT_NE(json, nullptr);
    EXPECT_NE(std::string(json).find("not a flic"), std::string::npos) << json;
    kineshow_free(json);
    // The size may be left out by passing null, as the text has an end of its own.
    EXPECT_EQ(kineshow_survey_json((temp_dir() + "/missing.flc").c_str(), &json, nullptr),
              KINESHOW_OPEN);
}

// Pictures that move a bar over a gradient, with a colour that changes.
struct Animation {
    // The two lists go together by index: a picture of width * height bytes without padding, and
    // the 768 6-bit values of its colour table.
    std::vector<Bytes> pictures;
    std::vector<Bytes> colors;
};
// In frame f the column f % width is 200 and all else is (x + y) % 7. For f = 2 the pixel (2, 0)
// is 200 and (3, 1) is 4. Between frames only two columns differ, so an encoder has something to
// gain from deltas.
Animation animation(unsigned width, unsigned height, unsigned frames) {
    Animation a;
    for (unsigned f = 0; f < frames; ++f) {
        Bytes p(width * height);
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x)
                p[y * width + x] = static_cast<std::uint8_t>(x == f % width ? 200 : (x + y) % 7);
        a.pictures.push_back(p);
        // Only the red bytes, where i % 3 is 0, move with the frame: byte 0 is 0, 1, 2 and so on,
        // while byte 1 stays 1. The % 64 keeps each value within the 6 bits that the encoder
        // accepts.
        Bytes c(768);
        for (unsigned i = 0; i < 768; ++i)
            c[i] = static_cast<std::uint8_t>((i + f * (i % 3 == 0)) % 64);
        a.colors.push_back(c);
    }
    return a;
}

// Needs a flic at its start with the ring on. It returns nothing because the ASSERTs inside
// require that; when one fails, it leaves this function but not the test that called it.
void expect_decodes_to(kineshow_flic *flic, const Animation &a) {
    kineshow_frame frame;
    for (std::size_t i = 0; i < a.pictures.size(); ++i) {
        ASSERT_EQ(kineshow_next_frame(flic, &frame), KINESHOW_OK) << kineshow_last_error();
        EXPECT_EQ(pixels_of(frame), a.pictures[i]) << "frame " << i + 1;
        EXPECT_EQ(Bytes(frame.colors6, frame.colors6 + 768), a.colors[i]) << "frame " << i + 1;
    }
    // The encoder is never given a ring frame, so this one is of its own making and has to lead
    // from the last picture back to the first.
    ASSERT_EQ(kineshow_next_frame(flic, &frame), KINESHOW_OK);
    EXPECT_EQ(frame.is_ring, 1);
    EXPECT_EQ(pixels_of(frame), a.pictures[0]);
    EXPECT_EQ(kineshow_next_frame(flic, &frame), KINESHOW_END);
}

TEST(LibraryApi, EncodedFramesDecodeToTheSamePixelsAndColours) {
    struct Case {
        const char *name;
        int width, height, fli;
    };
    // The FLC has an odd width, the FLI the one size that format allows.
    const Case cases[] = {{"FLC", 37, 11, 0}, {"FLI", 320, 200, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Animation a =
            animation(static_cast<unsigned>(c.width), static_cast<unsigned>(c.height), 5);
        kineshow_encode_params params{};
        params.width = c.width;
        params.height = c.height;
        params.speed_ms = 50;
        params.fli = c.fli;
        params.check = 1;
        // Into memory, each row given with a stride wider than the picture.
        kineshow_encoder *enc = nullptr;
        ASSERT_EQ(kineshow_encoder_new(&params, &enc), KINESHOW_OK) << kineshow_last_error();
        // Three bytes more than the width, 40 for the FLC and 323 for the FLI, so that an encoder
        // which took the rows as packed would go wrong from the second row on.
        const std::size_t stride = static_cast<std::size_t>(c.width) + 3;
        for (std::size_t i = 0; i < a.pictures.size(); ++i) {
            // The padding is 99, a value that animation() never gives a pixel, so padding taken
            // for picture cannot go unnoticed.
            Bytes rows(stride * static_cast<std::size_t>(c.height), 99);
            for (int y = 0; y < c.height; ++y)
                std::memcpy(rows.data() + static_cast<std::size_t>(y) * stride,
                            a.pictures[i].data() + static_cast<std::size_t>(y * c.width),
                            static_cast<std::size_t>(c.width));
            ASSERT_EQ(kineshow_encoder_add(enc, rows.data(), stride, a.colors[i].data()),
                      KINESHOW_OK)
                << kineshow_last_error();
        }
        void *bytes = nullptr;
        std::size_t size = 0;
        ASSERT_EQ(kineshow_encoder_finish_memory(enc, &bytes, &size), KINESHOW_OK)
            << kineshow_last_error();
        void *again = nullptr;
        std::size_t again_size = 0;
        // Finishing ends the encoder's work, and a second call is refused. The two extra variables
        // keep the first result from being overwritten.
        EXPECT_EQ(kineshow_encoder_finish_memory(enc, &again, &again_size), KINESHOW_INVALID);
        // Freed before the bytes are used: they belong to the caller and must outlive the encoder.
        kineshow_encoder_free(enc);
        Open f;
        ASSERT_EQ(kineshow_open_memory(bytes, size, nullptr, &f.flic), KINESHOW_OK);
        // Can go at once, because opening from memory copies the bytes.
        kineshow_free(bytes);
        kineshow_info info;
        ASSERT_EQ(kineshow_get_info(f.flic, &info), KINESHOW_OK);
        EXPECT_EQ(info.kind, c.fli ? KINESHOW_FLI : KINESHOW_FLC);
        // Five pictures were added, so the header must not count the ring frame.
        EXPECT_EQ(info.frames, 5u);
        expect_decodes_to(f.flic, a);

        // Into a file, with the C++ owner.
        const std::string path = temp_dir() + "/encoded-" + c.name + ".flc";
        {
            // Lives in a block of its own, so the encoder is destroyed before the file is opened
            // again. The rows are packed this time, the stride being the width.
            kineshow::Encoder encoder(params);
            for (std::size_t i = 0; i < a.pictures.size(); ++i)
                encoder.add(a.pictures[i].data(), static_cast<std::size_t>(c.width),
                            a.colors[i].data());
            encoder.finish(path);
        }
        Open g;
        ASSERT_EQ(kineshow_open_path(path.c_str(), nullptr, &g.flic), KINESHOW_OK);
        expect_decodes_to(g.flic, a);
    }
}

TEST(LibraryApi, EncoderRefusesWhatItCannotCode) {
    kineshow_encode_params params{};
    params.width = 100;
    params.height = 100;
    params.fli = 1; // an FLI is 320 x 200
    kineshow_encoder *enc = nullptr;
    EXPECT_EQ(kineshow_encoder_new(&params, &enc), KINESHOW_CANNOT_ENCODE);
    EXPECT_EQ(enc, nullptr);
    params.fli = 0;
    params.width = 0;
    EXPECT_EQ(kineshow_encoder_new(&params, &enc), KINESHOW_CANNOT_ENCODE);
    params.width = 2;
    params.height = 1;
    ASSERT_EQ(kineshow_encoder_new(&params, &enc), KINESHOW_OK);
    Bytes colors(768, 0);
    const std::uint8_t pixels[2] = {0, 1};
    const std::string path = temp_dir() + "/never.flc";
    // With no frame there is nothing to write, and the call must not leave an empty file at the
    // path; the access check below looks for one.
    EXPECT_EQ(kineshow_encoder_finish(enc, path.c_str()), KINESHOW_INVALID); // no frame yet
    // One above 63, the largest 6-bit value. Byte 7 is the green of entry 2, so colours that no
    // pixel uses are checked as well.
    colors[7] = 64;
    EXPECT_EQ(kineshow_encoder_add(enc, pixels, 2, colors.data()), KINESHOW_INVALID);
    EXPECT_EQ(kineshow_encoder_add(enc, pixels, 1, colors.data()), KINESHOW_INVALID);
    kineshow_encoder_free(enc);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    // Nothing is left where the file could not be written.
    params.width = 2;
    ASSERT_EQ(kineshow_encoder_new(&params, &enc), KINESHOW_OK);
    // Back in range, so that the add succeeds and the failure tested next is that of the writing
    // alone.
    colors[7] = 0;
    ASSERT_EQ(kineshow_encoder_add(enc, pixels, 2, colors.data()), KINESHOW_OK);
    const std::string nowhere = temp_dir() + "/no-such-folder/out.flc";
    // The folder is missing, so the file cannot be created; the text has to pass on the system's
    // reason.
    EXPECT_EQ(kineshow_encoder_finish(enc, nowhere.c_str()), KINESHOW_WRITE);
    EXPECT_NE(std::string(kineshow_last_error()).find("No such file or directory"),
              std::string::npos)
        << kineshow_last_error();
    kineshow_encoder_free(enc);
}

TEST(LibraryApi, CppHeaderOwnsAndThrows) {
    const Bytes bytes = flic_of(three_frames());
    kineshow::Flic flic = kineshow::Flic::open_memory(bytes.data(), bytes.size());
    EXPECT_EQ(flic.info().frames, 3u);
    kineshow_frame frame;
    unsigned count = 0;
    while (flic.next(&frame))
        ++count;
    // The three frames and the ring frame, which next() counts as a frame like the C function
    // does.
    EXPECT_EQ(count, 4u);
    // next() returns false for either kind of end, so this is how a caller tells a complete flic
    // from one that stops too soon.
    EXPECT_FALSE(flic.ends_early());
    flic.seek(2, &frame);
    EXPECT_EQ(pixels_of(frame), picture_after(2));
    kineshow::Flic moved = std::move(flic);
    // The move hands the flic over and leaves null behind, so only one of the two objects closes
    // it.
    EXPECT_EQ(flic.get(), nullptr);
    moved.rewind();
    EXPECT_TRUE(moved.next(&frame));

    const Bytes junk(200, 'x');
    try {
        kineshow::Flic::open_memory(junk.data(), junk.size());
        // Reached only if nothing was thrown; without it the test would pass when the open wrongly
        // succeeds.
        ADD_FAILURE() << "no exception";
    } catch (const kineshow::Error &e) {
        EXPECT_EQ(e.status(), KINESHOW_BAD_FILE);
        // The exception carries the same status and text that the C function gives for these
        // bytes.
        EXPECT_STREQ(e.what(), "not a flic file");
    }
    const std::string path = write_temp(bytes, "cpp.flc");
    EXPECT_NE(kineshow::survey_json(path).find("\"frames\""), std::string::npos);
}

TEST(LibraryApiSamples, EveryFrameOfEverySampleHasItsDigests) {
    const std::vector<std::string> digests = samples("real", ".frames.json");
    if (digests.empty()) GTEST_SKIP() << "no samples at " << KINESHOW_SAMPLES;
    for (const std::string &path : digests) {
        SCOPED_TRACE(path);
        std::ifstream in(path);
        const nlohmann::json expected = nlohmann::json::parse(in);
        nlohmann::json frames = expected["per_frame"];
        // The ring frame's digests are kept apart in the file. Added at the end, they match the
        // order in which the frames are handed on.
        if (expected.contains("ring")) frames.push_back(expected["ring"]);
        // The digest file names its flic without a folder, so the folder is taken from the digest
        // file's own path, slash included.
        const std::string flic_path =
            path.substr(0, path.rfind('/') + 1) + expected["file"].get<std::string>();
        Open f;
        ASSERT_EQ(kineshow_open_path(flic_path.c_str(), nullptr, &f.flic), KINESHOW_OK)
            << kineshow_last_error();
        kineshow_frame frame;
        for (const nlohmann::json &want : frames) {
            ASSERT_EQ(kineshow_next_frame(f.flic, &frame), KINESHOW_OK) << want["frame"];
            const Bytes pixels = pixels_of(frame);
            // The digest is over the packed pixels, so it does not depend on the stride. The
            // colours are digested as the 6-bit table, before any widening.
            EXPECT_EQ(md5_hex(pixels.data(), pixels.size()), want["idx"]) << want["frame"];
            EXPECT_EQ(md5_hex(frame.colors6, 768), want["pal"]) << want["frame"];
        }
        // No frame may be left after the last digest. The ends are above KINESHOW_OK and failures
        // below it, so this takes either end but no failure.
        EXPECT_GT(kineshow_next_frame(f.flic, &frame), KINESHOW_OK);
    }
}

TEST(LibraryApiSamples, EveryMalformedSampleEndsCleanly) {
    const std::vector<std::string> files = samples("malformed", "");
    if (files.empty()) GTEST_SKIP() << "no samples at " << KINESHOW_SAMPLES;
    for (const std::string &path : files) {
        SCOPED_TRACE(path);
        Open f;
        if (kineshow_open_path(path.c_str(), nullptr, &f.flic) != KINESHOW_OK) {
            // A refusal is a good result for a malformed file, provided that it comes with a text;
            // there is nothing to walk then.
            EXPECT_NE(std::strlen(kineshow_last_error()), 0u);
            continue;
        }
        kineshow_frame frame;
        kineshow_status status;
        unsigned frames = 0;
        while ((status = kineshow_next_frame(f.flic, &frame)) == KINESHOW_OK)
            ASSERT_LT(++frames, 70000u);
        // Only a status below 0 is a failure and needs a text; the normal and the early end are
        // above it.
        if (status < 0) {
            EXPECT_NE(std::strlen(kineshow_last_error()), 0u);
        }
        // A seek back over what was read, and the survey, end cleanly too.
        kineshow_seek(f.flic, 1, &frame);
        // Starts as null, so the free below has a defined value even when the survey gives no
        // text.
        char *json = nullptr;
        kineshow_survey_json(path.c_str(), &json, nullptr);
        kineshow_free(json);
    }
}

} // namespace
