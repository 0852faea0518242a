// flic2png run end to end on small flics made by the fixture writer: the
// frames it writes, where it stops, and how it fails.
#include "flic.h"
#include "flic_writer.h"
#include "png_reader.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <png.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::Chunk;
using fixture::Frame;
using fixture::Header;
using ProgramRun = testing_files::Run;

// Runs the program to its end with the given arguments and hands back its exit state, status and
// both output streams. It checks nothing itself: callers pass the result to expect_quiet_success
// or expect_failure.
ProgramRun flic2png(const std::vector<std::string> &args) {
    return testing_files::run_tool(FLIC2PNG_BIN, args);
}

// Pads to four digits and grows beyond them: 1 gives frame-0001.png, 65536 gives frame-65536.png.
// It knows nothing of the header's frame count, so tests of flics that count 10000 frames or more,
// whose names have five digits from the start, spell the names out instead. The buffer has room
// for the ten digits of the largest 32-bit number.
std::string frame_name(unsigned n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%04u.png", n);
    return name;
}

// The names in the folder, sorted; none when it does not exist.
std::vector<std::string> entries(const std::string &dir) {
    // The result is sorted, so any expected list compared with it must be in the same order.
    return testing_files::folder_entries(dir);
}

// Gives frames 1 to count in number order, which is also the sorted order that entries returns as
// long as count stays at 9999 or less; beyond that, frame-10000.png would sort before
// frame-9999.png. A count of 0 gives an empty list, which matches a folder that is empty or was
// never made.
std::vector<std::string> frame_names(unsigned count) {
    std::vector<std::string> names;
    for (unsigned n = 1; n <= count; ++n)
        names.push_back(frame_name(n));
    return names;
}

// The whole of standard error for a failed run, newline included. Since expect_failure compares
// for equality, a second line, say from libpng, fails the test. The file name goes in as given, so
// a caller whose name has control bytes must pass the escaped form.
std::string error_line(const std::string &file, const std::string &text) {
    return "flic2png: " + file + ": " + text + "\n";
}

// The checks are EXPECTs, so the test goes on after a failure and the later checks on the folder
// still show what was written.
void expect_quiet_success(const ProgramRun &run) {
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

// Status 1 is a run that failed on its input or output. A wrong command line ends with 2 and is
// checked in the command line test, not here.
void expect_failure(const ProgramRun &run, const std::string &line) {
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, line);
}

// A six-bit table widened as the writer does it, for entries given in six
// bits; the rest of the 256 entries stay 0.
Bytes widened_palette(const Bytes &six) {
    // The top two bits of each value are repeated at the bottom, so 0 stays 0 and 63 becomes 255:
    // 33 gives 132 | 2 = 134. The input may hold at most 768 bytes, since the result has a fixed
    // size and the loop runs over the input.
    Bytes eight(768, 0);
    for (std::size_t i = 0; i < six.size(); ++i)
        eight[i] = static_cast<std::uint8_t>((six[i] << 2) | (six[i] >> 4));
    return eight;
}

// Checks one written frame: an 8-bit indexed PNG of the flic's size, with
// these index bytes and this 256-entry palette.
void expect_frame(const std::string &path, unsigned width, unsigned height, const Bytes &pixels,
                  const Bytes &palette) {
    SCOPED_TRACE(path);
    const PngImage png = png_read(path);
    // An ASSERT in a helper leaves the helper and not the test. A caller that wants to stop at the
    // first unreadable frame has to ask HasFatalFailure, as the demo test does.
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_EQ(png.width, width);
    EXPECT_EQ(png.height, height);
    EXPECT_EQ(png.bit_depth, 8);
    EXPECT_EQ(png.color_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(png.pixels, pixels);
    // The table is compared whole, so callers pass 768 bytes, with zeros for the entries the flic
    // never set.
    EXPECT_EQ(png.palette, palette);
}

// A chunk holding the picture uncompressed, which makes its size easy to reckon: the 6 bytes of a
// chunk's header plus one byte for each pixel. The tests that cut files short rely on that sum.
Chunk literal(const Bytes &pixels) {
    return {fixture::Literal, pixels};
}

// One packet of colours starting at entry first, with values from 0 to 63. The number of entries
// follows from the length, three bytes to an entry: the 15 bytes of TwoFrames::six set entries 0
// to 4.
Chunk colors_64(unsigned first, const Bytes &rgb) {
    return {fixture::Color64,
            fixture::color_payload({{first, static_cast<unsigned>(rgb.size() / 3), rgb}})};
}

// A frame without chunks changes neither pixels nor colours, so it shows whatever was there before
// it: zeros when it comes first.
Frame header_only() {
    return Frame{};
}

// A small flic of two frames and a ring frame; frames 1 and 2 are written.
struct TwoFrames {
    static constexpr unsigned width = 5; // odd, so rows are not word-aligned
    static constexpr unsigned height = 3;
    // Every interesting six-bit value, with what it widens to.
    const Bytes six = {0, 1, 2, 3, 15, 16, 17, 31, 32, 33, 47, 48, 49, 62, 63};
    // Written out as numbers and not made by widened_palette, so the two check the program
    // independently. For example 17 gives 68 | 1 = 69, and 48 gives 192 | 3 = 195.
    const Bytes six_widened = {0, 4, 8, 12, 60, 65, 69, 125, 130, 134, 190, 195, 199, 251, 255};
    // Pixels 0 to 4 use the entries that frame 1 sets, while 200, 255, 7 and 9 point at entries
    // still black. The index bytes must come through unchanged whether or not their colour was
    // set.
    const Bytes first = {0, 1, 2, 3, 4, 4, 3, 2, 1, 0, 200, 255, 7, 9, 0};
    // The first row is one run, the second alternates so that no two neighbours are alike, and the
    // third mixes pairs with a single pixel, which gives the run coding both repeats and literal
    // stretches.
    const Bytes second = {9, 9, 9, 9, 9, 255, 0, 255, 0, 255, 1, 1, 2, 2, 3};

    std::vector<Frame> frames() const {
        // Frame 2 draws before its colours change; the ring frame's
        // changes must never reach a picture.
        const Bytes eight_bit = {255, 128, 4}; // entry 255: 63, 32, 1
        // If the ring frame were applied before frame 2 is written, the picture would turn to
        // zeros and entries 0 to 4 to white, and the comparison with second and
        // palette_after_second would fail.
        return {
            {{colors_64(0, six), literal(first)}},
            {{{fixture::ByteRun, fixture::byte_run_encode(second, width, height)},
              {fixture::Color256, fixture::color_payload({{255, 1, eight_bit}})}}},
            {{{fixture::Black, {}}, colors_64(0, Bytes(15, 63))}},
        };
    }
    // Entries 0 to 4 hold the widened colours; the other 251 stay black, as the table starts out
    // all zero.
    Bytes palette_after_first() const {
        Bytes p(768, 0);
        std::copy(six_widened.begin(), six_widened.end(), p.begin());
        return p;
    }
    // Entry 255 begins at byte 255 * 3 = 765. The flic gives it eight-bit values, which go through
    // six bits on the way to the PNG: 128 becomes 32, and widening gives 128 | 2 = 130. The
    // entries of frame 1 remain, since a colour chunk changes just the entries it names.
    Bytes palette_after_second() const {
        Bytes p = palette_after_first();
        p[765] = 255;
        p[766] = 130;
        p[767] = 4;
        return p;
    }
};

TEST(Flic2pngFrames, WritesEachFrameOfOnePassWithItsPixelsAndWidenedPalette) {
    const TwoFrames flic;
    struct Kind {
        const char *name;
        unsigned type;
        Bytes prefix;
    };
    const Kind kinds[] = {
        {"FLI", 0xAF11, {}},
        {"FLC", 0xAF12, {}},
        {"FLC with a block before its first frame", 0xAF12, Bytes(37, 0xEE)},
    };
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        // The frame count is left at the fixture's default. Three frames are stored and two
        // pictures expected, the last frame being the ring frame that leads back to the first.
        Header header;
        header.type = kind.type;
        header.width = TwoFrames::width;
        header.height = TwoFrames::height;
        // The extra 37 bytes are an odd number and no frame, so a reader that took the first frame
        // to start right behind the 128-byte header would fail here.
        header.prefix = kind.prefix;
        const std::string file =
            testing_files::write_temp(fixture::flic_bytes(header, flic.frames()));
        const std::string out = testing_files::temp_dir() + "/frames";
        expect_quiet_success(flic2png({file, out}));
        // The listing must match exactly, which rules out a picture for the ring frame and any
        // leftover working file as well as missing frames.
        ASSERT_EQ(entries(out), frame_names(2));
        expect_frame(out + "/" + frame_name(1), 5, 3, flic.first, flic.palette_after_first());
        expect_frame(out + "/" + frame_name(2), 5, 3, flic.second, flic.palette_after_second());
    }
}

TEST(Flic2pngFrames, StartsFromZeroPixelsAndAnAllZeroColourTable) {
    const Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    Header header;
    header.width = 4;
    header.height = 2;
    // Set by hand because this flic has no ring frame: its three stored frames are all pictures.
    header.frames = 3;
    const std::string file = testing_files::write_temp(fixture::flic_bytes(
        header, {header_only(), {{literal(pixels)}}, {{{fixture::Black, {}}}}}));
    const std::string out = testing_files::temp_dir();
    expect_quiet_success(flic2png({file, out}));
    ASSERT_EQ(entries(out), frame_names(3));
    // No frame here carries colours, so the table must stay zero to the end. Frame 1 has no chunks
    // and shows the zero pixels the screen starts with; frame 3 clears the pixels that frame 2
    // drew.
    const Bytes no_colours(768, 0);
    expect_frame(out + "/" + frame_name(1), 4, 2, Bytes(8, 0), no_colours);
    expect_frame(out + "/" + frame_name(2), 4, 2, pixels, no_colours);
    expect_frame(out + "/" + frame_name(3), 4, 2, Bytes(8, 0), no_colours);
}

// The flic library decodes the same file in step with the check: each call of flic_next_frame
// moves the one screen on by a frame, so the PNGs have to be compared in order, from 1 upwards.
TEST(Flic2pngFrames, MatchesTheReaderFrameByFrameOnTheDemo) {
    const std::string out = testing_files::temp_dir();
    expect_quiet_success(flic2png({DEMO_FLC, out}));
    Flic flic{};
    ASSERT_EQ(flic_open(&flic, DEMO_FLC), Success);
    Screen screen{};
    ASSERT_EQ(screen_open_memory(&screen, static_cast<Short>(flic.head.width),
                                 static_cast<Short>(flic.head.height)),
              Success);
    const unsigned frames = flic.head.frames;
    // The count comes from the header, so the ring frame, which the header does not count, must
    // have no file.
    EXPECT_EQ(entries(out), frame_names(frames));
    for (unsigned n = 1; n <= frames; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        ASSERT_EQ(flic_next_frame(&flic, &screen), Success);
        const Bytes pixels(screen.pixels, screen.pixels + screen.width * screen.height);
        // The screen keeps its colours as 256 triples of six-bit values. They are read here as 768
        // plain bytes and widened before the comparison, because the PNG holds eight-bit ones.
        const auto *table = reinterpret_cast<const Uchar *>(screen.colors);
        expect_frame(out + "/" + frame_name(n), flic.head.width, flic.head.height, pixels,
                     widened_palette(Bytes(table, table + 768)));
        // Stops after the first PNG that cannot be read. Leaving the loop rather than the test
        // lets the screen and the flic still be closed below.
        if (HasFatalFailure()) break;
    }
    screen_close(&screen);
    flic_close(&flic);
}

TEST(Flic2pngFrames, KeepsTheFramesReadWhereTheFileEndsAndSaysSo) {
    struct Case {
        const char *name;
        long frames_in_header;
        std::size_t frames_in_file;
        // Counted from the end of the last stored frame, as resize takes it off the finished file.
        std::size_t cut; // bytes taken off the end of the file
        std::vector<Bytes> written;
        std::string text; // "" when the run succeeds
        long padding = 0; // bytes the last frame's size claims past its chunks
    };
    // A stored frame has 16 bytes of header, 9 of the picture chunk and 10 of the thumbnail, 35 in
    // all. A cut of 1 thus ends inside the thumbnail, 12 leaves 23 bytes and ends inside the
    // picture, 19 leaves the bare 16-byte header, and 27 leaves 8 bytes of that header. A file
    // that ends between two frames gets the other message, with the number of frames read.
    const Case cases[] = {
        {"header promises more frames than the file holds",
         5,
         2,
         0,
         {{1, 1, 1}, {2, 2, 2}},
         "file ends after frame 2 of 5"},
        {"header only, no frame at all", 3, 0, 0, {}, "file ends after frame 0 of 3"},
        {"last frame cut inside its last chunk", 2, 2, 1, {{1, 1, 1}}, "frame 2 is cut short"},
        {"first frame cut inside its first chunk", 1, 1, 12, {}, "frame 1 is cut short"},
        {"frame cut to its header", 3, 3, 19, {{1, 1, 1}, {2, 2, 2}}, "frame 3 is cut short"},
        {"frame cut inside its header", 3, 3, 27, {{1, 1, 1}, {2, 2, 2}}, "frame 3 is cut short"},
        {"last frame lacks only padding after its chunks", 2, 2, 0, {{1, 1, 1}, {2, 2, 2}}, "", 2},
        {"header counts no frame: the first one is shown", 0, 2, 0, {{1, 1, 1}}, ""},
        {"header counts no frame and there is none", 0, 0, 0, {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Header header;
        header.width = 3;
        header.height = 1;
        header.frames = c.frames_in_header;
        // Each frame ends in a chunk that draws nothing, to be cut into.
        std::vector<Frame> frames;
        // Frame i + 1 is filled with the value i + 1, so a picture written under the wrong number
        // shows up.
        for (std::size_t i = 0; i < c.frames_in_file; ++i)
            frames.push_back({{literal(Bytes(3, static_cast<std::uint8_t>(i + 1))),
                               {fixture::Thumbnail, Bytes(4, 0)}}});
        // The frame claims 35 + 2 = 37 bytes while the file holds 35. Its chunks are complete, so
        // the run has to succeed.
        if (c.padding != 0) frames.back().size = 16 + 9 + 10 + c.padding;
        Bytes bytes = fixture::flic_bytes(header, frames);
        bytes.resize(bytes.size() - c.cut);
        const std::string file = testing_files::write_temp(bytes);
        const std::string out = testing_files::temp_dir() + "/out";
        const ProgramRun run = flic2png({file, out});
        if (c.text.empty())
            expect_quiet_success(run);
        else
            expect_failure(run, error_line(file, c.text));
        // The folder is made even when no frame could be written, in failing and succeeding runs
        // alike.
        EXPECT_TRUE(fs::is_directory(out));
        ASSERT_EQ(entries(out), frame_names(static_cast<unsigned>(c.written.size())));
        for (unsigned n = 1; n <= c.written.size(); ++n)
            expect_frame(out + "/" + frame_name(n), 3, 1, c.written[n - 1], Bytes(768, 0));
    }
}

// "-" reads the flic from standard input, a regular file or a pipe, and
// writes the same frames as the file's name; a cut frame fails the same.
TEST(Flic2pngFrames, ADashReadsTheFlicFromStandardInput) {
    Header header;
    header.width = 3;
    header.height = 1;
    // Three stored frames make two pictures and a ring frame. Each takes 16 + 6 + 3 = 25 bytes,
    // which the cut below is reckoned from.
    const Bytes bytes = fixture::flic_bytes(
        header, {{{literal(Bytes(3, 1))}}, {{literal(Bytes(3, 2))}}, {{literal(Bytes(3, 1))}}});
    const std::string file = testing_files::write_temp(bytes);
    Bytes cut_bytes = bytes;
    // Of the 30 bytes, 25 are the ring frame. Frame 2 keeps 20 of its 25: the header and 4 bytes
    // of its chunk.
    cut_bytes.resize(bytes.size() - 30); // the ring frame and 5 bytes of frame 2
    const std::string cut = testing_files::write_temp(cut_bytes);
    struct Case {
        const char *what;
        std::string command; // the shell's, with OUT for the folder
        std::size_t frames;
        std::string err;
    };
    // The path is put in single quotes for the shell, as are the file and folder names, so that
    // spaces in them do no harm.
    const std::string program = std::string("'") + FLIC2PNG_BIN + "'";
    // The message names the input as it was given, a dash. The last case shows that a dash still
    // means standard input after the options have been ended.
    const Case cases[] = {
        {"from a regular file", program + " - OUT < '" + file + "'", 2, ""},
        {"from a pipe", "cat '" + file + "' | " + program + " - OUT", 2, ""},
        {"from a pipe, cut", "cat '" + cut + "' | " + program + " - OUT", 1,
         error_line("-", "frame 2 is cut short")},
        {"after --", program + " -- - OUT < '" + file + "'", 2, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = testing_files::temp_dir() + "/out";
        std::string command = c.command;
        command.replace(command.find("OUT"), 3, "'" + out + "'");
        const ProgramRun run = testing_files::run_program({"/bin/sh", "-c", command});
        EXPECT_TRUE(run.exited);
        // The shell's status is that of the last command in a pipeline, so in the pipe cases it
        // comes from flic2png and not from cat.
        EXPECT_EQ(run.status, c.err.empty() ? 0 : 1);
        EXPECT_EQ(run.err, c.err);
        ASSERT_EQ(entries(out), frame_names(static_cast<unsigned>(c.frames)));
        expect_frame(out + "/" + frame_name(1), 3, 1, Bytes(3, 1), Bytes(768, 0));
        if (c.frames > 1) expect_frame(out + "/" + frame_name(2), 3, 1, Bytes(3, 2), Bytes(768, 0));
    }
}

TEST(Flic2pngFrames, CreatesTheOutputFolderAndReplacesOldFrames) {
    Header header;
    header.width = 2;
    header.height = 2;
    const Bytes pixels = {7, 8, 9, 10};
    // The second frame is the ring frame, so one file is expected in each folder.
    const std::string file = testing_files::write_temp(
        fixture::flic_bytes(header, {{{literal(pixels)}}, {{literal(pixels)}}}));
    // A path with several missing folders, one with a slash at its end, and a folder that is
    // already there.
    for (const char *sub : {"a/b/c", "d/e/", "."}) {
        SCOPED_TRACE(sub);
        const std::string base = testing_files::temp_dir();
        const std::string out = base + "/" + sub;
        expect_quiet_success(flic2png({file, out}));
        ASSERT_EQ(entries(out), frame_names(1));
        expect_frame(out + "/" + frame_name(1), 2, 2, pixels, Bytes(768, 0));
    }
    // A folder from an earlier run: its frame is replaced, other files stay.
    const std::string out = testing_files::temp_dir();
    // The old file is longer than the new picture and no PNG at all, so reading it back shows that
    // the name now holds the new frame.
    ASSERT_TRUE(fixture::write_file(out + "/" + frame_name(1), Bytes(5000, 0x55)));
    ASSERT_TRUE(fixture::write_file(out + "/notes.txt", {'h', 'i'}));
    expect_quiet_success(flic2png({file, out}));
    EXPECT_EQ(entries(out), (std::vector<std::string>{frame_name(1), "notes.txt"}));
    expect_frame(out + "/" + frame_name(1), 2, 2, pixels, Bytes(768, 0));
    EXPECT_EQ(fs::file_size(out + "/notes.txt"), 2u);
}

TEST(Flic2pngFrames, RemovesTheFramesOfAnEarlierRunAndNothingElse) {
    Header header;
    header.width = 2;
    header.height = 1;
    const std::string file = testing_files::write_temp(
        fixture::flic_bytes(header, {{{literal({1, 2})}}, {{literal({3, 4})}}, {}}));
    const std::string out = testing_files::temp_dir();
    // Names made of the prefix, four or more digits and .png count as frames, whatever the number:
    // 00007 and 65535 go although this flic writes two frames. The name frame-0001.png is removed
    // or replaced and then holds the new picture.
    const std::vector<std::string> stale = {"frame-0001.png", "frame-0003.png", "frame-9999.png",
                                            "frame-00007.png", "frame-65535.png"};
    // Each differs from a frame name in one way: too few digits, a letter among them, another
    // case, or something before or after the name.
    const std::vector<std::string> kept = {
        "frame-12.png",   "frame-0001.png.bak", "frame-00x1.png",  "Frame-0004.png",
        "frame-0004.PNG", "notes.txt",          "xframe-0005.png", "frame-0006.png~"};
    for (const auto &name : stale)
        ASSERT_TRUE(fixture::write_file(out + "/" + name, {9}));
    for (const auto &name : kept)
        ASSERT_TRUE(fixture::write_file(out + "/" + name, {9}));
    // A folder of that form is no frame file: it stays.
    fs::create_directories(out + "/frame-0008.png");
    // A symbolic link with a frame's name goes like a file would. It is missing from the expected
    // names below.
    fs::create_symlink("/dev/null", out + "/frame-0005.png");
    expect_quiet_success(flic2png({file, out}));
    std::vector<std::string> left = kept;
    left.insert(left.end(), {frame_name(1), frame_name(2), "frame-0008.png"});
    // The expected names are put in byte order, in which the capital F comes before the small
    // letters, to match what entries returns.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(entries(out), left);
    expect_frame(out + "/" + frame_name(2), 2, 1, {3, 4}, Bytes(768, 0));
}

TEST(Flic2pngFrames, FrameNamesHaveAsManyDigitsAsTheHeadersCountNeeds) {
    struct Case {
        long frames_in_header;
        std::size_t frames_in_file;
        std::vector<std::string> names;
    };
    // The width is the larger of four and the digits of the header's count, not of the number of
    // frames found: a count of 10000 gives frame-00001.png even though the file holds two frames.
    const Case cases[] = {
        {0, 1, {"frame-0001.png"}},      {2, 2, {"frame-0001.png", "frame-0002.png"}},
        {9999, 1, {"frame-0001.png"}},   {10000, 2, {"frame-00001.png", "frame-00002.png"}},
        {65535, 1, {"frame-00001.png"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frames_in_header);
        Header header;
        header.width = 1;
        header.height = 1;
        header.frames = c.frames_in_header;
        const std::string file = testing_files::write_temp(
            fixture::flic_bytes(header, std::vector<Frame>(c.frames_in_file)));
        const std::string out = testing_files::temp_dir();
        const ProgramRun run = flic2png({file, out});
        // A file with fewer frames than its header counts ends in failure, but the names are
        // settled by then and the frames read are kept. A count of 0 with one stored frame is a
        // success.
        EXPECT_EQ(run.status, static_cast<long>(c.frames_in_file) < c.frames_in_header ? 1 : 0);
        EXPECT_EQ(entries(out), c.names);
    }
    // Past 9,999 frames the names still sort in frame order.
    Header header;
    header.width = 1;
    header.height = 1;
    header.frames = 10001;
    // 10001 pictures and a ring frame. They are empty except for the one at index 10000, which is
    // frame 10001, so the last two files must differ in their pixel.
    std::vector<Frame> frames(10002);
    frames[10000] = {{literal({5})}};
    const std::string file = testing_files::write_temp(fixture::flic_bytes(header, frames));
    const std::string out = testing_files::temp_dir();
    expect_quiet_success(flic2png({file, out}));
    const std::vector<std::string> names = entries(out);
    ASSERT_EQ(names.size(), 10001u);
    EXPECT_EQ(names.front(), "frame-00001.png");
    // Index 9999 is frame 10000 because the list starts at frame 1. With four-digit names for the
    // early frames, it would have sorted right after frame-1000.png.
    EXPECT_EQ(names[9999], "frame-10000.png");
    EXPECT_EQ(names.back(), "frame-10001.png");
    expect_frame(out + "/frame-10000.png", 1, 1, {0}, Bytes(768, 0));
    expect_frame(out + "/frame-10001.png", 1, 1, {5}, Bytes(768, 0));
}

// The ring frame of a flic of the most frames a header can count is frame
// 65536: its name keeps that number.
TEST(Flic2pngFrames, TheRingFrameOfTheLongestFlicKeepsItsNumber) {
    Header header;
    header.width = 1;
    header.height = 1;
    header.frames = 65535;
    // The ring frame is at index 65535, one past the largest number a 16-bit count can hold. Its
    // number, 65536, would wrap to 0 if kept in 16 bits.
    std::vector<Frame> frames(65536);
    frames[65535] = {{literal({7})}};
    const std::string file = testing_files::write_temp(fixture::flic_bytes(header, frames));
    const std::string out = testing_files::temp_dir();
    // The range takes the last counted frame and the ring frame, so the other 65534 are passed
    // over without files. The ring frame is written here because it was asked for by name.
    expect_quiet_success(flic2png({"--frames", "65535-ring", file, out}));
    EXPECT_EQ(entries(out), (std::vector<std::string>{"frame-65535.png", "frame-65536.png"}));
    expect_frame(out + "/frame-65536.png", 1, 1, {7}, Bytes(768, 0));
}

TEST(Flic2pngFrames, PhysChunkGivesThePixelShapeOfTheModeTheSizeWasMadeFor) {
    struct Case {
        unsigned width, height;
        unsigned per_unit_x, per_unit_y; // a pixel is per_unit_y : per_unit_x
    };
    // On a 4:3 screen of 320x200 a pixel is 4/320 wide and 3/200 high, which is 5 to 6, and PNG
    // states the inverse as pixels per unit: 6 across, 5 down. In the same way 640x350 gives 48
    // and 35, and 320x400 gives 3 and 5, a pixel wider than high. Sizes that are not in the table
    // of modes, even 321x200, get square pixels.
    const Case cases[] = {
        {320, 200, 6, 5}, // 4:3 shown, so a pixel is 5 wide to 6 high
        {640, 400, 6, 5}, {640, 350, 48, 35}, {640, 200, 12, 5}, {320, 400, 3, 5}, {640, 480, 1, 1},
        {320, 240, 1, 1}, {200, 320, 1, 1},   {5, 3, 1, 1},      {321, 200, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Header header;
        header.width = c.width;
        header.height = c.height;
        header.frames = 1;
        const std::string file = testing_files::write_temp(fixture::flic_bytes(header, {{}}));
        const std::string out = testing_files::temp_dir();
        expect_quiet_success(flic2png({file, out}));
        const PngImage png = png_read(out + "/" + frame_name(1));
        ASSERT_TRUE(png.ok) << png.error;
        EXPECT_TRUE(png.has_phys);
        EXPECT_EQ(png.phys_x, c.per_unit_x);
        EXPECT_EQ(png.phys_y, c.per_unit_y);
        // An unknown unit makes the two numbers a ratio alone, with no claim about the size in
        // metres.
        EXPECT_EQ(png.phys_unit, PNG_RESOLUTION_UNKNOWN);
    }
}

// flicmake finds the pace of the frames in frame 1's "Frame time" text:
// the speed field exactly, in the file's own unit, when a player can keep
// it; no text otherwise. Frame 2, unchanged, is not a copy of frame 1's
// bytes and has none.
TEST(Flic2pngFrames, FirstFrameRecordsTheTimePerFrameAsTheFileGivesIt) {
    // The unit follows the type: 1/70 second for a FLI, 1/1000 for a FLC. The longest time is
    // 65535 ms, which for a FLI lies between 4587 (4587 * 1000 / 70 is about 65528) and 4588
    // (about 65542). Zero and negative speeds give no text.
    const struct {
        unsigned type;
        std::int32_t speed;
        const char *text; // null: no text chunk
    } cases[] = {
        {0xAF11, 5, "5/70 s"},
        {0xAF11, 1, "1/70 s"},
        {0xAF11, 4587, "4587/70 s"}, // 65528 ms
        {0xAF11, 4588, nullptr},     // more than 65535 ms
        {0xAF11, 0, nullptr},
        {0xAF12, 171, "171/1000 s"},
        {0xAF12, 65535, "65535/1000 s"},
        {0xAF12, 65536, nullptr},
        {0xAF12, 0, nullptr},
        {0xAF12, -1, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " speed " + std::to_string(c.speed));
        Header header;
        header.type = c.type;
        header.speed = c.speed;
        const Bytes picture(320 * 200, 7);
        const std::string file =
            testing_files::write_temp(fixture::flic_bytes(header, {{{literal(picture)}}, {}, {}}));
        // Run with one thread and with three, since the text must sit in frame 1 alone however the
        // work on the frames is shared out.
        for (const char *jobs : {"-j1", "-j3"}) {
            const std::string out = testing_files::temp_dir();
            expect_quiet_success(flic2png({jobs, file, out}));
            ASSERT_EQ(entries(out), frame_names(2));
            const PngImage first = png_read(out + "/" + frame_name(1));
            const PngImage second = png_read(out + "/" + frame_name(2));
            ASSERT_TRUE(first.ok && second.ok);
            using Texts = std::vector<std::pair<std::string, std::string>>;
            // The whole list of texts is compared, so an extra text chunk fails as surely as a
            // missing one.
            const Texts want = c.text ? Texts{{"Frame time", c.text}} : Texts{};
            EXPECT_EQ(first.texts, want);
            EXPECT_EQ(second.texts, Texts{});
            EXPECT_EQ(second.pixels, first.pixels);
            EXPECT_EQ(second.pixels, picture);
        }
    }
}

TEST(Flic2pngFrames, UnchangedFramesAndColourOnlyChangesAtAnyNumberOfThreads) {
    // Frames that change nothing are written from the frame before; a frame
    // that changes only colours, or only pixels, must not be.
    Header header;
    header.width = 4;
    header.height = 3;
    const Bytes first = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    Bytes second = first;
    // Pixel 5 lies in row 1, column 1 of the 4-wide picture, so the delta chunk made from the two
    // pictures has a single row to change.
    second[5] = 99;
    const Bytes red = {63, 0, 0};
    const Bytes blue = {0, 0, 63};
    // Eight frames make seven pictures and the ring frame. Colour and pixel changes come apart
    // from each other, with unchanged frames between them, so wrongly reusing an earlier picture
    // shows as a wrong table or a wrong pixel.
    const std::vector<Frame> frames = {
        {{literal(first), colors_64(1, red)}},
        {},                                                                      // unchanged
        {{colors_64(1, blue)}},                                                  // colours only
        {{{fixture::Thumbnail, Bytes(3, 1)}}},                                   // draws nothing
        {{{fixture::DeltaFlc, fixture::delta_flc_encode(first, second, 4, 3)}}}, // one row
        {},                                                                      // unchanged
        {{colors_64(1, red)}},                                                   // colours back
        {},                                                                      // the ring frame
    };
    const std::string file = testing_files::write_temp(fixture::flic_bytes(header, frames));
    // Entry 1 takes up bytes 3 to 5 of the table: red is byte 3 and blue byte 5. The six-bit 63
    // widens to 255.
    Bytes red_table(768, 0), blue_table(768, 0);
    red_table[3] = 255;
    blue_table[5] = 255;
    // One pair of pixels and table for each written frame. Frame 7 has the red table again but the
    // changed pixels, so it equals none of the frames before it.
    const std::vector<std::pair<Bytes, Bytes>> expected = {
        {first, red_table},   {first, red_table},   {first, blue_table}, {first, blue_table},
        {second, blue_table}, {second, blue_table}, {second, red_table},
    };
    std::vector<Bytes> written;
    // From one thread up to as many as there are frames, with the long spelling of the option
    // once.
    for (const char *jobs : {"-j1", "-j2", "-j4", "--jobs=7"}) {
        SCOPED_TRACE(jobs);
        const std::string out = testing_files::temp_dir();
        expect_quiet_success(flic2png({jobs, file, out}));
        ASSERT_EQ(entries(out), frame_names(7));
        for (unsigned n = 1; n <= 7; ++n)
            expect_frame(out + "/" + frame_name(n), 4, 3, expected[n - 1].first,
                         expected[n - 1].second);
        // The seven files are joined in frame order, so that the check after the loop covers their
        // bytes and not just the pixels and colours read back from them.
        Bytes all;
        for (unsigned n = 1; n <= 7; ++n) {
            const Bytes one = testing_files::read_file(out + "/" + frame_name(n));
            all.insert(all.end(), one.begin(), one.end());
        }
        written.push_back(all);
    }
    // Compared with the single-threaded run, which comes first.
    for (const Bytes &bytes : written)
        EXPECT_EQ(bytes, written.front());
}

// Compares complete files on a real animation, where the test above uses a tiny made one. That the
// pictures are right is checked elsewhere against the reader.
TEST(Flic2pngFrames, SameBytesWhateverTheNumberOfThreads) {
    std::vector<std::vector<Bytes>> runs;
    for (const char *jobs : {"-j1", "-j4", "-j16"}) {
        SCOPED_TRACE(jobs);
        const std::string out = testing_files::temp_dir();
        expect_quiet_success(flic2png({jobs, DEMO_FLC, out}));
        std::vector<Bytes> files;
        for (const std::string &name : entries(out))
            files.push_back(testing_files::read_file(out + "/" + name));
        runs.push_back(files);
    }
    // With a single frame there would be nothing to share out among threads, and an empty folder
    // would make the runs equal for no good reason.
    ASSERT_GT(runs.front().size(), 1u);
    for (const auto &run : runs)
        EXPECT_TRUE(run == runs.front());
}

TEST(Flic2pngFrames, WritesTheSameFramesFromAFifoAsFromTheFile) {
    // Bytes between the header and the first frame: the reader must seek.
    const TwoFrames two;
    Header header;
    header.width = TwoFrames::width;
    header.height = TwoFrames::height;
    header.prefix = Bytes(40, 0xEE);
    const Bytes bytes = fixture::flic_bytes(header, two.frames());
    const std::string from_file = testing_files::temp_dir() + "/out";
    expect_quiet_success(flic2png({testing_files::write_temp(bytes), from_file}));
    const testing_files::FifoWriter fifo(bytes, false);
    const std::string from_fifo = testing_files::temp_dir() + "/out";
    // The FIFO's path is given like any file name, so the program has to notice for itself that
    // the input cannot seek; no dash is involved.
    expect_quiet_success(flic2png({fifo.path(), from_fifo}));
    ASSERT_EQ(entries(from_fifo), frame_names(2));
    // The pictures are compared with those made from the regular file and not with the fixture, as
    // the two kinds of input have to agree.
    for (const std::string &name : frame_names(2)) {
        const PngImage expected = png_read(from_file + "/" + name);
        const PngImage got = png_read(from_fifo + "/" + name);
        EXPECT_EQ(got.pixels, expected.pixels) << name;
        EXPECT_EQ(got.palette, expected.palette) << name;
    }
}

// A cut-scene FLC whose oframe1 and oframe2 are 0 and whose frames use the
// FLI chunk kinds: its frames are read from right after the header, from a
// file and from a pipe alike.
TEST(Flic2pngFrames, FlcWhoseOframe1IsZeroIsReadFromBehindItsHeader) {
    const fixture::FliChunksFlc flic = fixture::fli_chunks_flc();
    const testing_files::FifoWriter fifo(flic.bytes, false);
    // The FIFO is used for one run only; the regular file comes first and holds the same bytes.
    for (const std::string &file : {testing_files::write_temp(flic.bytes), fifo.path()}) {
        SCOPED_TRACE(file);
        const std::string out = testing_files::temp_dir() + "/frames";
        expect_quiet_success(flic2png({file, out}));
        ASSERT_EQ(entries(out), frame_names(3));
        // The fixture supplies the expected pictures and their six-bit colours, in order from
        // index 0, which is frame 1.
        for (unsigned n = 1; n <= 3; ++n)
            expect_frame(out + "/" + frame_name(n), flic.width, flic.height, flic.pictures[n - 1],
                         widened_palette(flic.colors[n - 1]));
    }
}

TEST(Flic2pngErrors, ReportsAFileItCannotOpenAsAFlic) {
    const std::string dir = testing_files::temp_dir();
    struct Case {
        const char *name;
        std::string path;
        std::string text;
    };
    // The size, frame count, width and height are those of a plausible header, so the refusal
    // rests on the type, which is neither 0xAF11 nor 0xAF12.
    const std::string wrong_type = testing_files::write_temp(
        fixture::ByteWriter().u32(128).u16(0xAF13).u16(1).u16(320).u16(200).repeat(0, 120),
        "wrong-type.flc");
    // Errors of the system are named in its own words, by strerror; those of the flic reader have
    // fixed texts. The device /dev/zero never ends, so this case finishes only because reading
    // stops at the limit.
    const Case cases[] = {
        {"missing file", dir + "/none.flc", std::strerror(ENOENT)},
        {"a folder", dir, std::strerror(EISDIR)},
        {"empty file", testing_files::write_temp({}, "empty.flc"), "Not a flic file"},
        {"text", testing_files::write_temp({'h', 'e', 'l', 'l', 'o', '\n'}, "t.txt"),
         "Not a flic file"},
        {"header of neither kind", wrong_type, "Not a flic file"},
        {"input that cannot seek, past the limit", "/dev/zero",
         "Input that cannot seek is larger than the 256 MiB limit"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = testing_files::temp_dir() + "/out";
        expect_failure(flic2png({c.path, out}), error_line(c.path, c.text));
        // No frame may be there. As entries gives an empty list for a missing folder too, this
        // does not say whether the folder was made.
        EXPECT_EQ(entries(out), frame_names(0));
    }
}

// A name with a newline and an escape stays on one line of the message,
// and sends the terminal nothing to act on.
TEST(Flic2pngErrors, NamesControlBytesEscaped) {
    // The newline is shown as a backslash and n, the escape as a backslash and 033. The expected
    // text has doubled backslashes because these characters must appear literally in the message.
    const std::string dir = testing_files::temp_dir();
    const ProgramRun run = flic2png({dir + "/two\nlines\033[2J.flc", dir + "/out"});
    expect_failure(run, error_line(dir + "/two\\nlines\\033[2J.flc", std::strerror(ENOENT)));
}

TEST(Flic2pngErrors, RefusesPicturesTooLargeOrWithoutPixels) {
    struct Case {
        unsigned width, height;
        std::string text; // "" when the picture is taken
    };
    // Two limits are at work. A side may be at most 32767, the largest signed 16-bit number, and
    // the area at most 2^26 = 67108864 pixels. So 32767x2048 with 67106816 pixels passes, while
    // 8193x8192 with 67117056 does not, and 32768x1 fails on its side alone.
    const Case cases[] = {
        {8193, 8192, "picture too large (8193x8192)"},
        {8192, 8193, "picture too large (8192x8193)"},
        {8192, 8192, ""}, // exactly 2^26 pixels
        {32767, 2048, ""},
        {32768, 1, "picture too large (32768x1)"},
        {1, 32768, "picture too large (1x32768)"},
        {65535, 65535, "picture too large (65535x65535)"},
        {32767, 1, ""},
        {1, 32767, ""},
        {0, 200, "picture has no pixels (0x200)"},
        {320, 0, "picture has no pixels (320x0)"},
        {0, 0, "picture has no pixels (0x0)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Header header;
        header.width = c.width;
        header.height = c.height;
        // The big pictures that are taken hold no frame; the thin ones one.
        const bool thin = c.width == 1 || c.height == 1;
        header.frames = thin ? 1 : 0;
        std::vector<Frame> frames;
        if (thin) frames = {header_only()};
        const std::string file = testing_files::write_temp(fixture::flic_bytes(header, frames));
        const std::string out = testing_files::temp_dir() + "/out";
        const ProgramRun run = flic2png({file, out});
        if (!c.text.empty()) {
            expect_failure(run, error_line(file, c.text));
            EXPECT_EQ(entries(out), frame_names(0));
            continue;
        }
        expect_quiet_success(run);
        ASSERT_EQ(entries(out), frame_names(thin ? 1 : 0));
        if (thin)
            expect_frame(out + "/" + frame_name(1), c.width, c.height,
                         Bytes(std::size_t{c.width} * c.height, 0), Bytes(768, 0));
    }
}

TEST(Flic2pngErrors, BadFrameMidFileKeepsTheFramesBefore) {
    Header header;
    header.width = 2;
    header.height = 1;
    header.frames = 4;
    Frame bad{{literal({5, 5})}};
    // The type is changed after the frame is built, so its chunk is sound and the frame's own
    // header is what gets refused.
    bad.type = 0x1234;
    const std::string file = testing_files::write_temp(fixture::flic_bytes(
        header, {{{literal({1, 2})}}, {{literal({3, 4})}}, bad, {{literal({6, 6})}}}));
    const std::string out = testing_files::temp_dir();
    expect_failure(flic2png({file, out}), error_line(file, "Bad frame in flic"));
    // Reading ends at the bad frame: the good frame 4 behind it is not written, and the header's
    // count of 4 does not change the message to one about a file that ends early.
    ASSERT_EQ(entries(out), frame_names(2));
    expect_frame(out + "/" + frame_name(1), 2, 1, {1, 2}, Bytes(768, 0));
    expect_frame(out + "/" + frame_name(2), 2, 1, {3, 4}, Bytes(768, 0));
}

// Pixels that compress badly, so that a frame of them makes a large file.
Bytes noise_pixels(std::size_t count) {
    Bytes noise(count);
    // A xorshift generator with a fixed start, so the pixels are the same in every run. The start
    // must not be 0: shifts and exclusive ors would keep it 0 for ever and the picture would be
    // flat.
    std::uint32_t state = 2463534242u;
    for (auto &v : noise) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        v = static_cast<std::uint8_t>(state);
    }
    return noise;
}

TEST(Flic2pngErrors, PictureThatCannotBeWrittenNamesThePathThatFailed) {
    Header header;
    header.width = 128;
    header.height = 128;
    // The three stored frames are all pictures, so a failure at frame 2 leaves one more frame that
    // must not be written.
    header.frames = 3;
    const Bytes noise = noise_pixels(128 * 128);
    const std::string file = testing_files::write_temp(
        fixture::flic_bytes(header, {{{literal(noise)}}, {{literal(noise)}}, {{literal(noise)}}}));
    struct Case {
        const char *name;
        // Prepares the folder under base and returns OUTDIR.
        std::function<std::string(const std::string &base)> setup;
        std::string failed; // the path named, under OUTDIR ("" for OUTDIR)
        int error;
        std::vector<std::string> left; // what OUTDIR holds afterwards
    };
    const Case cases[] = {
        {"OUTDIR is a file",
         [](const std::string &base) {
             // The path exists as a plain file, so it can serve neither as a folder nor as the
             // parent of one; the message names OUTDIR itself, not a frame.
             fixture::write_file(base + "/out", {1});
             return base + "/out";
         },
         "",
         ENOTDIR,
         {}},
        {"OUTDIR lies under a file",
         [](const std::string &base) {
             fixture::write_file(base + "/file", {1});
             return base + "/file/out";
         },
         "",
         ENOTDIR,
         {}},
        {"the second frame's name is taken by a folder",
         [](const std::string &base) {
             // A folder with a frame's name is not cleared away with the old frames, so it is
             // still there when frame 2 is to be written and the write fails with EISDIR.
             fs::create_directories(base + "/out/" + frame_name(2));
             return base + "/out";
         },
         "/" + frame_name(2),
         EISDIR,
         {frame_name(1), frame_name(2)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The setup runs before the program and in a fresh folder for each case, so nothing
        // carries over from one case to the next.
        const std::string out = c.setup(testing_files::temp_dir());
        // One line from flic2png, and nothing from libpng.
        expect_failure(flic2png({file, out}), error_line(out + c.failed, std::strerror(c.error)));
        // In the first two cases OUTDIR is no folder, so there is nothing to list. In the third,
        // frame 1 and the blocking folder remain, and frame 3 is absent.
        if (fs::is_directory(out)) {
            EXPECT_EQ(entries(out), c.left);
        }
        if (!c.left.empty())
            expect_frame(out + "/" + frame_name(1), 128, 128, noise, Bytes(768, 0));
    }
}

TEST(Flic2pngErrors, FrameCutShortByTheFileSizeLimitIsRemoved) {
    // Frame 1 is small; frame 2, noise, is more than the limit lets a file
    // hold. The limit's signal is ignored, so the write fails with EFBIG.
    Header header;
    header.width = 128;
    header.height = 128;
    header.frames = 3;
    // The 16384 pixels barely compress, so the PNG comes out far above 16 blocks of 512 bytes,
    // which is 8192. The flat picture of the same size shrinks to well below that.
    const Bytes noise = noise_pixels(128 * 128);
    const Bytes flat(128 * 128, 7);
    const std::string file = testing_files::write_temp(
        fixture::flic_bytes(header, {{{literal(flat)}}, {{literal(noise)}}, {{literal(flat)}}}));
    for (const char *jobs : {"-j1", "-j4"}) {
        SCOPED_TRACE(jobs);
        const std::string out = testing_files::temp_dir();
        // The shell ignores the signal and sets the limit, and exec passes both on to the program.
        // The word after the script becomes $0, here the program's path, and the rest become its
        // arguments.
        const ProgramRun run = testing_files::run_program(
            {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 16; exec \"$0\" \"$@\"", FLIC2PNG_BIN, jobs,
             file, out});
        expect_failure(run, error_line(out + "/" + frame_name(2), std::strerror(EFBIG)));
        // The partly written frame 2 must be gone. With four threads frame 3 may be worked on
        // while frame 2 fails, and it must not be left behind either.
        EXPECT_EQ(entries(out), frame_names(1));
        expect_frame(out + "/" + frame_name(1), 128, 128, flat, Bytes(768, 0));
    }
}

TEST(Flic2pngErrors, RefusesToWriteOverItsInput) {
    Header header;
    header.width = 2;
    header.height = 1;
    const Bytes flic = fixture::flic_bytes(header, {{{literal({1, 2})}}, {{literal({3, 4})}}, {}});
    struct Case {
        const char *name;
        std::string input;   // under the folder
        std::string refused; // the folder entry that is the input
        std::function<void(const std::string &dir)> setup;
    };
    // The input may be reached by its own name, a hard link or a symbolic link, so comparing path
    // strings would not be enough. In the second case the flic has two pictures, so frame-0005.png
    // would never be written, but it would be cleared away as an old frame.
    const Case cases[] = {
        {"input named as the first frame", "frame-0001.png", "frame-0001.png",
         [](const std::string &) {}},
        {"input named as a frame beyond the last", "frame-0005.png", "frame-0005.png",
         [](const std::string &) {}},
        {"a frame name linked to the input", "in.flc", "frame-0002.png",
         [](const std::string &dir) {
             // A hard link needs an existing file, which is why the input is written before setup
             // is called.
             fs::create_hard_link(dir + "/in.flc", dir + "/out/frame-0002.png");
         }},
        {"a frame name that is a symbolic link to the input", "in.flc", "frame-0001.png",
         [](const std::string &dir) {
             // The target is relative to the folder holding the link, so from out it leads up to
             // the input in dir.
             fs::create_symlink("../in.flc", dir + "/out/frame-0001.png");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = testing_files::temp_dir();
        const std::string out = dir + "/out";
        fs::create_directories(out);
        // An input with a frame's name belongs in the output folder, where it clashes; any other
        // lies beside that folder.
        const bool inside = c.input.rfind("frame-", 0) == 0;
        const std::string input = (inside ? out : dir) + "/" + c.input;
        ASSERT_TRUE(fixture::write_file(input, flic));
        // An old frame that a normal run would remove. It has to survive, which shows that the
        // refusal comes before any clearing.
        ASSERT_TRUE(fixture::write_file(out + "/frame-0009.png", {7}));
        c.setup(dir);
        const std::vector<std::string> before = entries(out);
        expect_failure(flic2png({input, out}),
                       error_line(out + "/" + c.refused, "is the input file"));
        EXPECT_EQ(entries(out), before);
        // The input must keep its exact bytes, whichever name led to it.
        EXPECT_EQ(testing_files::read_file(input), flic);
    }
}

TEST(Flic2pngErrors, FolderWithoutWritePermission) {
    if (geteuid() == 0) GTEST_SKIP() << "running as root, which may write anywhere";
    Header header;
    header.width = 1;
    header.height = 1;
    const std::string file = testing_files::write_temp(fixture::flic_bytes(header, {{}, {}}));
    const std::string out = testing_files::temp_dir() + "/locked";
    fs::create_directories(out);
    // Reading and entering are allowed, so the folder can be listed for old frames; creating a
    // file in it is not. The error therefore names the first frame and not the folder.
    fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec);
    expect_failure(flic2png({file, out}),
                   error_line(out + "/" + frame_name(1), std::strerror(EACCES)));
    fs::permissions(out, fs::perms::owner_all);
    EXPECT_EQ(entries(out), frame_names(0));
}

TEST(Flic2pngCommandLine, HelpVersionOptionsAndUsage) {
    const std::string dir = testing_files::temp_dir();
    // Asked for with --help, these lines begin standard output and the status is 0. After a
    // mistake they go to standard error with status 2, followed by the hint below.
    const std::string usage_lines = "usage: flic2png [OPTION]... FILE OUTDIR\n"
                                    "  or:  flic2png [OPTION]... -o DIR FILE...\n";
    const std::string usage = usage_lines + "Try 'flic2png --help' for more information.\n";
    struct Case {
        std::vector<std::string> args;
        std::string out_starts; // what standard output begins with
        std::string err;
        int status;
    };
    // In the case with -j 2 and one name, the 2 belongs to the option, so OUTDIR is missing. After
    // the double dash, --help is an ordinary file name and fails as a missing file with status 1.
    // A request for help wins wherever it stands before that, even beside names that do not exist.
    const Case cases[] = {
        {{"--help"}, usage_lines, "", 0},
        {{"-h", "x", "y"}, usage_lines, "", 0},
        {{"--version"}, "flic2png 1.0.0\n", "", 0},
        {{"-V"}, "flic2png 1.0.0\n", "", 0},
        {{}, "", usage, 2},
        {{dir + "/a.flc"}, "", usage, 2},
        {{DEMO_FLC, dir + "/out", dir + "/extra"},
         "",
         "flic2png: several files need -o DIR\n" + usage,
         2},
        {{"-j", "2", DEMO_FLC}, "", usage, 2},
        {{"--frobnicate", DEMO_FLC, dir + "/out"},
         "",
         "flic2png: unknown option '--frobnicate'\nTry 'flic2png --help' for more information.\n",
         2},
        {{"-x"},
         "",
         "flic2png: unknown option '-x'\nTry 'flic2png --help' for more information.\n",
         2},
        {{"-j", "0", DEMO_FLC, dir + "/out"},
         "",
         "flic2png: invalid number of jobs '0'\n" + usage,
         2},
        {{"--jobs=two", DEMO_FLC, dir + "/out"},
         "",
         "flic2png: invalid number of jobs 'two'\n" + usage,
         2},
        {{"-j"}, "", "flic2png: option '-j' needs a number\n" + usage, 2},
        // Options count anywhere before "--", and stop there.
        {{DEMO_FLC, "--help", dir + "/out"}, usage_lines, "", 0},
        {{"--", "--help", dir + "/out"}, "", "flic2png: --help: No such file or directory\n", 1},
        // Names go into messages with their control bytes escaped.
        {{dir + "/new\nline\033[2J.flc", dir + "/out"},
         "",
         "flic2png: " + dir + "/new\\nline\\033[2J.flc: No such file or directory\n",
         1},
        {{DEMO_FLC, DEMO_FLC + std::string("/o\tut")},
         "",
         "flic2png: " DEMO_FLC "/o\\x09ut: Not a directory\n",
         1},
    };
    for (const Case &c : cases) {
        // The arguments are joined into the command as it would be typed, so a failure shows which
        // case it was.
        std::string shown;
        for (const std::string &arg : c.args)
            shown += " " + arg;
        SCOPED_TRACE("flic2png" + shown);
        const ProgramRun run = flic2png(c.args);
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.status, c.status);
        // Only the start is compared, so the text of the help below the usage lines may change
        // without touching this test.
        EXPECT_EQ(run.out.substr(0, c.out_starts.size()), c.out_starts);
        // An empty prefix matches any output, so the cases that expect silence need a check of
        // their own.
        if (c.out_starts.empty()) {
            EXPECT_EQ(run.out, "");
        }
        EXPECT_EQ(run.err, c.err);
    }
    // Nothing was written by any of them.
    EXPECT_EQ(entries(dir), std::vector<std::string>{});
}

} // namespace
