// Input the reader gets through the file layer: regular files read through
// the handle's window, input that cannot seek read whole into memory (and
// kept by its name), bytes handed over in memory, standard input, a file
// cut or rewritten while it is open, and waits for input that a stop ends.
#include "md5.h"
#include "reader_checks.h"
#include "scripted_machine.h"

#include "frame_output.h"
#include "png_output.h"

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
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
    if (flic_fill_in_frame2(&flic) < 0) digests.push_back("no second frame");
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

// Literal frames of 16 pages and a bit each, 20 of them: a file of more
// than a megabyte, several read windows long.
constexpr unsigned CutSide = 256;
Bytes big_literal_flic() {
    std::vector<Frame> frames;
    for (unsigned i = 0; i < 20; ++i)
        frames.push_back(Frame{{Chunk{fixture::Literal, pixels_of(CutSide, CutSide, 3 + i)}}});
    fixture::Header header;
    header.width = header.height = CutSide;
    return fixture::flic_bytes(header, frames);
}

// Writes the file and dates it a day back, so that rewriting it gives it
// a new modification time even within the clock's tick.
std::string write_dated_back(const Bytes &bytes) {
    const std::string path = testing_files::write_temp(bytes);
    timeval day_back[2] = {};
    gettimeofday(&day_back[0], nullptr);
    day_back[0].tv_sec -= 86400;
    day_back[1] = day_back[0];
    EXPECT_EQ(utimes(path.c_str(), day_back), 0);
    return path;
}

// What another program does to the file while the reader has it open.
enum class Change { Cut, CutAndRegrown, Rewritten };

void change_file(const std::string &path, const Bytes &bytes, Change change) {
    if (change == Change::Rewritten) {
        Bytes other = bytes;
        other[other.size() / 2] ^= 0xFF;
        fixture::write_file(path, other);
        return;
    }
    ASSERT_EQ(truncate(path.c_str(), 4096), 0);
    if (change == Change::CutAndRegrown) fixture::write_file(path, bytes);
}

struct ChangeCase {
    const char *what;
    Change change;
};
const ChangeCase change_cases[] = {
    {"cut short", Change::Cut},
    {"cut and written back whole", Change::CutAndRegrown},
    {"rewritten with one byte changed", Change::Rewritten},
};

// Another program changes the file while the reader has it open: the
// frames read before are the file's, and the first read that meets the
// change fails, as does every read after it; nothing reads as zeros.
TEST(FileInput, AFileChangedWhileOpenFailsFromTheFirstReadThatSeesIt) {
    const Bytes bytes = big_literal_flic();
    for (const ChangeCase &c : change_cases) {
        SCOPED_TRACE(c.what);
        const std::string path = write_dated_back(bytes);
        Flic whole{}, changing{};
        ASSERT_EQ(flic_open(&whole, path.c_str()), Success);
        ASSERT_EQ(flic_open(&changing, path.c_str()), Success);
        const std::vector<std::string> expected = frame_digests(&whole, 20);
        flic_close(&whole);
        EXPECT_EQ(frame_digests(&changing, 2),
                  std::vector<std::string>(expected.begin(), expected.begin() + 2));
        change_file(path, bytes, c.change);
        TestScreen screen(CutSide, CutSide);
        int frame = 2;
        ErrCode err = Success;
        while (frame < 20 && err == Success) {
            err = flic_next_frame(&changing, screen.get());
            const std::vector<Pixel> pixels = screen.pixels();
            if (err == Success) {
                EXPECT_EQ(std::to_string(err) + " " + md5_hex(pixels.data(), pixels.size()),
                          expected[static_cast<std::size_t>(frame)])
                    << "frame " << frame + 1;
            }
            ++frame;
        }
        EXPECT_EQ(err, ErrChanged);
        EXPECT_STREQ(flic_err_string(err), "changed while it was read");
        EXPECT_EQ(flic_next_frame(&changing, screen.get()), ErrChanged);
        flic_close(&changing);
    }
}

// flic2png's driver, with the input changed once frame 1 is written: the
// conversion fails with the reader's message, and the folder holds only
// the frames read before the change was seen, each whole; the frame being
// read then is not there.
struct ChangingRun {
    std::string input;
    Bytes bytes;
    Change change;
    void *png = nullptr; // png_output's state
    unsigned frames = 0; // written
};
ChangingRun *changing_run = nullptr;

void *changing_open(const OutputParams *params, std::string *error) {
    changing_run->png = png_output.open(params, error);
    return changing_run->png == nullptr ? nullptr : changing_run;
}
bool changing_write(void *state, unsigned index, const Screen *screen, const FrameChange *change,
                    std::string *error) {
    auto *run = static_cast<ChangingRun *>(state);
    if (!png_output.write_frame(run->png, index, screen, change, error)) return false;
    run->frames = index;
    if (index == 1) change_file(run->input, run->bytes, run->change);
    return true;
}
bool changing_close(void *state, bool keep, std::string *error) {
    return png_output.close(static_cast<ChangingRun *>(state)->png, keep, error);
}
const OutputDriver changing_driver = {"changing", changing_open, changing_write, changing_close};

TEST(FileInput, AConversionOfAFileChangedWhileReadFailsAndSaysSo) {
    for (const ChangeCase &c : change_cases) {
        SCOPED_TRACE(c.what);
        ChangingRun run{"", big_literal_flic(), c.change};
        run.input = write_dated_back(run.bytes);
        const std::string out = testing_files::temp_dir() + "/out";
        const PngOptions one_thread{1};
        changing_run = &run;
        testing::internal::CaptureStderr();
        const int status =
            output_run("flic2png", run.input.c_str(), out.c_str(), &changing_driver, &one_thread);
        const std::string err = testing::internal::GetCapturedStderr();
        changing_run = nullptr;
        EXPECT_EQ(status, 1);
        EXPECT_EQ(err, "flic2png: " + run.input + ": changed while it was read\n");
        // Frames read from the first window come before the failure.
        ASSERT_GE(run.frames, 1U);
        EXPECT_LT(run.frames, 20U);
        std::vector<std::string> names;
        for (unsigned n = 1; n <= run.frames; ++n)
            names.push_back(png_frame_name(static_cast<Ushort>(n), 19));
        EXPECT_EQ(testing_files::folder_entries(out), names);
    }
}

// With nothing mapped, a SIGBUS is no read of a cut file: sent by kill, or
// queued with an address in the file's bytes, it ends the process.
TEST(FileInput, ASigbusSentToTheProcessEndsIt) {
#ifdef KINESHOW_SANITIZE
    GTEST_SKIP() << "AddressSanitizer takes SIGBUS for itself";
#else
    const std::string path = testing_files::write_temp(big_literal_flic());
    for (const bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "queued with an address" : "sent by kill");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Flic flic{};
            if (flic_open(&flic, path.c_str()) < 0) _exit(3);
            const Uchar *at = nullptr;
            Ulong got = 0;
            if (file_read_view(flic.handle, 4096, &at, &got) < 0 || got != 4096) _exit(4);
            if (queued) {
                siginfo_t info{};
                info.si_signo = SIGBUS;
                info.si_code = BUS_ADRERR;
                info.si_addr = const_cast<Uchar *>(at);
                syscall(SYS_rt_sigqueueinfo, getpid(), SIGBUS, &info);
            } else {
                kill(getpid(), SIGBUS);
            }
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), SIGBUS);
        }
    }
#endif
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
