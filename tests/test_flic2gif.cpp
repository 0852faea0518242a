// flic2gif on small flics made by the fixture writer: each GIF is read back
// with giflib, its images drawn one over another, and every step compared
// with the flic's pictures, colours and pace. Then the command line, the
// failures, and the GIF driver driven directly with screens filled here.
#include "flic.h"
#include "flic_writer.h"
#include "gif_checks.h"
#include "gif_output.h"
#include "gif_reader.h"
#include "test_files.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::Chunk;
using fixture::Frame;
using fixture::Header;
using ProgramRun = testing_files::Run;

ProgramRun flic2gif(const std::vector<std::string> &args) {
    return testing_files::run_tool(FLIC2GIF_BIN, args);
}

std::vector<std::string> entries(const std::string &dir) {
    return testing_files::folder_entries(dir);
}

// One picture of a fixture flic: its pixels, and the six-bit colours the
// frame loads before it is drawn (none: the table stays).
struct Picture {
    Bytes pixels;
    std::optional<Bytes> colors; // r, g, b triples from entry 0 on
};

Chunk colors_64(const Bytes &rgb) {
    return {fixture::Color64,
            fixture::color_payload({{0, static_cast<unsigned>(rgb.size() / 3) % 256, rgb}})};
}

// Frame 1 literal, each later one a delta from the one before (none when
// the pixels stay), then the ring frame back to frame 1.
Bytes movie(const Header &header, const std::vector<Picture> &pictures) {
    const bool fli = header.type == 0xAF11;
    const auto delta = [&](const Bytes &before, const Bytes &after) -> std::vector<Chunk> {
        if (before == after) return {};
        if (fli)
            return {{fixture::DeltaFli,
                     fixture::delta_fli_encode(before, after, header.width, header.height)}};
        return {{fixture::DeltaFlc,
                 fixture::delta_flc_encode(before, after, header.width, header.height)}};
    };
    std::vector<Frame> frames;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        Frame frame;
        if (pictures[i].colors) frame.chunks.push_back(colors_64(*pictures[i].colors));
        std::vector<Chunk> draw = i == 0
                                      ? std::vector<Chunk>{{fixture::Literal, pictures[0].pixels}}
                                      : delta(pictures[i - 1].pixels, pictures[i].pixels);
        frame.chunks.insert(frame.chunks.end(), draw.begin(), draw.end());
        frames.push_back(frame);
    }
    frames.push_back({delta(pictures.back().pixels, pictures.front().pixels)});
    return fixture::flic_bytes(header, frames);
}

// Pixels that look like noise, so that LZW finds little to share.
Bytes noise(std::size_t count, unsigned seed, unsigned colors = 256) {
    Bytes out(count);
    unsigned v = seed * 2654435761U + 1;
    for (auto &p : out) {
        v = v * 1103515245U + 12345U;
        p = static_cast<std::uint8_t>((v >> 16) % colors);
    }
    return out;
}

Bytes ramp(unsigned count) {
    Bytes rgb;
    for (unsigned i = 0; i < count; ++i)
        rgb.insert(rgb.end(),
                   {static_cast<std::uint8_t>(i % 64), static_cast<std::uint8_t>((i * 7) % 64),
                    static_cast<std::uint8_t>(63 - i % 64)});
    return rgb;
}

// A dot moving along a row of a blank picture.
std::vector<Picture> moving_dot(unsigned width, unsigned height, unsigned frames) {
    std::vector<Picture> pictures;
    for (unsigned f = 0; f < frames; ++f) {
        Bytes pixels(width * height, 0);
        pixels[(height / 2) * width + (f * 3) % width] = 5;
        pictures.push_back({pixels, f == 0 ? std::optional<Bytes>(ramp(16)) : std::nullopt});
    }
    return pictures;
}

Header header_of(unsigned type, unsigned width, unsigned height, std::int32_t speed) {
    Header h;
    h.type = type;
    h.width = width;
    h.height = height;
    h.speed = speed;
    return h;
}

struct Case {
    const char *name;
    Header header;
    std::vector<Picture> pictures;
    std::vector<std::string> options;
    bool warns = false;       // delays under 2 hundredths
    bool transparent = false; // some step must use transparency
    std::size_t distinct = 0; // pictures the GIF must show; 0: not checked
};

Case make_case(const char *name, const Header &header, std::vector<Picture> pictures,
               std::vector<std::string> options = {}, bool warns = false) {
    return {name, header, std::move(pictures), std::move(options), warns, false, 0};
}

std::vector<Case> cases() {
    std::vector<Case> all;
    {
        // Frame 3 changes only the colour of entry 1: every pixel of that
        // index changes on screen although no pixel was drawn.
        Bytes pixels = noise(8 * 6, 1, 4);
        Bytes moved = pixels;
        moved[10] = 3;
        Bytes recoloured = ramp(4);
        recoloured[3] = 63; // entry 1's red
        all.push_back({"palette change mid-run",
                       header_of(0xAF12, 8, 6, 40),
                       {{pixels, ramp(4)}, {moved, {}}, {moved, recoloured}, {pixels, {}}},
                       {},
                       false,
                       false,
                       4});
    }
    {
        // Empty frames, and a colour chunk that loads the colours already
        // there: nothing changes on screen, so their time joins the frame
        // before.
        const Bytes pixels = noise(10 * 4, 2, 16);
        Bytes other = pixels;
        other[0] = 15;
        all.push_back({"frames with no change",
                       header_of(0xAF12, 10, 4, 100),
                       {{pixels, ramp(16)},
                        {pixels, {}},
                        {pixels, ramp(16)},
                        {other, {}},
                        {other, {}},
                        {pixels, {}}},
                       {},
                       false,
                       false,
                       3});
    }
    all.push_back(make_case("faster than 50 frames a second", header_of(0xAF12, 16, 4, 15),
                            moving_dot(16, 4, 9), {}, true));
    all.push_back(
        make_case("speed 0", header_of(0xAF12, 16, 4, 0), moving_dot(16, 4, 3), {}, true));
    all.push_back(
        make_case("FLI speed in 1/70 s", header_of(0xAF11, 16, 4, 5), moving_dot(16, 4, 12)));
    // 400 s a frame, and the second frame changes nothing: the first
    // picture lasts 800 s, more than the 655.35 s one image can hold. The
    // top left pixel, where an image that only carries time may sit, has a
    // colour of its own.
    all.push_back(make_case("a delay longer than one GIF image holds",
                            header_of(0xAF12, 4, 2, 400000),
                            {{{5, 0, 0, 0, 0, 0, 0, 0}, ramp(8)},
                             {{5, 0, 0, 0, 0, 0, 0, 0}, {}},
                             {{5, 0, 0, 0, 0, 0, 0, 3}, {}}}));
    all.push_back({"1 x 1",
                   header_of(0xAF12, 1, 1, 50),
                   {{{0}, ramp(3)}, {{2}, {}}, {{1}, {}}, {{2}, {}}},
                   {},
                   false,
                   false,
                   4});
    {
        std::vector<Picture> pictures;
        for (unsigned f = 0; f < 4; ++f)
            pictures.push_back({noise(321 * 7, 10 + f, 200),
                                f == 0 ? std::optional<Bytes>(ramp(200)) : std::nullopt});
        all.push_back(make_case("321 x 7", header_of(0xAF11, 321, 7, 3), pictures));
    }
    {
        // Noise with a few scattered pixels changed: coding the unchanged
        // ones as they are costs far more than leaving them transparent.
        const Bytes first = noise(48 * 48, 3);
        Bytes second = first;
        for (const unsigned at : {0U, 47U, 1200U, 48U * 47U, 48U * 48U - 1U})
            second[at] = static_cast<std::uint8_t>(second[at] + 1);
        all.push_back({"unchanged pixels made transparent",
                       header_of(0xAF12, 48, 48, 70),
                       {{first, ramp(256)}, {second, {}}},
                       {},
                       false,
                       true,
                       2});
    }
    all.push_back(
        make_case("--once", header_of(0xAF12, 16, 4, 70), moving_dot(16, 4, 3), {"--once"}));
    {
        std::vector<Picture> pictures = moving_dot(320, 200, 3);
        pictures[1].pixels = noise(320 * 200, 4, 16);
        all.push_back(
            make_case("--aspect", header_of(0xAF12, 320, 200, 70), pictures, {"--aspect"}));
    }
    all.push_back(make_case(
        "--scale 3 with --aspect on a size of no mode", header_of(0xAF12, 7, 5, 70),
        {{noise(35, 5, 8), ramp(8)}, {noise(35, 6, 8), {}}}, {"--scale", "3", "--aspect"}));
    all.push_back(
        make_case("--scale=8", header_of(0xAF11, 5, 3, 7), moving_dot(5, 3, 4), {"--scale=8"}));
    return all;
}

bool has(const std::vector<std::string> &options, const std::string &option) {
    return std::find(options.begin(), options.end(), option) != options.end();
}

int scale_of(const std::vector<std::string> &options) {
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i] == "--scale" && i + 1 < options.size()) return std::stoi(options[i + 1]);
        if (options[i].rfind("--scale=", 0) == 0) return std::stoi(options[i].substr(8));
    }
    return 1;
}

TEST(Flic2gifFixtures, EveryStepShowsTheFlicsPictureAtItsPace) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        const std::string flic = testing_files::write_temp(movie(c.header, c.pictures));
        const std::string out = testing_files::temp_dir() + "/out.gif";
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {flic, out});
        const ProgramRun run = flic2gif(args);
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "");
        if (c.warns) {
            EXPECT_EQ(run.err, "flic2gif: " + flic +
                                   ": frames shorter than 2 hundredths of a second; browsers "
                                   "may show them slower\n");
        } else {
            EXPECT_EQ(run.err, "");
        }
        EXPECT_EQ(entries(fs::path(out).parent_path()), std::vector<std::string>{"out.gif"});

        const std::size_t distinct =
            gif_checks::expect_shows(out, flic, {has(c.options, "--aspect"), scale_of(c.options)});
        const GifMovie gif = gif_read(out);
        if (c.distinct != 0) {
            EXPECT_EQ(distinct, c.distinct);
        }
        EXPECT_EQ(gif.loops, !has(c.options, "--once"));
        if (gif.loops) {
            EXPECT_EQ(gif.loop_count, 0);
        }
        if (c.transparent) {
            EXPECT_TRUE(std::any_of(gif.steps.begin(), gif.steps.end(),
                                    [](const GifStep &s) { return s.transparent; }));
        }
    }
}

// A flic for the threads: far changes on a big picture (several images a
// frame), frames that change nothing, a colour change, fresh noise, a dot.
Bytes jobs_movie() {
    const unsigned width = 520, height = 300;
    std::vector<Picture> pictures;
    Bytes pixels = noise(width * height, 20, 16);
    pictures.push_back({pixels, ramp(16)});
    for (unsigned f = 1; f < 40; ++f) {
        if (f % 7 == 3) {
            pictures.push_back({pixels, {}}); // no change
            continue;
        }
        for (unsigned y = 0; y < 12; ++y)
            for (unsigned x = 0; x < 12; ++x) {
                pixels[(y + f) * width + x + 2 * f] = static_cast<std::uint8_t>(f % 16);
                pixels[(height - 1 - y - f) * width + width - 1 - x - 3 * f] =
                    static_cast<std::uint8_t>((f + 5) % 16);
            }
        if (f == 20) pixels = noise(width * height, 21, 16);
        if (f == 30) pixels[width * height / 2] = 15;
        std::optional<Bytes> colors;
        if (f == 10) {
            colors = ramp(16);
            (*colors)[6] = 63;
        }
        pictures.push_back({pixels, colors});
    }
    return movie(header_of(0xAF12, width, height, 70), pictures);
}

std::string file_bytes(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

TEST(Flic2gifJobs, EveryNumberOfThreadsWritesTheSameGif) {
    const std::string flic = testing_files::write_temp(jobs_movie());
    const std::string dir = testing_files::temp_dir();
    std::string first;
    for (const char *jobs : {"1", "2", "3", "8"}) {
        SCOPED_TRACE(jobs);
        const std::string out = dir + "/out-" + jobs + ".gif";
        const ProgramRun run = flic2gif({"-j", jobs, flic, out});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        const std::string bytes = file_bytes(out);
        if (first.empty()) {
            first = bytes;
            gif_checks::expect_shows(out, flic);
            const GifMovie gif = gif_read(out);
            ASSERT_TRUE(gif.ok) << gif.error;
            // Two images for some frames: the changes lie far apart.
            EXPECT_GT(gif.steps.size(), 40U);
        }
        EXPECT_TRUE(bytes == first) << "the GIF differs from one thread's";
    }
    const std::string out = dir + "/out-default.gif";
    EXPECT_EQ(flic2gif({"--jobs=5", "--scale", "2", flic, out}).status, 0);
    const std::string scaled_one = dir + "/out-scaled.gif";
    EXPECT_EQ(flic2gif({"-j1", "--scale", "2", flic, scaled_one}).status, 0);
    EXPECT_TRUE(file_bytes(out) == file_bytes(scaled_one));
}

TEST(Flic2gifJobs, SamplesComeOutTheSameOnAnyNumberOfThreads) {
    if (testing_files::samples_dir().empty())
        GTEST_SKIP() << "the samples folder " << KINESHOW_SAMPLES << " is missing";
    const std::string dir = testing_files::temp_dir();
    for (const char *name : {"a.fli", "2422.flc", "hopper.fli"}) {
        SCOPED_TRACE(name);
        const std::string flic = testing_files::samples_dir() + "/real/" + name;
        std::string first;
        for (const char *jobs : {"1", "3", "8"}) {
            const std::string out = dir + "/" + jobs + ".gif";
            ASSERT_EQ(flic2gif({"-j", jobs, flic, out}).status, 0);
            if (first.empty())
                first = file_bytes(out);
            else
                EXPECT_TRUE(file_bytes(out) == first) << jobs << " threads";
        }
    }
}

// A cut-scene FLC whose oframe1 and oframe2 are 0 and whose frames use the
// FLI chunk kinds: its pictures are read from right after the header.
TEST(Flic2gifFixtures, FlcWhoseOframe1IsZeroShowsItsPictures) {
    const fixture::FliChunksFlc f = fixture::fli_chunks_flc();
    const std::string flic = testing_files::write_temp(f.bytes);
    const std::string out = testing_files::temp_dir() + "/cut.gif";
    const ProgramRun run = flic2gif({flic, out});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(gif_checks::expect_shows(out, flic), 3U);
    GifPlayer player(out);
    for (std::size_t n = 0; n < f.pictures.size(); ++n) {
        SCOPED_TRACE("picture " + std::to_string(n + 1));
        ASSERT_TRUE(player.draw_next()) << player.movie().error;
        Bytes want;
        for (const std::uint8_t index : f.pictures[n])
            for (int k = 0; k < 3; ++k) {
                const std::uint8_t six = f.colors[n][3 * index + static_cast<std::size_t>(k)];
                want.push_back(static_cast<std::uint8_t>((six << 2) | (six >> 4)));
            }
        EXPECT_EQ(player.canvas(), want);
        EXPECT_EQ(player.movie().steps[n].delay, 9);
    }
}

TEST(Flic2gifFixtures, LaterImagesCoverOnlyWhatChanged) {
    // A dot moves one place at a time: each image after the first holds
    // the two pixels it left and reached, nothing more.
    std::vector<Picture> pictures;
    for (unsigned f = 0; f < 4; ++f) {
        Bytes pixels(20 * 10, 0);
        pixels[5 * 20 + 4 + f] = 3;
        pictures.push_back({pixels, f == 0 ? std::optional<Bytes>(ramp(4)) : std::nullopt});
    }
    const std::string flic =
        testing_files::write_temp(movie(header_of(0xAF12, 20, 10, 50), pictures));
    const std::string out = testing_files::temp_dir() + "/dot.gif";
    ASSERT_EQ(flic2gif({flic, out}).status, 0);
    const GifMovie gif = gif_read(out);
    ASSERT_EQ(gif.steps.size(), 4U);
    EXPECT_EQ(gif.steps[0].width, 20);
    EXPECT_EQ(gif.steps[0].height, 10);
    for (int i = 1; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gif.steps[static_cast<std::size_t>(i)].left, 4 + i - 1);
        EXPECT_EQ(gif.steps[static_cast<std::size_t>(i)].top, 5);
        EXPECT_EQ(gif.steps[static_cast<std::size_t>(i)].width, 2);
        EXPECT_EQ(gif.steps[static_cast<std::size_t>(i)].height, 1);
    }
}

// The global table's entries in order, as eight-bit r, g, b.
std::vector<GifColorType> global_table(const std::string &path) {
    int error = 0;
    GifFileType *gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) return {};
    std::vector<GifColorType> colors;
    if (DGifSlurp(gif) == GIF_OK && gif->SColorMap != nullptr)
        colors.assign(gif->SColorMap->Colors, gif->SColorMap->Colors + gif->SColorMap->ColorCount);
    DGifCloseFile(gif, &error);
    return colors;
}

TEST(Flic2gifFixtures, TheGlobalTableListsFirstTheColoursOfTheMostFrames) {
    // A big block of index 3 only in frame 1; a dot of index 2 moving over
    // index 1 in every frame: 2 goes before 3 for all its fewer pixels.
    std::vector<Picture> pictures;
    for (unsigned f = 0; f < 5; ++f) {
        Bytes pixels(40 * 20, 1);
        if (f == 0) std::fill(pixels.begin() + 400, pixels.end(), 3);
        pixels[5 * 40 + 4 + f] = 2;
        pictures.push_back({pixels, f == 0 ? std::optional<Bytes>(ramp(4)) : std::nullopt});
    }
    const std::string flic =
        testing_files::write_temp(movie(header_of(0xAF12, 40, 20, 50), pictures));
    const std::string out = testing_files::temp_dir() + "/order.gif";
    ASSERT_EQ(flic2gif({flic, out}).status, 0);
    const std::vector<GifColorType> table = global_table(out);
    // ramp's red component is the index, widened to eight bits.
    const auto entry_of = [&table](int index) {
        const auto red = static_cast<GifByteType>((index << 2) | (index >> 4));
        for (std::size_t i = 0; i < table.size(); ++i)
            if (table[i].Red == red && table[i].Blue == ((63 - index) << 2 | (63 - index) >> 4))
                return static_cast<int>(i);
        return -1;
    };
    ASSERT_GE(entry_of(2), 0);
    ASSERT_GE(entry_of(3), 0);
    EXPECT_LT(entry_of(2), entry_of(3));
    EXPECT_LT(entry_of(1), entry_of(3));
}

TEST(Flic2gifFixtures, FarChangesOnABigPictureCostOnlyTheirOwnPixels) {
    // Two opposite corners change each frame. The rectangle around them is
    // the whole picture; the images are the changed pixels only, two a
    // frame, the first of no delay, and the GIF stays exact at its pace.
    const unsigned side = 1024, frames = 4;
    std::vector<Picture> pictures;
    for (unsigned f = 0; f < frames; ++f) {
        Bytes pixels(side * side, 0);
        pixels[0] = static_cast<std::uint8_t>(f);
        pixels[side * side - 1] = static_cast<std::uint8_t>(f + 1);
        pictures.push_back({pixels, f == 0 ? std::optional<Bytes>(ramp(8)) : std::nullopt});
    }
    const std::string flic =
        testing_files::write_temp(movie(header_of(0xAF12, side, side, 50), pictures));
    struct Row {
        std::vector<std::string> options;
        int scale;
    };
    for (const Row &row : {Row{{}, 1}, Row{{"--scale", "2"}, 2}}) {
        SCOPED_TRACE(row.scale);
        const std::string out = testing_files::temp_dir() + "/out.gif";
        std::vector<std::string> args = row.options;
        args.insert(args.end(), {flic, out});
        const ProgramRun run = flic2gif(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        gif_checks::expect_shows(out, flic, {false, row.scale});
        const GifMovie gif = gif_read(out);
        ASSERT_EQ(gif.steps.size(), 1 + 2 * (frames - 1));
        for (std::size_t i = 1; i < gif.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const GifStep &step = gif.steps[i];
            EXPECT_EQ(step.width * step.height, row.scale * row.scale);
            EXPECT_EQ(step.delay, i % 2 == 1 ? 0 : 5);
        }
    }
}

// Rectangles large and small, one after another on each thread, partly
// changed: the buffers a thread keeps from one rectangle to the next,
// which grow and shrink, and the large rectangles' transparent form coded
// alone show the flic's pictures, the same GIF for one thread and several.
TEST(Flic2gifFixtures, RectanglesOfEverySizeInTurnShowTheFlicsPictures) {
    const unsigned side = 256;
    struct Change {
        unsigned left, top, size, every; // a square whose every every-th pixel changes
    };
    const std::vector<Change> changes{{8, 8, 200, 2},   {100, 100, 10, 1}, {0, 0, 256, 3},
                                      {50, 20, 150, 5}, {7, 9, 3, 1},      {30, 40, 180, 4}};
    // Stripes, whose runs an unchanged pixel's own colour carries on.
    Bytes pixels(side * side);
    for (unsigned i = 0; i < side * side; ++i)
        pixels[i] = static_cast<std::uint8_t>((i % side / 8 + i / side / 8) % 16);
    std::vector<Picture> pictures{{pixels, ramp(32)}};
    for (const Change &c : changes) {
        unsigned n = 0;
        for (unsigned y = c.top; y < c.top + c.size; ++y)
            for (unsigned x = c.left; x < c.left + c.size; ++x)
                if (n++ % c.every == 0)
                    pixels[y * side + x] = static_cast<std::uint8_t>(pixels[y * side + x] ^ 0x11);
        pictures.push_back({pixels, std::nullopt});
    }
    const std::string flic =
        testing_files::write_temp(movie(header_of(0xAF12, side, side, 50), pictures));
    std::vector<std::string> gifs;
    for (const std::string jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        const std::string out = testing_files::temp_dir() + "/out" + jobs + ".gif";
        const ProgramRun run = flic2gif({"-j", jobs, flic, out});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(gif_checks::expect_shows(out, flic), pictures.size());
        gifs.push_back(file_bytes(out));
    }
    EXPECT_TRUE(gifs[0] == gifs[1]) << "the GIFs differ";
}

TEST(Flic2gifTiming, RoundsTheRunningTotalNotEachFrame) {
    // 1/70 s frames: 10/7 hundredths each. Rounding each frame would give
    // 1 every time and lose 30% of the time.
    const FlicFrameTime fli{1, 70};
    std::vector<long long> delays;
    for (long long k = 0; k < 7; ++k)
        delays.push_back(gif_frame_start(&fli, k + 1) - gif_frame_start(&fli, k));
    EXPECT_EQ(delays, (std::vector<long long>{1, 2, 1, 2, 1, 2, 1}));
    EXPECT_EQ(gif_frame_start(&fli, 70), 100);
    // a.fli's speed: 5/70 s, 7 1/7 hundredths.
    const FlicFrameTime five{5, 70};
    EXPECT_EQ(gif_frame_start(&five, 384), 2743); // 27.4286 s
    const FlicFrameTime flc{15, 1000};
    EXPECT_EQ(gif_frame_start(&flc, 1), 2); // 1.5 rounds up
    EXPECT_EQ(gif_frame_start(&flc, 2), 3);
    const FlicFrameTime backwards{-40, 1000};
    EXPECT_EQ(gif_frame_start(&backwards, 10), 0);
}

TEST(Flic2gifTiming, TheReaderKeepsTheSpeedAsStored) {
    struct Row {
        unsigned type;
        std::int32_t speed;
        FlicFrameTime want;
    };
    for (const Row &row :
         {Row{0xAF11, 5, {5, 70}}, Row{0xAF12, 171, {171, 1000}}, Row{0xAF11, -1, {-1, 70}}}) {
        Header header = header_of(row.type, 2, 2, row.speed);
        Flic flic{};
        ASSERT_EQ(testing_files::open_flic(&flic, fixture::flic_bytes(header, {{}, {}})), Success);
        const FlicFrameTime got = flic_frame_time(&flic);
        EXPECT_EQ(got.units, row.want.units);
        EXPECT_EQ(got.per_second, row.want.per_second);
        flic_close(&flic);
    }
}

TEST(Flic2gifTiming, AnOddSpeedFieldIsBoundedAndNamedOnce) {
    // Ten frames, each second one changing a pixel: five pictures of two
    // frames each. A frame never lasts more than one GIF delay, so each
    // picture needs at most one image that only carries time.
    struct Row {
        const char *name;
        unsigned type;
        std::int32_t speed;
        const char *warning; // after "flic2gif: FILE: "; empty: none
        long long total;     // hundredths the GIF lasts
    };
    const Row rows[] = {
        {"FLI speed 0x7FFFFFFF", 0xAF11, 0x7FFFFFFF,
         "speed field 2147483647 gives 30678337.81 s a frame, more than a GIF delay holds; "
         "each frame is given 655.35 s",
         10 * 65535LL},
        {"FLC 700 s", 0xAF12, 700000,
         "speed field 700000 gives 700.00 s a frame, more than a GIF delay holds; each "
         "frame is given 655.35 s",
         10 * 65535LL},
        {"FLC exactly one GIF delay", 0xAF12, 655350, "", 10 * 65535LL},
        {"FLC negative", 0xAF12, -40, "speed field is negative (-40); frames written with no delay",
         0},
    };
    std::vector<Picture> pictures;
    for (unsigned k = 0; k < 10; ++k)
        pictures.push_back({{static_cast<std::uint8_t>((k / 2) % 2), 0, 0, 0},
                            k == 0 ? std::optional<Bytes>(ramp(2)) : std::nullopt});
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string flic =
            testing_files::write_temp(movie(header_of(row.type, 2, 2, row.speed), pictures));
        const std::string out = testing_files::temp_dir() + "/out.gif";
        const ProgramRun run = flic2gif({flic, out});
        EXPECT_EQ(run.status, 0);
        const std::string warning = row.warning;
        EXPECT_EQ(run.err, warning.empty() ? "" : "flic2gif: " + flic + ": " + warning + "\n");
        EXPECT_LT(fs::file_size(out), 4096U);
        const GifMovie gif = gif_read(out);
        ASSERT_TRUE(gif.ok) << gif.error;
        EXPECT_LE(gif.steps.size(), 10U);
        long long total = 0;
        for (const GifStep &step : gif.steps)
            total += step.delay;
        EXPECT_EQ(total, row.total);
    }
}

// ------------------------------------------------------------ command line

TEST(Flic2gifCommandLine, HelpVersionAndUsageErrors) {
    const std::string usage = "usage: flic2gif [OPTION]... FILE OUT.gif\n"
                              "  or:  flic2gif [OPTION]... [-o DIR] FILE...\n";
    const std::string try_help = "Try 'flic2gif --help' for more information.\n";
    struct Row {
        std::vector<std::string> args;
        int status;
        std::string out_starts, err;
    };
    const Row rows[] = {
        {{"--help"}, 0, usage, ""},
        {{"-h", "x"}, 0, usage, ""},
        {{"--version"}, 0, "flic2gif 1.0.0\n", ""},
        {{"-V"}, 0, "flic2gif 1.0.0\n", ""},
        {{}, 2, "", usage + try_help},
        // One operand, or more than two, are flics, each written beside
        // itself.
        {{"a.flc"}, 1, "", "flic2gif: a.flc: No such file or directory\n"},
        {{"a.flc", "b.gif", "c"},
         1,
         "",
         "flic2gif: a.flc: No such file or directory\nflic2gif: b.gif: No such file or "
         "directory\nflic2gif: c: No such file or directory\n"},
        {{"--loud", "a.flc", "b.gif"}, 2, "", "flic2gif: unknown option '--loud'\n" + try_help},
        {{"--scale", "9", "a.flc", "b.gif"},
         2,
         "",
         "flic2gif: invalid scale '9' (from 1 to 8)\n" + try_help},
        {{"--scale=0", "a.flc", "b.gif"},
         2,
         "",
         "flic2gif: invalid scale '0' (from 1 to 8)\n" + try_help},
        {{"a.flc", "b.gif", "--scale"}, 2, "", usage + try_help},
        {{"-j", "0", "a.flc", "b.gif"},
         2,
         "",
         "flic2gif: invalid number of jobs '0'\n" + usage + try_help},
        {{"--jobs=x", "a.flc", "b.gif"},
         2,
         "",
         "flic2gif: invalid number of jobs 'x'\n" + usage + try_help},
        {{"a.flc", "b.gif", "-j"},
         2,
         "",
         "flic2gif: option '-j' needs a number\n" + usage + try_help},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.args));
        const ProgramRun run = flic2gif(row.args);
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.status, row.status);
        EXPECT_EQ(run.out.substr(0, row.out_starts.size()), row.out_starts);
        if (row.status != 0) {
            EXPECT_EQ(run.out, "");
        }
        EXPECT_EQ(run.err, row.err);
    }
}

TEST(Flic2gifCommandLine, DoubleDashEndsOptions) {
    const std::string dir = testing_files::temp_dir();
    const ProgramRun run = flic2gif({"--", "--once", dir + "/x.gif"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "flic2gif: --once: No such file or directory\n");
    EXPECT_TRUE(entries(dir).empty());
}

// ----------------------------------------------------------------- failures

TEST(Flic2gifFailures, OneLineExitOneAndNothingLeftBehind) {
    const Bytes good = movie(header_of(0xAF12, 6, 4, 70), moving_dot(6, 4, 3));
    // Frame 2's header has the wrong type: the failure comes after frame 1
    // was already written.
    std::vector<Frame> broken_frames = {{{{fixture::Literal, Bytes(24, 1)}}}, {}, {}};
    broken_frames[1].type = 0x1234;
    const Bytes broken = fixture::flic_bytes(header_of(0xAF12, 6, 4, 70), broken_frames);
    // The last frame counted ends inside its chunk: the file ends there
    // (no ring frame after it).
    Bytes cut_last =
        fixture::flic_bytes(header_of(0xAF12, 6, 4, 70), {{{{fixture::Literal, Bytes(24, 1)}}},
                                                          {{{fixture::Literal, Bytes(24, 2)}}},
                                                          {{{fixture::Literal, Bytes(24, 3)}}}});
    cut_last.resize(cut_last.size() - 46 - 10);
    struct Row {
        const char *name;
        Bytes flic; // empty: no input file at all
        bool out_in_missing_dir;
        std::string error; // after "flic2gif: "; {IN} and {OUT} stand for the paths
    };
    const Row rows[] = {
        {"missing input", {}, false, "{IN}: No such file or directory"},
        {"not a flic", Bytes(200, 7), false, "{IN}: " + std::string(flic_err_string(ErrBadFile))},
        {"no pixels", fixture::flic_bytes(header_of(0xAF12, 0, 5, 70), {{}, {}}), false,
         "{IN}: picture has no pixels (0x5)"},
        {"too large", fixture::flic_bytes(header_of(0xAF12, 0x8000, 1, 70), {{}, {}}), false,
         "{IN}: picture too large (32768x1)"},
        {"a frame fails after frame 1", broken, false,
         "{IN}: " + std::string(flic_err_string(ErrBadFrame))},
        {"output folder missing", good, true, "{OUT}: No such file or directory"},
        {"the last frame is cut short", cut_last, false, "{IN}: frame 2 is cut short"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string dir = testing_files::temp_dir();
        const std::string in = dir + "/in.flc";
        if (!row.flic.empty()) {
            ASSERT_TRUE(fixture::write_file(in, row.flic));
        }
        const std::string out = row.out_in_missing_dir ? dir + "/none/out.gif" : dir + "/out.gif";
        const ProgramRun run = flic2gif({in, out});
        std::string line = row.error;
        if (const auto at = line.find("{IN}"); at != std::string::npos) line.replace(at, 4, in);
        if (const auto at = line.find("{OUT}"); at != std::string::npos) line.replace(at, 5, out);
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "flic2gif: " + line + "\n");
        const std::vector<std::string> left =
            row.flic.empty() ? std::vector<std::string>{} : std::vector<std::string>{"in.flc"};
        EXPECT_EQ(entries(dir), left);
    }
}

TEST(Flic2gifFailures, AScaledPictureOverTheReadersPixelBoundIsRefused) {
    struct Row {
        unsigned width, height;
        std::vector<std::string> options;
        const char *size; // in the message; empty: written
    };
    const Row rows[] = {
        {4096, 4096, {"--scale", "3"}, "12288x12288"},
        {8192, 8192, {"--scale=2"}, "16384x16384"},
        {320, 200, {"--aspect", "--scale", "8"}, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.size);
        const std::string dir = testing_files::temp_dir();
        const std::string in = dir + "/in.flc";
        ASSERT_TRUE(fixture::write_file(
            in, fixture::flic_bytes(header_of(0xAF12, row.width, row.height, 70),
                                    {{{{fixture::Black, {}}}}, {}})));
        std::vector<std::string> args = row.options;
        args.insert(args.end(), {in, dir + "/out.gif"});
        const ProgramRun run = flic2gif(args);
        const std::string size = row.size;
        if (size.empty()) {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, "");
            continue;
        }
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "flic2gif: " + in + ": picture too large for a GIF (" + size + ")\n");
        EXPECT_EQ(entries(dir), std::vector<std::string>{"in.flc"});
    }
}

TEST(Flic2gifFailures, AFailedRunKeepsTheOldOutputAndNeverWritesOverTheInput) {
    const std::string dir = testing_files::temp_dir();
    const std::string in = dir + "/in.flc";
    const Bytes good = movie(header_of(0xAF12, 6, 4, 70), moving_dot(6, 4, 3));
    ASSERT_TRUE(fixture::write_file(in, good));
    const ProgramRun same = flic2gif({in, in});
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(same.err, "flic2gif: " + in + ": is the input file\n");
    EXPECT_EQ(fs::file_size(in), good.size());

    const std::string out = dir + "/out.gif";
    ASSERT_TRUE(fixture::write_file(out, {'o', 'l', 'd'}));
    ASSERT_TRUE(fixture::write_file(in, Bytes(200, 7)));
    EXPECT_EQ(flic2gif({in, out}).status, 1);
    EXPECT_EQ(fs::file_size(out), 3U);
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"in.flc", "out.gif"}));
}

TEST(Flic2gifFailures, NamesArePrintedSafely) {
    const std::string dir = testing_files::temp_dir();
    const ProgramRun run = flic2gif({dir + "/a\nb.flc", dir + "/o.gif"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "flic2gif: " + dir + "/a\\nb.flc: No such file or directory\n");
}

// ----------------------------------------------------- the driver directly

// Drives the GIF driver with screens filled here, as the shared loop does.
struct DriverRun {
    std::string dir = testing_files::temp_dir();
    std::string path = dir + "/d.gif";
    Flic flic{};
    Screen screen{};
    void *state = nullptr;
    Ushort index = 0;

    explicit DriverRun(Short width, Short height, const GifOptions &options,
                       std::int32_t speed = 100) {
        // A header with no frames: only its size and speed matter here.
        Header header =
            header_of(0xAF12, static_cast<unsigned>(width), static_cast<unsigned>(height), speed);
        header.frames = 0;
        EXPECT_EQ(testing_files::open_flic(&flic, fixture::flic_bytes(header, {{}})), Success);
        EXPECT_EQ(screen_open_memory(&screen, width, height), Success);
        const OutputParams params{path.c_str(), flic.name, &flic, width, height, &options};
        std::string error;
        state = gif_output_driver.open(&params, &error);
        EXPECT_NE(state, nullptr) << error;
    }
    ~DriverRun() {
        screen_close(&screen);
        flic_close(&flic);
    }
    void put(const Bytes &pixels) {
        for (Short y = 0; y < screen.height; ++y)
            screen_copy_seg(&screen, 0, y, pixels.data() + y * screen.width, screen.width);
        FrameChange change{};
        screen_take_changes(&screen, &change.top, &change.bottom, &change.colors_changed);
        std::string error;
        EXPECT_TRUE(gif_output_driver.write_frame(state, ++index, &screen, &change, &error))
            << error;
    }
    bool close(bool keep) {
        std::string error;
        return gif_output_driver.close(state, keep, &error);
    }
};

// The driver says nothing itself: its warnings come back as lines naming
// the input, for the program to say with its name.
TEST(Flic2gifDriver, HandsItsWarningsToTheCaller) {
    struct Row {
        const char *name;
        std::int32_t speed;
        const char *warning; // after "PATH: "; empty: none
    } const rows[] = {
        {"a frame time a GIF keeps", 100, ""},
        {"frames too short for browsers", 10,
         "frames shorter than 2 hundredths of a second; browsers may show them slower"},
        {"a negative speed field", -40,
         "speed field is negative (-40); frames written with no delay"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> warnings;
        GifOptions options;
        options.warnings = &warnings;
        testing::internal::CaptureStderr();
        bool closed = false;
        std::string name;
        {
            DriverRun run(4, 2, options, row.speed);
            name = run.flic.name;
            run.screen.colors[1] = Color{63, 0, 0};
            run.screen.colors[2] = Color{0, 63, 0};
            run.put(Bytes(8, 0));
            run.put(Bytes(8, 1));
            run.put(Bytes(8, 2));
            closed = run.close(true);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(closed);
        const std::string warning = row.warning;
        EXPECT_EQ(warnings, warning.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{name + ": " + warning});
    }
}

TEST(Flic2gifDriver, ChoosesTransparencyPerFrameWhenItCodesSmaller) {
    GifOptions options;
    DriverRun run(40, 40, options);
    for (int i = 0; i < 256; ++i)
        run.screen.colors[i] = Color{static_cast<Uchar>(i % 64), static_cast<Uchar>(i / 4),
                                     static_cast<Uchar>((i * 3) % 64)};
    const Bytes first = noise(1600, 7);
    Bytes scattered = first;
    for (const unsigned at : {0U, 39U, 820U, 1560U, 1599U})
        scattered[at] = static_cast<std::uint8_t>(scattered[at] ^ 0x55);
    const Bytes fresh = noise(1600, 8);
    run.put(first);
    run.put(scattered);
    run.put(fresh);
    ASSERT_TRUE(run.close(true));
    const GifMovie gif = gif_read(run.path);
    ASSERT_TRUE(gif.ok) << gif.error;
    ASSERT_EQ(gif.steps.size(), 3U);
    EXPECT_FALSE(gif.steps[0].transparent);
    EXPECT_TRUE(gif.steps[1].transparent);  // 5 of 1600 pixels changed
    EXPECT_FALSE(gif.steps[2].transparent); // nearly all changed
    EXPECT_EQ(gif.steps[1].width, 40);
}

// The canvas after each image that ends a frame (one of some delay).
std::vector<std::vector<std::uint8_t>> frame_canvases(const std::string &path) {
    GifPlayer player(path);
    std::vector<std::vector<std::uint8_t>> canvases;
    while (player.draw_next())
        if (player.movie().steps[player.drawn() - 1].delay != 0)
            canvases.push_back(player.canvas());
    return canvases;
}

long long image_area(const GifMovie &gif) {
    long long area = 0;
    for (const GifStep &step : gif.steps)
        area += static_cast<long long>(step.width) * step.height;
    return area;
}

TEST(Flic2gifDriver, FastCodingShowsWhatThePlainFormShows) {
    // On a picture big enough for the faster choices: changes far apart,
    // a few changed pixels everywhere (transparency wins clearly), a flat
    // picture over noise (coding as it is wins clearly), and fresh noise.
    const Short side = 512;
    const std::size_t count = static_cast<std::size_t>(side) * side;
    const Bytes first = noise(count, 11, 16);
    Bytes far = first;
    for (const std::size_t at : {std::size_t{0}, count / 2 + side / 2, count - 1})
        far[at] = static_cast<std::uint8_t>(far[at] ^ 0x20);
    Bytes sprinkled = far;
    for (std::size_t at = 3; at < count; at += 7)
        sprinkled[at] = static_cast<std::uint8_t>(sprinkled[at] ^ 0x30);
    const Bytes flat(count, 0);
    const Bytes fresh = noise(count, 12, 16);
    std::vector<GifMovie> movies;
    std::vector<std::vector<std::vector<std::uint8_t>>> canvases;
    for (const bool plain : {true, false}) {
        SCOPED_TRACE(plain ? "plain" : "fast");
        GifOptions options;
        options.plain = plain;
        DriverRun run(side, side, options);
        for (int i = 0; i < 256; ++i)
            run.screen.colors[i] = Color{static_cast<Uchar>(i % 64), static_cast<Uchar>(i / 4),
                                         static_cast<Uchar>((i * 5) % 64)};
        for (const Bytes *pixels :
             std::vector<const Bytes *>{&first, &far, &sprinkled, &flat, &fresh})
            run.put(*pixels);
        ASSERT_TRUE(run.close(true));
        movies.push_back(gif_read(run.path));
        ASSERT_TRUE(movies.back().ok) << movies.back().error;
        canvases.push_back(frame_canvases(run.path));
    }
    const GifMovie &plain = movies[0], &fast = movies[1];
    EXPECT_EQ(canvases[0].size(), 5U);
    EXPECT_TRUE(canvases[0] == canvases[1]) << "the pictures differ";
    ASSERT_EQ(plain.steps.size(), 5U);
    ASSERT_EQ(fast.steps.size(), 7U); // the far changes in three images
    EXPECT_EQ(image_area(fast),
              image_area(plain) - plain.steps[1].width * plain.steps[1].height + 3);
    for (std::size_t i = 2; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fast.steps[i + 2].transparent, plain.steps[i].transparent);
        EXPECT_EQ(fast.steps[i + 2].width, plain.steps[i].width);
    }
    EXPECT_TRUE(plain.steps[2].transparent);  // every seventh pixel changed
    EXPECT_FALSE(plain.steps[3].transparent); // flat over noise
}

// The one pass that makes a rectangle's transparent pixels and their
// wildcard alternatives gives the bytes of the two passes it replaces:
// scattered changes of several sizes leave unchanged pixels in every
// rectangle, some of whose colours the global table holds, on one thread
// and on three.
TEST(Flic2gifDriver, OnePassPixelsCodeWhatTwoPassesCode) {
    const Short side = 96;
    const std::size_t count = static_cast<std::size_t>(side) * side;
    std::vector<Bytes> frames{noise(count, 21, 12)};
    for (unsigned k = 1; k < 12; ++k) {
        Bytes next = frames.back();
        const std::size_t step = 2 + k % 5, block = k * 7 % 40 + 1;
        for (std::size_t at = k * 13 % count; at < count; at += step * block)
            for (std::size_t i = at; i < std::min(count, at + block); i += step)
                next[i] = static_cast<std::uint8_t>((next[i] + k) % 12);
        frames.push_back(next);
    }
    for (const unsigned jobs : {1U, 3U}) {
        std::vector<Bytes> gifs;
        for (const bool two_passes : {true, false}) {
            SCOPED_TRACE(std::to_string(jobs) + (two_passes ? " two passes" : " one pass"));
            GifOptions options;
            options.jobs = jobs;
            options.plain_pixels = two_passes;
            DriverRun run(side, side, options);
            for (int i = 0; i < 12; ++i)
                run.screen.colors[i] = Color{static_cast<Uchar>(i * 5), static_cast<Uchar>(63 - i),
                                             static_cast<Uchar>(i * 3)};
            for (const Bytes &pixels : frames)
                run.put(pixels);
            ASSERT_TRUE(run.close(true));
            gifs.push_back(testing_files::read_file(run.path));
            const GifMovie movie = gif_read(run.path);
            ASSERT_TRUE(movie.ok) << movie.error;
            EXPECT_EQ(frame_canvases(run.path).size(), frames.size());
            const auto transparent =
                std::count_if(movie.steps.begin(), movie.steps.end(),
                              [](const auto &step) { return step.transparent; });
            EXPECT_GT(transparent, 3) << "too few rectangles coded with wildcards";
        }
        EXPECT_TRUE(gifs[0] == gifs[1]) << "the one pass codes other bytes";
    }
}

// Pixels whose index changed to one of the same colour show no change: the
// search that skips to differing indices still looks at each colour, in
// the fast form and the plain one.
TEST(Flic2gifDriver, AnIndexOfTheSameColourIsNoChange) {
    struct Row {
        const char *name;
        int same_from, same_to; // columns of row 1 given index 2, as red as 1
        int changed;            // the one column given green
        int left, width;        // the image found
    } const rows[] = {
        {"same colour left of the change", 0, 30, 35, 35, 1},
        {"same colour right of the change", 10, 40, 3, 3, 1},
        {"same colour on both sides", 0, 40, 20, 20, 1},
        {"same colour between two words", 17, 33, 16, 16, 1},
    };
    for (const bool plain : {false, true}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(row.name) + (plain ? ", plain" : ", fast"));
            GifOptions options;
            options.plain = plain;
            DriverRun run(40, 4, options);
            run.screen.colors[1] = Color{63, 0, 0};
            run.screen.colors[2] = Color{63, 0, 0};
            run.screen.colors[3] = Color{0, 63, 0};
            Bytes pixels(160, 0);
            run.put(pixels);
            std::fill(pixels.begin() + 40, pixels.begin() + 80, 1);
            run.put(pixels);
            std::fill(pixels.begin() + 40 + row.same_from, pixels.begin() + 40 + row.same_to, 2);
            pixels[static_cast<std::size_t>(40 + row.changed)] = 3;
            run.put(pixels);
            ASSERT_TRUE(run.close(true));
            const GifMovie gif = gif_read(run.path);
            ASSERT_TRUE(gif.ok) << gif.error;
            ASSERT_EQ(gif.steps.size(), 3U);
            EXPECT_EQ(gif.steps[2].left, row.left);
            EXPECT_EQ(gif.steps[2].width, row.width);
            EXPECT_EQ(gif.steps[2].top, 1);
            EXPECT_EQ(gif.steps[2].height, 1);
        }
    }
}

TEST(Flic2gifDriver, AGiflibErrorAlwaysHasAText) {
    EXPECT_STREQ(gif_error_text(0), "unknown error"); // no error code set
    EXPECT_STREQ(gif_error_text(-12345), "unknown error");
    EXPECT_STREQ(gif_error_text(E_GIF_ERR_NOT_ENOUGH_MEM),
                 GifErrorString(E_GIF_ERR_NOT_ENOUGH_MEM));
}

TEST(Flic2gifDriver, CloseWithoutKeepLeavesNothing) {
    GifOptions options;
    options.once = true;
    DriverRun run(3, 3, options);
    run.put(Bytes(9, 1));
    EXPECT_FALSE(run.close(false));
    EXPECT_TRUE(entries(run.dir).empty());
}

} // namespace
