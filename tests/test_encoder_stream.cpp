// The flic encoder a frame at a time: the same bytes as the whole-animation
// form had, frames the caller may change once they are added, and the
// check against the frames' digests that finds a changed pixel or colour.
#include "animations.h"
#include "flic_encoder.h"
#include "md5.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

using animations::Animation;

namespace {

Animation named(const std::string &name) {
    for (const Animation &a : animations::all())
        if (a.name == name) return a;
    ADD_FAILURE() << "no animation " << name;
    return {};
}

// Streams the frames through one copy that is overwritten after each
// frame is added: the encoder must keep what it needs itself.
// With a sink, the flic goes there as it is coded.
bool stream(const EncodeParams *params, const std::vector<EncodeFrame> &frames, FlicEncoder *enc,
            std::vector<Uchar> *out, std::string *error, std::FILE *sink = nullptr) {
    if (!flic_encoder_begin(enc, params, nullptr, error)) return false;
    if (sink != nullptr) flic_encoder_write_to(enc, sink);
    EncodeFrame scratch{};
    for (const EncodeFrame &f : frames) {
        scratch = f;
        if (!flic_encoder_add(enc, &scratch, error)) return false;
        std::fill(scratch.pixels.begin(), scratch.pixels.end(), Pixel{0x55});
        std::fill(std::begin(scratch.colors), std::end(scratch.colors), Color{1, 2, 3});
    }
    return flic_encoder_finish(enc, out, error);
}

// The MD5 of each animation's flic as the encoder wrote it when it took
// the whole animation at once.
const struct {
    const char *name;
    bool fli;
    int speed;
    const char *md5;
} coded[] = {
    {"static", false, 70, "f4eb1dd0b4521c07d215b8e48de4557f"},
    {"static", false, 100, "73c9dd6da6fb67f713d3fbb001524389"},
    {"static", true, 70, "a040e5ef6243ffc98d5e2cb830b200cf"},
    {"static", true, 100, "b42642565fe53a6fdb710778655a151b"},
    {"palette_cycling", false, 70, "214a538d1cd0761882eff0d099019973"},
    {"palette_cycling", false, 100, "e414df650905bbb5aa4db19533293aaf"},
    {"palette_cycling", true, 70, "518b9f762d1efbb0807cb90a55308566"},
    {"palette_cycling", true, 100, "bec84dc2743e1aa031c014ed68125e23"},
    {"scrolling", false, 70, "481506dbed312ce21b265843a3f12f9b"},
    {"scrolling", false, 100, "4bf129993f9772132c7c420d747dc617"},
    {"scrolling", true, 70, "50da9e83fb523a3e6c01b08bcf561431"},
    {"scrolling", true, 100, "635b124a81257c2e66b61f3d96bdeba6"},
    {"noise", false, 70, "16ba269f355bd1cbcbc10132c05241ac"},
    {"noise", false, 100, "3aaf9ef39725405f0d11f31e9a0331db"},
    {"noise", true, 70, "aa8fa8151579e9751923e7ec13b1fa32"},
    {"noise", true, 100, "b896eef6fe611395de88d3f29dd33715"},
    {"one_pixel", false, 70, "f4fdfd857cbbf908ec9ff45866f3e3f7"},
    {"one_pixel", false, 100, "eda161bd0fdbbe0773fc91a4f9dad318"},
    {"one_pixel", true, 70, "a11873b9025f16bb30371251ce69127d"},
    {"one_pixel", true, 100, "e1fa281ec232ce5fd5ddb0e1b2b1382f"},
    {"last_pixel_64", false, 70, "65c75768bfba1967794154b056ee98fd"},
    {"last_pixel_64", false, 100, "d5ea4a6d84657a58dac2acce6b996634"},
    {"last_pixel_65", false, 70, "9ec551a0ffa6f1f75e655c80baf54cc6"},
    {"last_pixel_65", false, 100, "ccca9153f15e3e7bee13ef7181e60bc6"},
    {"black", false, 70, "20745d826cbb5184ac79b728e5ea0212"},
    {"black", false, 100, "62daae292888ff385a9eccae7196ed01"},
    {"long_runs", false, 70, "d5d630ed73d29c853d74c04be7835aa1"},
    {"long_runs", false, 100, "0575e675fa80f75df694a632efe161cf"},
    {"long_runs", true, 70, "775f80940f0cd75b9c74c305285fe45e"},
    {"long_runs", true, 100, "819dec4474178e445056611c8c252834"},
    {"tall", false, 70, "835f5e7651b070e254a19d1a00ca5b06"},
    {"tall", false, 100, "5f73bcb0d5437a0833826cd1e974b93c"},
    {"single_frame", false, 70, "1460db66904e2d37245071af1f9f599e"},
    {"single_frame", false, 100, "84eab530f39b8381f8e6172aff9bc8df"},
    {"one_by_one", false, 70, "ba8102805b102dc0343fe32f253d83f9"},
    {"one_by_one", false, 100, "b07fbd261e70c9073124fb1714089cb5"},
    {"width_1", false, 70, "96dbd0c1d8b85cfaea3b7651853d54b4"},
    {"width_1", false, 100, "6d67a0435916f2987f4bb12262e7366d"},
    {"width_3", false, 70, "f6c78549c8cc033e65264f35fda9be88"},
    {"width_3", false, 100, "6cb12a73057c8b012e63f7f39a429ac2"},
    {"width_63", false, 70, "019be0eeccb6d993d484efe9e2d56dac"},
    {"width_63", false, 100, "0208747b12fcfde681838e3e9ea03eea"},
    {"width_65", false, 70, "27feb0a9b4e11605da3f06c34bb78678"},
    {"width_65", false, 100, "e131661d7032fbe215ab747ba3a2a915"},
    {"width_321", false, 70, "9ab83cf1bca58e38da9c5d2faa789d30"},
    {"width_321", false, 100, "5c40dd5da203f9c98adba69d67c636ef"},
};

TEST(EncoderStream, FramesOneAtATimeGiveTheBytesOfTheWholeAnimation) {
    for (const auto &c : coded) {
        const Animation a = named(c.name);
        const EncodeParams params{a.width, a.height, c.speed, c.fli};
        const std::string what =
            std::string(c.name) + (c.fli ? " as FLI " : " as FLC ") + std::to_string(c.speed);
        FlicEncoder enc;
        std::vector<Uchar> streamed, whole;
        std::string error;
        ASSERT_TRUE(stream(&params, a.frames, &enc, &streamed, &error)) << what << error;
        ASSERT_TRUE(flic_encode(&params, &a.frames, &whole, nullptr, &error)) << what << error;
        EXPECT_EQ(md5_hex(streamed.data(), streamed.size()), c.md5) << what;
        EXPECT_EQ(streamed, whole) << what;
        ASSERT_EQ(enc.digests.size(), a.frames.size()) << what;
        // The same bytes sent to a file frame by frame, the header written
        // again at the end, and nothing held.
        std::FILE *sink = std::tmpfile();
        ASSERT_NE(sink, nullptr);
        FlicEncoder to_file;
        std::vector<Uchar> held;
        EXPECT_TRUE(stream(&params, a.frames, &to_file, &held, &error, sink)) << what << error;
        EXPECT_TRUE(held.empty()) << what;
        std::vector<Uchar> sent(whole.size() + 1);
        std::rewind(sink);
        sent.resize(std::fread(sent.data(), 1, sent.size(), sink));
        std::fclose(sink);
        EXPECT_EQ(sent, whole) << what;
        const std::string path =
            testing_files::write_temp(fixture::Bytes(streamed.begin(), streamed.end()));
        EXPECT_TRUE(flic_encode_check_digests(path.c_str(), &params, &enc.digests, &error))
            << what << error;
    }
}

// A sink that cannot take the flic makes the finish fail with the
// system's reason.
TEST(EncoderStream, ASinkThatFailsIsAnError) {
    std::FILE *full = std::fopen("/dev/full", "wb");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full here";
    const Animation a = named("scrolling");
    const EncodeParams params{a.width, a.height, 70, false};
    FlicEncoder enc;
    std::vector<Uchar> held;
    std::string error;
    EXPECT_FALSE(stream(&params, a.frames, &enc, &held, &error, full));
    EXPECT_EQ(error, std::strerror(ENOSPC));
    std::fclose(full);
}

TEST(EncoderStream, RefusesWhatCannotBeCoded) {
    const Animation a = named("one_pixel");
    std::string error;
    FlicEncoder enc;
    std::vector<Uchar> out;
    const EncodeParams fli{128, 20, 70, true};
    EXPECT_FALSE(flic_encoder_begin(&enc, &fli, nullptr, &error));
    EXPECT_EQ(error, "an FLI must be 320x200, not 128x20");
    const EncodeParams params{a.width, a.height, 70, false};
    ASSERT_TRUE(flic_encoder_begin(&enc, &params, nullptr, &error));
    EXPECT_FALSE(flic_encoder_finish(&enc, &out, &error));
    EXPECT_EQ(error, "no frames");
    ASSERT_TRUE(flic_encoder_begin(&enc, &params, nullptr, &error));
    ASSERT_TRUE(flic_encoder_add(&enc, &a.frames[0], &error));
    EncodeFrame wider = a.frames[0];
    wider.pixels.push_back(0);
    EXPECT_FALSE(flic_encoder_add(&enc, &wider, &error));
    EXPECT_EQ(error, "frames of different sizes");
    // The wrong frame is not taken: the rest still codes the animation.
    for (std::size_t i = 1; i < a.frames.size(); ++i)
        ASSERT_TRUE(flic_encoder_add(&enc, &a.frames[i], &error)) << error;
    ASSERT_TRUE(flic_encoder_finish(&enc, &out, &error)) << error;
    std::vector<Uchar> whole;
    ASSERT_TRUE(flic_encode(&params, &a.frames, &whole, nullptr, &error));
    EXPECT_EQ(out, whole);
}

TEST(EncoderStream, DigestsChangeWithAnyPixelOrColour) {
    const Animation a = named("noise");
    const FrameDigest base = flic_frame_digest(&a.frames[0]);
    for (std::size_t at :
         {std::size_t{0}, std::size_t{7}, std::size_t{8}, a.frames[0].pixels.size() - 1}) {
        EncodeFrame f = a.frames[0];
        f.pixels[at] ^= 1;
        const FrameDigest d = flic_frame_digest(&f);
        EXPECT_NE(d.pixels, base.pixels) << "pixel " << at;
        EXPECT_EQ(d.colors, base.colors) << "pixel " << at;
    }
    for (int entry : {0, 7, 255}) {
        EncodeFrame f = a.frames[0];
        f.colors[entry].b ^= 1;
        const FrameDigest d = flic_frame_digest(&f);
        EXPECT_EQ(d.pixels, base.pixels) << "entry " << entry;
        EXPECT_NE(d.colors, base.colors) << "entry " << entry;
    }
    // Two pixels swapped are a different picture too.
    EncodeFrame swapped = a.frames[0];
    std::size_t at = 0;
    while (swapped.pixels[at] == swapped.pixels[at + 1])
        ++at;
    std::swap(swapped.pixels[at], swapped.pixels[at + 1]);
    EXPECT_NE(flic_frame_digest(&swapped).pixels, base.pixels);
}

unsigned u16(const std::vector<Uchar> &b, std::size_t at) {
    return b[at] | (b[at + 1] << 8);
}
unsigned long u32(const std::vector<Uchar> &b, std::size_t at) {
    return u16(b, at) | (static_cast<unsigned long>(u16(b, at + 2)) << 16);
}

// Where the payload of frame 1's chunk of this type starts, or 0.
std::size_t frame1_chunk(const std::vector<Uchar> &b, unsigned type) {
    const std::size_t frame = 128;
    std::size_t c = frame + 16;
    for (unsigned i = 0; i < u16(b, frame + 6); ++i) {
        if (u16(b, c + 4) == type) return c + 6;
        c += u32(b, c);
    }
    return 0;
}

// A flic corrupted on purpose, in frame 1's picture or colours, fails the
// check against the digests with the frame and what differs named.
TEST(EncoderStream, CheckAgainstDigestsFindsACorruptedFlic) {
    const Animation a = named("scrolling");
    const EncodeParams params{a.width, a.height, 70, false};
    FlicEncoder enc;
    std::vector<Uchar> good;
    std::string error;
    ASSERT_TRUE(stream(&params, a.frames, &enc, &good, &error)) << error;
    const std::size_t color = frame1_chunk(good, 4);
    const std::size_t pixels =
        std::max(frame1_chunk(good, 15), frame1_chunk(good, 16)); // byte run or literal
    ASSERT_NE(color, 0u);
    ASSERT_NE(pixels, 0u);
    const bool literal = frame1_chunk(good, 16) != 0;
    const struct {
        const char *what;
        std::size_t at; // the byte changed
        Uchar flip;
        const char *error;
    } cases[] = {
        // The packet count, the skip and the count of the one packet, then
        // the colours, eight bits each: entry 7's green.
        {"colour", color + 4 + 3 * 7 + 1, 0x04,
         "check failed: the colours of frame 1 decode differently"},
        // The first pixel, or the first packet's colour or first pixel
        // after the line's packet count and the packet's size.
        {"pixel", literal ? pixels : pixels + 2, 0x01,
         "check failed: the picture of frame 1 decode differently"},
    };
    for (const auto &c : cases) {
        std::vector<Uchar> bad = good;
        bad[c.at] ^= c.flip;
        const std::string path = testing_files::write_temp(fixture::Bytes(bad.begin(), bad.end()));
        EXPECT_FALSE(flic_encode_check_digests(path.c_str(), &params, &enc.digests, &error))
            << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
    // A digest list that wants another frame 2 names frame 2.
    std::vector<FrameDigest> other = enc.digests;
    other[1].pixels ^= 1;
    const std::string path = testing_files::write_temp(fixture::Bytes(good.begin(), good.end()));
    EXPECT_FALSE(flic_encode_check_digests(path.c_str(), &params, &other, &error));
    EXPECT_EQ(error, "check failed: the picture of frame 2 decode differently");
}

} // namespace
