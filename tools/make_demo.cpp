// make_demo OUT.flc [WIDTHxHEIGHT [MILLIS]]: writes the demo animation, an
// FLC of a few seconds (320 x 200 at 70 ms a frame unless told otherwise)
// that uses every chunk kind the player decodes: a cycling plasma behind a
// bouncing ball and a band of scrolling bars. The benchmarks make bigger
// ones.
#include "flic_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using fixture::Bytes;
using fixture::Chunk;
using fixture::Frame;

namespace {

unsigned width = 320;
unsigned height = 200;
constexpr int pictures = 48;
constexpr unsigned plasma_first = 16; // entries 16 .. 79 cycle
constexpr unsigned plasma_colors = 64;
constexpr unsigned ball_first = 80; // 16 shades
constexpr unsigned bars_first = 96; // 8 colours
constexpr double ball_radius = 24;  // in rows of the 320 x 200 layout

struct Rgb {
    double r, g, b;
};

Rgb hue(double h) {
    const double r = 0.5 + 0.5 * std::cos(6.2832 * h);
    const double g = 0.5 + 0.5 * std::cos(6.2832 * (h - 1.0 / 3));
    const double b = 0.5 + 0.5 * std::cos(6.2832 * (h - 2.0 / 3));
    return {r, g, b};
}

// The palette of picture k, as 8-bit components: the plasma's entries turn
// by k places.
Bytes palette(int k) {
    Bytes rgb(768, 0);
    auto set = [&](unsigned i, Rgb c) {
        rgb[3 * i] = static_cast<std::uint8_t>(c.r * 255);
        rgb[3 * i + 1] = static_cast<std::uint8_t>(c.g * 255);
        rgb[3 * i + 2] = static_cast<std::uint8_t>(c.b * 255);
    };
    for (unsigned i = 1; i < 16; ++i)
        set(i, {i / 15.0, i / 15.0, i / 15.0});
    for (unsigned i = 0; i < plasma_colors; ++i) {
        const Rgb c = hue(static_cast<double>((i + static_cast<unsigned>(k)) % plasma_colors) /
                          plasma_colors);
        set(plasma_first + i, {0.15 + 0.5 * c.r, 0.1 + 0.45 * c.g, 0.2 + 0.6 * c.b});
    }
    for (unsigned i = 0; i < 16; ++i)
        set(ball_first + i, {1.0, 0.3 + 0.7 * i / 15.0, 0.1 + 0.9 * i / 15.0});
    for (unsigned i = 0; i < 8; ++i)
        set(bars_first + i, hue(i / 8.0));
    return rgb;
}

Bytes picture(int k) {
    Bytes p(width * height);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const double v = std::sin(x / 23.0) + std::sin(y / 17.0) + std::sin((x + y) / 31.0) +
                             std::sin(std::hypot(x - width / 2.0, y - height / 2.0) / 13.0);
            p[y * width + x] = static_cast<std::uint8_t>(
                plasma_first + static_cast<unsigned>((v + 4) / 8 * plasma_colors) % plasma_colors);
        }
    // The scene is laid out for 320 x 200 and stretched to the size asked.
    const double sx = width / 320.0;
    const double sy = height / 200.0;
    // 320 x 200 fills a 4:3 monitor, so its pixels are 5:6, taller than
    // wide: a ball that looks round there is 1.2 times as many pixels wide
    // as high. Stretched to another size shown 4:3, it stays round.
    const int radius_x = std::max(1, static_cast<int>(ball_radius * 1.2 * sx));
    const int radius_y = std::max(1, static_cast<int>(ball_radius * sy));
    for (unsigned y = height * 4 / 5; y < height * 22 / 25; ++y) // bars scrolling left
        for (unsigned x = 0; x < width; ++x)
            p[y * width + x] = static_cast<std::uint8_t>(bars_first + ((x + 6 * k) / 20) % 8);
    const double t = static_cast<double>(k) / pictures;
    const double cx = sx * (160 + 120 * std::sin(6.2832 * t));
    const double cy = sy * (110 - 80 * std::fabs(std::cos(6.2832 * 1.5 * t)));
    for (int y = -radius_y; y <= radius_y; ++y)
        for (int x = -radius_x; x <= radius_x; ++x) {
            // Where the pixel lies on the round ball, in units of 1/24 of its radius.
            const double bx = x * ball_radius / radius_x;
            const double by = y * ball_radius / radius_y;
            if (std::hypot(bx, by) > ball_radius) continue;
            const int px = static_cast<int>(cx) + x;
            const int py = static_cast<int>(cy) + y;
            if (px < 0 || py < 0 || px >= static_cast<int>(width) || py >= static_cast<int>(height))
                continue;
            const double light = std::max(0.0, 1 - std::hypot(bx + 8, by + 8) / 32);
            p[py * width + px] =
                static_cast<std::uint8_t>(ball_first + static_cast<unsigned>(light * 15.99));
        }
    return p;
}

Chunk full_palette(int k) {
    return {fixture::Color256, fixture::color_payload({{0, 0, palette(k)}})};
}

// The plasma's turned entries, as 6-bit components.
Chunk plasma_cycle(int k) {
    const Bytes rgb = palette(k);
    Bytes six(rgb.begin() + 3 * plasma_first, rgb.begin() + 3 * (plasma_first + plasma_colors));
    for (auto &v : six)
        v = static_cast<std::uint8_t>(v >> 2);
    return {fixture::Color64, fixture::color_payload({{plasma_first, plasma_colors, six}})};
}

} // namespace

int main(int argc, char **argv) {
    std::int32_t speed = 70;
    const bool sized = argc >= 3 && std::sscanf(argv[2], "%ux%u", &width, &height) == 2 &&
                       width > 0 && height > 0 && width <= 4096 && height <= 4096;
    const bool timed = argc == 4 && std::sscanf(argv[3], "%d", &speed) == 1 && speed > 0;
    if (argc < 2 || argc > 4 || (argc >= 3 && !sized) || (argc == 4 && !timed)) {
        std::fputs("usage: make_demo OUT.flc [WIDTHxHEIGHT [MILLIS]]\n", stderr);
        return 2;
    }
    std::vector<Bytes> p;
    for (int k = 0; k < pictures; ++k)
        p.push_back(picture(k));
    std::vector<Frame> frames;
    frames.push_back(
        {{full_palette(0), {fixture::ByteRun, fixture::byte_run_encode(p[0], width, height)}}});
    for (int k = 1; k < pictures; ++k) {
        Frame f{{plasma_cycle(k)}};
        if (k == pictures / 2) { // once: black, then the picture whole
            f.chunks.push_back({fixture::Black, {}});
            f.chunks.push_back({fixture::Literal, p[k]});
        } else if (k % 4 == 0) {
            f.chunks.push_back(
                {fixture::DeltaFli, fixture::delta_fli_encode(p[k - 1], p[k], width, height)});
        } else {
            f.chunks.push_back(
                {fixture::DeltaFlc, fixture::delta_flc_encode(p[k - 1], p[k], width, height)});
        }
        f.chunks.push_back({fixture::Thumbnail, Bytes(4, 0)}); // passed over by players
        frames.push_back(f);
    }
    // The ring frame brings back the first picture and its colours.
    frames.push_back(
        {{full_palette(0),
          {fixture::DeltaFlc, fixture::delta_flc_encode(p[pictures - 1], p[0], width, height)}}});
    fixture::Header header;
    header.width = width;
    header.height = height;
    header.speed = speed;
    if (!fixture::write_file(argv[1], fixture::flic_bytes(header, frames))) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
