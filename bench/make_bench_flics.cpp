// make_bench_flics [--big] DIR: writes the benchmark flics into DIR with
// the fixture writer. Animations of moving textured sprites over a banded
// background (byte deltas at 320 x 200, mixed word deltas at 320 x 200 and
// 640 x 480), literal files, and files made almost wholly of one chunk kind
// with short packets, for the cost of a packet. With --big also the large
// ones: sprites at 1024 x 768 and 1280 x 1024 (which bench/compare remakes
// through flicmake into the big delta files), a literal file of about
// 650 MB and a 4096 x 4096 animation, for memory that must not follow the
// file's length or picture. Every picture is made from a fixed seed: the
// files are the same on every run.
#include "flic_writer.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using fixture::Bytes;
using fixture::Chunk;
using fixture::Frame;

struct Random {
    std::uint32_t state;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    unsigned below(unsigned n) { return next() % n; }
};

struct Picture {
    unsigned width, height;
    Bytes pixels;
    Picture(unsigned w, unsigned h) : width(w), height(h), pixels(std::size_t{w} * h, 0) {}
    std::uint8_t &at(unsigned x, unsigned y) { return pixels[std::size_t{y} * width + x]; }
};

// Bands of colour a few rows high, in steps across: long runs.
void draw_background(Picture *p) {
    for (unsigned y = 0; y < p->height; ++y)
        for (unsigned x = 0; x < p->width; ++x)
            p->at(x, y) = static_cast<std::uint8_t>(16 + ((y / 6 + x / 40) & 63));
}

struct Sprite {
    int x, y, dx, dy;
    unsigned w, h, id;
};

std::uint8_t texture(unsigned x, unsigned y, unsigned id) {
    std::uint32_t v = x * 2654435761U ^ y * 40503U ^ id * 97U;
    v ^= v >> 15;
    // Mostly a few colours, so that the texture has short runs as well as noise.
    return static_cast<std::uint8_t>(128 + (id % 8) * 16 + ((v >> 3) & 3) * ((v & 4) ? 1 : 3));
}

// Sprites that bounce around the picture, each with its own texture.
class Scene {
  public:
    Scene(unsigned width, unsigned height, unsigned count) : picture_(width, height) {
        Random random{0x1234567U + width};
        for (unsigned i = 0; i < count; ++i) {
            Sprite s{};
            s.w = 24 + random.below(40);
            s.h = 16 + random.below(30);
            s.x = static_cast<int>(random.below(width - s.w));
            s.y = static_cast<int>(random.below(height - s.h));
            s.dx = static_cast<int>(random.below(7)) - 3;
            s.dy = static_cast<int>(random.below(5)) - 2;
            s.id = i;
            sprites_.push_back(s);
        }
    }
    const Bytes &frame(unsigned t) {
        draw_background(&picture_);
        for (Sprite &s : sprites_) {
            if (t > 0) move(&s);
            for (unsigned y = 0; y < s.h; ++y)
                for (unsigned x = 0; x < s.w; ++x)
                    picture_.at(static_cast<unsigned>(s.x) + x, static_cast<unsigned>(s.y) + y) =
                        texture(x, y, s.id);
        }
        return picture_.pixels;
    }

  private:
    void move(Sprite *s) const {
        const int max_x = static_cast<int>(picture_.width - s->w);
        const int max_y = static_cast<int>(picture_.height - s->h);
        if (s->x + s->dx < 0 || s->x + s->dx > max_x) s->dx = -s->dx;
        if (s->y + s->dy < 0 || s->y + s->dy > max_y) s->dy = -s->dy;
        s->x += s->dx;
        s->y += s->dy;
    }
    Picture picture_;
    std::vector<Sprite> sprites_;
};

// A picture of short pieces: runs of one colour and bits of noise, one to
// eight pixels each, so that byte-run coding gives many short packets.
Bytes short_pieces(unsigned width, unsigned height, Random *random) {
    Bytes pixels(std::size_t{width} * height);
    for (std::size_t i = 0; i < pixels.size();) {
        const std::size_t length = 1 + random->below(8);
        const bool flat = random->below(2) == 0;
        const auto colour = static_cast<std::uint8_t>(random->below(256));
        for (std::size_t k = 0; k < length && i < pixels.size(); ++k, ++i)
            pixels[i] = flat ? colour : static_cast<std::uint8_t>(random->below(256));
    }
    return pixels;
}

// The picture with short pieces changed here and there on every line: many
// short delta packets between unchanged stretches.
Bytes scattered_changes(Bytes pixels, unsigned width, unsigned height, Random *random) {
    for (unsigned y = 0; y < height; ++y) {
        unsigned x = random->below(12);
        while (x < width) {
            const unsigned length = 2 + random->below(6);
            const bool flat = random->below(2) == 0;
            const auto colour = static_cast<std::uint8_t>(random->below(256));
            for (unsigned k = 0; k < length && x + k < width; ++k)
                pixels[std::size_t{y} * width + x + k] =
                    static_cast<std::uint8_t>(flat ? colour : random->below(256));
            x += length + 2 + random->below(14);
        }
    }
    return pixels;
}

Chunk palette() {
    std::vector<std::uint8_t> rgb;
    for (unsigned i = 0; i < 256; ++i) {
        rgb.push_back(static_cast<std::uint8_t>(i));
        rgb.push_back(static_cast<std::uint8_t>(255 - i));
        rgb.push_back(static_cast<std::uint8_t>((i * 7) & 255));
    }
    return {fixture::Color256, fixture::color_payload({{0, 0, rgb}})};
}

Chunk byte_run(const Bytes &pixels, unsigned width, unsigned height) {
    return {fixture::ByteRun, fixture::byte_run_encode(pixels, width, height)};
}

// The flic's frames and then the ring frame, which goes from the last
// picture back to the first.
bool write_flic(const std::string &path, unsigned type, unsigned width, unsigned height,
                std::vector<Frame> frames) {
    fixture::Header header;
    header.type = type;
    header.width = width;
    header.height = height;
    header.speed = type == 0xAF11 ? 5 : 70;
    const bool ok = fixture::write_file(path, fixture::flic_bytes(header, frames));
    std::printf("%s: %zu frames\n", path.c_str(), frames.size() - 1);
    return ok;
}

// An animation of sprites: byte deltas (FLI) or word deltas with a byte-run
// picture now and then (FLC).
bool sprites(const std::string &path, unsigned type, unsigned width, unsigned height,
             unsigned sprite_count, unsigned frame_count) {
    Scene scene(width, height, sprite_count);
    std::vector<Frame> frames;
    const Bytes first = scene.frame(0);
    Bytes before = first;
    frames.push_back(Frame{{palette(), byte_run(first, width, height)}});
    for (unsigned t = 1; t <= frame_count; ++t) {
        const Bytes target = t < frame_count ? scene.frame(t) : first;
        Frame frame;
        if (type == 0xAF11)
            frame.chunks = {
                {fixture::DeltaFli, fixture::delta_fli_encode(before, target, width, height)}};
        else if (t % 100 == 0)
            frame.chunks = {byte_run(target, width, height)};
        else
            frame.chunks = {
                {fixture::DeltaFlc, fixture::delta_flc_encode(before, target, width, height)}};
        frames.push_back(frame);
        before = target;
    }
    return write_flic(path, type, width, height, frames);
}

bool literals(const std::string &path, unsigned width, unsigned height, unsigned frame_count) {
    Scene scene(width, height, 12);
    std::vector<Frame> frames;
    const Bytes first = scene.frame(0);
    for (unsigned t = 0; t <= frame_count; ++t) {
        // The ring frame brings back the first picture.
        const Bytes &pixels = t == 0 || t == frame_count ? first : scene.frame(t);
        Frame frame{{{fixture::Literal, pixels}}};
        if (t == 0) frame.chunks.insert(frame.chunks.begin(), palette());
        frames.push_back(frame);
    }
    return write_flic(path, 0xAF12, width, height, frames);
}

// Made almost wholly of one kind of chunk, with short packets.
enum class Kind { ByteRun, DeltaFli, DeltaFlc };

bool one_kind(const std::string &path, Kind kind, unsigned width, unsigned height,
              unsigned frame_count) {
    Random random{0xC0FFEEU};
    std::vector<Frame> frames;
    Bytes first = short_pieces(width, height, &random);
    Bytes before = first;
    frames.push_back(Frame{{palette(), byte_run(first, width, height)}});
    for (unsigned t = 1; t <= frame_count; ++t) {
        const Bytes after =
            t == frame_count
                ? first
                : (kind == Kind::ByteRun ? short_pieces(width, height, &random)
                                         : scattered_changes(before, width, height, &random));
        Frame frame;
        switch (kind) {
        case Kind::ByteRun:
            frame.chunks = {byte_run(after, width, height)};
            break;
        case Kind::DeltaFli:
            frame.chunks = {
                {fixture::DeltaFli, fixture::delta_fli_encode(before, after, width, height)}};
            break;
        case Kind::DeltaFlc:
            frame.chunks = {
                {fixture::DeltaFlc, fixture::delta_flc_encode(before, after, width, height)}};
            break;
        }
        frames.push_back(frame);
        before = after;
    }
    return write_flic(path, kind == Kind::DeltaFli ? 0xAF11 : 0xAF12, width, height, frames);
}

} // namespace

int main(int argc, char **argv) {
    const bool big = argc == 3 && std::string(argv[1]) == "--big";
    if (argc != 2 && !big) {
        std::fputs("usage: make_bench_flics [--big] DIR\n", stderr);
        return 2;
    }
    const std::string dir = argv[argc - 1];
    bool ok = sprites(dir + "/sprites-fli-320x200x2000.fli", 0xAF11, 320, 200, 10, 2000);
    ok = sprites(dir + "/sprites-flc-320x200x1000.flc", 0xAF12, 320, 200, 10, 1000) && ok;
    ok = sprites(dir + "/sprites-flc-640x480x600.flc", 0xAF12, 640, 480, 24, 600) && ok;
    ok = literals(dir + "/literal-320x200x600.flc", 320, 200, 600) && ok;
    ok = literals(dir + "/literal-640x480x200.flc", 640, 480, 200) && ok;
    ok = one_kind(dir + "/byterun-320x200x500.flc", Kind::ByteRun, 320, 200, 500) && ok;
    ok = one_kind(dir + "/deltafli-320x200x500.fli", Kind::DeltaFli, 320, 200, 500) && ok;
    ok = one_kind(dir + "/deltaflc-320x200x500.flc", Kind::DeltaFlc, 320, 200, 500) && ok;
    if (big) {
        ok = sprites(dir + "/sprites-flc-1024x768x200.flc", 0xAF12, 1024, 768, 40, 200) && ok;
        ok = sprites(dir + "/sprites-flc-1280x1024x100.flc", 0xAF12, 1280, 1024, 64, 100) && ok;
        ok = sprites(dir + "/sprites-flc-4096x4096x10.flc", 0xAF12, 4096, 4096, 400, 10) && ok;
        ok = literals(dir + "/literal-640x480x2100.flc", 640, 480, 2100) && ok;
    }
    if (!ok)
        std::fprintf(stderr, "make_bench_flics: %s: could not write every file\n", dir.c_str());
    return ok ? 0 : 1;
}
