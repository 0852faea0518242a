// flicmake's colour reduction: photo-like truecolour PNG sequences made
// here (gradients and noise, thousands of colours) reduced with --colors,
// read back through the reader and compared pixel by pixel with the
// pictures, within what libimagequant says of its own error.
#include "animations.h"
#include "flic.h"
#include "image_input.h"
#include "pcclone.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <png.h>
#include <set>
#include <string>
#include <vector>

namespace {

using ProgramRun = testing_files::Run;

// libimagequant's OpenMP threads wait for work by spinning, which on the
// shared cores of a parallel test run costs seconds for frames this small;
// waiting passively keeps the tests fast and changes no result.
testing_files::RunOptions passive() {
    testing_files::RunOptions options;
    options.env = {"OMP_WAIT_POLICY=passive"};
    return options;
}
const testing_files::RunOptions passive_threads = passive();

ProgramRun flicmake(const std::vector<std::string> &args) {
    return testing_files::run_tool(FLICMAKE_BIN, args, passive_threads);
}

ProgramRun shell(const std::string &command) {
    return testing_files::run_program({"/bin/bash", "-c", command}, passive_threads);
}

constexpr unsigned Width = 64, Height = 48, Frames = 5;

using Rgb = std::vector<Uchar>; // three bytes a pixel

void write_rgb_png(const std::string &path, const Rgb &rgb) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, Width, Height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (unsigned y = 0; y < Height; ++y)
        png_write_row(png, rgb.data() + std::size_t{y} * Width * 3);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

Uchar clamp(double v) {
    return static_cast<Uchar>(std::clamp(std::lround(v), 0L, 255L));
}

// A photo-like frame: smooth gradients that move from frame to frame, a
// wave, and noise of up to 10 levels a component (a fixed sequence). warm
// chooses a picture in reds and yellows, else one in blues and greens.
Rgb photo_frame(unsigned frame, bool warm) {
    Rgb rgb(std::size_t{Width} * Height * 3);
    unsigned long seed = 12345 + frame;
    const auto noise = [&seed] {
        seed = seed * 1103515245 + 12345;
        return static_cast<double>((seed >> 16) % 21) - 10.0;
    };
    for (unsigned y = 0; y < Height; ++y)
        for (unsigned x = 0; x < Width; ++x) {
            const double u = (x + 4.0 * frame) / Width, v = static_cast<double>(y) / Height;
            const double wave = 40 * std::sin((x + y + 6.0 * frame) / 5.0);
            const double hot = 120 + 130 * u + noise(), mid = 60 + 150 * v + wave + noise(),
                         cold = 30 + 60 * u * v + noise();
            Uchar *p = &rgb[(std::size_t{y} * Width + x) * 3];
            p[0] = clamp(warm ? hot : cold);
            p[1] = clamp(mid);
            p[2] = clamp(warm ? cold : hot);
        }
    return rgb;
}

struct Sequence {
    std::string dir;
    std::vector<Rgb> frames;
};

// Frames in a folder, named in their order; warm[i] chooses frame i's
// picture.
Sequence write_sequence(const std::vector<bool> &warm) {
    Sequence s{testing_files::temp_dir(), {}};
    for (unsigned i = 0; i < warm.size(); ++i) {
        s.frames.push_back(photo_frame(i, warm[i]));
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%04u.png", i + 1);
        write_rgb_png(s.dir + name, s.frames.back());
    }
    return s;
}

std::size_t colour_count(const std::vector<Rgb> &frames) {
    std::set<unsigned long> seen;
    for (const Rgb &f : frames)
        for (std::size_t p = 0; p < f.size(); p += 3)
            seen.insert((f[p] << 16UL) | (f[p + 1] << 8UL) | f[p + 2]);
    return seen.size();
}

// A decoded frame's colours as the reader widens six bits to eight.
Rgb frame_rgb(const EncodeFrame &frame) {
    Rgb rgb;
    for (const Pixel px : frame.pixels) {
        const Color c = frame.colors[px];
        rgb.insert(rgb.end(), {widen_component(c.r), widen_component(c.g), widen_component(c.b)});
    }
    return rgb;
}

// How far the flic's pictures lie from the inputs: the mean of the squared
// difference of a component, and the largest difference of one.
struct Difference {
    double mse = 0;
    int worst = 0;
};

Difference difference(const std::vector<Rgb> &in, const std::vector<Rgb> &out) {
    Difference d;
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t f = 0; f < in.size(); ++f)
        for (std::size_t i = 0; i < in[f].size(); ++i, ++n) {
            const int e = static_cast<int>(in[f][i]) - static_cast<int>(out[f][i]);
            sum += e * e;
            d.worst = std::max(d.worst, std::abs(e));
        }
    d.mse = sum / static_cast<double>(n);
    return d;
}

// libimagequant's own measure of its error, from the picture input as
// flicmake reads the sequence.
double reported_error(const Sequence &s, const InputQuantize &q) {
    InputReader r;
    std::string error;
    const std::vector<std::string> inputs{s.dir};
    EXPECT_TRUE(input_open(&inputs, &r, &error)) << error;
    input_set_quantize(&r, &q);
    for (bool done = false; !done;) {
        EncodeFrame frame{};
        EXPECT_TRUE(input_next_frame(&r, &frame, &done, &error)) << error;
        if (!error.empty()) break;
    }
    const double reported = r.quantization_error;
    input_close(&r);
    return reported;
}

struct Made {
    std::vector<Rgb> frames;
    std::vector<EncodeFrame> decoded;
};

Made make_and_decode(const Sequence &s, const std::vector<std::string> &options) {
    const std::string out = testing_files::temp_dir() + "/out.flc";
    std::vector<std::string> args = options;
    args.insert(args.end(), {"--speed", "40", "-o", out, s.dir});
    const ProgramRun run = flicmake(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const animations::Decoded d = animations::decode_file(out);
    EXPECT_TRUE(d.ok) << d.error;
    Made m;
    m.decoded = d.frames;
    for (const EncodeFrame &f : d.frames)
        m.frames.push_back(frame_rgb(f));
    return m;
}

std::vector<std::string> split(const char *options) {
    std::vector<std::string> words;
    std::string word;
    for (const char *c = options;; ++c) {
        if (*c == ' ' || *c == '\0') {
            if (!word.empty()) words.push_back(word);
            word.clear();
            if (*c == '\0') return words;
        } else {
            word += *c;
        }
    }
}

TEST(Quantize, PhotoLikeSequencesComeBackWithinTheQuantizersError) {
    const Sequence s = write_sequence(std::vector<bool>(Frames, true));
    ASSERT_GT(colour_count(s.frames), 2000u); // the test's premise: thousands
    // libimagequant's measure (liq_get_quantization_error) is a mean square
    // error of its own: its channels weighted and gamma-corrected, the
    // squares summed over four channels (alpha too, 0 here) and divided by
    // six, so about half the plain mean of a component's squared error
    // that is measured here (2.1 to 2.6 times it, in these cases). The
    // bound is three times the measure, and 2 more for the rounding of the
    // widening to six bits; worst, the largest difference of one component,
    // is held near twice what these cases give (the pictures' noise alone
    // is up to 10).
    const struct {
        const char *options;
        int colors;
        bool per_frame;
        double mse_factor, mse_slack;
        int worst;
    } cases[] = {
        {"--colors 256", 256, false, 3.0, 2.0, 40},
        {"--colors 16 --dither", 16, false, 3.0, 2.0, 96},
        {"--colors 256 --palette-per-frame", 256, true, 3.0, 2.0, 40},
        {"--colors 64 --dither --palette-per-frame", 64, true, 3.0, 2.0, 64},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options);
        const Made m = make_and_decode(s, split(c.options));
        ASSERT_EQ(m.frames.size(), s.frames.size());
        if (c.per_frame) {
            for (const Rgb &f : m.frames)
                EXPECT_LE(colour_count({f}), static_cast<std::size_t>(c.colors));
        } else {
            EXPECT_LE(colour_count(m.frames), static_cast<std::size_t>(c.colors));
        }
        InputQuantize q;
        q.colors = c.colors;
        q.dither = std::string(c.options).find("--dither") != std::string::npos;
        q.per_frame = c.per_frame;
        const double reported = reported_error(s, q);
        const Difference d = difference(s.frames, m.frames);
        std::printf("%s: libimagequant's error %.2f; measured mean square error %.2f, worst %d\n",
                    c.options, reported, d.mse, d.worst);
        ASSERT_GE(reported, 0);
        EXPECT_LE(d.mse, c.mse_factor * reported + c.mse_slack);
        EXPECT_LE(d.worst, c.worst);
    }
}

// A frame's colour table as the flic holds it, entries used or not.
std::vector<Uchar> table(const EncodeFrame &frame) {
    std::vector<Uchar> bytes;
    for (const Color &c : frame.colors)
        bytes.insert(bytes.end(), {c.r, c.g, c.b});
    return bytes;
}

TEST(Quantize, OneTableForAllFramesOrOneForEach) {
    // Two scenes far apart: warm, warm, cold.
    const Sequence s = write_sequence({true, true, false});
    const Made one = make_and_decode(s, {"--colors", "32"});
    ASSERT_EQ(one.decoded.size(), 3u);
    EXPECT_EQ(table(one.decoded[0]), table(one.decoded[2]));
    EXPECT_LE(colour_count(one.frames), 32u);
    const Made each = make_and_decode(s, {"--colors", "32", "--palette-per-frame"});
    ASSERT_EQ(each.decoded.size(), 3u);
    // The cold frame's colours are few of the warm frame's.
    std::set<Ulong> warm, cold;
    for (std::size_t p = 0; p < each.frames[0].size(); p += 3) {
        const Rgb &w = each.frames[0], &c = each.frames[2];
        warm.insert((w[p] << 16UL) | (w[p + 1] << 8UL) | w[p + 2]);
        cold.insert((c[p] << 16UL) | (c[p + 1] << 8UL) | c[p + 2]);
    }
    std::size_t shared = 0;
    for (const Ulong c : cold)
        shared += warm.count(c);
    EXPECT_LT(shared, cold.size() / 4);
    for (const Rgb &f : each.frames)
        EXPECT_LE(colour_count({f}), 32u);
    EXPECT_NE(table(each.decoded[1]), table(each.decoded[2]));
    // A colour of a frame that the table before it held keeps its entry:
    // the entries that change are at most the colours that are new.
    for (std::size_t k = 1; k < each.decoded.size(); ++k) {
        const EncodeFrame &before = each.decoded[k - 1], &now = each.decoded[k];
        std::set<Ulong> held, fresh;
        for (const Color &c : before.colors)
            held.insert((Ulong{c.r} << 16) | (Ulong{c.g} << 8) | c.b);
        for (const Pixel px : now.pixels) {
            const Color c = now.colors[px];
            const Ulong key = (Ulong{c.r} << 16) | (Ulong{c.g} << 8) | c.b;
            if (held.count(key) == 0) fresh.insert(key);
        }
        std::size_t changed = 0;
        for (int i = 0; i < ColorCount; ++i)
            changed += std::memcmp(&before.colors[i], &now.colors[i], sizeof(Color)) != 0;
        EXPECT_LE(changed, fresh.size()) << "frame " << k + 1;
    }
    // A frame shown twice keeps its table whole: no colour changes.
    Sequence twice{testing_files::temp_dir(), {s.frames[0], s.frames[0]}};
    for (const char *name : {"/a.png", "/b.png"})
        std::filesystem::copy_file(s.dir + "/frame-0001.png", twice.dir + name);
    const Made again = make_and_decode(twice, {"--colors", "32", "--palette-per-frame"});
    ASSERT_EQ(again.decoded.size(), 2u);
    EXPECT_EQ(table(again.decoded[0]), table(again.decoded[1]));
    EXPECT_EQ(again.decoded[0].pixels, again.decoded[1].pixels);
    // Each frame's own table fits it better than one table for all three.
    EXPECT_LT(difference(s.frames, each.frames).mse, difference(s.frames, one.frames).mse);
}

TEST(Quantize, WithoutColorsMoreThan256AreRefusedNamingTheOption) {
    const Sequence s = write_sequence({true});
    const std::string out = testing_files::temp_dir() + "/out.flc";
    const ProgramRun run = flicmake({"-o", out, s.dir});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "flicmake: " + s.dir +
                           "/frame-0001.png: more than 256 colours; --colors N reduces them\n");
    EXPECT_FALSE(std::filesystem::exists(out));
}

// A GIF on a 32 x 16 screen: an image over all of it with a local table of
// 256 reds, then one over its right half with 256 blues: the second frame
// shows 512 colours.
void write_two_table_gif(const std::string &path) {
    int error = 0;
    GifFileType *gif = EGifOpenFileName(path.c_str(), false, &error);
    ASSERT_NE(gif, nullptr);
    EGifPutScreenDesc(gif, 32, 16, 8, 0, nullptr);
    for (int image = 0; image < 2; ++image) {
        GifColorType colors[256];
        for (int i = 0; i < 256; ++i)
            colors[i] = image == 0 ? GifColorType{static_cast<GifByteType>(i), 40, 0}
                                   : GifColorType{0, 80, static_cast<GifByteType>(i)};
        ColorMapObject *map = GifMakeMapObject(256, colors);
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 4, NO_TRANSPARENT_COLOR};
        GifByteType ext[4];
        const std::size_t n = EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
        const int width = image == 0 ? 32 : 16;
        EGifPutImageDesc(gif, 32 - width, 0, width, 16, false, map);
        GifPixelType line[32];
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < width; ++x)
                line[x] = static_cast<GifPixelType>(16 * y + x % 16);
            EGifPutLine(gif, line, width);
        }
        GifFreeMapObject(map);
    }
    EGifCloseFile(gif, &error);
}

TEST(Quantize, GifFramesOfMoreThan256ColoursAndStandardInput) {
    const std::string dir = testing_files::temp_dir();
    write_two_table_gif(dir + "/two.gif");
    ProgramRun run = flicmake({"-o", dir + "/out.flc", dir + "/two.gif"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "flicmake: " + dir + "/two.gif: more than 256 colours; --colors N reduces them\n");
    // Read twice, the GIF from the bytes held: the table from both frames.
    run = flicmake({"--colors", "64", "-o", dir + "/out.flc", dir + "/two.gif"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    animations::Decoded d = animations::decode_file(dir + "/out.flc");
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.frames.size(), 2u);
    std::vector<Rgb> frames;
    for (const EncodeFrame &f : d.frames)
        frames.push_back(frame_rgb(f));
    EXPECT_LE(colour_count(frames), 64u);
    // The red half stays red and the blue half blue.
    const Rgb &last = frames[1];
    EXPECT_GT(last[3 * (8 * 32 + 12)], 100);     // x 12, y 8: a red of 16 * 8 + 12
    EXPECT_GT(last[3 * (8 * 32 + 28) + 2], 100); // x 28, y 8: a blue as much
    // The only input from standard input is held for its second pass.
    const std::string cmd = std::string("'") + FLICMAKE_BIN + "' --colors 64 -o '" + dir +
                            "/stdin.flc' - < '" + dir + "/two.gif'";
    run = shell(cmd);
    EXPECT_EQ(run.status, 0) << run.err;
    d = animations::decode_file(dir + "/stdin.flc");
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.frames.size(), 2u);
}

TEST(Quantize, APipeInAListIsReadOnceOnlyWithATableAFrame) {
    const Sequence s = write_sequence({true, false});
    const std::string first = s.dir + "/frame-0001.png", second = s.dir + "/frame-0002.png";
    const std::string out = testing_files::temp_dir() + "/out.flc";
    const auto run_with_pipe = [&](const std::string &options) {
        const std::string cmd = std::string("'") + FLICMAKE_BIN + "' " + options +
                                " --speed 40 -o '" + out + "' '" + first + "' <(cat '" + second +
                                "')";
        return shell(cmd);
    };
    ProgramRun run = run_with_pipe("--colors 16");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(": not a regular file, which one colour table for every frame would "
                           "read twice (--palette-per-frame reads it once)\n"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(out));
    run = run_with_pipe("--colors 16 --palette-per-frame");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(animations::decode_file(out).frames.size(), 2u);
}

TEST(Quantize, IndexedPicturesAreReducedTooAndAFlicIsNot) {
    const Sequence s = write_sequence({true, false});
    const std::string dir = testing_files::temp_dir();
    ProgramRun run = flicmake({"--colors", "8", "--speed", "40", "-o", dir + "/a.flc", s.dir});
    ASSERT_EQ(run.status, 0) << run.err;
    // flic2png's frames are indexed PNGs of 8 colours: brought to 4.
    run = testing_files::run_tool(FLIC2PNG_BIN, {dir + "/a.flc", dir + "/frames"}, passive_threads);
    ASSERT_EQ(run.status, 0) << run.err;
    run = flicmake({"--colors", "4", "-o", dir + "/four.flc", dir + "/frames"});
    ASSERT_EQ(run.status, 0) << run.err;
    const animations::Decoded d = animations::decode_file(dir + "/four.flc");
    ASSERT_TRUE(d.ok) << d.error;
    std::vector<Rgb> frames;
    for (const EncodeFrame &f : d.frames)
        frames.push_back(frame_rgb(f));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_LE(colour_count(frames), 4u);
    EXPECT_GE(colour_count(frames), 3u);
    run = flicmake({"--colors", "8", "-o", dir + "/b.flc", dir + "/a.flc"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "flicmake: " + dir +
                           "/a.flc: a flic's colours are not reduced (--colors is for pictures)\n");
    EXPECT_FALSE(std::filesystem::exists(dir + "/b.flc"));
}

} // namespace
