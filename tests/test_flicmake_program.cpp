// flicmake run end to end: PNG folders, lists and GIFs made here, coded and
// read back through the reader; the sample flics through flic2png and
// back; the options; and the inputs it must refuse, each with one line.
#include "animations.h"
#include "flic.h"
#include "image_input.h"
#include "png_reader.h"
#include "png_writer.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gif_lib.h>
#include <png.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using animations::Animation;
using ProgramRun = testing_files::Run;

ProgramRun flicmake(const std::vector<std::string> &args) {
    return testing_files::run_tool(FLICMAKE_BIN, args);
}

std::string numbered(const std::string &dir, std::size_t n) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%04zu.png", n);
    return dir + name;
}

// Writes the frames as indexed PNGs, the way flic2png does, frame i with
// the "Frame time" text times[i] when there is one and it is not null.
std::string write_png_folder(const Animation &a, const std::vector<const char *> &times = {}) {
    const std::string dir = testing_files::temp_dir();
    PngEncoder *encoder = png_encoder_new();
    std::vector<Uchar> bytes;
    for (std::size_t i = 0; i < a.frames.size(); ++i) {
        const PngPicture picture{a.frames[i].pixels.data(),
                                 static_cast<Short>(a.width),
                                 static_cast<Short>(a.height),
                                 a.frames[i].colors,
                                 1,
                                 1,
                                 i < times.size() ? times[i] : nullptr};
        EXPECT_TRUE(png_encode(encoder, &picture, &bytes));
        std::ofstream file(numbered(dir, i + 1), std::ios::binary);
        file.write(reinterpret_cast<const char *>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        EXPECT_TRUE(file.good());
    }
    png_encoder_free(encoder);
    return dir;
}

// A truecolour (3 bytes a pixel) or greyscale (1) PNG.
void write_plain_png(const std::string &path, unsigned w, unsigned h, int channels,
                     const std::vector<Uchar> &data) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (unsigned y = 0; y < h; ++y)
        png_write_row(png, data.data() + static_cast<std::size_t>(y) * w * channels);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// A PNG of 8-bit samples of one of libpng's colour types, row-major, with
// a palette (for PNG_COLOR_TYPE_PALETTE) and a tRNS chunk when trns is not
// empty: the entries' alpha for a palette, else the one transparent colour
// (grey, or red, green and blue).
void write_png(const std::string &path, unsigned w, unsigned h, int type,
               const std::vector<Uchar> &data, const std::vector<png_color> &palette = {},
               const std::vector<Uchar> &trns = {}) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_color_16 key{};
    if (type != PNG_COLOR_TYPE_PALETTE && trns.size() == 1) key.gray = trns[0];
    if (trns.size() == 3) key.red = trns[0], key.green = trns[1], key.blue = trns[2];
    if (!trns.empty())
        png_set_tRNS(png, info, type == PNG_COLOR_TYPE_PALETTE ? trns.data() : nullptr,
                     static_cast<int>(trns.size()), &key);
    png_write_info(png, info);
    const std::size_t stride = data.size() / h;
    for (unsigned y = 0; y < h; ++y)
        png_write_row(png, data.data() + y * stride);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// One image of a GIF: where it lies on the screen (4 x 2 unless said), its
// indices into the global table (black, red, green, blue), and its control
// block. An interlaced image's pixels are given in the file's line order.
struct GifImage {
    int left, top, width, height;
    std::vector<GifPixelType> pixels;
    int delay; // 1/100 s
    int disposal = DISPOSAL_UNSPECIFIED;
    int transparent = NO_TRANSPARENT_COLOR;
    bool interlaced = false;
};

void write_gif_images(const std::string &path, const std::vector<GifImage> &images,
                      int screen_width = 4, int screen_height = 2) {
    int error = 0;
    GifFileType *gif = EGifOpenFileName(path.c_str(), false, &error);
    ASSERT_NE(gif, nullptr);
    GifColorType colors[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ColorMapObject *map = GifMakeMapObject(4, colors);
    EGifPutScreenDesc(gif, screen_width, screen_height, 8, 0, map);
    for (const GifImage &im : images) {
        GraphicsControlBlock gcb{im.disposal, false, im.delay, im.transparent};
        GifByteType ext[4];
        const std::size_t n = EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
        EGifPutImageDesc(gif, im.left, im.top, im.width, im.height, im.interlaced, nullptr);
        std::vector<GifPixelType> rows = im.pixels;
        for (int y = 0; y < im.height; ++y)
            EGifPutLine(gif, rows.data() + y * im.width, im.width);
    }
    GifFreeMapObject(map);
    EGifCloseFile(gif, &error);
}

// Whole 4 x 2 frames, index (x + y + i) % 4 in frame i, with these delays.
void write_gif(const std::string &path, const std::vector<int> &delays) {
    std::vector<GifImage> images;
    for (std::size_t i = 0; i < delays.size(); ++i) {
        GifImage im{0, 0, 4, 2, {}, delays[i]};
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                im.pixels.push_back(static_cast<GifPixelType>((x + y + i) % 4));
        images.push_back(im);
    }
    write_gif_images(path, images);
}

bool same_frame(const EncodeFrame &a, const EncodeFrame &b) {
    return a.pixels == b.pixels && std::memcmp(a.colors, b.colors, sizeof a.colors) == 0;
}

void expect_quiet_success(const ProgramRun &run) {
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

// Frames that give no time per frame (PNGs that flic2png did not write)
// are made at the default, and flicmake says so.
const char default_speed_warning[] =
    "flicmake: warning: no frame time given: 70 ms a frame (use --speed)\n";

void expect_default_speed(const ProgramRun &run) {
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, default_speed_warning);
}

// Only the named files are in the folder: no temporary left behind.
void expect_only(const std::string &dir, std::vector<std::string> names) {
    std::vector<std::string> found;
    for (const auto &e : fs::directory_iterator(dir))
        found.push_back(e.path().filename());
    std::sort(found.begin(), found.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(found, names) << dir;
}

TEST(Flicmake, PngFoldersComeBackThroughTheReaderExactly) {
    for (const Animation &a : animations::all()) {
        const std::string dir = write_png_folder(a);
        const std::string out = testing_files::temp_dir() + "/out.flc";
        expect_default_speed(flicmake({"-o", out, dir}));
        const animations::Decoded d = animations::decode_file(out);
        ASSERT_TRUE(d.ok) << a.name << ": " << d.error;
        ASSERT_EQ(d.frames.size(), a.frames.size()) << a.name;
        for (std::size_t i = 0; i < a.frames.size(); ++i)
            EXPECT_TRUE(same_frame(d.frames[i], a.frames[i])) << a.name << " frame " << i + 1;
        EXPECT_TRUE(same_frame(d.ring, a.frames[0])) << a.name;
        EXPECT_EQ(d.head.type, FLC_TYPE);
        EXPECT_EQ(d.head.speed, 70) << "the default speed for PNG frames";
    }
}

TEST(Flicmake, ListsSpeedsAndTheFliKind) {
    const Animation a = animations::all()[2]; // scrolling, 320 x 200
    const std::string dir = write_png_folder(a);
    // Files named one by one, in the order given (here the reverse).
    std::vector<std::string> args{"--speed", "40", "-o", dir + "/back.flc"};
    for (std::size_t i = a.frames.size(); i > 0; --i)
        args.push_back(numbered(dir, i));
    expect_quiet_success(flicmake(args));
    animations::Decoded d = animations::decode_file(dir + "/back.flc");
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.head.speed, 40);
    EXPECT_TRUE(same_frame(d.frames[0], a.frames.back()));

    expect_quiet_success(flicmake({"--fli", "--speed=100", "--output=" + dir + "/a.fli", dir}));
    d = animations::decode_file(dir + "/a.fli");
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.head.type, FLI_TYPE);
    EXPECT_EQ(d.head.speed, 100); // 7/70 s, as the reader converts it
    for (std::size_t i = 0; i < a.frames.size(); ++i)
        EXPECT_TRUE(same_frame(d.frames[i], a.frames[i]));
}

TEST(Flicmake, TruecolourAndGreyscaleAreMappedExactly) {
    const std::string dir = testing_files::temp_dir();
    // Frame 1: 250 colours; frame 2: 3 of them and one new; all hold six
    // bits exactly except (1, 2, 3), which is reported once.
    std::vector<Uchar> rgb1, rgb2;
    for (unsigned i = 0; i < 250; ++i) {
        const Uchar v = static_cast<Uchar>((i % 64) << 2 | (i % 64) >> 4);
        rgb1.insert(rgb1.end(),
                    {v, static_cast<Uchar>(i < 64 ? 0 : 255), static_cast<Uchar>(i / 64 * 85)});
    }
    rgb2 = rgb1;
    rgb2[0] = 1;
    rgb2[1] = 2;
    rgb2[2] = 3;
    write_plain_png(dir + "/1.png", 25, 10, 3, rgb1);
    write_plain_png(dir + "/2.png", 25, 10, 3, rgb2);
    std::vector<Uchar> grey(250);
    for (unsigned i = 0; i < 250; ++i)
        grey[i] = widen_component(static_cast<Uchar>(i / 25 * 7));
    write_plain_png(dir + "/3.png", 25, 10, 1, grey);
    const std::string out = dir + "/out/x.flc";
    fs::create_directory(dir + "/out");
    const ProgramRun run = flicmake({"-o", out, dir});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, std::string("flicmake: warning: colours whose two low bits are lost (a "
                                   "flic keeps six bits a component): 1\n") +
                           default_speed_warning);
    const animations::Decoded d = animations::decode_file(out);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.frames.size(), 3u);
    const std::vector<Uchar> *inputs[3] = {&rgb1, &rgb2, nullptr};
    for (std::size_t f = 0; f < 3; ++f) {
        for (std::size_t p = 0; p < 250; ++p) {
            const Color c = d.frames[f].colors[d.frames[f].pixels[p]];
            const Uchar r = inputs[f] ? (*inputs[f])[3 * p] : grey[p];
            const Uchar g = inputs[f] ? (*inputs[f])[3 * p + 1] : grey[p];
            const Uchar b = inputs[f] ? (*inputs[f])[3 * p + 2] : grey[p];
            ASSERT_EQ(c.r, r >> 2) << f << " " << p;
            ASSERT_EQ(c.g, g >> 2) << f << " " << p;
            ASSERT_EQ(c.b, b >> 2) << f << " " << p;
        }
    }
    // Colours that stay keep their entries: frame 2 changes one pixel.
    EXPECT_EQ(std::count_if(d.frames[0].pixels.begin(), d.frames[0].pixels.end(),
                            [&, i = std::size_t{0}](Pixel px) mutable {
                                return px != d.frames[1].pixels[i++];
                            }),
              1);
}

TEST(Flicmake, GifFramesTheirDelayAndUnequalDelays) {
    const std::string dir = testing_files::temp_dir();
    write_gif(dir + "/even.gif", {5, 5, 5});
    write_gif(dir + "/uneven.gif", {5, 8, 5});
    expect_quiet_success(flicmake({"-o", dir + "/even.flc", dir + "/even.gif"}));
    animations::Decoded d = animations::decode_file(dir + "/even.flc");
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.head.speed, 50);
    ASSERT_EQ(d.frames.size(), 3u);
    const Color red{63, 0, 0};
    for (std::size_t i = 0; i < 3; ++i) {
        const Color c = d.frames[i].colors[d.frames[i].pixels[(1 + 3 * i) % 4]]; // (x + i) % 4 == 1
        EXPECT_TRUE(c.r == red.r && c.g == red.g && c.b == red.b) << i;
    }
    expect_quiet_success(
        flicmake({"--speed", "30", "-o", dir + "/uneven.flc", dir + "/uneven.gif"}));
    EXPECT_EQ(animations::decode_file(dir + "/uneven.flc").head.speed, 30);
}

// The header's type: FLI_TYPE or FLC_TYPE.
unsigned header_type(const fixture::Bytes &flic) {
    return flic.size() < 128 ? 0u : static_cast<unsigned>(flic[4] | (flic[5] << 8));
}

// --fli or --flc, else the output name's extension in any case, else an
// FLC: the header says which was written.
TEST(Flicmake, TheOutputNameChoosesTheKindUnlessAnOptionDoes) {
    const std::string frames = write_png_folder(animations::all()[2]); // 320 x 200
    const struct {
        std::vector<std::string> options;
        const char *name;
        unsigned type;
    } cases[] = {
        {{}, "a.fli", FLI_TYPE},         {{}, "A.FLI", FLI_TYPE},
        {{}, "b.flc", FLC_TYPE},         {{}, "B.Flc", FLC_TYPE},
        {{}, "c.anim", FLC_TYPE},        {{}, "noext", FLC_TYPE},
        {{}, "fli", FLC_TYPE},           {{}, "d.fli.png", FLC_TYPE},
        {{"--fli"}, "e.anim", FLI_TYPE}, {{"--flc"}, "f.anim", FLC_TYPE},
        {{"--fli"}, "g.fli", FLI_TYPE},  {{"--flc"}, "h.FLC", FLC_TYPE},
    };
    for (const auto &c : cases) {
        const std::string out = testing_files::temp_dir() + "/" + c.name;
        // The frames give no time per frame: one is given, for quiet.
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--speed=70", "-o", out, frames});
        expect_quiet_success(flicmake(args));
        EXPECT_EQ(header_type(testing_files::read_file(out)), c.type) << c.name;
    }
    // Standard output has no name: an FLC unless --fli is given.
    ProgramRun run = flicmake({"-o", "-", frames});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(header_type(fixture::Bytes(run.out.begin(), run.out.end())), FLC_TYPE);
    run = flicmake({"--fli", "-o", "-", frames});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(header_type(fixture::Bytes(run.out.begin(), run.out.end())), FLI_TYPE);
}

// No speed of 0 is written: a GIF without delays gets the default, with a
// warning, and an FLI's shortest wait is one 1/70 s.
TEST(Flicmake, NoFlicIsMadeThatAsksForNoWait) {
    const std::string dir = testing_files::temp_dir();
    write_gif(dir + "/fast.gif", {0, 0, 0});
    const ProgramRun run = flicmake({"-o", dir + "/fast.flc", dir + "/fast.gif"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "flicmake: " + dir +
                           "/fast.gif: warning: the GIF gives its frames no delay; 70 ms a frame "
                           "(give another with --speed)\n");
    EXPECT_EQ(animations::decode_file(dir + "/fast.flc").head.speed, 70);
    expect_quiet_success(flicmake({"--speed", "20", "-o", dir + "/given.flc", dir + "/fast.gif"}));
    EXPECT_EQ(animations::decode_file(dir + "/given.flc").head.speed, 20);

    const std::string frames = write_png_folder(animations::all()[2]); // 320 x 200
    expect_quiet_success(flicmake({"--fli", "--speed", "5", "-o", dir + "/short.fli", frames}));
    const fixture::Bytes made = testing_files::read_file(dir + "/short.fli");
    ASSERT_GE(made.size(), 128u);
    EXPECT_EQ(made[16] | (made[17] << 8), 1) << "the header's speed, in 1/70 s";
}

TEST(Flicmake, GifFramesAreComposedAsAViewerShowsThem) {
    // Frame 2 covers two pixels, one of them transparent, and is cleared to
    // the background after it; frame 3 covers one pixel of row 1, and
    // shows the cleared pixels transparent, laid onto black.
    const std::string dir = testing_files::temp_dir();
    write_gif_images(dir + "/parts.gif", {{0, 0, 4, 2, {0, 1, 2, 3, 1, 2, 3, 0}, 4},
                                          {1, 0, 2, 1, {3, 1}, 4, DISPOSE_BACKGROUND, 3},
                                          {0, 1, 1, 1, {2}, 4}});
    const ProgramRun run = flicmake({"-o", dir + "/parts.flc", dir + "/parts.gif"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "flicmake: " + dir +
                           "/parts.gif: warning: transparency flattened onto #000000 (choose the "
                           "colour with --background)\n");
    const animations::Decoded d = animations::decode_file(dir + "/parts.flc");
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.frames.size(), 3u);
    const char *const want[3] = {"krgbrgbk", "krrbrgbk", "kkkbggbk"}; // black, red, green, blue
    for (std::size_t f = 0; f < 3; ++f) {
        std::string got;
        for (const Pixel px : d.frames[f].pixels) {
            const Color c = d.frames[f].colors[px];
            got += c.r == 63 ? 'r' : c.g == 63 ? 'g' : c.b == 63 ? 'b' : 'k';
        }
        EXPECT_EQ(got, want[f]) << "frame " << f + 1;
    }
}

// ----------------------------------------------------------- transparency

// A 16 x 16 RGBA picture: a half-transparent red circle (alpha 128) on a
// transparent ground whose colour is not black; pixel 136 (8, 8) is in the
// circle, pixel 0 on the ground. Or every pixel opaque red.
void write_circle(const std::string &path, bool opaque = false) {
    std::vector<Uchar> rgba;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool inside = (2 * x - 15) * (2 * x - 15) + (2 * y - 15) * (2 * y - 15) < 144;
            if (opaque || inside)
                rgba.insert(rgba.end(), {255, 0, 0, static_cast<Uchar>(opaque ? 255 : 128)});
            else
                rgba.insert(rgba.end(), {10, 200, 30, 0});
        }
    write_png(path, 16, 16, PNG_COLOR_TYPE_RGBA, rgba);
}

struct Rgb8 {
    int r, g, b;
};

// What frame `frame` (from 1) shows at a pixel, in eight bits a component.
struct PixelWanted {
    std::size_t frame, pixel;
    Rgb8 color;
};

std::string flattened_line(const std::string &path, const std::string &color, bool hint) {
    return "flicmake: " + path + ": warning: transparency flattened onto " + color +
           (hint ? " (choose the colour with --background)" : "") + "\n";
}

// Pixels that are not fully opaque are laid onto the background colour,
// out = round((c * a + bg * (255 - a)) / 255), and said once; opaque
// pixels, and GIF transparency over the frame before, are not.
TEST(Flicmake, TransparencyIsFlattenedOntoTheBackgroundAndSaid) {
    const std::string dir = testing_files::temp_dir();
    write_circle(dir + "/circle.png");
    write_circle(dir + "/opaque.png", true);
    write_png(dir + "/grey_alpha.png", 2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, {200, 0, 255, 51});
    const std::vector<png_color> palette{{0, 0, 0}, {255, 0, 0}, {0, 255, 0}};
    write_png(dir + "/trns_used.png", 2, 1, PNG_COLOR_TYPE_PALETTE, {1, 2}, palette, {255, 0});
    write_png(dir + "/trns_unused.png", 2, 1, PNG_COLOR_TYPE_PALETTE, {0, 2}, palette, {255, 0});
    write_png(dir + "/rgb_key.png", 2, 1, PNG_COLOR_TYPE_RGB, {255, 0, 0, 0, 255, 0}, {},
              {0, 255, 0});
    write_png(dir + "/grey_key.png", 2, 1, PNG_COLOR_TYPE_GRAY, {0, 255}, {}, {255});
    // Index 3 is transparent: on the empty screen in frame 1, over frame 1
    // in frame 2.
    write_gif_images(dir + "/first.gif", {{0, 0, 4, 2, {1, 3, 1, 3, 1, 1, 1, 1}, 4, 0, 3}});
    write_gif_images(dir + "/over.gif", {{0, 0, 4, 2, {0, 1, 2, 0, 0, 0, 0, 0}, 4},
                                         {0, 0, 4, 2, {3, 2, 3, 3, 3, 3, 3, 3}, 4, 0, 3}});
    const struct {
        const char *name;
        std::string input;
        std::vector<std::string> args;
        std::vector<PixelWanted> wanted;
        std::string warning; // "" when none is wanted
    } cases[] = {
        {"circle on black",
         "circle.png",
         {},
         {{1, 136, {128, 0, 0}}, {1, 0, {0, 0, 0}}},
         flattened_line(dir + "/circle.png", "#000000", true)},
        {"circle on #0000FF",
         "circle.png",
         {"--background", "#0000FF"},
         {{1, 136, {128, 0, 127}}, {1, 0, {0, 0, 255}}},
         flattened_line(dir + "/circle.png", "#0000FF", false)},
        {"circle on white",
         "circle.png",
         {"--background=white"},
         {{1, 136, {255, 127, 127}}, {1, 0, {255, 255, 255}}},
         flattened_line(dir + "/circle.png", "#FFFFFF", false)},
        {"circle on 00ff00",
         "circle.png",
         {"--background", "00ff00"},
         {{1, 136, {128, 127, 0}}, {1, 0, {0, 255, 0}}},
         flattened_line(dir + "/circle.png", "#00FF00", false)},
        {"opaque alpha", "opaque.png", {}, {{1, 0, {255, 0, 0}}, {1, 136, {255, 0, 0}}}, ""},
        {"grey and alpha",
         "grey_alpha.png",
         {},
         {{1, 0, {0, 0, 0}}, {1, 1, {51, 51, 51}}},
         flattened_line(dir + "/grey_alpha.png", "#000000", true)},
        {"palette tRNS used",
         "trns_used.png",
         {"--background", "white"},
         {{1, 0, {255, 255, 255}}, {1, 1, {0, 255, 0}}},
         flattened_line(dir + "/trns_used.png", "#FFFFFF", false)},
        {"palette tRNS unused",
         "trns_unused.png",
         {"--background", "white"},
         {{1, 0, {0, 0, 0}}, {1, 1, {0, 255, 0}}},
         ""},
        {"RGB tRNS colour",
         "rgb_key.png",
         {"--background", "white"},
         {{1, 0, {255, 0, 0}}, {1, 1, {255, 255, 255}}},
         flattened_line(dir + "/rgb_key.png", "#FFFFFF", false)},
        {"grey tRNS colour",
         "grey_key.png",
         {"--background", "#808080"},
         {{1, 0, {0, 0, 0}}, {1, 1, {128, 128, 128}}},
         flattened_line(dir + "/grey_key.png", "#808080", false)},
        {"GIF transparent on the empty screen",
         "first.gif",
         {"--background", "white"},
         {{1, 0, {255, 0, 0}}, {1, 1, {255, 255, 255}}, {1, 4, {255, 0, 0}}},
         flattened_line(dir + "/first.gif", "#FFFFFF", false)},
        {"GIF transparent over the frame before",
         "over.gif",
         {"--background", "white"},
         {{2, 0, {0, 0, 0}}, {2, 1, {0, 255, 0}}, {2, 2, {0, 255, 0}}, {2, 4, {0, 0, 0}}},
         ""},
    };
    for (const auto &c : cases) {
        const std::string out = testing_files::temp_dir() + "/out.flc";
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", out, dir + "/" + c.input});
        const ProgramRun run = flicmake(args);
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        // The colours that six bits do not hold are said after it.
        EXPECT_EQ(run.err.substr(0, c.warning.size()), c.warning) << c.name;
        EXPECT_EQ(run.err.find("transparency", c.warning.size()), std::string::npos)
            << c.name << ": " << run.err;
        const animations::Decoded d = animations::decode_file(out);
        ASSERT_TRUE(d.ok) << c.name << ": " << d.error;
        for (const PixelWanted &w : c.wanted) {
            ASSERT_LE(w.frame, d.frames.size()) << c.name;
            const EncodeFrame &f = d.frames[w.frame - 1];
            const Color got = f.colors[f.pixels.at(w.pixel)];
            EXPECT_TRUE(got.r == w.color.r >> 2 && got.g == w.color.g >> 2 &&
                        got.b == w.color.b >> 2)
                << c.name << ": frame " << w.frame << " pixel " << w.pixel << " is " << int{got.r}
                << "," << int{got.g} << "," << int{got.b} << " (six bits)";
        }
    }
}

// The warning is said once a run, naming the first file that had
// transparency; one that makes more than 256 colours comes before the
// refusal it causes.
TEST(Flicmake, FlatteningIsSaidOnceAndBeforeTheColoursItCosts) {
    const std::string dir = testing_files::temp_dir();
    write_circle(dir + "/a0.png", true);
    for (const char *name : {"a1.png", "a2.png", "a3.png"})
        write_circle(dir + "/" + name);
    const std::string out_dir = testing_files::temp_dir();
    ProgramRun run = flicmake({"--background", "#FFFFFF", "-o", out_dir + "/out.flc", dir});
    EXPECT_EQ(run.status, 0) << run.err;
    // (The pink of the circle loses its low bits, which is said after it.)
    const std::string once = flattened_line(dir + "/a1.png", "#FFFFFF", false);
    EXPECT_EQ(run.err.substr(0, once.size()), once);
    EXPECT_EQ(run.err.find("transparency", once.size()), std::string::npos) << run.err;
    EXPECT_EQ(animations::decode_file(out_dir + "/out.flc").frames.size(), 4u);
    // Red at each of 256 alphas over black gives 256 reds; with the
    // opaque white pixel, 257 colours.
    std::vector<Uchar> rgba;
    for (int a = 0; a < 256; ++a)
        rgba.insert(rgba.end(), {255, 0, 0, static_cast<Uchar>(a)});
    rgba.insert(rgba.end(), {255, 255, 255, 255});
    write_png(dir + "/ramp.png", 257, 1, PNG_COLOR_TYPE_RGBA, rgba);
    run = flicmake({"-o", out_dir + "/ramp.flc", dir + "/ramp.png"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, flattened_line(dir + "/ramp.png", "#000000", true) + "flicmake: " + dir +
                           "/ramp.png: more than 256 colours; --colors N reduces them\n");
    expect_only(out_dir, {"out.flc"});
}

TEST(Flicmake, RefusedInputsGetOneLineAndNoFile) {
    const std::string dir = testing_files::temp_dir();
    Animation small = animations::all()[10]; // 17 x 9
    const std::string frames = write_png_folder(small);
    Animation wide = small;
    wide.width = 18;
    for (EncodeFrame &f : wide.frames)
        f.pixels.resize(18 * 9);
    const std::string other = write_png_folder(wide);
    std::vector<Uchar> many(3 * 300);
    for (std::size_t i = 0; i < 300; ++i)
        many[3 * i] = static_cast<Uchar>(i), many[3 * i + 2] = static_cast<Uchar>(i / 256);
    write_plain_png(dir + "/many.png", 300, 1, 3, many);
    fs::create_directory(dir + "/empty");
    {
        std::FILE *f = std::fopen((dir + "/broken.png").c_str(), "wb");
        std::fwrite("\x89PNG\r\n\x1a\nnot really", 1, 18, f);
        std::fclose(f);
    }
    write_gif(dir + "/uneven.gif", {5, 8});
    // A frame far larger than the others is refused from its header.
    write_plain_png(dir + "/big.png", 8192, 8192, 1, std::vector<Uchar>(8192 * 8192, 0));
    // A file of more than a gibibyte, none of it on the disk.
    fs::copy_file(dir + "/broken.png", dir + "/huge.png");
    fs::resize_file(dir + "/huge.png", (std::uintmax_t{1} << 30) + 1);
    const std::string out_dir = testing_files::temp_dir();
    const std::string out = out_dir + "/out.flc";
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{numbered(frames, 1), numbered(other, 1)},
         numbered(other, 1) + ": frame size 18x9 differs from the first frame's 17x9"},
        {{dir + "/many.png"}, dir + "/many.png: more than 256 colours; --colors N reduces them"},
        {{dir + "/empty"}, dir + "/empty: no PNG frames in this folder"},
        {{dir + "/broken.png"}, dir + "/broken.png: broken PNG file ("}, // libpng's words follow
        {{dir + "/uneven.gif"},
         dir + "/uneven.gif: the frames' delays differ; give the speed with --speed"},
        {{dir + "/missing.png"}, dir + "/missing.png: No such file or directory"},
        {{dir + "/uneven.gif", frames}, dir + "/uneven.gif: a GIF must be the only input"},
        {{frames, dir + "/big.png"},
         dir + "/big.png: frame size 8192x8192 differs from the first frame's 17x9"},
        {{dir + "/huge.png"},
         dir + "/huge.png: file too large (flicmake reads at most 1073741824 bytes)"},
        // The last -o counts: an FLI name, which --fli agrees with.
        {{"--fli", "-o", out_dir + "/out.fli", frames},
         frames + ": --fli needs 320x200 frames, not 17x9"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args{"-o", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun run = flicmake(args);
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.status, 1) << c.line;
        EXPECT_EQ(run.out, "");
        const std::string line = "flicmake: " + c.line;
        EXPECT_EQ(run.err.substr(0, line.size()), line);
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.err.back(), '\n');
        expect_only(out_dir, {});
    }
    // An output named .fli asks for an FLI, which holds only 320 x 200.
    {
        const ProgramRun run = flicmake({"-o", out_dir + "/small.FLI", frames});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "flicmake: " + frames +
                               ": an FLI (the output's name ends in .fli) needs 320x200 frames, "
                               "not 17x9\n");
        expect_only(out_dir, {});
    }
    // An output that cannot be written names the output, before any frame
    // is coded: the flic goes to it as it is made.
    const ProgramRun run = flicmake({"-o", dir + "/no/such/dir/x.flc", frames});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "flicmake: " + dir + "/no/such/dir/x.flc: No such file or directory\n");
}

TEST(Flicmake, HelpVersionAndUsageErrors) {
    ProgramRun run = flicmake({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("usage: flicmake [OPTION]... -o OUT.flc INPUT...\n", 0), 0u);
    EXPECT_NE(run.out.find("--speed=MS"), std::string::npos);
    EXPECT_EQ(run.err, "");
    run = flicmake({"-V"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string("flicmake ") + KINESHOW_VERSION + "\n");
    run = flicmake({"--colours", "-o", "x.flc", "in"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(
        run.err,
        "flicmake: unknown option '--colours'\nTry 'flicmake --help' for more information.\n");
    const struct {
        std::vector<std::string> args;
        const char *line;
    } usage_errors[] = {
        {{"in"}, "no output given (-o)"},
        {{"-o", "x.flc"}, "no input given"},
        {{"-o"}, "option '-o' needs a file name"},
        {{"--speed", "fast", "-o", "x.flc", "in"}, "--speed takes milliseconds from 1 to 65535"},
        {{"--speed", "0", "-o", "x.flc", "in"},
         "--speed 0 would ask for no wait between frames: give 1 to 65535 milliseconds"},
        {{"--speed=0", "-o", "x.flc", "in"},
         "--speed 0 would ask for no wait between frames: give 1 to 65535 milliseconds"},
        {{"--speed", "-5", "-o", "x.flc", "in"}, "--speed takes milliseconds from 1 to 65535"},
        {{"--speed", "65536", "-o", "x.flc", "in"}, "--speed takes milliseconds from 1 to 65535"},
        {{"--speed", "", "-o", "x.flc", "in"}, "--speed takes milliseconds from 1 to 65535"},
        {{"--background", "grey", "-o", "x.flc", "in"},
         "--background takes #RRGGBB, RRGGBB, black or white"},
        {{"--background=#12345", "-o", "x.flc", "in"},
         "--background takes #RRGGBB, RRGGBB, black or white"},
        {{"--background", "#1234567", "-o", "x.flc", "in"},
         "--background takes #RRGGBB, RRGGBB, black or white"},
        {{"--background=12 456", "-o", "x.flc", "in"},
         "--background takes #RRGGBB, RRGGBB, black or white"},
        {{"-o", "x.flc", "in", "--background"}, "option '--background' needs a colour"},
        {{"--fli", "-o", "y.flc", "in"}, "--fli contradicts the output name y.flc (an FLC name)"},
        {{"--fli", "-o", "dir/Y.FLC", "in"},
         "--fli contradicts the output name dir/Y.FLC (an FLC name)"},
        {{"-o", "x.fli", "--flc", "in"}, "--flc contradicts the output name x.fli (an FLI name)"},
        {{"--fli", "--flc", "-o", "x.anim", "in"}, "--fli and --flc contradict each other"},
        {{"--colors", "0", "-o", "x.flc", "in"},
         "--colors takes a number of colours from 2 to 256"},
        {{"--colors", "1", "-o", "x.flc", "in"},
         "--colors takes a number of colours from 2 to 256"},
        {{"--colors=257", "-o", "x.flc", "in"}, "--colors takes a number of colours from 2 to 256"},
        {{"--colors", "x", "-o", "x.flc", "in"},
         "--colors takes a number of colours from 2 to 256"},
        {{"--colors", "16k", "-o", "x.flc", "in"},
         "--colors takes a number of colours from 2 to 256"},
        {{"--colors", "", "-o", "x.flc", "in"}, "--colors takes a number of colours from 2 to 256"},
        {{"-o", "x.flc", "in", "--colors"}, "option '--colors' needs a number"},
        {{"--dither", "-o", "x.flc", "in"}, "--dither needs --colors N"},
        {{"--palette-per-frame", "-o", "x.flc", "in"}, "--palette-per-frame needs --colors N"},
    };
    for (const auto &c : usage_errors) {
        run = flicmake(c.args);
        EXPECT_EQ(run.status, 2) << c.line;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string("flicmake: ") + c.line +
                               "\nusage: flicmake [OPTION]... -o OUT.flc INPUT...\n"
                               "Try 'flicmake --help' for more information.\n");
    }
}

// The frame as letters, one a pixel: black, red, green, blue.
std::string letters(const EncodeFrame &frame) {
    std::string got;
    for (const Pixel px : frame.pixels) {
        const Color c = frame.colors[px];
        got += c.r == 63 ? 'r' : c.g == 63 ? 'g' : c.b == 63 ? 'b' : 'k';
    }
    return got;
}

TEST(Flicmake, GifImagesPastTheScreenAreClippedAndInterlacedLinesFindTheirRows) {
    const std::string dir = testing_files::temp_dir();
    // A 4 x 2 image moved one pixel right and down: what falls off the
    // screen is dropped.
    write_gif_images(dir + "/moved.gif", {{0, 0, 4, 2, {0, 0, 0, 0, 0, 0, 0, 0}, 4},
                                          {1, 1, 4, 2, {1, 2, 3, 1, 2, 3, 1, 2}, 4}});
    expect_quiet_success(flicmake({"-o", dir + "/moved.flc", dir + "/moved.gif"}));
    animations::Decoded d = animations::decode_file(dir + "/moved.flc");
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.frames.size(), 2u);
    EXPECT_EQ(letters(d.frames[1]), "kkkkkrgb");
    // Eight lines of one pixel, row y of colour y % 4, interlaced: the file
    // holds rows 0, 4, 2, 6, 1, 3, 5, 7 in that order.
    // giflib writes the lines as given; the descriptor says interlaced.
    {
        std::vector<GifImage> images{{0, 0, 1, 8, {0, 0, 2, 2, 1, 3, 1, 3}, 4}};
        images[0].interlaced = true;
        write_gif_images(dir + "/interlaced.gif", images, 1, 8);
    }
    expect_quiet_success(flicmake({"-o", dir + "/interlaced.flc", dir + "/interlaced.gif"}));
    d = animations::decode_file(dir + "/interlaced.flc");
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.frames.size(), 1u);
    EXPECT_EQ(letters(d.frames[0]), "krgbkrgb");
}

// GIFs whose descriptors once crashed flicmake (giflib gave an error
// without its code, and the text of no code is null) or made it allocate
// what they claimed: each is refused with one line.
TEST(Flicmake, BrokenGifDescriptorsAreRefusedWithOneLine) {
    const std::string dir = testing_files::temp_dir();
    const std::string out_dir = testing_files::temp_dir();
    fixture::Bytes whole = fixture::gif_bytes(4, 2, {{}});
    const struct {
        const char *name;
        fixture::Bytes bytes;
        std::string text;
    } cases[] = {
        {"zero_wide", fixture::gif_bytes(4, 2, {{0, 0, 0, 1}}),
         "broken GIF file (image 1 has no pixels: 0x1)"},
        {"zero_high", fixture::gif_bytes(4, 2, {{}, {1, 1, 3, 0}}),
         "broken GIF file (image 2 has no pixels: 3x0)"},
        {"huge_image", fixture::gif_bytes(4, 2, {{0, 0, 65535, 65535}}, 2000),
         "image 1: picture too large (65535x65535)"},
        {"huge_screen", fixture::gif_bytes(65535, 65535, {{}}), "picture too large (65535x65535)"},
        {"no_images", fixture::gif_bytes(4, 2, {}), "no frames in the GIF"},
        {"cut_short", fixture::Bytes(whole.begin(), whole.end() - 4), "broken GIF file ("},
    };
    for (const auto &c : cases) {
        const std::string path = dir + "/" + c.name + ".gif";
        ASSERT_TRUE(fixture::write_file(path, c.bytes));
        const ProgramRun run = flicmake({"-o", out_dir + "/out.flc", path});
        EXPECT_TRUE(run.exited) << c.name << ": signal " << run.signal;
        EXPECT_EQ(run.status, 1) << c.name;
        const std::string line = "flicmake: " + path + ": " + c.text;
        EXPECT_EQ(run.err.substr(0, line.size()), line) << c.name;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        expect_only(out_dir, {});
    }
    // The fixture's own GIF is sound: one pixel drawn on a transparent
    // screen of 4 x 2.
    ASSERT_TRUE(fixture::write_file(dir + "/whole.gif", whole));
    const ProgramRun run = flicmake(
        {"--speed", "50", "--background", "black", "-o", out_dir + "/out.flc", dir + "/whole.gif"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              "flicmake: " + dir + "/whole.gif: warning: transparency flattened onto #000000\n");
}

// ------------------------------------------------------- pipes and "-"

// The input through a FIFO (as <(cat a.png) gives it) and through
// standard input named "-", fed by a pipe: neither can be opened twice.
TEST(Flicmake, InputsThatCanBeReadOnlyOnceArePipesAndStandardInput) {
    const std::string dir = testing_files::temp_dir();
    const Animation a = animations::all()[10]; // 17 x 9
    const std::string frames = write_png_folder(a);
    write_gif(dir + "/in.gif", {5, 5, 5});
    const struct {
        const char *name;
        std::string file;
        std::size_t frames;
        std::string err;
    } inputs[] = {{"png", numbered(frames, 1), 1, default_speed_warning},
                  {"gif", dir + "/in.gif", 3, ""}};
    for (const auto &input : inputs) {
        const fixture::Bytes bytes = testing_files::read_file(input.file);
        ASSERT_FALSE(bytes.empty());
        {
            const testing_files::FifoWriter fifo(bytes, false);
            const std::string out = dir + "/fifo-" + input.name + ".flc";
            const ProgramRun run = flicmake({"-o", out, fifo.path()});
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, input.err);
            const animations::Decoded d = animations::decode_file(out);
            ASSERT_TRUE(d.ok) << input.name << ": " << d.error;
            EXPECT_EQ(d.frames.size(), input.frames) << input.name;
        }
        const std::string out = dir + "/stdin-" + input.name + ".flc";
        const ProgramRun run = testing_files::run_program(
            {"/bin/sh", "-c", "cat \"$1\" | \"$0\" -o \"$2\" -", FLICMAKE_BIN, input.file, out});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, input.err);
        const animations::Decoded d = animations::decode_file(out);
        ASSERT_TRUE(d.ok) << input.name << ": " << d.error;
        ASSERT_EQ(d.frames.size(), input.frames) << input.name;
        if (input.frames == 1) {
            EXPECT_TRUE(same_frame(d.frames[0], a.frames[0]));
        }
    }
    // Standard input is read once.
    const ProgramRun run = flicmake({"-o", dir + "/twice.flc", "-", "-"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "flicmake: -: standard input can be read only once\n");
}

// --------------------------------------------------------------- memory

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif

// flicmake with its address space limited (setrlimit RLIMIT_AS, through the
// shell's ulimit) to this many MiB.
ProgramRun flicmake_within(long mebibytes, const std::vector<std::string> &args) {
    std::vector<std::string> argv{
        "/bin/sh", "-c", "ulimit -v " + std::to_string(mebibytes * 1024) + " && exec \"$0\" \"$@\"",
        FLICMAKE_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    testing_files::RunOptions options;
    options.timeout_seconds = 180; // large pictures, on a slow machine
    return testing_files::run_program(argv, options);
}

void expect_one_line_failure(const ProgramRun &run, const std::string &line) {
    EXPECT_TRUE(run.exited) << "signal " << run.signal;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, line + "\n");
}

// Inputs of a few kilobytes whose frames would take gigabytes are refused
// from their headers, before the frames are read; in a gibibyte of address
// space they end with that line, not with the process killed.
TEST(FlicmakeMemory, FramesBeyondTheBudgetAreRefusedBeforeTheyAreRead) {
    if (address_sanitizer) GTEST_SKIP() << "an address-space limit does not work under ASan";
    const std::string dir = testing_files::temp_dir();
    const std::string out_dir = testing_files::temp_dir();
    // A 3 KB GIF: an 8192 x 8192 screen and 200 images of one pixel.
    const std::string gif = dir + "/screen.gif";
    ASSERT_TRUE(fixture::write_file(
        gif, fixture::gif_bytes(8192, 8192, std::vector<fixture::GifImageDesc>(200))));
    expect_one_line_failure(flicmake_within(1024, {"-o", out_dir + "/out.flc", gif}),
                            "flicmake: " + gif +
                                ": 200 frames of 8192x8192 are more than flicmake takes "
                                "(4294967296 pixels of frames)");
    // A GIF whose images, each within the reader's limit, hold more pixels
    // in all than the budget: 65 of 8192 x 8192 on a small screen.
    const std::string images = dir + "/images.gif";
    ASSERT_TRUE(fixture::write_file(
        images,
        fixture::gif_bytes(4, 2, std::vector<fixture::GifImageDesc>(65, {0, 0, 8192, 8192}))));
    expect_one_line_failure(flicmake_within(1024, {"-o", out_dir + "/out.flc", images}),
                            "flicmake: " + images +
                                ": the GIF's images hold more than 4294967296 pixels");
    // 65 copies of an 8192 x 8192 PNG of a few kilobytes.
    const std::string pngs = dir + "/pngs";
    fs::create_directory(pngs);
    write_plain_png(pngs + "/a.png", 8192, 8192, 1, std::vector<Uchar>(8192 * 8192, 0));
    for (int i = 1; i < 65; ++i)
        fs::create_hard_link(pngs + "/a.png", pngs + "/a" + std::to_string(100 + i) + ".png");
    expect_one_line_failure(flicmake_within(1024, {"-o", out_dir + "/out.flc", pngs}),
                            "flicmake: " + pngs +
                                "/a.png: 65 frames of 8192x8192 are more than flicmake takes "
                                "(4294967296 pixels of frames)");
    expect_only(out_dir, {});
}

// Frames are read and coded one at a time: 12 frames of 4096 x 4096 (192
// MiB of frames at one byte a pixel, which the whole-animation form held)
// are made within 160 MiB of address space, the check through the reader
// included, from a folder of PNGs and from a GIF drawn on its canvas.
TEST(FlicmakeMemory, ManyLargeFramesAreMadeWithinAFewFramesOfMemory) {
    if (address_sanitizer) GTEST_SKIP() << "an address-space limit does not work under ASan";
    const std::string dir = testing_files::temp_dir();
    const std::string pngs = dir + "/frames";
    fs::create_directory(pngs);
    std::vector<Uchar> grey(4096 * 4096, 0);
    for (std::size_t i = 0; i < grey.size(); i += 4099)
        grey[i] = 255;
    write_plain_png(pngs + "/a100.png", 4096, 4096, 1, grey);
    for (int i = 1; i < 12; ++i)
        fs::create_hard_link(pngs + "/a100.png", pngs + "/a" + std::to_string(100 + i) + ".png");
    // One pixel of another colour drawn at another place in each frame.
    std::vector<GifImage> images;
    for (int i = 0; i < 12; ++i)
        images.push_back(
            GifImage{i * 170, i * 170, 1, 1, {static_cast<GifPixelType>(1 + i % 3)}, 5});
    const std::string gif = dir + "/dots.gif";
    write_gif_images(gif, images, 4096, 4096);
    // The GIF's screen is transparent where no dot is drawn.
    const struct {
        const char *name;
        std::string input;
        unsigned speed_ms;
        std::string err;
    } cases[] = {{"PNG folder", pngs, 70, default_speed_warning},
                 {"GIF", gif, 50,
                  "flicmake: " + gif +
                      ": warning: transparency flattened onto #000000 (choose the colour with "
                      "--background)\n"}};
    for (const auto &c : cases) {
        const std::string out_dir = testing_files::temp_dir();
        const std::string out = out_dir + "/out.flc";
        const ProgramRun run = flicmake_within(160, {"-o", out, c.input});
        EXPECT_TRUE(run.exited) << c.name << ": signal " << run.signal;
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_EQ(run.err, c.err) << c.name;
        const fixture::Bytes made = testing_files::read_file(out);
        if (made.size() < 128) {
            ADD_FAILURE() << c.name << ": no flic made";
            continue;
        }
        EXPECT_EQ(made[6] | (made[7] << 8), 12) << c.name; // the header's frame count
        EXPECT_EQ(made[8] | (made[9] << 8), 4096) << c.name;
        EXPECT_EQ(made[16] | (made[17] << 8), c.speed_ms) << c.name;
        expect_only(out_dir, {"out.flc"});
    }
}

// What the budget allows may still be more than the machine gives: then
// the run ends with "out of memory" naming the file, and leaves nothing.
TEST(FlicmakeMemory, RunningOutOfMemoryEndsWithOneLine) {
    if (address_sanitizer) GTEST_SKIP() << "an address-space limit does not work under ASan";
    const std::string dir = testing_files::temp_dir();
    const std::string out_dir = testing_files::temp_dir();
    // A greyscale PNG is read as three bytes a pixel: 192 MiB.
    write_plain_png(dir + "/big.png", 8192, 8192, 1, std::vector<Uchar>(8192 * 8192, 0));
    expect_one_line_failure(flicmake_within(128, {"-o", out_dir + "/out.flc", dir + "/big.png"}),
                            "flicmake: " + dir + "/big.png: out of memory");
    expect_only(out_dir, {});
}

// ----------------------------------------------------------------- pace

// The header's speed field as the file holds it, in the file's unit.
FlicFrameTime file_frame_time(const fixture::Bytes &flic) {
    if (flic.size() < 128) return FlicFrameTime{0, 0};
    const auto speed =
        static_cast<Long>(static_cast<std::uint32_t>(flic[16]) | flic[17] << 8 | flic[18] << 16 |
                          static_cast<std::uint32_t>(flic[19]) << 24);
    const bool fli = flic[4] == 0x11 && flic[5] == 0xAF;
    return FlicFrameTime{speed, fli ? 70 : 1000};
}

TEST(FlicmakePace, TheRecordedTextIsReadExactlyOrNotAtAll) {
    const struct {
        const char *text;
        bool taken;
        Long units, per_second;
    } cases[] = {
        {"5/70 s", true, 5, 70},
        {"171/1000 s", true, 171, 1000},
        {"65535/1000 s", true, 65535, 1000},
        {"4587/70 s", true, 4587, 70},
        {"1/3 s", true, 1, 3},
        {"65536/1000 s", false, 0, 0}, // longer than a player keeps
        {"4588/70 s", false, 0, 0},
        {"0/70 s", false, 0, 0},
        {"5/0 s", false, 0, 0},
        {"-5/70 s", false, 0, 0},
        {"+5/70 s", false, 0, 0},
        {" 5/70 s", false, 0, 0},
        {"5/70s", false, 0, 0},
        {"5/70 s ", false, 0, 0},
        {"5 / 70 s", false, 0, 0},
        {"5/70", false, 0, 0},
        {"71 ms", false, 0, 0},
        {"99999999999/1000000000000 s", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto &c : cases) {
        FlicFrameTime time{-7, -7};
        EXPECT_EQ(input_parse_frame_time(c.text, &time), c.taken) << c.text;
        if (c.taken) {
            EXPECT_EQ(time.units, c.units) << c.text;
            EXPECT_EQ(time.per_second, c.per_second) << c.text;
        } else {
            EXPECT_EQ(time.units, -7) << c.text << ": left as it was";
        }
    }
}

// The milliseconds handed to the encoder give the flic the time: exactly
// when it is in the flic's own unit, rounded to the nearest unit and at
// least one otherwise.
TEST(FlicmakePace, TimesAreConvertedToTheOutputsUnit) {
    const struct {
        Long units, per_second;
        bool fli;
        Long speed_field; // as the output's header holds it
    } cases[] = {
        {171, 1000, false, 171},  {5, 70, false, 71}, {1, 70, false, 14},
        {4587, 70, false, 65529}, {5, 70, true, 5},   {171, 1000, true, 12},
        {3, 1000, true, 1},       {7, 1000, true, 1}, {65535, 1000, true, 4587},
        {1, 3, false, 333},       {1, 3, true, 23},   {2, 3, false, 667},
    };
    for (const auto &c : cases) {
        const Long ms = input_speed_ms(FlicFrameTime{c.units, c.per_second}, c.fli);
        EXPECT_EQ(c.fli ? flic_encode_fli_speed(ms) : ms, c.speed_field)
            << c.units << "/" << c.per_second << (c.fli ? " to an FLI" : " to an FLC");
    }
    // Every FLI speed a player keeps comes back as itself.
    for (Long units = 1; units <= 4587; ++units)
        ASSERT_EQ(flic_encode_fli_speed(input_speed_ms(FlicFrameTime{units, 70}, true)), units);
}

// A 320 x 200 flic of three frames (the second unchanged) at this speed.
fixture::Bytes paced_flic(unsigned type, std::int32_t speed) {
    fixture::Header header;
    header.type = type;
    header.speed = speed;
    fixture::Bytes picture(320 * 200), changed(320 * 200);
    for (std::size_t i = 0; i < picture.size(); ++i) {
        picture[i] = static_cast<std::uint8_t>(i % 7);
        changed[i] = static_cast<std::uint8_t>(i % 5 == 0 ? 3 : i % 7);
    }
    const fixture::Chunk colors{fixture::Color64,
                                fixture::color_payload({{0, 7, fixture::Bytes(21, 40)}})};
    return fixture::flic_bytes(
        header, {{{colors, {fixture::Literal, picture}}},
                 {},
                 {{{fixture::DeltaFli, fixture::delta_fli_encode(picture, changed, 320, 200)}}},
                 {{{fixture::Literal, picture}}}});
}

// The manual's round trip, flic2png FILE DIR && flicmake -o OUT DIR: the
// flic made plays at the original's pace, in the output's unit.
TEST(FlicmakePace, Flic2pngThenFlicmakeKeepsThePace) {
    const struct {
        const char *name;
        unsigned type;
        std::int32_t speed;
        std::vector<std::string> options;
        Long speed_field; // of the flic made
        bool warned;      // of the default
    } cases[] = {
        {"FLC at 171 ms", 0xAF12, 171, {}, 171, false},
        {"FLC at 65535 ms", 0xAF12, 65535, {}, 65535, false},
        {"FLI at 5/70 s, made an FLC", 0xAF11, 5, {}, 71, false},
        {"FLI at 5/70 s, made an FLI", 0xAF11, 5, {"--fli"}, 5, false},
        {"FLI at 4587/70 s, made an FLI", 0xAF11, 4587, {"--fli"}, 4587, false},
        {"FLC at 171 ms, made an FLI", 0xAF12, 171, {"--fli"}, 12, false},
        {"FLC at 3 ms, made an FLI", 0xAF12, 3, {"--fli"}, 1, false},
        {"--speed comes first", 0xAF12, 171, {"--speed", "40"}, 40, false},
        {"speed 0 records none", 0xAF12, 0, {}, 70, true},
        {"4588/70 s records none", 0xAF11, 4588, {"--fli"}, 5, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = testing_files::temp_dir();
        const bool fli = std::find(c.options.begin(), c.options.end(), "--fli") != c.options.end();
        const std::string original = dir + "/in.flc";
        const std::string out = dir + (fli ? "/rt.fli" : "/rt.flc");
        ASSERT_TRUE(fixture::write_file(original, paced_flic(c.type, c.speed)));
        ASSERT_EQ(testing_files::run_program({FLIC2PNG_BIN, original, dir + "/d"}).status, 0);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-o", out, dir + "/d"});
        const ProgramRun run = flicmake(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, c.warned ? default_speed_warning : "");
        const FlicFrameTime made = file_frame_time(testing_files::read_file(out));
        EXPECT_EQ(made.per_second, fli ? 70 : 1000);
        EXPECT_EQ(made.units, c.speed_field);
        const animations::Decoded d = animations::decode_file(out);
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.frames.size(), 3u);
    }
}

// Only the first frame's text is read: the pace of the frames as a whole
// is where flic2png writes it.
TEST(FlicmakePace, OnlyTheFirstFramesTextCounts) {
    const Animation a = animations::all()[10]; // 17 x 9
    const std::string dir = testing_files::temp_dir();
    const std::string later = write_png_folder(a, {nullptr, "100/1000 s"});
    expect_default_speed(flicmake({"-o", dir + "/later.flc", later}));
    EXPECT_EQ(file_frame_time(testing_files::read_file(dir + "/later.flc")).units, 70);
    const std::string both = write_png_folder(a, {"100/1000 s", "200/1000 s"});
    expect_quiet_success(flicmake({"-o", dir + "/both.flc", both}));
    EXPECT_EQ(file_frame_time(testing_files::read_file(dir + "/both.flc")).units, 100);
    // A text that is not a time is passed over.
    const std::string wrong = write_png_folder(a, {"fast"});
    expect_default_speed(flicmake({"-o", dir + "/wrong.flc", wrong}));
}

// -------------------------------------------------------- flic inputs

// The frames of one pass as flic2png takes them: 1 to the header's count
// (frame 1 alone when it counts none), without the ring frame.
struct Pass {
    bool ok = false;
    FlicHead head{};
    FlicFrameTime time{};
    std::vector<EncodeFrame> frames;
};

Pass decode_pass(const std::string &path) {
    Pass p;
    Flic flic{};
    if (flic_open(&flic, path.c_str()) < 0) return p;
    p.head = flic.head;
    p.time = flic_frame_time(&flic);
    Screen s{};
    screen_open_memory(&s, static_cast<Short>(flic.head.width),
                       static_cast<Short>(flic.head.height));
    p.ok = true;
    for (unsigned i = 0; i < std::max<unsigned>(flic.head.frames, 1); ++i) {
        if (flic_next_frame(&flic, &s) != Success || flic.cut_short) {
            p.ok = false;
            break;
        }
        EncodeFrame f{};
        f.pixels.assign(s.pixels, s.pixels + std::size_t{flic.head.width} * flic.head.height);
        std::memcpy(f.colors, s.colors, sizeof f.colors);
        p.frames.push_back(std::move(f));
    }
    screen_close(&s);
    flic_close(&flic);
    return p;
}

// Every frame's pixels and colours the same, in order.
void expect_same_pass(const Pass &a, const Pass &b) {
    ASSERT_TRUE(a.ok && b.ok);
    ASSERT_EQ(a.frames.size(), b.frames.size());
    for (std::size_t i = 0; i < a.frames.size(); ++i)
        EXPECT_TRUE(same_frame(a.frames[i], b.frames[i])) << "frame " << i + 1;
}

// The header's aspect_dx and aspect_dy.
std::pair<unsigned, unsigned> file_aspect(const fixture::Bytes &flic) {
    if (flic.size() < 128) return {0, 0};
    return {flic[38] | flic[39] << 8, flic[40] | flic[41] << 8};
}

void expect_flicinfo_clean(const std::string &path) {
    const ProgramRun run = testing_files::run_tool(FLICINFO_BIN, {path});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("No problems found."), std::string::npos) << run.out;
}

// A flic of width x height: a literal picture, a delta, an unchanged
// frame, a colour change, and the ring frame; FLC deltas for an FLC.
fixture::Bytes remade_input(unsigned type, unsigned width, unsigned height, std::int32_t speed,
                            unsigned aspect_dx, unsigned aspect_dy) {
    fixture::Header header;
    header.type = type;
    header.width = width;
    header.height = height;
    header.speed = speed;
    fixture::Bytes picture(std::size_t{width} * height), changed;
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<std::uint8_t>(i * 7 % 11);
    changed = picture;
    for (std::size_t i = 0; i < changed.size(); i += 13)
        changed[i] = 200;
    const bool fli = type == 0xAF11;
    const fixture::Chunk delta =
        fli ? fixture::Chunk{fixture::DeltaFli,
                             fixture::delta_fli_encode(picture, changed, width, height)}
            : fixture::Chunk{fixture::DeltaFlc,
                             fixture::delta_flc_encode(picture, changed, width, height)};
    const fixture::Chunk back =
        fli ? fixture::Chunk{fixture::DeltaFli,
                             fixture::delta_fli_encode(changed, picture, width, height)}
            : fixture::Chunk{fixture::DeltaFlc,
                             fixture::delta_flc_encode(changed, picture, width, height)};
    const auto colors = [fli](unsigned first, const fixture::Bytes &rgb) {
        return fixture::Chunk{fli ? fixture::Color64 : fixture::Color256,
                              fixture::color_payload({{first, unsigned(rgb.size() / 3), rgb}})};
    };
    const fixture::Bytes ramp = {0, 0, 0, 10, 20, 30, 63, 0, 0, 0, 63, 0, 1, 2, 3};
    fixture::Bytes fixed =
        fixture::flic_bytes(header, {{{colors(0, ramp), {fixture::Literal, picture}}},
                                     {{delta}},
                                     {},
                                     {{colors(200, {5, 6, 7})}},
                                     {{back, colors(200, {0, 0, 0})}}});
    if (!fli) {
        fixed[38] = static_cast<std::uint8_t>(aspect_dx),
        fixed[39] = static_cast<std::uint8_t>(aspect_dx >> 8);
        fixed[40] = static_cast<std::uint8_t>(aspect_dy),
        fixed[41] = static_cast<std::uint8_t>(aspect_dy >> 8);
    }
    return fixed;
}

// A flic as the only input is made again: the same frames of one pass,
// its pace and the shape of its pixels, in the form the encoder chooses.
TEST(FlicmakeRemake, AFlicIsMadeAgainWithItsFramesPaceAndAspect) {
    const struct {
        const char *name;
        unsigned type, width, height;
        std::int32_t speed;
        unsigned aspect_dx, aspect_dy;
        std::vector<std::string> options;
        unsigned made_type;
        Long made_speed; // the speed field, in the made flic's unit
        std::pair<unsigned, unsigned> made_aspect;
        std::string warning;
    } cases[] = {
        {"FLC", 0xAF12, 33, 7, 171, 3, 2, {}, 0xAF12, 171, {3, 2}, ""},
        {"FLC without an aspect", 0xAF12, 320, 200, 40, 0, 0, {}, 0xAF12, 40, {0, 0}, ""},
        {"FLI made an FLC", 0xAF11, 320, 200, 5, 0, 0, {}, 0xAF12, 71, {6, 5}, ""},
        {"FLI made an FLI", 0xAF11, 320, 200, 5, 0, 0, {"--fli"}, 0xAF11, 5, {0, 0}, ""},
        {"FLC made an FLI", 0xAF12, 320, 200, 171, 6, 5, {"--fli"}, 0xAF11, 12, {0, 0}, ""},
        {"--speed", 0xAF12, 33, 7, 171, 1, 1, {"--speed", "40"}, 0xAF12, 40, {1, 1}, ""},
        {"speed 0",
         0xAF12,
         33,
         7,
         0,
         1,
         1,
         {},
         0xAF12,
         70,
         {1, 1},
         "the speed field (0) gives no time per frame a player can keep"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = testing_files::temp_dir();
        const std::string in = dir + (c.type == 0xAF11 ? "/in.fli" : "/in.flc");
        const std::string out = dir + (c.made_type == 0xAF11 ? "/out.fli" : "/out.flc");
        ASSERT_TRUE(fixture::write_file(
            in, remade_input(c.type, c.width, c.height, c.speed, c.aspect_dx, c.aspect_dy)));
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-o", out, in});
        const ProgramRun run = flicmake(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, c.warning.empty() ? std::string()
                                             : "flicmake: " + in + ": warning: " + c.warning +
                                                   ": 70 ms a frame (use --speed)\n");
        const fixture::Bytes made = testing_files::read_file(out);
        ASSERT_GE(made.size(), 128u);
        EXPECT_EQ(made[4] | made[5] << 8, c.made_type);
        EXPECT_EQ(file_frame_time(made).units, c.made_speed);
        EXPECT_EQ(file_aspect(made), c.made_aspect);
        const Pass a = decode_pass(in), b = decode_pass(out);
        EXPECT_EQ(b.head.width, c.width);
        EXPECT_EQ(b.head.height, c.height);
        EXPECT_EQ(a.frames.size(), 4u);
        expect_same_pass(a, b);
        // The made flic loops back to its first frame, and says nothing
        // is wrong with it.
        const animations::Decoded d = animations::decode_file(out);
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_TRUE(same_frame(d.ring, a.frames[0]));
        expect_flicinfo_clean(out);
    }
}

// Standard input and a pipe are read once, as the other inputs are.
TEST(FlicmakeRemake, AFlicFromStandardInputOrAPipe) {
    const std::string dir = testing_files::temp_dir();
    const fixture::Bytes flic = remade_input(0xAF12, 33, 7, 171, 3, 2);
    const std::string in = dir + "/in.flc";
    ASSERT_TRUE(fixture::write_file(in, flic));
    const ProgramRun run = testing_files::run_program(
        {"/bin/sh", "-c", "cat \"$1\" | \"$0\" -o \"$2\" -", FLICMAKE_BIN, in, dir + "/stdin.flc"});
    expect_quiet_success(run);
    expect_same_pass(decode_pass(in), decode_pass(dir + "/stdin.flc"));
    const testing_files::FifoWriter fifo(flic, false);
    expect_quiet_success(flicmake({"-o", dir + "/fifo.flc", fifo.path()}));
    expect_same_pass(decode_pass(in), decode_pass(dir + "/fifo.flc"));
}

// A flic is made again within a few frames of memory however long it is:
// the input is read from the disk as it is decoded and the flic made goes
// to its file (or, for standard output, to a spool file) as it is coded.
// Frames of noise keep the made flic as large as the input, over 24 MiB,
// and the address space is held to 16 MiB.
TEST(FlicmakeMemory, AFlicLargerThanTheMemoryGivenIsMadeAgain) {
    if (address_sanitizer) GTEST_SKIP() << "an address-space limit does not work under ASan";
    const std::string dir = testing_files::temp_dir();
    fixture::Header header;
    header.width = 320;
    header.height = 200;
    header.speed = 40;
    std::vector<fixture::Frame> frames;
    std::uint32_t state = 7;
    fixture::Bytes first;
    for (int i = 0; i < 400; ++i) {
        fixture::Bytes noise(320 * 200);
        for (std::uint8_t &pixel : noise) {
            state = state * 1103515245u + 12345u;
            pixel = static_cast<std::uint8_t>(state >> 24);
        }
        if (i == 0) first = noise;
        frames.push_back(fixture::Frame{{{fixture::Literal, noise}}});
    }
    frames.push_back(fixture::Frame{{{fixture::Literal, first}}}); // the ring frame
    const std::string in = dir + "/long.flc";
    ASSERT_TRUE(fixture::write_file(in, fixture::flic_bytes(header, frames)));
    const std::string file_out = dir + "/file.flc";
    const ProgramRun to_file = flicmake_within(16, {"-o", file_out, in});
    expect_quiet_success(to_file);
    expect_same_pass(decode_pass(in), decode_pass(file_out));
    EXPECT_GT(fs::file_size(file_out), std::uintmax_t{24} << 20);
    // Standard output gets the same bytes, once they are checked in a spool
    // file of TMPDIR, which is gone afterwards.
    const std::string piped = dir + "/piped.flc";
    const std::string spools = testing_files::temp_dir();
    const ProgramRun to_pipe = testing_files::run_program(
        {"/bin/sh", "-c", "ulimit -v 16384 && TMPDIR=\"$3\" \"$0\" -o - \"$1\" | cat > \"$2\"",
         FLICMAKE_BIN, in, piped, spools});
    expect_quiet_success(to_pipe);
    EXPECT_EQ(testing_files::read_file(piped), testing_files::read_file(file_out));
    expect_only(dir, {"long.flc", "file.flc", "piped.flc"});
    expect_only(spools, {});
}

// A flic that flic2png cannot convert is refused with flic2png's words,
// and one mixed with pictures is refused; nothing is written.
TEST(FlicmakeRemake, DamagedFlicsAndMixedInputsAreRefused) {
    const std::string dir = testing_files::temp_dir();
    const fixture::Bytes whole = remade_input(0xAF12, 33, 7, 171, 1, 1);
    ASSERT_TRUE(fixture::write_file(dir + "/whole.flc", whole));
    // Cut inside frame 2, a header that counts one frame more than the
    // file holds, and a frame 2 whose type is no frame's.
    const std::size_t second = whole[84] | whole[85] << 8 | whole[86] << 16; // oframe2
    ASSERT_TRUE(fixture::write_file(dir + "/cut.flc",
                                    fixture::Bytes(whole.begin(), whole.begin() + second + 20)));
    fixture::Bytes more = whole;
    more[6] = 6;
    ASSERT_TRUE(fixture::write_file(dir + "/more.flc", more));
    fixture::Bytes bad = whole;
    bad[second + 4] = 0x12;
    ASSERT_TRUE(fixture::write_file(dir + "/bad.flc", bad));
    // A header whose frames would be more than flicmake takes, refused
    // before they are decoded.
    fixture::Header huge;
    huge.width = 8192;
    huge.height = 8192;
    huge.frames = 65535;
    ASSERT_TRUE(fixture::write_file(dir + "/huge.flc", fixture::flic_bytes(huge, {{}})));
    const std::string pngs = write_png_folder(animations::all()[10]);
    const std::string out_dir = testing_files::temp_dir();
    const struct {
        std::vector<std::string> args;
        std::string text;
        bool damaged; // and flic2png says the same of it
        std::string out = "out.flc";
    } cases[] = {
        {{dir + "/huge.flc"},
         dir + "/huge.flc: 65535 frames of 8192x8192 are more than flicmake takes (4294967296 "
               "pixels of frames)",
         false},
        {{dir + "/cut.flc"}, dir + "/cut.flc: frame 2 is cut short", true},
        {{dir + "/more.flc"}, dir + "/more.flc: file ends after frame 5 of 6", true},
        {{dir + "/bad.flc"}, dir + "/bad.flc: Bad frame in flic", true},
        {{"--fli", dir + "/whole.flc"},
         dir + "/whole.flc: --fli needs 320x200 frames, not 33x7",
         false,
         "out.fli"},
        {{dir + "/whole.flc"},
         dir + "/whole.flc: an FLI (the output's name ends in .fli) needs 320x200 frames, not "
               "33x7",
         false,
         "out.fli"},
        {{dir + "/whole.flc", pngs}, dir + "/whole.flc: a flic must be the only input", false},
        {{pngs, dir + "/whole.flc"}, dir + "/whole.flc: a flic must be the only input", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> args{"-o", out_dir + "/" + c.out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun run = flicmake(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "flicmake: " + c.text + "\n");
        expect_only(out_dir, {});
        if (!c.damaged) continue;
        const ProgramRun converted =
            testing_files::run_program({FLIC2PNG_BIN, c.args[0], testing_files::temp_dir()});
        EXPECT_EQ(converted.status, 1);
        EXPECT_EQ(converted.err, "flic2png: " + c.text + "\n");
    }
}

// -------------------------------------------------------------- samples

std::vector<PngImage> read_frames(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.push_back(e.path());
    std::sort(names.begin(), names.end());
    std::vector<PngImage> images;
    for (const std::string &n : names)
        images.push_back(png_read(n));
    return images;
}

TEST(FlicmakeSamples, Flic2pngThenFlicmakeThenFlic2pngGivesTheSameFrames) {
    const std::string samples = testing_files::samples_dir();
    if (samples.empty()) GTEST_SKIP() << "no sample flics beside the checkout";
    const struct {
        const char *name;
        bool smaller; // than the original file
    } cases[] = {{"a.fli", true},
                 {"2422.flc", true},
                 {"hopper.fli", false},
                 {"hopper_palette_chunk_second.fli", false}};
    for (const auto &c : cases) {
        const std::string original = samples + "/real/" + c.name;
        const std::string first = testing_files::temp_dir() + "/frames";
        const std::string second = testing_files::temp_dir() + "/frames";
        const std::string made = testing_files::temp_dir() + "/made.flc";
        ASSERT_EQ(testing_files::run_program({FLIC2PNG_BIN, original, first}).status, 0) << c.name;
        // Made at the original's pace, which flic2png recorded: no warning.
        expect_quiet_success(flicmake({"-o", made, first}));
        const FlicFrameTime was = file_frame_time(testing_files::read_file(original));
        EXPECT_EQ(file_frame_time(testing_files::read_file(made)).units, input_speed_ms(was, false))
            << c.name;
        ASSERT_EQ(testing_files::run_program({FLIC2PNG_BIN, made, second}).status, 0) << c.name;
        const std::vector<PngImage> a = read_frames(first), b = read_frames(second);
        ASSERT_EQ(a.size(), b.size()) << c.name;
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].pixels, b[i].pixels) << c.name << " frame " << i + 1;
            EXPECT_EQ(a[i].palette, b[i].palette) << c.name << " frame " << i + 1;
        }
        if (c.smaller) {
            EXPECT_LT(fs::file_size(made), fs::file_size(original)) << c.name;
        }
    }
}

// Each real flic made again from itself: the same frames of one pass, its
// speed (in an FLC's milliseconds) and, for an FLC, its aspect fields; the
// sizes, old and new, are printed.
TEST(FlicmakeSamples, RealFlicsAreMadeAgainWithTheSameFramesAndPace) {
    const std::string samples = testing_files::samples_dir();
    if (samples.empty()) GTEST_SKIP() << "no sample flics beside the checkout";
    for (const char *name :
         {"a.fli", "2422.flc", "hopper.fli", "hopper_palette_chunk_second.fli"}) {
        SCOPED_TRACE(name);
        const std::string original = samples + "/real/" + name;
        const std::string made = testing_files::temp_dir() + "/made.flc";
        expect_quiet_success(flicmake({"-o", made, original}));
        const fixture::Bytes was = testing_files::read_file(original);
        const fixture::Bytes now = testing_files::read_file(made);
        std::printf("%s: %zu bytes made again in %zu\n", name, was.size(), now.size());
        expect_same_pass(decode_pass(original), decode_pass(made));
        EXPECT_EQ(file_frame_time(now).units, input_speed_ms(file_frame_time(was), false));
        if (file_frame_time(was).per_second == 1000) {
            EXPECT_EQ(file_aspect(now), file_aspect(was));
        }
        expect_flicinfo_clean(made);
    }
}

} // namespace
