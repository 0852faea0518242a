// Helpers for the tests of the flic reader and the drawing routines: memory
// screens that close themselves, flics opened from bytes, frame bodies
// walked straight from memory, and bytes that sit against an inaccessible
// page so that any read past their end stops the test.
#pragma once

#include "flic_writer.h"
#include "reader/reader.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace reader_checks {

using fixture::Bytes;

// A screen held in memory, every pixel set to fill and every colour to 0.
class TestScreen {
  public:
    explicit TestScreen(Short width = ScreenWidth, Short height = ScreenHeight, Pixel fill = 0) {
        EXPECT_EQ(screen_open_memory(&s_, width, height), Success);
        if (s_.pixels != nullptr) std::memset(s_.pixels, fill, count());
    }
    ~TestScreen() { screen_close(&s_); }
    TestScreen(const TestScreen &) = delete;
    TestScreen &operator=(const TestScreen &) = delete;

    Screen *get() { return &s_; }
    int width() const { return s_.width; }
    int height() const { return s_.height; }
    Pixel at(int x, int y) const { return s_.pixels[y * s_.width + x]; }
    std::vector<Pixel> row(int y) const {
        return std::vector<Pixel>(s_.pixels + y * s_.width, s_.pixels + (y + 1) * s_.width);
    }
    std::vector<Pixel> pixels() const { return std::vector<Pixel>(s_.pixels, s_.pixels + count()); }
    void set_pixels(const std::vector<Pixel> &pixels) {
        std::memcpy(s_.pixels, pixels.data(), std::min(pixels.size(), count()));
        s_.black_kept = 0; // written around the drawing routines
    }
    const Color &color(int index) const { return s_.colors[index]; }
    void fill_colors(Color c) {
        for (Color &entry : s_.colors)
            entry = c;
    }

  private:
    std::size_t count() const {
        return static_cast<std::size_t>(s_.width) * static_cast<std::size_t>(s_.height);
    }
    Screen s_{};
};

inline std::array<int, 3> rgb(const Color &c) {
    return {c.r, c.g, c.b};
}

// A flic record as the decoders see it: the picture's size and its place.
inline Flic flic_at(unsigned width, unsigned height, Short xoff = 0, Short yoff = 0) {
    Flic flic{};
    flic.head.width = static_cast<Ushort>(width);
    flic.head.height = static_cast<Ushort>(height);
    flic.xoff = xoff;
    flic.yoff = yoff;
    return flic;
}

// A copy of some bytes that ends right before a page that cannot be read.
class GuardedBytes {
  public:
    explicit GuardedBytes(const Bytes &bytes) : size_(bytes.size()) {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t data_pages = (size_ + page - 1) / page;
        map_size_ = (data_pages + 1) * page;
        void *map =
            mmap(nullptr, map_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) {
            ADD_FAILURE() << "no memory for guarded bytes";
            map_ = nullptr;
            data_ = nullptr;
            return;
        }
        map_ = static_cast<Uchar *>(map);
        mprotect(map_ + data_pages * page, page, PROT_NONE);
        data_ = map_ + data_pages * page - size_;
        if (size_ > 0) std::memcpy(data_, bytes.data(), size_);
    }
    ~GuardedBytes() {
        if (map_ != nullptr) munmap(map_, map_size_);
    }
    GuardedBytes(const GuardedBytes &) = delete;
    GuardedBytes &operator=(const GuardedBytes &) = delete;

    const Uchar *begin() const { return data_; }
    const Uchar *end() const { return data_ + size_; }

  private:
    Uchar *map_ = nullptr;
    std::size_t map_size_ = 0;
    Uchar *data_ = nullptr;
    std::size_t size_ = 0;
};

// Walks a frame body held in memory, as flic_next_frame does once it has
// read it. The frame header claims frame_size bytes (by default the true
// size); a body shorter than that stands for a frame cut short by the end
// of its file.
inline ErrCode draw_body(const Flic &flic, Screen *s, const Bytes &body, long chunks,
                         long frame_size = -1) {
    FrameHead head{};
    head.size = static_cast<Long>(frame_size >= 0 ? frame_size
                                                  : static_cast<long>(FrameHeadSize + body.size()));
    head.type = FRAME_TYPE;
    head.chunks = static_cast<Short>(chunks);
    const GuardedBytes guarded(body);
    return decode_frame(&flic, &head, Cursor{guarded.begin(), guarded.end()}, s);
}

inline Bytes body_of(const std::vector<fixture::Chunk> &chunks) {
    Bytes body;
    for (const fixture::Chunk &chunk : chunks) {
        const Bytes bytes = fixture::chunk_bytes(chunk);
        body.insert(body.end(), bytes.begin(), bytes.end());
    }
    return body;
}

inline ErrCode draw_chunks(const Flic &flic, Screen *s, const std::vector<fixture::Chunk> &chunks) {
    return draw_body(flic, s, body_of(chunks), static_cast<long>(chunks.size()));
}

inline ErrCode draw_chunk(const Flic &flic, Screen *s, unsigned type, const Bytes &payload) {
    return draw_chunks(flic, s, {fixture::Chunk{type, payload}});
}

// A flic opened from bytes for one test and closed when the test ends.
class OpenFlic {
  public:
    explicit OpenFlic(const Bytes &bytes) : result_(testing_files::open_flic(&flic_, bytes)) {}
    ~OpenFlic() {
        if (result_ >= 0) flic_close(&flic_);
    }
    OpenFlic(const OpenFlic &) = delete;
    OpenFlic &operator=(const OpenFlic &) = delete;

    ErrCode result() const { return result_; }
    Flic *get() { return &flic_; }
    Flic *operator->() { return &flic_; }
    long position() const { return static_cast<long>(file_position(flic_.handle)); }

  private:
    Flic flic_{};
    ErrCode result_;
};

// The number of files the process has open.
inline int open_file_count() {
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd)
        if (fcntl(fd, F_GETFD) != -1) ++count;
    return count;
}

} // namespace reader_checks
