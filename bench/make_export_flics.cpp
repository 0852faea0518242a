// make_export_flics DIR: writes the flics that the export benchmark runs
// flic2png on, made with the fixture writer:
//   mixed-640x480.flc   600 frames: byte-run key frames every 50, word
//                       deltas of moving shapes between, a palette change
//                       every 25 frames and now and then a frame that
//                       changes nothing
//   long-320x200.fli    2000 frames of byte deltas, byte-run key frames
//                       every 100
//   empty-8192x8192.flc 65535 frames that change nothing (pass --empty N
//                       for another count)
#include "flic_writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using fixture::Bytes;
using fixture::Chunk;
using fixture::Frame;
using fixture::Header;

// A drawn background: diagonal bands of colour, dithered where two bands
// meet, and a patch of noise (a rendered texture) in one corner.
Bytes background(unsigned width, unsigned height) {
    Bytes pixels(std::size_t{width} * height);
    std::uint32_t state = 12345;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const unsigned band = (x + 2 * y) / 24;
            const unsigned step = (x + 2 * y) % 24;
            const unsigned dither = step >= 20 && ((x ^ y) & 1) != 0 ? 1 : 0;
            unsigned value = 16 + (band + dither) % 48;
            if (x < width / 4 && y < height / 4) {
                state = state * 1103515245u + 12345u;
                value = 64 + (state >> 16) % 16;
            }
            pixels[std::size_t{y} * width + x] = static_cast<std::uint8_t>(value);
        }
    return pixels;
}

// Draws a few filled shapes whose places depend on the frame number.
void draw_shapes(Bytes *pixels, unsigned width, unsigned height, unsigned frame) {
    for (unsigned k = 0; k < 6; ++k) {
        const unsigned size = height / 8 + k * 5;
        const unsigned x0 = (frame * (3 + k) + k * 97) % (width - size);
        const unsigned y0 = (frame * (2 + k % 3) + k * 53) % (height - size);
        for (unsigned y = y0; y < y0 + size; ++y)
            for (unsigned x = x0; x < x0 + size; ++x) {
                const int dx = static_cast<int>(x - x0) - static_cast<int>(size / 2);
                const int dy = static_cast<int>(y - y0) - static_cast<int>(size / 2);
                if (dx * dx + dy * dy <= static_cast<int>(size * size / 4))
                    (*pixels)[std::size_t{y} * width + x] =
                        static_cast<std::uint8_t>(200 + k * 8 + (x + y) % 4);
            }
    }
}

Chunk palette_chunk(unsigned frame) {
    Bytes rgb;
    for (unsigned i = 0; i < 256; ++i) {
        rgb.push_back(static_cast<std::uint8_t>((i + frame) % 64));
        rgb.push_back(static_cast<std::uint8_t>((i * 3 + frame) % 64));
        rgb.push_back(static_cast<std::uint8_t>((i * 7) % 64));
    }
    return {fixture::Color64, fixture::color_payload({{0, 0, rgb}})};
}

// Frames of moving shapes over the background; delta frames coded by
// encode, key frames by byte runs.
template <typename Encode>
std::vector<Frame> animation(unsigned width, unsigned height, unsigned count, unsigned key_every,
                             unsigned palette_every, unsigned still_every, unsigned delta_type,
                             Encode encode) {
    const Bytes back = background(width, height);
    std::vector<Frame> frames;
    Bytes before;
    for (unsigned n = 0; n <= count; ++n) { // the last one is the ring frame
        Bytes picture = back;
        // A still frame leaves the shapes where they were.
        const bool still = still_every != 0 && n % still_every == still_every - 1;
        draw_shapes(&picture, width, height, still && n > 0 ? n - 1 : n);
        if (n == count) picture = frames.empty() ? picture : before; // ring: no change
        Frame frame;
        if (palette_every != 0 && n % palette_every == 0 && n < count)
            frame.chunks.push_back(palette_chunk(n));
        if (n == 0 || (key_every != 0 && n % key_every == 0 && n < count))
            frame.chunks.push_back(
                {fixture::ByteRun, fixture::byte_run_encode(picture, width, height)});
        else if (picture != before)
            frame.chunks.push_back({delta_type, encode(before, picture, width, height)});
        frames.push_back(frame);
        before = picture;
    }
    return frames;
}

bool write(const std::string &path, const Header &header, const std::vector<Frame> &frames) {
    if (fixture::write_file(path, fixture::flic_bytes(header, frames))) {
        std::printf("%s\n", path.c_str());
        return true;
    }
    std::fprintf(stderr, "make_export_flics: %s: cannot write\n", path.c_str());
    return false;
}

} // namespace

int main(int argc, char **argv) {
    long empty_frames = 65535;
    if (argc == 4 && std::strcmp(argv[2], "--empty") == 0) empty_frames = std::atol(argv[3]);
    if ((argc != 2 && argc != 4) || empty_frames < 1 || empty_frames > 65535) {
        std::fputs("usage: make_export_flics DIR [--empty FRAMES]\n", stderr);
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;

    Header mixed;
    mixed.width = 640;
    mixed.height = 480;
    mixed.speed = 40;
    ok &= write(dir + "/mixed-640x480.flc", mixed,
                animation(640, 480, 600, 50, 25, 17, fixture::DeltaFlc, fixture::delta_flc_encode));

    Header long_fli;
    long_fli.type = 0xAF11;
    long_fli.width = 320;
    long_fli.height = 200;
    long_fli.speed = 4; // in 1/70 s, as FLI counts
    ok &= write(dir + "/long-320x200.fli", long_fli,
                animation(320, 200, 2000, 100, 0, 0, fixture::DeltaFli, fixture::delta_fli_encode));

    Header empty;
    empty.width = 8192;
    empty.height = 8192;
    empty.frames = empty_frames;
    ok &= write(dir + "/empty-8192x8192.flc", empty,
                std::vector<Frame>(static_cast<std::size_t>(empty_frames) + 1));
    return ok ? 0 : 1;
}
