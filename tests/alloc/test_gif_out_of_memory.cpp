// The GIF driver when memory runs out: every allocation through operator
// new of a driver run made to fail in turn, the first, the second, and so
// on, until a run needs no more. Each failed run must say "out of memory"
// for the flic, close without keeping, and leave nothing behind (the
// sanitizer build also finds what it leaks). A program of its own, as it
// replaces the global operator new.
#include "flic_writer.h"
#include "frame_output.h"
#include "gif_output.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Allocations left before one fails; negative: none fails.
long allocations_left = -1;
bool failed_one = false;

void *allocate(std::size_t size) {
    if (allocations_left == 0) {
        allocations_left = -1;
        failed_one = true;
        throw std::bad_alloc();
    }
    if (allocations_left > 0) --allocations_left;
    if (void *block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

// While one lives, no allocation fails: the test's own work and the
// reader's are not what is tested.
struct Unarmed {
    long saved = allocations_left;
    Unarmed() { allocations_left = -1; }
    ~Unarmed() { allocations_left = saved; }
    Unarmed(const Unarmed &) = delete;
    Unarmed &operator=(const Unarmed &) = delete;
};

} // namespace

void *operator new(std::size_t size) {
    return allocate(size);
}
void *operator new[](std::size_t size) {
    return allocate(size);
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void operator delete(void *block) noexcept {
    std::free(block);
}
void operator delete[](void *block) noexcept {
    std::free(block);
}
void operator delete(void *block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void *block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void *block, const std::nothrow_t &) noexcept {
    std::free(block);
}
void operator delete[](void *block, const std::nothrow_t &) noexcept {
    std::free(block);
}

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;

Bytes noise(std::size_t count, unsigned seed) {
    Bytes out(count);
    unsigned v = seed * 2654435761U + 1;
    for (auto &p : out) {
        v = v * 1103515245U + 12345U;
        p = static_cast<std::uint8_t>((v >> 16) % 32);
    }
    return out;
}

// Noise; three pixels far apart changed (several images); a new colour
// table (every pixel looked at); a frame that changes nothing, whose 400 s
// with the frame before's need an image that only carries time; new noise.
Bytes test_flic(unsigned side) {
    const std::size_t count = std::size_t{side} * side;
    const Bytes first = noise(count, 1);
    Bytes far = first;
    for (const std::size_t at : {std::size_t{0}, count / 2, count - 1})
        far[at] = static_cast<std::uint8_t>(far[at] ^ 0x40);
    Bytes rgb;
    for (unsigned i = 0; i < 256; ++i)
        rgb.insert(rgb.end(),
                   {static_cast<std::uint8_t>(i % 64), static_cast<std::uint8_t>((i * 3) % 64),
                    static_cast<std::uint8_t>((i * 7) % 64)});
    Bytes other = rgb;
    other[3] = 63;
    const auto colors = [](const Bytes &table) {
        return fixture::Chunk{fixture::Color64, fixture::color_payload({{0, 0, table}})};
    };
    const auto delta = [side](const Bytes &a, const Bytes &b) {
        return fixture::Chunk{fixture::DeltaFlc, fixture::delta_flc_encode(a, b, side, side)};
    };
    fixture::Header header;
    header.width = side;
    header.height = side;
    header.speed = 400000;
    const Bytes last = noise(count, 2);
    const std::vector<fixture::Frame> frames = {
        {{colors(rgb), {fixture::Literal, first}}},
        {{delta(first, far)}},
        {{colors(other)}},
        {},
        {{delta(far, last)}},
        {{delta(last, first)}}, // the ring frame
    };
    return fixture::flic_bytes(header, frames);
}

// One run of the driver over the flic, as the shared loop drives it, the
// driver's allocations failing from the given one on; true when it went
// through, false when it failed, having checked how.
bool run_driver(const char *input, const char *out, long failing) {
    Unarmed setting_up;
    Flic flic{};
    EXPECT_EQ(flic_open(&flic, input), Success);
    Screen screen{};
    EXPECT_EQ(screen_open_memory(&screen, static_cast<Short>(flic.head.width),
                                 static_cast<Short>(flic.head.height)),
              Success);
    GifOptions options;
    const OutputParams params{out, input, &flic, screen.width, screen.height, &options};
    std::string error;
    error.reserve(256);
    bool ok = false;
    allocations_left = failing;
    if (void *state = gif_output_driver.open(&params, &error)) {
        ok = true;
        for (Ushort index = 1; ok && index <= flic.head.frames; ++index) {
            FrameChange change{};
            {
                Unarmed reading;
                EXPECT_EQ(flic_next_frame(&flic, &screen), Success);
                screen_take_changes(&screen, &change.top, &change.bottom, &change.colors_changed);
            }
            ok = gif_output_driver.write_frame(state, index, &screen, &change, &error);
        }
        std::string close_error;
        if (!gif_output_driver.close(state, ok, &close_error)) {
            if (ok) error = close_error;
            ok = false;
        }
    }
    allocations_left = -1;
    screen_close(&screen);
    flic_close(&flic);
    if (!ok) {
        EXPECT_EQ(error, std::string(input) + ": out of memory");
    }
    return ok;
}

TEST(GifDriverOutOfMemory, EachFailedAllocationEndsTheRunCleanly) {
    // Short names in a folder of its own: the names' strings need no memory
    // of their own, so each failure falls in the driver's work.
    const std::string dir = testing_files::temp_dir();
    ASSERT_TRUE(fixture::write_file(dir + "/in.flc", test_flic(300)));
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    long failing = 0;
    for (; failing < 100000; ++failing) {
        SCOPED_TRACE("allocation " + std::to_string(failing));
        failed_one = false;
        // A run may also go through: the count of the pass's colours ends
        // early when the reader runs out, and the GIF is whole without it.
        const bool whole = run_driver("in.flc", "d.gif", failing);
        if (!failed_one) break;
        if (whole) {
            EXPECT_EQ(testing_files::folder_entries("."),
                      (std::vector<std::string>{"d.gif", "in.flc"}));
            fs::remove("d.gif");
        }
        EXPECT_EQ(testing_files::folder_entries("."), std::vector<std::string>{"in.flc"});
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(failing, 100); // the driver's allocations were reached
    EXPECT_EQ(testing_files::folder_entries("."), (std::vector<std::string>{"d.gif", "in.flc"}));
    fs::current_path(before);
}

} // namespace
