// The exported pictures' shape and size: flic2png's --scale and --aspect
// (as flic2gif's), and --size WxH for both, fitting by whole factors.
#include "flic_writer.h"
#include "gif_reader.h"
#include "pixel_shape.h"
#include "png_reader.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One frame of width x height, pixel (x, y) = (x + 3y) % 256, and its ring.
std::string pattern_flic(unsigned width, unsigned height, fixture::Bytes *pixels) {
    pixels->assign(width * height, 0);
    // Neighbours differ by 1 across and by 3 down, so swapped axes or a slipped row change the
    // result: (1, 0) holds 1 and (0, 1) holds 3. Values wrap at 256, so on a 320 wide row pixel
    // 256 holds 0 again.
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            (*pixels)[y * width + x] = static_cast<std::uint8_t>((x + 3 * y) % 256);
    fixture::Header header;
    header.width = width;
    header.height = height;
    // The second frame is the same as the first, so the ring changes no pixel.
    const fixture::Frame frame{{{fixture::Literal, *pixels}}};
    return testing_files::write_temp(fixture::flic_bytes(header, {frame, frame}));
}

// The plain form of the PNG driver's repeating: output pixel (x, y) shows
// the picture's pixel at (x / sx, y / sy) for whole sx and sy.
fixture::Bytes repeated(const fixture::Bytes &pixels, unsigned width, unsigned height, unsigned sx,
                        unsigned sy) {
    fixture::Bytes out;
    // Pixels are appended row by row, so y must stay the outer loop for the result to compare
    // equal with an image's pixels. With width 5 and sx 3, the last output column is 14, which
    // takes source column 14 / 3 = 4.
    for (unsigned y = 0; y < height * sy; ++y)
        for (unsigned x = 0; x < width * sx; ++x)
            out.push_back(pixels[(y / sy) * width + x / sx]);
    return out;
}

// One row drives both the PNG and the GIF test. The options go to the tools unchanged, and what
// also becomes part of the test's name.
struct ShapeCase {
    const char *what;
    unsigned width, height; // the flic's
    std::vector<std::string> options;
    unsigned out_width, out_height;
    bool square_phys; // the PNG says its pixels are square
    // The message after the program's name and the flic's path; empty means that nothing at all
    // may be printed.
    std::string err;
};

// For 700x500 the factor is the smaller of 700 / 320 = 2 and 500 / 200 = 2, giving 640x400. With
// --aspect the height counts as 240, and 500 / 240 is still 2, giving 640x480. A 5x3 picture would
// fit 1000x1000 at 200 times its size, but 8 is the limit, hence 40x24.
const ShapeCase shape_cases[] = {
    {"scale 1 keeps the mode's shape", 320, 200, {}, 320, 200, false, ""},
    {"scale 3", 5, 3, {"--scale", "3"}, 15, 9, true, ""},
    {"aspect makes 320x200 4:3", 320, 200, {"--aspect"}, 320, 240, true, ""},
    {"aspect and scale", 320, 200, {"--aspect", "--scale=2"}, 640, 480, true, ""},
    {"size fits by whole factors", 320, 200, {"--size", "700x500"}, 640, 400, false, ""},
    {"size after aspect", 320, 200, {"--size=700x500", "--aspect"}, 640, 480, true, ""},
    {"size exactly", 5, 3, {"--size", "20x12"}, 20, 12, true, ""},
    {"size up to 8", 5, 3, {"--size", "1000x1000"}, 40, 24, true, ""},
    {"size too small is scale 1, said",
     320,
     200,
     {"--size", "100x100"},
     320,
     200,
     false,
     "does not fit within 100x100 even at scale 1; written at scale 1"},
};

class Shapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(Shapes, PngIsRepeatedToItsSize) {
    const ShapeCase &c = GetParam();
    fixture::Bytes pixels;
    const std::string flic = pattern_flic(c.width, c.height, &pixels);
    const std::string out = testing_files::temp_dir() + "/out";
    // Copied because the parameter is const and shared with the other test; the two paths then
    // follow the options.
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {flic, out});
    const auto run = testing_files::run_tool(FLIC2PNG_BIN, args);
    // A size that is too small is only a warning, so that row must exit with 0 as well.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, c.err.empty() ? "" : "flic2png: " + flic + ": " + c.err + "\n");
    const PngImage png = png_read(out + "/frame-0001.png");
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_EQ(png.width, c.out_width);
    EXPECT_EQ(png.height, c.out_height);
    // Only whole factors can be checked against plain repeating. The 200 to 240 and 200 to 480
    // rows leave a remainder, so for them the size and the pixel shape are checked but not the
    // pixels.
    if (c.out_width % c.width == 0 && c.out_height % c.height == 0) {
        EXPECT_EQ(png.pixels, repeated(pixels, c.width, c.height, c.out_width / c.width,
                                       c.out_height / c.height));
    }
    // A PNG without pixel density may stand for square pixels, but a picture that keeps its mode's
    // shape has to state it.
    ASSERT_TRUE(png.has_phys || c.square_phys);
    if (png.has_phys) {
        // Compares two truths: the densities must be equal when square pixels are expected and
        // must differ when they are not.
        EXPECT_EQ(png.phys_x == png.phys_y, c.square_phys);
    }
}

TEST_P(Shapes, GifHasTheSameSize) {
    const ShapeCase &c = GetParam();
    fixture::Bytes pixels;
    const std::string flic = pattern_flic(c.width, c.height, &pixels);
    const std::string gif = testing_files::temp_dir() + "/out.gif";
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {flic, gif});
    const auto run = testing_files::run_tool(FLIC2GIF_BIN, args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, c.err.empty() ? "" : "flic2gif: " + flic + ": " + c.err + "\n");
    const GifMovie movie = gif_read(gif);
    ASSERT_TRUE(movie.ok) << movie.error;
    EXPECT_EQ(movie.width, static_cast<int>(c.out_width));
    EXPECT_EQ(movie.height, static_cast<int>(c.out_height));
}

INSTANTIATE_TEST_SUITE_P(Table, Shapes, testing::ValuesIn(shape_cases),
                         [](const testing::TestParamInfo<ShapeCase> &info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "scale 3" becomes "scale_3". Two descriptions that differ only in
                             // punctuation would collide.
                             std::string name;
                             for (const char *p = info.param.what; *p != '\0'; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(Shapes, QuietLeavesOutTheWarning) {
    fixture::Bytes pixels;
    const std::string flic = pattern_flic(320, 200, &pixels);
    for (const char *program : {FLIC2PNG_BIN, FLIC2GIF_BIN}) {
        const std::string out = testing_files::temp_dir() + "/out";
        // 10x10 is too small for 320x200 even at scale 1, so there is a warning for -q to hold
        // back; the exit status stays 0.
        const auto run = testing_files::run_tool(program, {"-q", "--size", "10x10", flic, out});
        EXPECT_EQ(run.status, 0) << program;
        EXPECT_EQ(run.err, "") << program;
    }
}

TEST(Shapes, BadSizesAndScalesAreUsageErrors) {
    struct Bad {
        std::vector<std::string> options;
        std::string line;
    };
    // The sizes fail for a zero side, a missing height, a missing width, trailing text, a capital
    // X and a side above 65535. In the last row each option is valid alone, so only the pair can
    // be refused.
    const Bad bad[] = {
        {{"--size", "0x5"}, "invalid size '0x5' (WxH)"},
        {{"--size", "5x"}, "invalid size '5x' (WxH)"},
        {{"--size", "x5"}, "invalid size 'x5' (WxH)"},
        {{"--size", "5x5x"}, "invalid size '5x5x' (WxH)"},
        {{"--size", "5X5"}, "invalid size '5X5' (WxH)"},
        {{"--size", "65536x5"}, "invalid size '65536x5' (WxH)"},
        {{"--size", "5x5", "--scale", "2"}, "--scale and --size cannot be given together"},
    };
    fixture::Bytes pixels;
    const std::string flic = pattern_flic(4, 2, &pixels);
    for (const Bad &b : bad) {
        for (const std::string program : {"flic2png", "flic2gif"}) {
            SCOPED_TRACE(program + " " + ::testing::PrintToString(b.options));
            std::vector<std::string> args = b.options;
            args.insert(args.end(), {flic, testing_files::temp_dir() + "/out"});
            const auto run =
                testing_files::run_tool(program == "flic2png" ? FLIC2PNG_BIN : FLIC2GIF_BIN, args);
            EXPECT_EQ(run.status, 2);
            const std::string line = program + ": " + b.line + "\n";
            // Only the start is compared, so more text may follow the line. If the output is
            // shorter, substr returns what there is and the comparison fails.
            EXPECT_EQ(run.err.substr(0, line.size()), line);
        }
    }
    const auto run = testing_files::run_tool(FLIC2PNG_BIN, {"--scale", "9", flic, "out"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.substr(0, 40), "flic2png: invalid scale '9' (from 1 to 8");
}

// The fit: the largest whole factor within the box, after the square
// stretch when asked; 0 when even 1 does not fit.
TEST(Shapes, FitTakesTheLargestWholeFactor) {
    // most caps the factor, and scale is the expected answer.
    struct Fit {
        Short width, height;
        bool square;
        long long box_w, box_h;
        int most, scale;
    };
    // One pixel less in the box drops a whole factor: 639 / 320 is 1, and 479 / 240 is 1 once 200
    // lines are stretched to 240. The tighter side decides, so 3x7 in 9x100 gives 9 / 3 = 3
    // although 100 / 7 is 14.
    const Fit fits[] = {
        {320, 200, false, 640, 400, 8, 2}, {320, 200, false, 639, 400, 8, 1},
        {320, 200, true, 640, 479, 8, 1},  {320, 200, true, 640, 480, 8, 2},
        {320, 200, false, 319, 200, 8, 0}, {1, 1, false, 65535, 65535, 8, 8},
        {640, 350, true, 1280, 960, 8, 2}, {3, 7, false, 9, 100, 8, 3},
    };
    for (const Fit &f : fits)
        EXPECT_EQ(pixel_shape_fit(f.width, f.height, f.square, f.box_w, f.box_h, f.most), f.scale)
            << f.width << "x" << f.height << " in " << f.box_w << "x" << f.box_h;
}

// A stretched side keeps every pixel at least once, and the map of it
// shows the picture's pixels in order, each as often as the stretch says.
TEST(Shapes, StretchKeepsEveryPixel) {
    // A length that does not divide evenly rounds up: 7 * 6 / 5 = 8.4 becomes 9, and 1.2 becomes
    // 2.
    EXPECT_EQ(pixel_shape_stretched(200, PixelStretch{6, 5}), 240);
    EXPECT_EQ(pixel_shape_stretched(7, PixelStretch{6, 5}), 9);
    EXPECT_EQ(pixel_shape_stretched(1, PixelStretch{6, 5}), 2);
    EXPECT_EQ(pixel_shape_stretched(321, PixelStretch{1, 1}), 321);
    // Entry i equals i * 5 / 6 rounded down, so pixels 0 and 5 appear twice and the last entry is
    // still pixel 6. The final argument repeats every entry, as the next check shows with 2.
    EXPECT_EQ(pixel_shape_source_map(7, PixelStretch{6, 5}, 1),
              (std::vector<int>{0, 0, 1, 2, 3, 4, 5, 5, 6}));
    EXPECT_EQ(pixel_shape_source_map(3, PixelStretch{1, 1}, 2),
              (std::vector<int>{0, 0, 1, 1, 2, 2}));
}

} // namespace
