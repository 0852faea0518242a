// The flic encoder: animations coded and decoded back through the reader,
// the file's layout, the rules that keep other players right, the chunk
// each kind of change gets, and sizes against the fixture writer's coders.
#include "animations.h"
#include "flic_encoder.h"
#include "flic_writer.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>

using animations::Animation;

namespace {

// Reads two bytes with the low byte first, so 0x12 0xAF gives 0xAF12. Nothing checks the range:
// the caller must know that at + 1 lies inside the vector.
unsigned u16(const std::vector<Uchar> &b, std::size_t at) {
    return b[at] | (b[at + 1] << 8);
}
// Joins two 16-bit reads, low half first, and so needs at + 3 inside the vector.
unsigned long u32(const std::vector<Uchar> &b, std::size_t at) {
    return u16(b, at) | (static_cast<unsigned long>(u16(b, at + 2)) << 16);
}

struct ChunkSeen {
    unsigned type;
    // Both chunk fields leave out the 6-byte chunk header, so that the checks below can read a
    // payload from its first byte.
    std::size_t at;   // payload offset in the file
    std::size_t size; // payload bytes
};
struct FrameSeen {
    std::size_t at, size;
    std::vector<ChunkSeen> chunks;
};

// The frames and chunks of a coded file, found by their sizes.
std::vector<FrameSeen> walk(const std::vector<Uchar> &b) {
    std::vector<FrameSeen> frames;
    // Frames start after the 128-byte file header. The loop needs room for a whole 16-byte frame
    // header, so a shorter rest at the end is not taken for a frame. It advances by the sizes in
    // the file, which must be above zero for it to end.
    for (std::size_t at = 128; at + 16 <= b.size();) {
        FrameSeen f{at, u32(b, at), {}};
        std::size_t c = at + 16;
        for (unsigned i = 0; i < u16(b, at + 6); ++i) {
            // The size in a chunk header counts the header's own 6 bytes: a palette chunk of 778
            // bytes has a payload of 772. The type follows the 4 size bytes.
            f.chunks.push_back(ChunkSeen{u16(b, c + 4), c + 6, u32(b, c) - 6});
            c += u32(b, c);
        }
        frames.push_back(f);
        // The next frame is found by the frame's own size, not by where its last chunk ended, so
        // bytes after the last chunk would be stepped over.
        at += f.size;
    }
    return frames;
}

// Goes through the packets of all h lines until one has size 0. Lines follow each other without a
// length, so every packet must be stepped over exactly to find the next line.
bool byte_run_has_size_zero(const std::vector<Uchar> &b, const ChunkSeen &c, unsigned w,
                            unsigned h) {
    std::size_t at = c.at;
    for (unsigned y = 0; y < h; ++y) {
        // The byte that opens each line is passed over, and the line's end is found by counting
        // pixels up to w instead.
        ++at;
        for (long x = 0; x < static_cast<long>(w);) {
            const auto size = static_cast<signed char>(b[at++]);
            // Returning here also keeps the loop finite, as a packet of size 0 would not move x.
            if (size == 0) return true;
            // A positive size is a run with one colour byte, a negative one a literal with a byte
            // for each pixel: 3 takes 1 byte and -3 takes 3, and both draw 3 pixels.
            at += size > 0 ? 1 : static_cast<std::size_t>(-size);
            x += size > 0 ? size : -size;
        }
    }
    return false;
}

// Follows the opcode words and packets of a word delta. The top two bits of an opcode tell its
// kind: 11 skips lines, 10 sets the last pixel, and the others are read here as a packet count.
bool delta_flc_has_last_pixel_word(const std::vector<Uchar> &b, const ChunkSeen &c) {
    std::size_t at = c.at + 2;
    for (long lines = static_cast<short>(u16(b, c.at)); lines > 0;) {
        const unsigned op = u16(b, at);
        at += 2;
        // A line skip is not one of the counted lines, so it leaves lines as it is. Counting it
        // would end the search before the last coded lines.
        if ((op & 0xC000) == 0xC000) continue;
        if ((op & 0xC000) == 0x8000) return true;
        for (unsigned k = 0; k < op; ++k) {
            const auto size = static_cast<signed char>(b[at + 1]);
            // Each packet has a skip byte and a size byte. A size of 3 is followed by three words,
            // 8 bytes in all; a size of -3 by one word to repeat, 4 bytes in all.
            at += 2 + (size >= 0 ? 2 * static_cast<std::size_t>(size) : 2);
        }
        // Only a packet count closes a line; skip words may come before it on the same line.
        --lines;
    }
    return false;
}

// Adds up the packets' skips and counts, since each skip is relative to the entry after the
// previous packet.
bool color_starts_past_255(const std::vector<Uchar> &b, const ChunkSeen &c) {
    std::size_t at = c.at + 2;
    long start = 0;
    for (unsigned k = 0; k < u16(b, c.at); ++k) {
        start += b[at];
        // Tested after the skip and before the count, because start may reach 256 once the last
        // packet is done. Only a further packet that starts there breaks the rule.
        if (start > 255) return true;
        // A count byte of 0 stands for 256 entries, as one byte cannot hold that number; its
        // packet then has 768 colour bytes.
        const long n = b[at + 1] == 0 ? 256 : b[at + 1];
        at += 2 + 3 * static_cast<std::size_t>(n);
        start += n;
    }
    return false;
}

// Everything other players need of the file, checked on its bytes.
void expect_peer_rules(const std::vector<Uchar> &b, unsigned w, unsigned h, bool fli,
                       const std::string &name) {
    for (const FrameSeen &f : walk(b)) {
        if (fli) {
            EXPECT_LT(f.size, 65536u) << name;
        }
        // A frame without chunks is allowed, as when nothing changed, and back() must not be
        // called on it.
        if (!f.chunks.empty()) {
            EXPECT_GE(f.chunks.back().size, 4u) << name << ": short last chunk";
        }
        for (const ChunkSeen &c : f.chunks) {
            if (c.type == 15) {
                EXPECT_FALSE(byte_run_has_size_zero(b, c, w, h)) << name;
            }
            if (c.type == 16) {
                EXPECT_EQ(w % 4, 0u) << name;
                // A literal chunk is the bare picture, one byte for each pixel, so its size is
                // known in advance.
                EXPECT_EQ(c.size, std::size_t{w} * h) << name;
            }
            // The last-pixel word is accepted only at widths that are multiples of 64, such as 128
            // or 320. At other widths the encoder has to do without it.
            if (c.type == 7 && w % 64 != 0) {
                EXPECT_FALSE(delta_flc_has_last_pixel_word(b, c)) << name;
            }
            if (c.type == 4 || c.type == 11) {
                EXPECT_FALSE(color_starts_past_255(b, c)) << name;
                EXPECT_EQ(c.type, fli ? 11u : 4u) << name << ": palette chunk for the kind of file";
            }
            if (fli) {
                EXPECT_NE(c.type, 7u) << name << ": no word delta in an FLI";
            }
        }
    }
}

// Compares the whole colour table, so a wrong entry counts even if no pixel uses it.
bool same_frame(const EncodeFrame &a, const EncodeFrame &b) {
    return a.pixels == b.pixels && std::memcmp(a.colors, b.colors, sizeof a.colors) == 0;
}

std::string write_coded(const std::vector<Uchar> &bytes) {
    return testing_files::write_temp(fixture::Bytes(bytes.begin(), bytes.end()));
}

TEST(Encoder, AnimationsDecodeBackThroughTheReaderExactly) {
    for (const Animation &a : animations::all()) {
        for (const bool fli : {false, true}) {
            // An FLI holds 320x200 pictures only, and the encoder refuses other sizes, as
            // RefusesWhatItCannotCode expects.
            if (fli && (a.width != 320 || a.height != 200)) continue;
            const std::string name = a.name + (fli ? " as FLI" : " as FLC");
            const EncodeParams params{a.width, a.height, 70, fli};
            std::vector<Uchar> bytes;
            std::string error;
            ASSERT_TRUE(flic_encode(&params, &a.frames, &bytes, nullptr, &error)) << name << error;
            const std::string path = write_coded(bytes);
            const animations::Decoded d = animations::decode_file(path);
            ASSERT_TRUE(d.ok) << name << ": " << d.error;
            ASSERT_EQ(d.frames.size(), a.frames.size()) << name;
            for (std::size_t i = 0; i < a.frames.size(); ++i)
                EXPECT_TRUE(same_frame(d.frames[i], a.frames[i])) << name << " frame " << i + 1;
            // The ring frame follows the last frame and leads back to the first, so after it the
            // picture and colours must be those of frame 1.
            EXPECT_TRUE(same_frame(d.ring, a.frames[0])) << name << ": ring frame";
            EXPECT_TRUE(d.ends_after_ring) << name;
            EXPECT_TRUE(flic_encode_check(path.c_str(), &params, &a.frames, &error))
                << name << error;
            // Decoding alone would not show a breach of these rules, since the project's own
            // reader may accept what other players do not.
            expect_peer_rules(bytes, a.width, a.height, fli, name);
        }
    }
}

TEST(Encoder, FileLayoutOfBothKinds) {
    // Taken by its position, so the order of animations::all() matters here: the header checks
    // below expect 320x200.
    const Animation a = animations::all()[2]; // scrolling, 320 x 200
    for (const bool fli : {false, true}) {
        const EncodeParams params{a.width, a.height, 100, fli};
        std::vector<Uchar> b;
        std::string error;
        ASSERT_TRUE(flic_encode(&params, &a.frames, &b, nullptr, &error));
        const std::vector<FrameSeen> frames = walk(b);
        ASSERT_EQ(frames.size(), a.frames.size() + 1); // and the ring frame
        EXPECT_EQ(u32(b, 0), b.size());
        EXPECT_EQ(u16(b, 4), fli ? 0xAF11u : 0xAF12u);
        // The header counts the animation's frames without the ring frame, although walk finds one
        // more.
        EXPECT_EQ(u16(b, 6), a.frames.size());
        EXPECT_EQ(u16(b, 8), 320u);
        EXPECT_EQ(u16(b, 10), 200u);
        EXPECT_EQ(u16(b, 12), 8u);
        EXPECT_EQ(u32(b, 16), fli ? 7u : 100u); // 100 ms is 7/70 s
        EXPECT_EQ(frames.back().at + frames.back().size, b.size());
        if (fli) {
            EXPECT_EQ(u32(b, 80), 0u);
            EXPECT_EQ(u32(b, 84), 0u);
        } else {
            EXPECT_EQ(u32(b, 80), 128u);
            // The two offsets point at frame 1, right after the header, and at frame 2. A loop
            // goes on from frame 2, because the ring frame has already restored frame 1.
            EXPECT_EQ(u32(b, 84), frames[1].at);
        }
        // Frame 1 carries the whole table in one packet: skip 0, count 0.
        const ChunkSeen &colors = frames[0].chunks.front();
        // The payload is a 2-byte packet count, the packet's skip and count bytes, and 256 entries
        // of 3 bytes.
        EXPECT_EQ(colors.size, 2u + 2 + 768);
        EXPECT_EQ(u16(b, colors.at), 1u);
        EXPECT_EQ(b[colors.at + 2], 0u);
        EXPECT_EQ(b[colors.at + 3], 0u);
    }
    // Milliseconds become 1/70 s, rounded to the nearest: 70 ms is 4.9, so 5, and 22 ms is 1.54,
    // so 2.
    EXPECT_EQ(flic_encode_fli_speed(70), 5);
    EXPECT_EQ(flic_encode_fli_speed(0), 0);
    // 7 ms is 0.49 and would round to 0, which is kept for a speed of 0; anything above zero gives
    // at least 1.
    EXPECT_EQ(flic_encode_fli_speed(7), 1) << "a wait, however short, stays a wait";
    EXPECT_EQ(flic_encode_fli_speed(1), 1);
    EXPECT_EQ(flic_encode_fli_speed(8), 1);
    EXPECT_EQ(flic_encode_fli_speed(22), 2);
    EXPECT_EQ(flic_encode_fli_speed(1000), 70);
}

// The chunk that carries frame 2 of an animation, by type (0: none).
unsigned frame_two_pixels(const Animation &a, std::vector<unsigned> *color_packets = nullptr) {
    const EncodeParams params{a.width, a.height, 70, false};
    std::vector<Uchar> b;
    std::string error;
    EXPECT_TRUE(flic_encode(&params, &a.frames, &b, nullptr, &error));
    unsigned pixels = 0;
    const std::vector<FrameSeen> frames = walk(b);
    for (const ChunkSeen &c : frames[1].chunks) {
        if (c.type == 4 && color_packets != nullptr) {
            std::size_t at = c.at + 2;
            for (unsigned k = 0; k < u16(b, c.at); ++k) {
                // Skip and count are stored as the raw bytes, so a packet of 256 entries would
                // appear with count 0.
                color_packets->push_back(b[at]);
                color_packets->push_back(b[at + 1]);
                at += 2 + 3 * std::size_t{b[at + 1] == 0 ? 256u : b[at + 1]};
            }
        } else if (c.type != 4) {
            pixels = c.type;
        }
    }
    return pixels;
}

Animation named(const std::string &name) {
    for (const Animation &a : animations::all())
        if (a.name == name) return a;
    // This does not stop the test: the caller goes on with an empty animation.
    ADD_FAILURE() << name;
    return {};
}

TEST(Encoder, EachChangeGetsTheChunkThatSuitsIt) {
    const struct {
        const char *animation;
        unsigned chunk;
    } cases[] = {
        {"static", 0},          // nothing changed: no pixel chunk at all
        {"palette_cycling", 0}, // colours only
        {"noise", 16},          // nothing compresses: literal
        {"one_pixel", 12},      // a byte delta is smallest for one pixel
        {"last_pixel_64", 7},   // the last-pixel word, where the width allows it
        {"long_runs", 7},       // 300 pixels of one colour: word-delta runs
        {"tall", 7},            // line skips over 19986 lines
    };
    for (const auto &c : cases)
        EXPECT_EQ(frame_two_pixels(named(c.animation)), c.chunk) << c.animation;
    Animation black = named("black");
    // The order matters, because the chunk under test is the one for frame 2, which must be the
    // black picture.
    std::swap(black.frames[0], black.frames[1]); // a pattern, then all black
    EXPECT_EQ(frame_two_pixels(black), 13u);
    // Cycling entries 1 to 4 and changing 255: two packets, (1, 4), (250, 1).
    std::vector<unsigned> packets;
    // The second skip is counted from entry 5, where the first packet ended: 5 + 250 = 255.
    frame_two_pixels(named("palette_cycling"), &packets);
    EXPECT_EQ(packets, (std::vector<unsigned>{1, 4, 250, 1}));
}

TEST(Encoder, NoLargerThanTheFixtureWritersCoders) {
    // The fixture writer codes each frame in one plain way; the encoder
    // tries them all and plans every line, so each frame's pixel chunk is
    // never larger than what the writer's coders make of it.
    for (const Animation &a : animations::all()) {
        if (a.width < 2) continue;
        const EncodeParams params{a.width, a.height, 70, false};
        std::vector<Uchar> b;
        std::string error;
        ASSERT_TRUE(flic_encode(&params, &a.frames, &b, nullptr, &error));
        const std::vector<FrameSeen> frames = walk(b);
        for (std::size_t i = 1; i < a.frames.size(); ++i) {
            const fixture::Bytes before(a.frames[i - 1].pixels.begin(),
                                        a.frames[i - 1].pixels.end());
            const fixture::Bytes after(a.frames[i].pixels.begin(), a.frames[i].pixels.end());
            // A frame with unchanged pixels gets no pixel chunk, so there is no size to compare.
            if (before == after) continue;
            std::size_t theirs = fixture::byte_run_encode(after, a.width, a.height).size();
            theirs = std::min(theirs,
                              fixture::delta_fli_encode(before, after, a.width, a.height).size());
            // The word delta competes only at widths where expect_peer_rules also lets the encoder
            // use the last-pixel word.
            if (a.width % 64 == 0)
                theirs = std::min(
                    theirs, fixture::delta_flc_encode(before, after, a.width, a.height).size());
            std::size_t ours = 0;
            for (const ChunkSeen &c : frames[i].chunks)
                if (c.type != 4) ours = c.size;
            EXPECT_LE(ours, theirs) << a.name << " frame " << i + 1;
        }
    }
}

// Sprites that move over a background: of two colours (a dither, which the
// word delta codes in runs), of one colour and of noise, some of them wider
// than one packet, so that frames go to either delta and some to each by a
// few bytes.
Animation sprites_of_pairs(Ushort width, Ushort height, unsigned seed) {
    std::mt19937 rng(seed);
    Animation a{"sprites of pairs " + std::to_string(width), width, height, {}};
    EncodeFrame f{};
    f.pixels.assign(std::size_t{width} * height, 0);
    for (int i = 0; i < ColorCount; ++i)
        f.colors[i] = Color{static_cast<Uchar>(i & 63), static_cast<Uchar>((i >> 1) & 63), 0};
    // Bands 40 pixels wide in colours 0 to 2, raised by 3 on every seventh row: x = 90 on row 7
    // gives 2 + 3 = 5. Sprite colours start at 10, so sprites of one or two colours always differ
    // from the background.
    for (std::size_t i = 0; i < f.pixels.size(); ++i)
        f.pixels[i] = static_cast<Pixel>(i % width / 40 % 3 + (i / width % 7 == 0 ? 3 : 0));
    const EncodeFrame background = f;
    struct Sprite {
        long x, y, w, h, dx;
        unsigned kind;
        Pixel a, b;
    };
    std::vector<Sprite> sprites;
    // The values in braces are evaluated from left to right, so a seed always gives the same
    // sprites.
    for (int s = 0; s < 8; ++s)
        sprites.push_back(
            Sprite{static_cast<long>(rng() % width), static_cast<long>(rng() % height),
                   1 + static_cast<long>(rng() % 200), 1 + static_cast<long>(rng() % 12),
                   static_cast<long>(rng() % 5) - 2, static_cast<unsigned>(s % 3),
                   static_cast<Pixel>(10 + rng() % 20), static_cast<Pixel>(10 + rng() % 20)});
    for (int frame = 0; frame < 8; ++frame) {
        f = background;
        for (Sprite &s : sprites) {
            // y never changes and starts at 0 or more, so only the bottom edge is clipped. x can
            // drift below 0 and is clipped on both sides.
            for (long y = s.y; y < s.y + s.h && y < height; ++y)
                for (long x = std::max(0L, s.x); x < s.x + s.w && x < width; ++x) {
                    Pixel &p =
                        f.pixels[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)];
                    // The dither goes by the column on the screen, not in the sprite, so a moving
                    // sprite changes pixels only near its edges. Noise is drawn anew in each frame
                    // and changes all over.
                    p = s.kind == 0   ? (x % 2 == 0 ? s.a : s.b)
                        : s.kind == 1 ? s.a
                                      : static_cast<Pixel>(rng() % 40);
                }
            // The extra pixel after odd frames makes even a sprite with dx 0 move, and shifts its
            // edges between even and odd columns, which matters to a delta that works in pairs.
            s.x += s.dx + (frame % 2);
        }
        a.frames.push_back(f);
    }
    return a;
}

TEST(Encoder, TheShortcutsCodeWhatThePlainCodingDoes) {
    // Every animation, as FLC and (where it can be) FLI, coded with the
    // planner's and the candidates' shortcuts and without them.
    std::vector<Animation> all = animations::all();
    all.push_back(sprites_of_pairs(640, 48, 1));
    all.push_back(sprites_of_pairs(320, 200, 2));
    all.push_back(sprites_of_pairs(1000, 30, 3));
    Long word_deltas = 0, byte_deltas = 0; // in the FLCs: both kinds are tried
    for (const Animation &a : all) {
        for (const bool fli : {false, true}) {
            if (fli && (a.width != 320 || a.height != 200)) continue;
            EncodeParams params{a.width, a.height, 70, fli};
            std::vector<Uchar> fast, plain;
            EncodeStats fast_stats{}, plain_stats{};
            std::string error;
            ASSERT_TRUE(flic_encode(&params, &a.frames, &fast, &fast_stats, &error)) << error;
            // Only this flag differs between the two codings, so any difference in the bytes comes
            // from the shortcuts.
            params.plain = true;
            ASSERT_TRUE(flic_encode(&params, &a.frames, &plain, &plain_stats, &error)) << error;
            EXPECT_TRUE(fast == plain) << a.name << (fli ? " as FLI" : " as FLC");
            EXPECT_EQ(fast_stats.delta_fli, plain_stats.delta_fli) << a.name;
            EXPECT_EQ(fast_stats.delta_flc, plain_stats.delta_flc) << a.name;
            word_deltas += fast_stats.delta_flc;
            // Byte deltas in an FLI are left out, since no word delta competes with them there.
            byte_deltas += fli ? 0 : fast_stats.delta_fli;
        }
    }
    // Without frames of both kinds, equal files would say little about the choice between the two
    // deltas.
    EXPECT_GT(word_deltas, 0);
    EXPECT_GT(byte_deltas, 0);
}

TEST(Encoder, RefusesWhatItCannotCode) {
    const Animation a = named("one_pixel");
    const struct {
        EncodeParams params;
        std::vector<EncodeFrame> frames;
        const char *why;
    } cases[] = {
        {{320, 200, 70, false}, {}, "no frames"},
        {{320, 199, 70, false}, a.frames, "frames of different sizes"},
        {{128, 20, 70, true}, named("last_pixel_64").frames, "an FLI must be 320x200, not 128x20"},
    };
    // The messages are compared word for word, so each case must fail for its own reason and not
    // an earlier one.
    for (const auto &c : cases) {
        std::vector<Uchar> b;
        std::string error;
        EXPECT_FALSE(flic_encode(&c.params, &c.frames, &b, nullptr, &error));
        EXPECT_EQ(error, c.why);
    }
}

TEST(Encoder, CheckFindsAFrameThatDiffers) {
    Animation a = named("scrolling");
    const EncodeParams params{a.width, a.height, 70, false};
    std::vector<Uchar> b;
    std::string error;
    ASSERT_TRUE(flic_encode(&params, &a.frames, &b, nullptr, &error));
    const std::string path = write_coded(b);
    const struct {
        // Counted from 0, while the message counts from 1: index 2 is reported as frame 3.
        std::size_t frame;
        bool colors;
        const char *error;
    } cases[] = {
        {2, false, "check failed: the picture of frame 3 decode differently"},
        {0, true, "check failed: the colours of frame 1 decode differently"},
    };
    for (const auto &c : cases) {
        // A fresh copy for each case, so that only one value differs from the file at a time.
        std::vector<EncodeFrame> wrong = a.frames;
        if (c.colors) {
            // Flipping the lowest bit changes the value whatever it was.
            wrong[c.frame].colors[7].g ^= 1;
        } else {
            wrong[c.frame].pixels[1234] ^= 1;
        }
        EXPECT_FALSE(flic_encode_check(path.c_str(), &params, &wrong, &error));
        EXPECT_EQ(error, c.error);
    }
    b.resize(b.size() - 20); // the ring frame cut short
    // The expected frames are the right ones again, so the failure can only come from the
    // shortened file.
    EXPECT_FALSE(flic_encode_check(write_coded(b).c_str(), &params, &a.frames, &error));
}

} // namespace
