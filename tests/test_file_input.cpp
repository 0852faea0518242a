// Input the reader gets through the file layer: regular files mapped, or
// read through the handle's window, input that cannot seek read whole into
// memory (and kept by its name), bytes handed over in memory, a file cut
// short while it is open, and waits for input that a stop ends.
#include "md5.h"
#include "reader_checks.h"
#include "scripted_machine.h"

#include <string>
#include <unistd.h>
#include <vector>

using fixture::Bytes;
using fixture::Chunk;
using fixture::Frame;
using reader_checks::open_file_count;
using reader_checks::TestScreen;

namespace {

// The screen's pixels after each frame, for frames frames read from the
// flic's position on.
std::vector<std::string> frame_digests(Flic *flic, int frames) {
    TestScreen screen(static_cast<Short>(flic->head.width), static_cast<Short>(flic->head.height));
    std::vector<std::string> digests;
    for (int i = 0; i < frames; ++i) {
        const ErrCode err = flic_next_frame(flic, screen.get());
        const std::vector<Pixel> pixels = screen.pixels();
        digests.push_back(std::to_string(err) + " " + md5_hex(pixels.data(), pixels.size()));
    }
    return digests;
}

// One pass through the frames and then a lap from the second frame on, as
// the looping player reads them.
std::vector<std::string> pass_and_lap(const char *name) {
    Flic flic{};
    if (flic_open(&flic, name) < 0) return {"cannot open"};
    const int frames = flic.head.frames;
    std::vector<std::string> digests = frame_digests(&flic, frames + 1);
    if (fill_in_frame2(&flic) < 0) digests.push_back("no second frame");
    file_seek(flic.handle, flic.head.oframe2);
    const std::vector<std::string> lap = frame_digests(&flic, frames);
    digests.insert(digests.end(), lap.begin(), lap.end());
    flic_close(&flic);
    return digests;
}

Bytes pixels_of(unsigned width, unsigned height, unsigned seed) {
    Bytes pixels(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>((i * seed) >> 3);
    return pixels;
}

// Frames of every size class: whole-picture literals larger than any read
// window, byte runs, small deltas and header-only frames, in an order that
// puts frame boundaries everywhere in the reads.
Bytes mixed_flic(unsigned type, unsigned width, unsigned height) {
    std::vector<Frame> frames;
    Bytes before(static_cast<std::size_t>(width) * height, 0);
    for (unsigned k = 0; k < 9; ++k) {
        const Bytes after = pixels_of(width, height, 3 + k);
        Frame frame;
        switch (k % 3) {
        case 0:
            frame.chunks = {{fixture::Literal, after}};
            break;
        case 1:
            frame.chunks = {
                {fixture::Color256, fixture::color_payload({{0, 2, {1, 2, 3, 4, 5, 6}}})},
                {fixture::ByteRun, fixture::byte_run_encode(after, width, height)}};
            break;
        default:
            frame.chunks = {{type == 0xAF11 ? fixture::DeltaFli : fixture::DeltaFlc,
                             type == 0xAF11
                                 ? fixture::delta_fli_encode(before, after, width, height)
                                 : fixture::delta_flc_encode(before, after, width, height)}};
        }
        frames.push_back(frame);
        frames.push_back(Frame{}); // header only
        before = after;
    }
    fixture::Header header;
    header.type = type;
    header.width = width;
    header.height = height;
    return fixture::flic_bytes(header, frames);
}

TEST(FileInput, EveryWayInReadsTheSameFramesAsTheFileLapsIncluded) {
    struct Case {
        const char *what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"FLC with frames larger than a read window", mixed_flic(0xAF12, 640, 480)},
        {"FLI of small frames", mixed_flic(0xAF11, 64, 40)},
    };
    int name = 0;
    for (const Case &c : cases) {
        const int files_before = open_file_count();
        const std::string file = testing_files::write_temp(c.bytes);
        const std::vector<std::string> expected = pass_and_lap(file.c_str());
        ASSERT_GT(expected.size(), 10U) << c.what;

        const testing_files::FifoWriter fifo(c.bytes, false);
        EXPECT_EQ(pass_and_lap(fifo.path().c_str()), expected) << c.what << ", from a FIFO";
        EXPECT_TRUE(fifo.written());
        // The writer has gone: the bytes are found again by the name.
        EXPECT_EQ(pass_and_lap(fifo.path().c_str()), expected) << c.what << ", opened again";

        const std::string kept = "kept in memory " + std::to_string(++name);
        ASSERT_EQ(
            file_keep_in_memory(kept.c_str(), c.bytes.data(), static_cast<Ulong>(c.bytes.size())),
            Success);
        EXPECT_EQ(pass_and_lap(kept.c_str()), expected) << c.what << ", from memory";
        EXPECT_EQ(open_file_count(), files_before) << c.what;
    }
}

TEST(FileInput, HandlesOnTheSameBytesKeepTheirOwnPlace) {
    const Bytes bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(file_keep_in_memory("ten bytes", bytes.data(), 10), Success);
    FileHandle first = -1, second = -1;
    ASSERT_EQ(file_open_to_read(&first, "ten bytes"), Success);
    ASSERT_EQ(file_open_to_read(&second, "ten bytes"), Success);
    EXPECT_NE(first, second);
    Uchar block[8] = {};
    Ushort got = 0;
    EXPECT_EQ(file_read_block(first, block, 4, &got), Success);
    EXPECT_EQ(got, 4);
    EXPECT_EQ(file_bytes_left(first), 6);
    EXPECT_EQ(file_bytes_left(second), 10);
    // New bytes for the name serve later opens; an open handle keeps its own.
    const Bytes other = {42};
    ASSERT_EQ(file_keep_in_memory("ten bytes", other.data(), 1), Success);
    EXPECT_EQ(file_read_block(first, block, 8, &got), Success);
    EXPECT_EQ(got, 6);
    EXPECT_EQ(block[0], 5);
    EXPECT_EQ(block[5], 10);
    EXPECT_EQ(file_seek(second, 9), 9);
    const Uchar *at = nullptr;
    Ulong seen = 0;
    EXPECT_EQ(file_read_view(second, 4, &at, &seen), Success);
    ASSERT_EQ(seen, 1U);
    EXPECT_EQ(at[0], 10);
    EXPECT_EQ(file_position(second), 10);
    file_close(first);
    file_close(second);
    ASSERT_EQ(file_open_to_read(&first, "ten bytes"), Success);
    EXPECT_EQ(file_bytes_left(first), 1);
    file_close(first);
}

TEST(FileInput, InputThatCannotSeekPastTheLimitIsRefused) {
    const int files_before = open_file_count();
    Flic flic{};
    EXPECT_EQ(flic_open(&flic, "/dev/zero"), ErrTooLarge);
    EXPECT_EQ(flic.handle, -1);
    EXPECT_EQ(open_file_count(), files_before);
}

// Another program cuts the file short while the reader has it open: the
// bytes past the cut read as zeros, nothing ends the process, and the file
// then ends where it now ends.
TEST(FileInput, AFileCutShortWhileOpenEndsWhereItNowEnds) {
    // Literal frames of 16 pages and a bit, enough of them for a file that
    // is mapped.
    constexpr unsigned Side = 256;
    std::vector<Frame> frames;
    for (unsigned i = 0; i < 20; ++i)
        frames.push_back(Frame{{Chunk{fixture::Literal, pixels_of(Side, Side, 3 + i)}}});
    fixture::Header header;
    header.width = header.height = Side;
    const std::string path = testing_files::write_temp(fixture::flic_bytes(header, frames));
    Flic whole{}, cut{};
    ASSERT_EQ(flic_open(&whole, path.c_str()), Success);
    ASSERT_EQ(flic_open(&cut, path.c_str()), Success);
    EXPECT_EQ(frame_digests(&cut, 2), frame_digests(&whole, 2));
    flic_close(&whole);
    // The third frame starts 32 pages in: all of it lies past the cut.
    ASSERT_EQ(truncate(path.c_str(), 4096), 0);
    TestScreen screen(Side, Side);
    const ErrCode third = flic_next_frame(&cut, screen.get());
    EXPECT_TRUE(third < 0 || third == EndOfFlic) << third;
    EXPECT_EQ(flic_next_frame(&cut, screen.get()), EndOfFlic);
    EXPECT_EQ(file_bytes_left(cut.handle), 0);
    flic_close(&cut);
}

TEST(FileInput, AStopEndsAWaitForInput) {
    struct Case {
        const char *what;
        Bytes bytes;
        bool writer;
    };
    const Case cases[] = {
        {"a FIFO that no writer opens", {}, false},
        {"a writer that stalls after a few bytes", Bytes(3000, 0x11), true},
    };
    for (const Case &c : cases) {
        const int files_before = open_file_count();
        {
            const testing_files::FifoWriter fifo(c.bytes, true, c.writer);
            scripted::reset();
            scripted::stop_at_check(5);
            Flic flic{};
            EXPECT_EQ(flic_open(&flic, fifo.path().c_str()), ErrAbort) << c.what;
            EXPECT_EQ(scripted::stop_checks(), 5) << c.what;
            EXPECT_EQ(flic.handle, -1) << c.what;
            scripted::reset();
        }
        EXPECT_EQ(open_file_count(), files_before) << c.what << ": the writer's end is closed";
    }
}

} // namespace
