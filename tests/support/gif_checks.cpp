#include "gif_checks.h"

#include "flic.h"
#include "gif_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace gif_checks {

namespace {

std::uint8_t widen(std::uint8_t v) {
    return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

// The picture's row (or column) shown at each output position, before the
// scale. A 320 x 200 picture's pixels were 6/5 as tall as wide: every fifth
// row twice, from the first. The other modes' pixels, by their shape.
struct ModeStretch {
    int width, height;
    bool rows; // or columns
    int num, den;
};
constexpr ModeStretch mode_stretches[] = {
    {320, 400, false, 5, 3},
    {640, 200, true, 12, 5},
    {640, 350, true, 48, 35},
    {640, 400, true, 6, 5},
};

std::vector<int> shown_lines(int width, int height, bool rows, const Shape &shape) {
    const int length = rows ? height : width;
    int num = 1, den = 1;
    for (const ModeStretch &m : mode_stretches)
        if (shape.aspect && m.width == width && m.height == height && m.rows == rows) {
            num = m.num;
            den = m.den;
        }
    std::vector<int> lines;
    for (int i = 0; i < length; ++i) {
        int times = 1;
        if (shape.aspect && rows && width == 320 && height == 200) {
            times = i % 5 == 0 ? 2 : 1;
        } else if (num != den) {
            // Output positions j show floor(j * den / num), every pixel at least once.
            const long long first = (static_cast<long long>(i) * num + den - 1) / den;
            const long long next = (static_cast<long long>(i + 1) * num + den - 1) / den;
            times = static_cast<int>(next - first);
        }
        for (int k = 0; k < times * shape.scale; ++k)
            lines.push_back(i);
    }
    return lines;
}

std::vector<std::uint8_t> screen_rgb(const Screen &s, const std::vector<int> &rows,
                                     const std::vector<int> &columns) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(rows.size() * columns.size() * 3);
    for (const int y : rows)
        for (const int x : columns) {
            const Color &c = s.colors[s.pixels[y * s.width + x]];
            rgb.insert(rgb.end(), {widen(c.r), widen(c.g), widen(c.b)});
        }
    return rgb;
}

// The time per frame, units / per_second s, read from the header's bytes.
struct FrameTime {
    long long units = 0;
    long long per_second = 1000;
};

FrameTime header_time(const std::string &path) {
    FrameTime time;
    std::uint8_t head[20] = {};
    if (FILE *file = std::fopen(path.c_str(), "rb")) {
        if (std::fread(head, 1, sizeof head, file) != sizeof head)
            std::memset(head, 0, sizeof head);
        std::fclose(file);
    }
    const std::int32_t speed = static_cast<std::int32_t>(
        head[16] | head[17] << 8 | head[18] << 16 | static_cast<std::uint32_t>(head[19]) << 24);
    time.units = speed < 0 ? 0 : speed;
    time.per_second = (head[4] | head[5] << 8) == 0xAF11 ? 70 : 1000;
    return time;
}

long long rounded_start(const FrameTime &t, long long k) {
    return std::llround(static_cast<long double>(k) * t.units * 100 / t.per_second);
}

double frames_ms(const FrameTime &t, long long frames) {
    return static_cast<double>(static_cast<long double>(frames) * t.units * 1000 / t.per_second);
}

// Steps through the GIF, adding up the delays.
struct GifWalk {
    GifPlayer player;
    long long total = 0; // hundredths shown before the next image
    int last_delay = -1;

    explicit GifWalk(const std::string &path) : player(path) {}

    // Draws images up to the next that changes the canvas; those that
    // change nothing carry on the delay before them. False when none is
    // left.
    bool next_picture() {
        while (true) {
            const std::vector<std::uint8_t> before = player.canvas();
            const std::size_t index = player.drawn();
            if (!player.draw_next()) return false;
            const GifStep &step = player.movie().steps[index];
            EXPECT_EQ(step.disposal, 1) << "image " << index;
            const bool changed = index == 0 || player.canvas() != before;
            if (changed) {
                last_delay = step.delay;
                return true;
            }
            EXPECT_EQ(last_delay, 0xFFFF) << "image " << index << " changes nothing";
            total += step.delay;
            last_delay = step.delay;
        }
    }

    // A picture whose changes lie far apart may be drawn by several
    // images, each before the last of no delay: draws them until the
    // canvas is the picture. False when the GIF ends before.
    bool finish_picture(const std::vector<std::uint8_t> &want) {
        while (player.canvas() != want && last_delay == 0) {
            const std::size_t index = player.drawn();
            if (!player.draw_next()) return false;
            const GifStep &step = player.movie().steps[index];
            EXPECT_EQ(step.disposal, 1) << "image " << index;
            last_delay = step.delay;
        }
        return true;
    }
};

} // namespace

std::size_t expect_shows(const std::string &gif_path, const std::string &flic_path, Shape shape) {
    Flic flic{};
    EXPECT_EQ(flic_open(&flic, flic_path.c_str()), Success);
    Screen screen{};
    EXPECT_EQ(screen_open_memory(&screen, static_cast<Short>(flic.head.width),
                                 static_cast<Short>(flic.head.height)),
              Success);
    const FrameTime time = header_time(flic_path);
    const std::vector<int> rows = shown_lines(screen.width, screen.height, true, shape);
    const std::vector<int> columns = shown_lines(screen.width, screen.height, false, shape);
    GifWalk gif(gif_path);
    EXPECT_TRUE(gif.player.movie().ok) << gif.player.movie().error;
    EXPECT_EQ(gif.player.movie().width, static_cast<int>(columns.size()));
    EXPECT_EQ(gif.player.movie().height, static_cast<int>(rows.size()));

    std::vector<Pixel> last_pixels;
    Color last_colors[ColorCount] = {};
    std::size_t pictures = 0;
    long long picture_frame = 0; // the frame the picture on show started at
    long long picture_shown = 0; // and the GIF's time then
    // Each picture lasts its frames' time, within 10 ms.
    const auto expect_duration = [&](long long next_frame) {
        const double shown_ms = static_cast<double>(gif.total - picture_shown) * 10;
        EXPECT_LE(std::fabs(shown_ms - frames_ms(time, next_frame - picture_frame)), 10.0)
            << "picture from frame " << picture_frame + 1;
    };
    const unsigned count = flic.head.frames == 0 ? 1 : flic.head.frames;
    long long frames = 0;
    for (unsigned k = 0; k < count; ++k) {
        if (flic_next_frame(&flic, &screen) != Success) break;
        ++frames;
        const std::size_t size =
            static_cast<std::size_t>(screen.width) * static_cast<std::size_t>(screen.height);
        const bool same = k > 0 && std::memcmp(last_pixels.data(), screen.pixels, size) == 0 &&
                          std::memcmp(last_colors, screen.colors, sizeof last_colors) == 0;
        last_pixels.assign(screen.pixels, screen.pixels + size);
        std::memcpy(last_colors, screen.colors, sizeof last_colors);
        if (same) continue;
        const std::vector<std::uint8_t> rgb = screen_rgb(screen, rows, columns);
        if (k > 0 && rgb == gif.player.canvas()) continue; // other indices, the same colours
        SCOPED_TRACE("frame " + std::to_string(k + 1));
        if (!gif.next_picture() || !gif.finish_picture(rgb)) {
            ADD_FAILURE() << "the GIF ends before this picture";
            break;
        }
        if (k > 0) {
            EXPECT_EQ(gif.total, rounded_start(time, k));
            expect_duration(k);
        }
        EXPECT_TRUE(gif.player.canvas() == rgb) << "the pixels differ";
        ++pictures;
        picture_frame = k;
        picture_shown = gif.total;
        gif.total += gif.last_delay;
    }
    // What is left may only carry on the last delay.
    EXPECT_FALSE(gif.next_picture()) << "the GIF shows more pictures than the flic";
    EXPECT_EQ(gif.total, rounded_start(time, frames));
    expect_duration(frames);
    // The pass lasts the header's time, within 5 ms.
    EXPECT_LE(std::fabs(static_cast<double>(gif.total) * 10 - frames_ms(time, frames)), 5.0);
    screen_close(&screen);
    flic_close(&flic);
    return pictures;
}

} // namespace gif_checks
