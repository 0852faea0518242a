// The screen a run opens: the video mode chosen from the sizes of the
// flics named, the sized opener beside the 320 x 200 one, and a big flic
// played whole on the scripted machine.
#include "flic_writer.h"
#include "front_end.h"
#include "scripted_machine.h"
#include "test_files.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using fixture::Bytes;
using fixture::Frame;

namespace {

struct Size {
    unsigned width, height;
};

// A flic whose header gives this size; its one frame draws nothing.
std::string flic_sized(Size size) {
    fixture::Header header;
    header.width = size.width;
    header.height = size.height;
    // The second, empty Frame is the ring frame that leads a flic back to its start, so the flic
    // still counts as one frame.
    return testing_files::write_temp(fixture::flic_bytes(header, {Frame{}, Frame{}}));
}

// The names are taken by value because argv needs writable characters; the pointers stay good
// until the function returns. The list holds file names alone, with no program name in front and
// no null at the end.
ScreenMode mode_for(std::vector<std::string> names, bool vga = false) {
    std::vector<char *> argv;
    for (std::string &name : names)
        argv.push_back(name.data());
    return front_end_screen_mode(static_cast<int>(argv.size()), argv.data(), vga);
}

// All four fields go into one string, so a single comparison checks the mode and a failure prints
// it readably.
std::string describe(const ScreenMode &m) {
    return std::to_string(m.width) + "x" + std::to_string(m.height) + " shown " +
           std::to_string(m.shape_x) + ":" + std::to_string(m.shape_y);
}

const std::string missing_file = "/nonexistent/kineshow/missing.flc";

// A flic of this size whose one frame fills it with one colour.
std::string solid_flic(Size size, unsigned color) {
    fixture::Header header;
    header.width = size.width;
    header.height = size.height;
    // The literal chunk holds the picture uncompressed, one byte a pixel, so its length must be
    // exactly width times height.
    const Bytes pixels(size.width * size.height, static_cast<std::uint8_t>(color));
    return testing_files::write_temp(
        fixture::flic_bytes(header, {Frame{{{fixture::Literal, pixels}}}, Frame{}}));
}

// The whole command line on the scripted machine; what it printed.
std::string run_command_line(std::vector<std::string> args) {
    // This has to come before the pointers are gathered: inserting moves the strings, and pointers
    // taken earlier could dangle.
    args.insert(args.begin(), "kineshow");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    // The null ends argv as main would have it; it is not counted in the argument count, which
    // comes from args.
    argv.push_back(nullptr);
    char *text = nullptr;
    std::size_t size = 0;
    std::FILE *out = open_memstream(&text, &size);
    front_end_main(static_cast<int>(args.size()), argv.data(), out);
    // The stream sets text and size for good only when it is flushed or closed, so the close must
    // come before they are read. The buffer is then the caller's to free.
    std::fclose(out);
    std::string printed(text, size);
    std::free(text);
    return printed;
}

class ScreenModes : public ::testing::Test {
  protected:
    // The scripted machine's state outlives a test, so without this the shows and keys of one test
    // would reach the next.
    void SetUp() override { scripted::reset(); }
};

} // namespace

TEST_F(ScreenModes, TheFirstModeThatHoldsEveryFlicOfTheList) {
    struct Case {
        std::vector<Size> sizes;
        ScreenMode mode;
    };
    // The largest width and the largest height are taken separately, perhaps from different files:
    // 330 x 10 with 10 x 230 needs 330 x 230, which 320 x 240 is too narrow for, so 640 x 400 is
    // chosen. In the same way 1300 x 10 with 10 x 1100 gives 1300 x 1100, a size neither file has.
    const Case cases[] = {
        {{{320, 200}}, {320, 200, 4, 3}},
        {{{100, 50}}, {320, 200, 4, 3}},
        {{{0, 0}}, {320, 200, 4, 3}},
        {{{321, 201}}, {640, 400, 4, 3}},
        {{{320, 240}}, {320, 240, 4, 3}},
        {{{600, 360}}, {640, 400, 4, 3}},
        {{{640, 480}}, {640, 480, 4, 3}},
        {{{641, 481}}, {800, 600, 4, 3}},
        {{{1024, 768}}, {1024, 768, 4, 3}},
        {{{1280, 1024}}, {1280, 1024, 5, 4}},
        // Bigger than every mode: a screen of its own size, square pixels,
        // each side at most 4096.
        {{{3000, 20}}, {3000, 20, 3000, 20}},
        {{{1281, 1}}, {1281, 1, 1281, 1}},
        {{{65535, 65535}}, {4096, 4096, 4096, 4096}},
        // A list: every file's width and height must fit.
        {{{100, 50}, {320, 240}, {200, 200}}, {320, 240, 4, 3}},
        {{{330, 10}, {10, 230}}, {640, 400, 4, 3}},
        {{{1024, 100}, {100, 768}}, {1024, 768, 4, 3}},
        {{{1300, 10}, {10, 1100}}, {1300, 1100, 1300, 1100}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> names;
        for (const Size &size : c.sizes)
            names.push_back(flic_sized(size));
        const ScreenMode got = mode_for(names);
        EXPECT_EQ(describe(got), describe(c.mode)) << c.sizes.size() << " flics, the first "
                                                   << c.sizes[0].width << "x" << c.sizes[0].height;
    }
}

TEST_F(ScreenModes, FilesThatAreNoFlicsAreLeftOutOfTheChoice) {
    const std::string big = flic_sized({640, 480});
    // The name ends like a flic's and 200 bytes are enough for a flic's 128-byte header, so it is
    // the contents that must rule the file out.
    const std::string not_flic = testing_files::write_temp(Bytes(200, 0x41), "text.flc");
    EXPECT_EQ(describe(mode_for({missing_file, big})), describe({640, 480, 4, 3}));
    EXPECT_EQ(describe(mode_for({not_flic, big, missing_file})), describe({640, 480, 4, 3}));
    // With no usable size in the list, the choice falls back to the 320 x 200 mode.
    EXPECT_EQ(describe(mode_for({missing_file, not_flic})), describe(screen_mode_13h));
}

TEST_F(ScreenModes, VgaKeepsMode13hForEveryFlic) {
    EXPECT_EQ(describe(mode_for({flic_sized({640, 480}), flic_sized({3000, 20})}, true)),
              "320x200 shown 4:3");
}

TEST_F(ScreenModes, TheSizedOpenerOpensTheModeAndRefusesImpossibleOnes) {
    Screen s{};
    ASSERT_EQ(screen_open(&s), Success);
    EXPECT_EQ(describe({s.width, s.height, s.shape_x, s.shape_y}), "320x200 shown 4:3");
    screen_close(&s);

    const ScreenMode vesa{1280, 1024, 5, 4};
    ASSERT_EQ(screen_open_sized(&s, &vesa), Success);
    EXPECT_EQ(describe({s.width, s.height, s.shape_x, s.shape_y}), "1280x1024 shown 5:4");
    EXPECT_TRUE(scripted::display_is_open());
    s.pixels[1280 * 1024 - 1] = 7; // the last pixel is there
    screen_close(&s);

    // One case for each limit: a zero side, a negative side, each side one above 4096, and a zero
    // in the shape.
    const ScreenMode impossible[] = {
        {0, 200, 4, 3}, {320, -1, 4, 3}, {4097, 10, 1, 1}, {10, 4097, 1, 1}, {320, 200, 0, 3}};
    for (const ScreenMode &mode : impossible) {
        // The same Screen is tried again each time, so a refusal must leave it closed, with no
        // pixels held and no display open.
        EXPECT_EQ(screen_open_sized(&s, &mode), ErrDisplay) << describe(mode);
        EXPECT_EQ(s.is_open, 0);
        EXPECT_EQ(s.pixels, nullptr);
        EXPECT_FALSE(scripted::display_is_open());
    }
}

TEST_F(ScreenModes, A640x480FlicPlaysWholeOnItsOwnMode) {
    constexpr unsigned width = 640, height = 480;
    // The values run from 1 to 251, so 0 never occurs in the picture. A step to the right adds 7
    // and a step down adds 13, modulo 251, so a picture shifted by one pixel or one row differs
    // everywhere.
    Bytes picture(width * height);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            picture[y * width + x] = static_cast<std::uint8_t>(1 + (x * 7 + y * 13) % 251);
    fixture::Header header;
    header.width = width;
    header.height = height;
    const std::vector<Frame> frames = {
        Frame{{{fixture::ByteRun, fixture::byte_run_encode(picture, width, height)}}}, Frame{}};
    std::string name = testing_files::write_temp(fixture::flic_bytes(header, frames));
    // The key is scripted first because front_end_run does not return until playback is over.
    scripted::key_at(200'000'000, 0x011B); // during the second pass
    std::string program = "kineshow";
    char *argv[] = {program.data(), name.data(), nullptr};
    std::FILE *out = std::tmpfile();
    front_end_run(2, argv, out);
    // The position in a fresh temporary file is 0 until something is written to it.
    EXPECT_EQ(std::ftell(out), 0) << "a report was printed";
    std::fclose(out);
    ASSERT_GE(scripted::shows().size(), 1u);
    const scripted::Show &first = scripted::shows().front();
    EXPECT_EQ(first.width, 640);
    EXPECT_EQ(first.height, 480);
    // Offsets 0, 0: every pixel of the screen is the frame's own.
    ASSERT_EQ(first.pixels.size(), picture.size());
    // An ASSERT stops at the first wrong pixel, where an EXPECT could report 307,200 of them.
    for (std::size_t i = 0; i < picture.size(); ++i)
        ASSERT_EQ(first.pixels[i], picture[i]) << "x " << i % width << ", y " << i / width;
}

TEST_F(ScreenModes, TheCommandLineChoosesTheScreenOrKeepsMode13h) {
    const std::string big = solid_flic({640, 480}, 1);
    struct Case {
        std::vector<std::string> args;
        Short width, height;
        bool fullscreen;
    };
    // The two options are tried alone and together, since one must not affect the other: --vga
    // settles the size, --fullscreen only how the display is opened.
    const Case cases[] = {{{big}, 640, 480, false},
                          {{"--fullscreen", big}, 640, 480, true},
                          {{"--vga", big}, 320, 200, false},
                          {{"--vga", "--fullscreen", big}, 320, 200, true}};
    for (const Case &c : cases) {
        // Each case needs a fresh machine, or front() below would still be the first case's show.
        // The key is scripted after the reset so that it is not lost.
        scripted::reset();
        scripted::key_at(50'000'000, 0x011B);
        EXPECT_EQ(run_command_line(c.args), "");
        ASSERT_FALSE(scripted::shows().empty());
        const scripted::Show &show = scripted::shows().front();
        EXPECT_EQ(show.width, c.width) << c.args[0];
        EXPECT_EQ(show.height, c.height) << c.args[0];
        EXPECT_EQ(scripted::opened_fullscreen(), c.fullscreen) << c.args[0];
        // With --vga the big flic is centred and clipped: all of the
        // screen is its colour.
        EXPECT_EQ(show.pixels.front(), 1);
        // Centred on 320 x 200, the flic starts at x (320 - 640) / 2 = -160 and y (200 - 480) / 2
        // = -140, so both corners of the screen lie well inside it.
        EXPECT_EQ(show.pixels.back(), 1);
    }
}

TEST_F(ScreenModes, ASmallFlicAfterABigOneKeepsWhatItLeftAround) {
    const std::string big = solid_flic({640, 480}, 1);
    const std::string small = solid_flic({100, 50}, 2);
    scripted::key_at(100'000'000, 0x011B); // while the second flic shows
    EXPECT_EQ(run_command_line({big, small}), "");
    // Each flic's single picture is shown once, so the show at index 1 is the screen after the
    // small flic was drawn.
    ASSERT_EQ(scripted::shows().size(), 2u);
    const scripted::Show &after = scripted::shows()[1];
    ASSERT_EQ(after.width, 640);
    // The row length of 640 is fixed here, which is why the width is asserted first.
    auto at = [&](int x, int y) { return after.pixels[static_cast<std::size_t>(y * 640 + x)]; };
    EXPECT_EQ(at(0, 0), 1);
    EXPECT_EQ(at(639, 479), 1);
    // The small flic starts at x (640 - 100) / 2 = 270 and y (480 - 50) / 2 = 215, so it covers x
    // 270 to 369 and y 215 to 264. The checks take the pixels just inside and just outside those
    // edges.
    EXPECT_EQ(at(269, 215), 1) << "left of the small flic";
    EXPECT_EQ(at(270, 215), 2) << "its top-left corner, centred on 640 x 480";
    EXPECT_EQ(at(369, 264), 2) << "its bottom-right corner";
    EXPECT_EQ(at(370, 264), 1);
}

TEST_F(ScreenModes, AFifoIsSizedUpAndStillPlaysWhole) {
    // The look at its header before the machine opens must leave the bytes
    // of a FIFO, which cannot be read twice, for its playback.
    constexpr unsigned width = 640, height = 480;
    Bytes picture(width * height);
    // The pattern repeats after 199 pixels, which does not divide the row of 640: row 0 starts
    // with 1 and row 1 with 1 + 640 % 199 = 44. Bytes lost from the pipe would therefore show as a
    // shifted picture.
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<std::uint8_t>(1 + i % 199);
    fixture::Header header;
    header.width = width;
    header.height = height;
    // The writer is a named object so that it lives through the run that reads from its path.
    const testing_files::FifoWriter fifo(
        fixture::flic_bytes(header, {Frame{{{fixture::Literal, picture}}}, Frame{}}), false);
    scripted::key_at(100'000'000, 0x011B);
    EXPECT_EQ(run_command_line({fifo.path()}), "");
    ASSERT_FALSE(scripted::shows().empty());
    const scripted::Show &first = scripted::shows().front();
    EXPECT_EQ(first.width, 640);
    EXPECT_EQ(first.height, 480);
    // Comparing inside EXPECT_TRUE keeps a failure to this one message, without the pixel values.
    EXPECT_TRUE(first.pixels == picture) << "the frame is not the screen";
}
