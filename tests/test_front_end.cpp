// The front end on the scripted machine: the usage text, the run over one
// file or a list, centring, and the two-line report.
#include "flic_writer.h"
#include "front_end.h"
#include "scripted_machine.h"
#include "test_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using fixture::Bytes;
using fixture::Frame;

namespace {

// Runs the front end with these arguments and returns what it printed:
// front_end_run, or with options the whole command line.
std::string run(std::vector<std::string> args, bool options = false) {
    // The name becomes argv[0], so the arguments a test passes start at argv[1], as they do in a
    // real main.
    args.insert(args.begin(), "kineshow");
    // These pointers reach into the strings of args, so args must not grow or change once the loop
    // below has run. The closing null is not counted in the argument count, which comes from
    // args.size().
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    char *text = nullptr;
    std::size_t size = 0;
    std::FILE *out = open_memstream(&text, &size);
    if (options)
        front_end_main(static_cast<int>(args.size()), argv.data(), out);
    else
        front_end_run(static_cast<int>(args.size()), argv.data(), out);
    // Closing the stream flushes it and brings text and size up to date, so the string may only be
    // built afterwards. The buffer belongs to the caller, hence the free once it has been copied.
    std::fclose(out);
    std::string printed(text, size);
    std::free(text);
    return printed;
}

// A flic of the given size whose frames each fill the picture with one
// colour: frame k with colour k, the ring frame with colour 100.
std::string solid_flic(unsigned width, unsigned height, unsigned frames, std::int32_t speed = 100,
                       const std::string &name = "test.flc") {
    std::vector<Frame> all;
    // One picture more than the frame count is made, because the ring frame comes last: frames = 2
    // gives colours 1, 2, 100, and frames = 0 gives the ring frame alone.
    for (unsigned k = 1; k <= frames + 1; ++k) {
        const unsigned color = k <= frames ? k : 100;
        all.push_back(
            Frame{{{fixture::Literal, Bytes(width * height, static_cast<std::uint8_t>(color))}}});
    }
    fixture::Header header;
    header.width = width;
    header.height = height;
    header.speed = speed;
    return testing_files::write_temp(fixture::flic_bytes(header, all), name);
}

// Its directory does not exist either, so opening it fails with ENOENT, the error text the reports
// below expect.
const std::string missing_file = "/nonexistent/kineshow/missing.flc";

// The scripted machine's state outlives a test, so it is reset before each one. A test that makes
// several runs must also reset it between them, or shows, titles and keys would carry over.
class FrontEnd : public ::testing::Test {
  protected:
    void SetUp() override { scripted::reset(); }
};

} // namespace

TEST_F(FrontEnd, NoArgumentsPrintsTheUsageAndLeavesTheDisplayAlone) {
    const std::string out = run({});
    // With a start position of 0, rfind can match at index 0 only, which makes this a test of the
    // prefix.
    EXPECT_EQ(out.rfind("KINESHOW - a program that plays back .FLI and .FLC files.\n", 0), 0u);
    const std::string tail =
        "\nUsage:\n   kineshow flic1.flc ... flicN.flc\nHit any key to stop the program.\n";
    // This has to stop the test: with a shorter output the subtraction below would wrap round and
    // substr would throw.
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    // The first line ends with one newline and the tail holds four, so exactly one more may stand
    // between them.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 6);
    EXPECT_TRUE(scripted::shows().empty());
    EXPECT_EQ(scripted::polls(), 0);
}

TEST_F(FrontEnd, ReportsEachWayOfFailing) {
    // At 200 bytes the file is longer than a flic's 128-byte header, so it is refused for what it
    // holds and not for being short.
    const std::string not_flic = testing_files::write_temp(Bytes(200, 0x41), "text.flc");
    const std::string good = solid_flic(4, 2, 2);
    struct Case {
        std::vector<std::string> args;
        std::string report;
    };
    const std::vector<Case> cases = {
        {{missing_file},
         "KINESHOW had troubles with " + missing_file + ".\n" + std::strerror(ENOENT) + ".\n"},
        {{not_flic}, "KINESHOW had troubles with " + not_flic + ".\nNot a flic file.\n"},
        // A good file plays once through, then the missing one is named.
        {{good, missing_file},
         "KINESHOW had troubles with " + missing_file + ".\n" + std::strerror(ENOENT) + ".\n"},
    };
    for (const Case &c : cases) {
        scripted::reset();
        EXPECT_EQ(run(c.args), c.report);
        EXPECT_FALSE(scripted::display_is_open()) << "the display was not restored";
    }
}

TEST_F(FrontEnd, AFailedDisplayNamesTheFirstFile) {
    // The test creates neither file, so a run that opened the first one before the display would
    // report a missing file instead.
    scripted::set_display_fails(true);
    EXPECT_EQ(run({"first.flc", "second.flc"}),
              "KINESHOW had troubles with first.flc.\nCouldn't open display.\n");
}

TEST_F(FrontEnd, AListPlaysEachFileOnceAndStartsAgain) {
    const std::string a = solid_flic(4, 2, 2);
    const std::string b = solid_flic(4, 2, 3);
    // Six shows make a pass (a: 1 2, b: 1 2 3, plus nothing else); a key in
    // the second pass ends the run quietly.
    scripted::key_at(static_cast<std::int64_t>(7.5 * 460) * 1'000'000'000 / 4608, 0x011B);
    // A frame of speed 100 lasts 460/4608 s, about 99.8 ms, and the key comes 7.5 frames in. Shows
    // fall at 0, 1, ... 7 frames, so there are eight before the run ends.
    EXPECT_EQ(run({a, b}), "");
    // A 4 x 2 picture is centred at column (320 - 4) / 2 = 158 and row (200 - 2) / 2 = 99, so the
    // pixel read from each show is the picture's top left one.
    std::vector<int> colors;
    for (const scripted::Show &show : scripted::shows())
        colors.push_back(show.pixels[99 * 320 + 158]);
    // The passes read 1 2, 1 2 3, then 1 2 and the 1 at which the key stops the second file.
    // Colour 100 is missing because in a list a file ends without its ring frame.
    EXPECT_EQ(colors, (std::vector<int>{1, 2, 1, 2, 3, 1, 2, 1}));
}

TEST_F(FrontEnd, TheWindowIsTitledWithTheFilePlayingAndOpensAsAsked) {
    const std::string a = solid_flic(4, 2, 1, 100, "a.fli");
    const std::string b = solid_flic(4, 2, 1, 100, "b.flc");
    struct Case {
        std::vector<std::string> args;
        bool fullscreen;
    };
    const Case cases[] = {{{a, b}, false}, {{"--fullscreen", a, b}, true}};
    for (const Case &c : cases) {
        scripted::reset();
        // At 2.5 frames three shows have been made, and with one frame per file these are a, b and
        // a again, which gives the three titles after the first. The titles carry the bare file
        // name without its directory.
        scripted::key_at(static_cast<std::int64_t>(2.5 * 460) * 1'000'000'000 / 4608, 0x011B);
        EXPECT_EQ(run(c.args, true), "");
        EXPECT_EQ(scripted::opened_fullscreen(), c.fullscreen);
        EXPECT_EQ(scripted::titles(),
                  (std::vector<std::string>{"KINESHOW", "KINESHOW - a.fli", "KINESHOW - b.flc",
                                            "KINESHOW - a.fli"}))
            << "the window opens under the program's name";
    }
}

TEST_F(FrontEnd, OneFileLoopsUntilAKey) {
    const std::string a = solid_flic(4, 2, 2);
    scripted::key_at(static_cast<std::int64_t>(5.5 * 460) * 1'000'000'000 / 4608, 0x011B);
    EXPECT_EQ(run({a}), "");
    std::vector<int> colors;
    for (const scripted::Show &show : scripted::shows())
        colors.push_back(show.pixels[99 * 320 + 158]);
    // The key at 5.5 frames allows six shows. Frame 1 is seen once only: from the second round on
    // the ring frame, colour 100, stands in its place and play goes on with frame 2.
    EXPECT_EQ(colors, (std::vector<int>{1, 2, 100, 2, 100, 2}));
}

// A cut-scene FLC whose oframe1 and oframe2 are 0 and whose frames use the
// FLI chunk kinds plays from right after its header, round its ring frame.
TEST_F(FrontEnd, FlcWhoseOframe1IsZeroLoopsThroughItsPictures) {
    const fixture::FliChunksFlc f = fixture::fli_chunks_flc();
    const std::string file = testing_files::write_temp(f.bytes);
    const std::int64_t frame_nanos = std::int64_t{f.speed} * 1'000'000;
    // Eleven halves of a frame time is 5.5 frames, so six shows are made: the three pictures,
    // twice round.
    scripted::key_at(frame_nanos * 11 / 2, 0x011B);
    EXPECT_EQ(run({file}), "");
    const std::vector<scripted::Show> &shows = scripted::shows();
    ASSERT_EQ(shows.size(), 6U);
    const int left = (ScreenWidth - static_cast<int>(f.width)) / 2;
    const int top = (ScreenHeight - static_cast<int>(f.height)) / 2;
    for (std::size_t i = 0; i < shows.size(); ++i) {
        SCOPED_TRACE("show " + std::to_string(i + 1));
        const std::size_t n = i % 3; // the ring frame brings back the first picture
        Bytes pixels, colors;
        for (unsigned y = 0; y < f.height; ++y)
            for (unsigned x = 0; x < f.width; ++x)
                pixels.push_back(shows[i].pixels[(top + y) * ScreenWidth + left + x]);
        // The expected colours are a flat list of r, g, b bytes, so a third of its size is the
        // number of palette entries to compare; later entries are not looked at.
        for (std::size_t c = 0; c < f.colors[n].size() / 3; ++c)
            colors.insert(colors.end(),
                          {shows[i].colors[c].r, shows[i].colors[c].g, shows[i].colors[c].b});
        EXPECT_EQ(pixels, f.pictures[n]);
        EXPECT_EQ(colors, f.colors[n]);
    }
}

TEST_F(FrontEnd, ListOfFilesWithoutFramesWaitsForAKey) {
    // Only the ring frame is in this file, so playing it shows nothing and takes no time by
    // itself.
    const std::string empty = solid_flic(4, 2, 0);
    scripted::key_at(3'000'000'000, 0x011B);
    EXPECT_EQ(run({empty, empty}), "");
    // The run must last until the key at three seconds on the scripted clock; the small number of
    // polls then proves that it slept in between.
    EXPECT_GE(scripted::now(), 3'000'000'000);
    EXPECT_LT(scripted::polls(), 10) << "the list went round without waiting";
}

TEST_F(FrontEnd, ASmallFlicKeepsWhatTheBigOneLeftAroundIt) {
    const std::string big = solid_flic(320, 200, 1);
    const std::string small = solid_flic(100, 50, 1);
    // The key at 1.5 frames leaves one show of each file. The small picture starts at column (320
    // - 100) / 2 = 110 and row (200 - 50) / 2 = 75, so row 74 is the last one above it.
    scripted::key_at(static_cast<std::int64_t>(1.5 * 460) * 1'000'000'000 / 4608, 0x011B);
    EXPECT_EQ(run({big, small}), "");
    ASSERT_EQ(scripted::shows().size(), 2u);
    const std::vector<Pixel> &after = scripted::shows()[1].pixels;
    EXPECT_EQ(after[0], 1) << "outside the small flic";
    EXPECT_EQ(after[75 * 320 + 110], 1) << "the small flic's top-left corner";
    EXPECT_EQ(after[74 * 320 + 110], 1);
}

// Every way through the run closes every flic it opened. (Under the
// sanitizer build, LeakSanitizer checks the same runs for lost memory.)
TEST_F(FrontEnd, EveryWayOutLeavesNoFileOpen) {
    // The iterator's own descriptor is counted too, but equally before and after a run, so it
    // cancels out in the comparison.
    auto open_files = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator{});
    };
    const std::string good = solid_flic(4, 2, 2);
    const std::string not_flic = testing_files::write_temp(Bytes(200, 0x41), "text.flc");
    const std::string broken = testing_files::write_temp(
        fixture::flic_bytes({}, {Frame{{}, -1, -1, 0x1234}, Frame{}}), "broken.flc");
    const std::vector<std::vector<std::string>> runs = {
        {}, {missing_file}, {not_flic}, {broken}, {good}, {good, good}, {good, missing_file}};
    for (bool display_fails : {false, true})
        for (const auto &args : runs) {
            scripted::reset();
            scripted::set_display_fails(display_fails);
            // Without a key the runs that hold only good files would go round for ever; the others
            // end by themselves.
            scripted::key_at(2'000'000'000, 0x011B);
            const auto before = open_files();
            run(args);
            EXPECT_EQ(open_files(), before) << (args.empty() ? "no file" : args[0]);
            EXPECT_FALSE(scripted::display_is_open());
        }
}

TEST(CenterFlic, CentresInSixteenBitArithmetic) {
    Screen screen{};
    screen.width = 320;
    screen.height = 200;
    struct Case {
        Ushort width, height;
        Short xoff, yoff;
    };
    // Halving rounds toward zero: 320 - 321 gives 0 and 320 - 323 gives -1. In the last row 33088
    // is -32448 as a signed width, the difference 32768 wraps to -32768, and half of that is
    // -16384.
    const Case cases[] = {{320, 200, 0, 0},         {640, 480, -160, -140}, {100, 50, 110, 75},
                          {321, 201, 0, 0},         {323, 203, -1, -1},     {0, 0, 160, 100},
                          {65535, 65535, 160, 100}, // -1 as a signed width: a difference of 321
                          {33088, 1, -16384, 99}};
    for (const Case &c : cases) {
        Flic flic{};
        flic.head.width = c.width;
        flic.head.height = c.height;
        center_flic(&flic, &screen);
        EXPECT_EQ(flic.xoff, c.xoff) << c.width;
        EXPECT_EQ(flic.yoff, c.yoff) << c.height;
    }
}

// --square shows the screen with square pixels; by default, in the shape
// the monitor gave its mode (320 x 200 as 4:3).
TEST_F(FrontEnd, SquareShowsPixelsSquareInsteadOfTheMonitorsShape) {
    const std::string a = solid_flic(320, 200, 1);
    const std::string big = solid_flic(700, 500, 1);
    struct Case {
        std::vector<std::string> args;
        std::pair<int, int> shape;
    };
    // The shape is a ratio, not a size in pixels. With --vga the 700 x 500 flic still gives 320 to
    // 200, because the screen's size counts and not the flic's, and the option works after the
    // file name as well.
    const Case cases[] = {
        {{a}, {4, 3}},
        {{"--square", a}, {320, 200}},
        {{"--square", "--vga", big}, {320, 200}},
        {{a, "--square"}, {320, 200}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        scripted::reset();
        scripted::key_at(1'000'000'000, 0x011B);
        EXPECT_EQ(run(c.args, true), "");
        EXPECT_EQ(scripted::opened_shape(), c.shape);
    }
}
