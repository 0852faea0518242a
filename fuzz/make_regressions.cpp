// Writes the fuzz targets' regression inputs with the fixture writer:
//   make_fuzz_regressions FLIC_DIR CHUNK_DIR IMAGE_DIR
//   make_fuzz_regressions --large FLIC_DIR CHUNK_DIR
// Inputs that once cost far more than their size, or that the programs once
// got wrong: BLACK chunks by the thousand on big pictures and looping onto
// themselves, thousands of empty frames, files cut short, frames that claim
// gigabytes; GIFs whose descriptors crashed flicmake or claimed gigabytes.
// The small set is kept in fuzz/regressions (written once by this
// program); --large writes the full-size forms, which the build makes
// instead of keeping them.
#include "flic_writer.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace fixture;

namespace {

bool failed = false;

void put(const std::string &dir, const std::string &name, const Bytes &bytes) {
    if (write_file(dir + "/" + name, bytes)) return;
    std::fprintf(stderr, "make_fuzz_regressions: cannot write %s/%s\n", dir.c_str(), name.c_str());
    failed = true;
}

Header picture_header(unsigned width, unsigned height) {
    Header h;
    h.width = width;
    h.height = height;
    h.speed = 10;
    return h;
}

Frame chunks_of(unsigned type, unsigned count) {
    Frame f;
    f.chunks.assign(count, Chunk{type, {}});
    return f;
}

// One frame of count BLACK chunks on a big picture, then an empty ring frame.
Bytes black_chunks_big_picture(unsigned count) {
    return flic_bytes(picture_header(8192, 8192), {chunks_of(Black, count), {}});
}

// count BLACK chunks, each followed by a byte-run chunk that draws one
// dot, so that no BLACK finds the picture black already.
Frame black_chunks_between_dots(unsigned count) {
    Frame f;
    for (unsigned i = 0; i < count; ++i) {
        f.chunks.push_back({Black, {}});
        f.chunks.push_back({ByteRun, {1, 1, 5}});
    }
    return f;
}

// Frame 1 and the ring frame both BLACK chunks, count in all: a loop that
// blanks the screen over and over.
Bytes black_chunks_looping(unsigned count) {
    return flic_bytes(picture_header(320, 200),
                      {chunks_of(Black, count / 2), chunks_of(Black, count - count / 2)});
}

// count empty frames (the last of them the ring frame).
Bytes empty_frames(unsigned width, unsigned height, unsigned count) {
    return flic_bytes(picture_header(width, height), std::vector<Frame>(count + 1));
}

// A small animation of whole frames: each frame a different colour.
Bytes animation(unsigned frames) {
    const unsigned w = 32;
    const unsigned h = 16;
    std::vector<Frame> all;
    for (unsigned k = 0; k <= frames; ++k)
        all.push_back(
            Frame{{{Color256, color_payload({{0, 0, Bytes(768, 0x20)}})},
                   {ByteRun, byte_run_encode(Bytes(w * h, static_cast<std::uint8_t>(k)), w, h)}}});
    return flic_bytes(picture_header(w, h), all);
}

// Where frame n (from 1) starts in animation(): frames follow the header
// one after the other.
std::size_t frame_start(const Bytes &flic, unsigned n) {
    std::size_t at = 128;
    for (unsigned k = 1; k < n; ++k)
        at += static_cast<std::size_t>(flic[at]) | static_cast<std::size_t>(flic[at + 1]) << 8 |
              static_cast<std::size_t>(flic[at + 2]) << 16;
    return at;
}

Bytes cut(const Bytes &bytes, std::size_t size) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(size));
}

Bytes frame_claiming(std::uint32_t size) {
    Frame f{{{Literal, Bytes(64, 7)}}};
    f.size = static_cast<long>(size);
    return flic_bytes(picture_header(16, 8), {f, {}});
}

// Frame 1 and the ring frame both BLACK chunks between dots, count pairs
// in all.
Bytes black_chunks_between_dots_looping(unsigned width, unsigned height, unsigned count) {
    return flic_bytes(
        picture_header(width, height),
        {black_chunks_between_dots(count / 2), black_chunks_between_dots(count - count / 2)});
}

// count frames of a big picture, each changing two pixels at the top left
// and the last pixel of the bottom row: a change whose rectangle is the
// whole picture, drawn as two short lines.
Bytes corner_pixels(unsigned side, unsigned count) {
    std::vector<Frame> frames;
    for (unsigned k = 0; k < count; ++k) {
        const unsigned c = k % 250 + 1;
        ByteWriter lines;
        lines.u16(1).u8(0).s8(1).u8(c).u8(c).u16(0x10000 - (side - 2)).u16(0x8000 | c).u16(0);
        frames.push_back(Frame{{{DeltaFlc, delta_flc_payload(2, lines)}}});
    }
    frames.push_back(Frame{});
    return flic_bytes(picture_header(side, side), frames);
}

void write_small_flics(const std::string &dir) {
    put(dir, "black_chunks_big_picture.flc", black_chunks_big_picture(2048));
    put(dir, "black_chunks_looping.flc", black_chunks_looping(4096));
    put(dir, "black_chunks_between_dots.flc", black_chunks_between_dots_looping(320, 200, 1024));
    put(dir, "black_chunks_tall_picture.flc",
        flic_bytes(picture_header(320, 32767), {chunks_of(Black, 2048), {}}));
    put(dir, "literal_chunks_zero_width.flc",
        flic_bytes(picture_header(0, 32767), {chunks_of(Literal, 2048), {}}));
    put(dir, "empty_frames_big_picture.flc", empty_frames(8192, 8192, 2000));

    const Bytes five = animation(5);
    put(dir, "cut_in_frame_header.flc", cut(five, frame_start(five, 3) + 8));
    put(dir, "cut_in_frame_body.flc", cut(five, frame_start(five, 3) + 100));
    put(dir, "cut_one_byte_short.flc", cut(five, five.size() - 1));
    Header none = picture_header(32, 16);
    none.frames = 0;
    put(dir, "no_frames_counted_one_held.flc",
        flic_bytes(none, {Frame{{{ByteRun, byte_run_encode(Bytes(32 * 16, 3), 32, 16)}}}}));

    put(dir, "frame_claims_2gb.flc", frame_claiming(0x7FFFFFFF));
    put(dir, "frame_claims_4gb.flc", frame_claiming(0xFFFFFFFF));
    // Negative as a signed size, and out of 32 bits once the header is taken off.
    put(dir, "frame_claims_minus_2gb.flc", frame_claiming(0x80000000));
    put(dir, "corner_pixels_big_picture.flc", corner_pixels(4096, 200));
}

void write_large_flics(const std::string &dir) {
    put(dir, "black_chunks_big_picture_32767.flc", black_chunks_big_picture(32767));
    put(dir, "black_chunks_looping_21821.flc", black_chunks_looping(21821));
    put(dir, "black_chunks_between_dots_8726.flc",
        black_chunks_between_dots_looping(320, 200, 8726));
    put(dir, "black_chunks_between_dots_big_picture_8726.flc",
        black_chunks_between_dots_looping(8192, 8192, 8726));
    put(dir, "empty_frames_big_picture_65535.flc", empty_frames(8192, 8192, 65535));
    put(dir, "frames_10001.flc", empty_frames(16, 8, 10001));
    put(dir, "corner_pixels_big_picture_65535.flc", corner_pixels(4096, 65535));
}

// The setup bytes that fuzz_chunk_decoders reads before the payload: sizes
// and offsets as given (how = 3), the second screen, the chunk count.
ByteWriter chunk_setup(unsigned width, unsigned height, unsigned xoff, unsigned yoff,
                       unsigned screen, unsigned count) {
    ByteWriter w;
    w.u16(width).u16(height).u16(xoff).u16(yoff).u8(3).u8(screen).u16(count).u32(0);
    return w;
}

// count empty chunks of the type.
Bytes chunk_input(unsigned width, unsigned height, unsigned xoff, unsigned yoff, unsigned screen,
                  unsigned type, unsigned count) {
    ByteWriter w = chunk_setup(width, height, xoff, yoff, screen, count);
    for (unsigned i = 0; i < count; ++i)
        w.u32(6).u16(type);
    return w;
}

void write_chunks(const std::string &dir, unsigned count) {
    const std::string n = std::to_string(count);
    // the second screen as big as the picture allows (1024 x 1024)
    put(dir, "black_chunks_big_picture_" + n, chunk_input(8192, 8192, 0, 0, 5, Black, count));
    put(dir, "black_chunks_tall_picture_off_screen_" + n,
        chunk_input(320, 32767, 0, 0x8000, 5, Black, count));
    put(dir, "literal_chunks_zero_width_" + n,
        chunk_input(0, 32767, 160, 0xFF9C, 8, Literal, count));
    const unsigned pairs = count * 6 / 15; // about as many bytes
    ByteWriter between_dots = chunk_setup(8192, 8192, 0, 0, 5, pairs * 2);
    for (const Chunk &c : black_chunks_between_dots(pairs).chunks)
        between_dots.bytes(chunk_bytes(c));
    put(dir, "black_chunks_between_dots_" + std::to_string(pairs), between_dots);
}

// GIFs for fuzz_image_input: images with no pixels (once a crash: giflib
// failed without an error code, whose text is null), an image claiming
// 65535 x 65535 in 2 KB, a 3 KB file of an 8192 x 8192 screen and 200
// images of one pixel, and images that each fit the reader's limit but
// together hold more than flicmake's budget (65 of 8192 x 8192).
void write_images(const std::string &dir) {
    put(dir, "zero_wide_image.gif", gif_bytes(4, 2, {{0, 0, 0, 1}}));
    put(dir, "zero_high_image.gif", gif_bytes(4, 2, {{}, {1, 1, 3, 0}}));
    put(dir, "huge_image_in_2kb.gif", gif_bytes(4, 2, {{0, 0, 65535, 65535}}, 2000));
    put(dir, "big_screen_200_images.gif", gif_bytes(8192, 8192, std::vector<GifImageDesc>(200)));
    put(dir, "big_images_beyond_budget.gif",
        gif_bytes(4, 2, std::vector<GifImageDesc>(65, {0, 0, 8192, 8192})));
}

} // namespace

int main(int argc, char **argv) {
    const bool large = argc == 4 && std::strcmp(argv[1], "--large") == 0;
    if (argc != 4) {
        std::fputs("usage: make_fuzz_regressions FLIC_DIR CHUNK_DIR IMAGE_DIR\n"
                   "       make_fuzz_regressions --large FLIC_DIR CHUNK_DIR\n",
                   stderr);
        return 2;
    }
    if (large) {
        write_large_flics(argv[2]);
        write_chunks(argv[3], 32767);
    } else {
        write_small_flics(argv[1]);
        write_chunks(argv[2], 1024);
        write_images(argv[3]);
    }
    return failed ? 1 : 0;
}
