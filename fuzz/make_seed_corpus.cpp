// Writes the seed corpus of the fuzz targets with the fixture writer:
//   make_seed_corpus FLIC_DIR CHUNK_DIR [IMAGE_DIR]
// FLIC_DIR gets whole flics (FLI and FLC, every chunk kind, big and small,
// broken variants); CHUNK_DIR gets inputs for fuzz_chunk_decoders: the
// setup bytes that target reads first, then a payload; IMAGE_DIR gets PNG
// and GIF files for fuzz_image_input, written with libpng and giflib.
#include "flic_writer.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <gif_lib.h>
#include <png.h>
#include <string>
#include <vector>

using namespace fixture;

namespace {

// Both are shared by put, put_png and put_gif. A failure sets the flag and the run goes on; main
// looks at it after the last writer and prints the count only when nothing failed, so it does not
// matter that put counts a failed write too.
int written = 0;
bool failed = false;

void put(const std::string &dir, const std::string &name, const Bytes &bytes) {
    if (!write_file(dir + "/" + name, bytes)) {
        std::fprintf(stderr, "make_seed_corpus: cannot write %s/%s\n", dir.c_str(), name.c_str());
        failed = true;
    }
    ++written;
}

// A picture that changes with the step, so that deltas have work to do.
Bytes picture(unsigned width, unsigned height, unsigned step) {
    // Rows follow each other from the top without padding, so pixel (x, y) is at y * width + x. A
    // width or height of 0 gives an empty picture, which the 0x0 seeds use.
    Bytes pixels(static_cast<std::size_t>(width) * height);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            // The box moves 3 right and 2 down each step. At 16x8 it is 4 x 2 pixels: step 0
            // covers columns 0 to 3 of rows 0 and 1, step 1 columns 3 to 6 of rows 2 and 3. At 1x1
            // the box is empty, so the steps are all alike and the deltas have no change to
            // encode.
            const bool in_box = x >= step * 3 && x < step * 3 + width / 4 && y >= step * 2 &&
                                y < step * 2 + height / 3;
            // Blocks of 8 x 8 whose column and row numbers add up to a multiple of 4 are flat,
            // which gives long runs; the rest climb by one every five pixels, which gives short
            // ones. On big pictures the climb passes 255 and wraps in the cast below.
            const unsigned stripe = (x / 8 + y / 8) % 4 == 0 ? 7 : (x + y) / 5;
            pixels[y * width + x] = static_cast<std::uint8_t>(in_box ? 200 + step : stripe);
        }
    return pixels;
}

Bytes ramp_rgb(unsigned count, unsigned scale) {
    Bytes rgb;
    // The casts keep the low 8 bits, so the third component starts again on the way: i = 37 gives
    // 259, stored as 3.
    for (unsigned i = 0; i < count; ++i) {
        rgb.push_back(static_cast<std::uint8_t>(i * scale));
        rgb.push_back(static_cast<std::uint8_t>(255 - i * scale));
        rgb.push_back(static_cast<std::uint8_t>(i * 7));
    }
    return rgb;
}

// One packet that skips nothing. The count is a single byte in the file, so 256 colours are
// written as count 0.
Bytes palette_256() {
    return color_payload({{0, 0, ramp_rgb(256, 1)}});
}

// Three packets, to exercise the skips, which count from where the packet before ended: entries 0
// to 15, then 24 to 27, then 60 entries from 228, of which the last 32 lie past index 255.
Bytes palette_64() {
    return color_payload(
        {{0, 16, ramp_rgb(16, 4)}, {8, 4, ramp_rgb(4, 16)}, {200, 60, ramp_rgb(60, 1)}});
}

// An animation of the given kind: frame 1 whole, then deltas, then the
// ring frame back to frame 1.
std::vector<Frame> animation(bool fli, unsigned width, unsigned height, unsigned steps,
                             bool literal_first) {
    // The pictures are made up front because picture 0 is needed twice: whole in frame 1 and as
    // the goal of the ring frame. steps must be at least 1, or pictures[0] does not exist.
    std::vector<Bytes> pictures;
    for (unsigned i = 0; i < steps; ++i)
        pictures.push_back(picture(width, height, i));
    std::vector<Frame> frames;
    Frame first;
    first.chunks.push_back({fli ? Color64 : Color256, fli ? palette_64() : palette_256()});
    if (literal_first)
        first.chunks.push_back({Literal, pictures[0]});
    else
        first.chunks.push_back({ByteRun, byte_run_encode(pictures[0], width, height)});
    frames.push_back(first);
    // The loop includes i == steps, where i % steps is 0 and the delta leads back to the start.
    // With 3 steps the deltas are 0 to 1, 1 to 2 and 2 to 0, so steps + 1 frames come back.
    for (unsigned i = 1; i <= steps; ++i) {
        const Bytes &before = pictures[i - 1];
        const Bytes &after = pictures[i % steps];
        Frame f;
        if (fli)
            f.chunks.push_back({DeltaFli, delta_fli_encode(before, after, width, height)});
        else
            f.chunks.push_back({DeltaFlc, delta_flc_encode(before, after, width, height)});
        frames.push_back(f);
    }
    return frames;
}

Header header(bool fli, unsigned width, unsigned height) {
    Header h;
    h.type = fli ? 0xAF11 : 0xAF12;
    h.width = width;
    h.height = height;
    // An FLI counts its speed in 1/70 s and an FLC in milliseconds: 5 ticks are about 71 ms, so
    // both kinds play at nearly the same pace.
    h.speed = fli ? 5 : 70;
    return h;
}

// Overwrites four bytes in place, lowest first as flic files store them: 0x7FFFFFF0 becomes F0 FF
// FF 7F. The bytes from at to at + 3 must already exist.
void put_u32(Bytes *bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        (*bytes)[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put_u16(Bytes *bytes, std::size_t at, unsigned v) {
    (*bytes)[at] = static_cast<std::uint8_t>(v);
    (*bytes)[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void write_flics(const std::string &dir) {
    struct Shape {
        const char *name;
        unsigned width, height;
    };
    // The sizes pick out different cases: 13 is an odd width, which the two-pixel words of an FLC
    // delta cannot fill evenly, and 260 lines are more than one byte can count.
    const Shape shapes[] = {{"320x200", 320, 200}, {"16x8", 16, 8},       {"13x7", 13, 7},
                            {"1x1", 1, 1},         {"400x300", 400, 300}, {"40x260", 40, 260}};
    for (const bool fli : {false, true})
        for (const Shape &shape : shapes) {
            const std::string kind = fli ? "fli" : "flc";
            // The two large shapes get one step fewer, which keeps their seeds smaller.
            const unsigned steps = shape.width >= 320 ? 3 : 4;
            put(dir, kind + "_" + shape.name + ".flic",
                flic_bytes(header(fli, shape.width, shape.height),
                           animation(fli, shape.width, shape.height, steps, false)));
            put(dir, kind + "_" + shape.name + "_literal.flic",
                flic_bytes(header(fli, shape.width, shape.height),
                           animation(fli, shape.width, shape.height, 2, true)));
        }

    // Every chunk kind in one small file, with a thumbnail passed over.
    const Bytes small = picture(16, 8, 1);
    // The order matters to the deltas. Black clears the screen, so the byte run must put small
    // back before the FLI delta leads from it to step 2, and the FLC delta then returns to small.
    // The frame without chunks changes nothing.
    const std::vector<Frame> every_kind = {
        {{{Color256, palette_256()}, {Thumbnail, Bytes(40, 3)}, {Literal, small}}},
        {{{Black, {}}, {Color64, palette_64()}}},
        {{{ByteRun, byte_run_encode(small, 16, 8)}}},
        {{{DeltaFli, delta_fli_encode(small, picture(16, 8, 2), 16, 8)}}},
        {{{DeltaFlc, delta_flc_encode(picture(16, 8, 2), small, 16, 8)}}},
        {{}},
        {{{Literal, small}}},
    };
    // The same frames go under both headers, so each file type also carries the chunk kinds that
    // belong to the other.
    put(dir, "flc_every_kind.flic", flic_bytes(header(false, 16, 8), every_kind));
    put(dir, "fli_every_kind.flic", flic_bytes(header(true, 16, 8), every_kind));

    // An FLC with a block between the header and frame 1, and one whose
    // second frame is not given.
    Header prefixed = header(false, 16, 8);
    // A reader that expects frame 1 right after the 128-byte header lands in this filler, where
    // the type reads as 0x5555 and not as a frame.
    prefixed.prefix = Bytes(100, 0x55);
    put(dir, "flc_prefix.flic", flic_bytes(prefixed, animation(false, 16, 8, 3, false)));
    Header no_second = header(false, 16, 8);
    // With no offset to go by, a reader has to find the second frame from the size of the first.
    no_second.oframe2 = 0;
    put(dir, "flc_no_oframe2.flic", flic_bytes(no_second, animation(false, 16, 8, 3, false)));
    Header one = header(false, 16, 8);
    // The count agrees with the single frame given, so a looping player finds no ring frame to
    // return through.
    one.frames = 1;
    put(dir, "flc_one_frame_no_ring.flic",
        flic_bytes(one, {{{{Color256, palette_256()}, {Literal, small}}}}));
    Header none = header(true, 16, 8);
    // The header promises no frames although one follows it.
    none.frames = 0;
    put(dir, "fli_no_frames.flic", flic_bytes(none, {{{{Literal, small}}}}));

    // Broken variants.
    const Bytes good = flic_bytes(header(false, 16, 8), animation(false, 16, 8, 4, false));
    const Bytes good_fli = flic_bytes(header(true, 16, 8), animation(true, 16, 8, 4, false));
    // The cuts fall at the borders of the structure: 1, 64 and 127 inside the 128-byte header, 128
    // right after it, 135 inside the 16-byte frame header, 144 after that, 150 after the first
    // chunk's 6-byte header and 300 within its palette.
    for (const std::size_t cut : {1u, 64u, 127u, 128u, 135u, 144u, 150u, 300u})
        if (cut < good.size()) {
            // The test above measures good alone, so a cut must lie within good_fli as well. At
            // 300 it does, since the 80 palette colours from byte 150 on take 240 bytes by
            // themselves.
            put(dir, "cut_flc_" + std::to_string(cut) + ".flic",
                Bytes(good.begin(), good.begin() + cut));
            put(dir, "cut_fli_" + std::to_string(cut) + ".flic",
                Bytes(good_fli.begin(), good_fli.begin() + cut));
        }
    {
        // Each variant starts from a fresh copy, so that one thing at a time is broken. The
        // numbers are offsets in the flic header: 6 frame count, 8 width, 10 height, 16 speed, 80
        // and 84 the places of the first two frames.
        Bytes b = good;
        put_u16(&b, 6, 65535); // far more frames than the file holds
        put(dir, "many_frames.flic", b);
        b = good_fli;
        put_u16(&b, 6, 65535);
        put(dir, "many_frames_fli.flic", b);
    }
    {
        Bytes b = good;
        // The value is also chosen close to the top of a signed 32-bit integer: adding the 16
        // bytes of a frame header to it gives 0x80000000, which overflows.
        put_u32(&b, 80, 0x7FFFFFF0); // frame 1 past the end
        put(dir, "oframe1_far.flic", b);
        b = good;
        // As a signed number this is -256; as an unsigned one it is just under 4 GiB.
        put_u32(&b, 80, 0xFFFFFF00); // frame 1 at a negative offset
        put(dir, "oframe1_negative.flic", b);
        b = good;
        put_u32(&b, 84, 0x7FFFFFF0);
        put(dir, "oframe2_far.flic", b);
        b = good;
        // Frame 1 starts at 128, so a frame header read at 130 is made of the middle of that
        // header.
        put_u32(&b, 84, 130); // the second frame inside the first
        put(dir, "oframe2_inside.flic", b);
    }
    {
        Bytes b = good;
        // Read as unsigned, the product is 4294836225, which is too big for a signed 32-bit
        // integer.
        put_u16(&b, 8, 65535); // width and height that wrap to negative
        put_u16(&b, 10, 65535);
        put(dir, "size_ffff.flic", b);
        b = good;
        // The largest size that stays positive in 16 signed bits. The product, 1073676289, still
        // fits a signed 32-bit integer, so here the strain is on the amount of memory and not on
        // the arithmetic.
        put_u16(&b, 8, 32767);
        put_u16(&b, 10, 32767);
        put(dir, "size_7fff.flic", b);
        b = good;
        // The screen has no pixels while the chunks still carry a 16x8 picture.
        put_u16(&b, 8, 0);
        put_u16(&b, 10, 0);
        put(dir, "size_0.flic", b);
        b = good;
        put_u32(&b, 16, 0); // speed 0
        put(dir, "speed_0.flic", b);
        b = good;
        // The same bits are -1 to a reader that takes the speed as signed.
        put_u32(&b, 16, 0xFFFFFFFF);
        put(dir, "speed_max.flic", b);
        b = good_fli;
        // An FLI speed is in ticks, so turning this into milliseconds multiplies it, which
        // overflows 32 bits.
        put_u32(&b, 16, 0x7FFFFFFF);
        put(dir, "speed_max_fli.flic", b);
    }
    Frame too_big{{{Literal, small}}};
    too_big.size = 1 << 30; // the frame claims more than the file holds
    put(dir, "frame_too_big.flic", flic_bytes(header(false, 16, 8), {too_big, {}}));
    Frame too_small{{{Literal, small}}};
    // Less than the 16 bytes of the frame header itself, so stepping on by this size lands inside
    // the same header.
    too_small.size = 10;
    put(dir, "frame_too_small.flic", flic_bytes(header(false, 16, 8), {too_small, {}}));
    Frame bad_type{{{Literal, small}}};
    // 0xF100 marks a prefix block in a flic, where a frame has 0xF1FA.
    bad_type.type = 0xF100;
    put(dir, "frame_bad_type.flic", flic_bytes(header(false, 16, 8), {bad_type, {}}));
    Frame many_chunks{{{Literal, small}}};
    // One chunk follows, so a walk over the chunks has to stop at the frame's size and not rely on
    // the count.
    many_chunks.count = 32767;
    put(dir, "frame_many_chunks.flic", flic_bytes(header(false, 16, 8), {many_chunks, {}}));
    // The third value is the size written in the chunk header instead of the real one: 1 MiB, in a
    // frame that holds 128 pixels and an empty chunk.
    Frame chunk_too_big{{{Literal, small, 1 << 20}, {Black, {}}}};
    put(dir, "chunk_too_big.flic", flic_bytes(header(false, 16, 8), {chunk_too_big, {}}));
    // A size of 3 does not even cover the 6-byte chunk header, so stepping by it would read the
    // next header from the middle of this one.
    Frame chunk_too_small{{{Literal, small, 3}, {Black, {}}}};
    put(dir, "chunk_too_small.flic", flic_bytes(header(false, 16, 8), {chunk_too_small, {}}));
    // In 32 signed bits this size is the most negative number. The payload is plain pixels, not
    // byte run packets.
    Frame chunk_negative{{{ByteRun, small, 0x80000000L}}};
    put(dir, "chunk_negative.flic", flic_bytes(header(false, 16, 8), {chunk_negative, {}}));
    // 20 bytes for a picture that needs 16 * 8 = 128.
    Frame chunk_short{{{Literal, Bytes(small.begin(), small.begin() + 20)}}};
    put(dir, "chunk_payload_short.flic", flic_bytes(header(false, 16, 8), {chunk_short, {}}));
    // Each chunk promises more than it holds: the FLC delta 32767 lines with a packet of 127 words
    // and one word present, the FLI delta 255 packets on line -1000 with one present, the byte run
    // 128 literal bytes with one present, and the palette 256 colours from index 250 with none.
    Frame runaway{{{DeltaFlc, delta_flc_payload(32767, {0x00, 0x80, 0x01, 0x00, 0x05, 0x7F, 1, 2})},
                   {DeltaFli, delta_fli_payload(-1000, {{255, {200, 0x81, 9}}})},
                   {ByteRun, {1, 0x80, 5}},
                   {Color256, color_payload({{250, 0, {}}})}}};
    put(dir, "runaway_counts.flic", flic_bytes(header(false, 16, 8), {runaway, {}}));
    put(dir, "runaway_counts_fli.flic", flic_bytes(header(true, 16, 8), {runaway, {}}));
    // Longer than a header, so it has to be refused for its type, 0x4141, and not for its length.
    put(dir, "not_a_flic.flic", Bytes(200, 0x41));
    put(dir, "header_only.flic", Bytes(good.begin(), good.begin() + 128));
}

// The setup bytes that fuzz_chunk_decoders reads before the payload.
Bytes setup(unsigned width, unsigned height, unsigned xoff, unsigned yoff, unsigned how,
            unsigned screen, unsigned chunks = 1, std::uint32_t frame_size = 0) {
    // The fields make 16 bytes, and their order and widths are a contract with the fuzz target: a
    // change on one side alone would shift the meaning of every chunk seed.
    return ByteWriter()
        .u16(width)
        .u16(height)
        .u16(xoff)
        .u16(yoff)
        .u8(how)
        .u8(screen)
        .u16(chunks)
        .u32(frame_size);
}

Bytes with(const Bytes &head, const Bytes &payload) {
    return ByteWriter().bytes(head).bytes(payload);
}

void write_chunks(const std::string &dir) {
    struct Place {
        const char *name;
        // The offsets are 16-bit patterns of signed numbers: 0xFFF8 is -8, which puts half of a
        // 16-pixel width left of the edge, and 0xFFFC is -4, half of 8 lines above it. As a
        // centred shift the low byte counts, so 0xFD is -3.
        unsigned width, height, xoff, yoff, how, screen;
    };
    // how: 1 sizes as given, 2 offsets as given; otherwise centred plus
    // the low byte of the offset as a shift.
    const Place places[] = {
        {"centred_320x200", 320, 200, 0, 0, 0, 5},
        {"centred_16x8", 16, 8, 0, 0, 0, 2},
        {"odd_13x7", 13, 7, 3, 0xFD, 0, 6},
        {"left_edge", 16, 8, 0xFFF8, 20, 2, 0},
        {"right_edge", 16, 8, 312, 20, 2, 3},
        {"top_edge", 16, 8, 100, 0xFFFC, 2, 1},
        {"bottom_edge", 16, 8, 100, 196, 2, 4},
        {"far_negative", 16, 8, 0x8000, 0x8000, 2, 7},
        {"far_positive", 16, 8, 0x7FF0, 0x7FF0, 2, 8},
        {"big_800x600", 800, 600, 0, 0, 0, 4},
        {"raw_ffff", 0xFFFF, 0xFFFF, 0, 0, 3, 9},
        {"raw_7fff", 0x7FFF, 0x7FFF, 0, 0, 3, 9},
        {"empty_0x0", 0, 0, 0, 0, 0, 0},
    };
    for (const Place &p : places) {
        // With raw sizes the setup bytes still say 65535 or 32767, but the payload is made for
        // 16x8, since a picture of the stated size would take up to 4 GiB.
        const bool raw = p.how & 1;
        // The remainders limit the picture to 800 x 600. The sizes in the table pass unchanged:
        // 800 % 801 is 800.
        const unsigned w = raw ? 16 : p.width % 801;
        const unsigned h = raw ? 8 : p.height % 601;
        const Bytes head = setup(p.width, p.height, p.xoff, p.yoff, p.how, p.screen);
        const std::string name = p.name;
        const Bytes before = picture(w, h, 0);
        const Bytes after = picture(w, h, 1);
        put(dir, name + "_color256", with(head, palette_256()));
        put(dir, name + "_color64", with(head, palette_64()));
        // A black chunk has no payload, so the setup bytes are the whole input.
        put(dir, name + "_black", head);
        put(dir, name + "_byte_run", with(head, byte_run_encode(after, w, h)));
        // A literal is not compressed, so the two big sizes, of 64000 and 480000 bytes, are left
        // out to keep the corpus small.
        if (w * h <= 16000) put(dir, name + "_literal", with(head, after));
        put(dir, name + "_delta_fli", with(head, delta_fli_encode(before, after, w, h)));
        put(dir, name + "_delta_flc", with(head, delta_flc_encode(before, after, w, h)));
        // A frame body for the chunk walk, every kind in it.
        const Bytes body =
            ByteWriter()
                .bytes(chunk_bytes({Color256, palette_256()}))
                .bytes(chunk_bytes({Black, {}}))
                .bytes(chunk_bytes({ByteRun, byte_run_encode(after, w, h)}))
                .bytes(chunk_bytes({DeltaFli, delta_fli_encode(after, before, w, h)}))
                .bytes(chunk_bytes({DeltaFlc, delta_flc_encode(before, after, w, h)}))
                .bytes(chunk_bytes({Color64, palette_64()}))
                .bytes(chunk_bytes({Thumbnail, Bytes(12, 1)}));
        // The 7 must match the number of chunks in the body. Among them, the byte run shows after,
        // the FLI delta goes back to before and the FLC delta returns to after, so both deltas
        // start from the picture they were made for.
        put(dir, name + "_frame_body",
            with(setup(p.width, p.height, p.xoff, p.yoff, p.how, p.screen, 7), body));
        // Bit 4 goes with a frame size passed in the setup. 100 bytes end inside the first chunk,
        // whose colours alone take 768.
        put(dir, name + "_frame_body_short_size",
            with(setup(p.width, p.height, p.xoff, p.yoff, p.how | 4, p.screen, 7, 100), body));
    }

    // Hand-made payloads with edge cases in their counts and opcodes.
    const Bytes head = setup(16, 8, 0, 0, 0, 2);
    // The first packet fills entries 255 and 256, and the second goes on from 257 with another 256
    // colours.
    put(dir, "color_wraps_past_255",
        with(head, color_payload({{255, 2, ramp_rgb(2, 9)}, {0, 0, ramp_rgb(256, 1)}})));
    // Three packets are announced. The first asks for 256 colours, or 768 bytes, the data ends
    // long before that, and the other two are missing.
    put(dir, "color_count_short", with(head, ByteWriter().u16(3).u8(0).u8(0).repeat(9, 100)));
    // Two lines for a picture of eight. The first announces two packets and holds one; the second
    // asks for 128 literal bytes and holds two.
    put(dir, "byte_run_short", with(head, byte_run_payload({{2, {0x7F, 3}}, {1, {0x80, 1, 2}}})));
    // The first line repeats a pixel 127 times in a row of 16.
    put(dir, "byte_run_overshoot", with(head, byte_run_payload({{1, {0x7F, 3}}, {1, {0x81, 1}}})));
    // 0xFFF0 is -16, so both lines lie above the picture. On the first, four pixels and a skip of
    // 250 lead to column 254, where a run of 128 begins, far past the width of 16.
    put(dir, "delta_fli_negative_start",
        with(head, delta_fli_payload(0xFFF0,
                                     {{2, {0, 4, 1, 2, 3, 4, 250, 0x80, 7}}, {1, {5, 0xFF, 9}}})));
    put(dir, "delta_fli_far_lines",
        with(head, delta_fli_payload(0x7FF0, {{1, {0, 1, 3}}, {1, {0, 1, 3}}})));
    // As little-endian words: 0xFFF0 skips 16 lines, 0x8005 sets the last pixel to 5, and one
    // packet repeats a word 127 times. Then 0xC000 skips 16384 lines and a packet starts at column
    // 255. The third line announced has no data.
    put(dir, "delta_flc_skips",
        with(head, delta_flc_payload(3, {0xF0, 0xFF, 0x05, 0x80, 0x01, 0x00, 0x02, 0x81, 4, 5,
                                         0x00, 0xC0, 0x01, 0x00, 0xFF, 0x02, 1,    2,    3, 4})));
    // With 13 columns the last one is 12. The first line sets just that pixel, through 0x8009, and
    // has no packets; the second also skips 12 and writes one word, whose second pixel falls on
    // column 13, outside the row.
    put(dir, "delta_flc_last_pixel_odd",
        with(setup(13, 7, 0, 0, 0, 6), delta_flc_payload(2, {0x09, 0x80, 0x00, 0x00, 0x1F, 0x80,
                                                             0x01, 0x00, 12, 0xFF, 7, 7})));
    put(dir, "delta_flc_line_skip_far",
        with(head, delta_flc_payload(2, {0x00, 0x80, 0x01, 0x00, 0x00, 0xFF, 1, 1})));
    // Four chunks are announced and three headers given, with sizes of -1 if read as signed, of 5,
    // which is less than the header's own 6 bytes, and of 40.
    put(dir, "frame_body_chunk_sizes",
        with(setup(16, 8, 0, 0, 4, 2, 4, 60),
             ByteWriter().u32(0xFFFFFFFF).u16(16).u32(5).u16(13).u32(40).u16(15).repeat(1, 40)));
}

// A PNG of the given colour type and bit depth: each row's bytes count up
// from 3 y, or for a colour table (of 16 entries) pick the first four.
void put_png(const std::string &dir, const std::string &name, unsigned w, unsigned h, int type,
             int depth, bool interlaced) {
    const std::string path = dir + "/" + name;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    // info stays null if the file or the write struct could not be had, so the one test below
    // covers all three failures.
    png_infop info = f != nullptr && png != nullptr ? png_create_info_struct(png) : nullptr;
    // The order of the test matters: png_jmpbuf needs a valid png, which a non-null info proves.
    // libpng reports later errors by jumping back here, and f, png and info are not changed after
    // this point, so the cleanup can still use them.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        std::fprintf(stderr, "make_seed_corpus: cannot write %s\n", path.c_str());
        failed = true;
        png_destroy_write_struct(&png, &info);
        if (f != nullptr) std::fclose(f);
        return;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, depth, type,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[16];
    for (int i = 0; i < 16; ++i)
        palette[i] = png_color{static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i * 16),
                               static_cast<png_byte>(i * 4)};
    // An indexed PNG must have its palette set before png_write_info, which writes it out.
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 16);
    png_write_info(png, info);
    // This is 7 for Adam7 and 1 otherwise. libpng takes full rows for each pass and picks out the
    // pixels it needs, so the loop hands over h rows per pass: 12 rows interlaced make 84 calls.
    const int passes = png_set_interlace_handling(png);
    const std::size_t stride = png_get_rowbytes(png, info);
    Bytes row(stride);
    for (unsigned y = 0; y < h * static_cast<unsigned>(passes); ++y) {
        // Palette indexes stay in 0 to 3. At depth 4 a byte holds two pixels, and the factor 0x11
        // gives both the same index: 3 becomes 0x33. For other types the sum simply wraps at 256.
        for (std::size_t i = 0; i < stride; ++i)
            row[i] = static_cast<std::uint8_t>(type != PNG_COLOR_TYPE_PALETTE ? i + 3 * y
                                               : depth == 8                   ? (i + y) % 4
                                                                              : (i + y) % 4 * 0x11);
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    ++written;
}

// An animated GIF of count frames on a w x h screen with four colours:
// the first whole, the others smaller rectangles, each disposed of in turn
// in one of the ways there are, one of them transparent in part.
void put_gif(const std::string &dir, const std::string &name, int w, int h, int count,
             bool interlaced) {
    const std::string path = dir + "/" + name;
    int error = 0;
    GifFileType *gif = EGifOpenFileName(path.c_str(), false, &error);
    if (gif == nullptr) {
        std::fprintf(stderr, "make_seed_corpus: cannot write %s\n", path.c_str());
        failed = true;
        return;
    }
    // Asks for GIF89a, which the graphics control extensions below need. It has to come before the
    // screen descriptor, because the version is written with that.
    EGifSetGifVersion(gif, true);
    GifColorType colors[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {1, 2, 3}};
    ColorMapObject *map = GifMakeMapObject(4, colors);
    EGifPutScreenDesc(gif, w, h, 8, 0, map);
    for (int i = 0; i < count; ++i) {
        // Later frames move one pixel right and down each time and are half the screen, at least 1
        // x 1. On an 8 x 6 screen frame 5 is 4 x 3 at (5, 5), so it reaches past the right and
        // bottom edges.
        const int left = i == 0 ? 0 : i % w, top = i == 0 ? 0 : i % h;
        const int iw = i == 0 ? w : std::max(1, w / 2), ih = i == 0 ? h : std::max(1, h / 2);
        // giflib loses an image's own colour table when the next image has
        // none: only the last image may have one.
        const bool last = i == count - 1;
        // i % 4 runs through the four disposal values, and the delay alternates between 5 and 6
        // hundredths of a second. Frame 2 makes colour 3 transparent, so it takes at least three
        // frames to get one with transparency.
        GraphicsControlBlock gcb{i % 4, false, 5 + i % 2, i == 2 ? 3 : NO_TRANSPARENT_COLOR};
        GifByteType ext[4];
        // The extension applies to the image that follows, so it must be written before the image
        // descriptor.
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE,
                         static_cast<int>(EGifGCBToExtension(&gcb, ext)), ext);
        EGifPutImageDesc(gif, left, top, iw, ih, interlaced, last && i > 0 ? map : nullptr);
        std::vector<GifPixelType> line(static_cast<std::size_t>(iw));
        // giflib stores lines in the order given, so in an interlaced image y counts stored lines
        // and not rows on the screen.
        for (int y = 0; y < ih; ++y) {
            for (int x = 0; x < iw; ++x)
                line[static_cast<std::size_t>(x)] = static_cast<GifPixelType>((x + y + i) % 4);
            EGifPutLine(gif, line.data(), iw);
        }
    }
    // giflib keeps its own copies of the colour table, so this one has to be freed here, once the
    // last image has been written.
    GifFreeMapObject(map);
    EGifCloseFile(gif, &error);
    ++written;
}

void write_images(const std::string &dir) {
    put_png(dir, "indexed_4bit.png", 9, 5, PNG_COLOR_TYPE_PALETTE, 4, false);
    put_png(dir, "indexed_8bit_interlaced.png", 16, 12, PNG_COLOR_TYPE_PALETTE, 8, true);
    put_png(dir, "rgb.png", 8, 6, PNG_COLOR_TYPE_RGB, 8, false);
    put_png(dir, "rgba_16bit.png", 5, 3, PNG_COLOR_TYPE_RGB_ALPHA, 16, false);
    // 11 pixels of 2 bits are 22 bits, so each row ends with unused bits in its third byte.
    put_png(dir, "grey_2bit.png", 11, 4, PNG_COLOR_TYPE_GRAY, 2, false);
    put_png(dir, "grey_alpha_interlaced.png", 7, 9, PNG_COLOR_TYPE_GRAY_ALPHA, 8, true);
    put_gif(dir, "one_frame.gif", 6, 4, 1, false);
    // Six frames go through all four disposal values and begin again.
    put_gif(dir, "frames_disposed.gif", 8, 6, 6, false);
    put_gif(dir, "frames_interlaced.gif", 5, 10, 3, true);
    put(dir, "one_pixel_images.gif",
        gif_bytes(4, 3, {{}, {3, 2, 1, 1}, {1, 1, 1, 1}, {5, 5, 1, 1}}));
}

} // namespace

int main(int argc, char **argv) {
    // Wrong usage ends with 2 and a failed write with 1, so a build script can tell them apart.
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: make_seed_corpus FLIC_DIR CHUNK_DIR [IMAGE_DIR]\n");
        return 2;
    }
    write_flics(argv[1]);
    write_chunks(argv[2]);
    if (argc == 4) write_images(argv[3]);
    // Tested after all the writers have run, so one run reports each file that could not be
    // written.
    if (failed) return 1;
    std::printf("make_seed_corpus: %d seeds\n", written);
    return 0;
}
