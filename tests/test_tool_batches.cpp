// flic2png, flic2gif and flicinfo given several files and ranges of
// frames: a table of commands against the files they write.
#include "flic_writer.h"
#include "gif_reader.h"
#include "png_reader.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Eight pixels a frame, the size shared by the builders below and by the tests that compare whole
// frames. A PNG of frame 3 is therefore checked against a vector of eight bytes of 3.
constexpr unsigned width = 4, height = 2;

// A frame whose every pixel is value, over colours where each index shows
// a grey of its own.
fixture::Frame filled(unsigned value, bool with_colors) {
    // The value is narrowed to one byte and used as a colour index, so it has to stay below 8 to
    // have a colour in the table built below.
    const fixture::Bytes pixels(width * height, static_cast<std::uint8_t>(value));
    fixture::Frame frame{{{fixture::ByteRun, fixture::byte_run_encode(pixels, width, height)}}};
    if (with_colors) {
        std::vector<std::uint8_t> rgb;
        // Colours 0 to 7 cover each pixel value the tests use: 1 to 4 for the frames and 7 for the
        // ring frame. The components are on the six-bit scale of Color64, where the largest here,
        // 7 * 8 = 56, still fits under 63.
        for (unsigned i = 0; i < 8; ++i)
            rgb.insert(rgb.end(), {std::uint8_t(i * 8), std::uint8_t(i * 8), std::uint8_t(i * 8)});
        // The colour chunk goes in front of the pixel chunk, so the frame sets its colours before
        // it draws with them.
        frame.chunks.insert(frame.chunks.begin(),
                            {fixture::Color64, fixture::color_payload({{0, 8, rgb}})});
    }
    return frame;
}

// Frames 1 .. count, frame K all pixels K, and a ring frame that brings
// back frame 1 but is told apart by its pixels of 7.
fixture::Bytes numbered_flic(unsigned count, bool ring_of_sevens = true) {
    fixture::Header header;
    header.width = width;
    header.height = height;
    // In milliseconds. The GIF test expects this as a delay of 5 hundredths of a second, so a
    // change here has to be made there too.
    header.speed = 50;
    std::vector<fixture::Frame> frames;
    // Only frame 1 carries colours, and the later frames count on them staying in force. A range
    // such as "3-" therefore comes out in the right greys only if the tool has taken in frame 1
    // first.
    for (unsigned k = 1; k <= count; ++k)
        frames.push_back(filled(k, k == 1));
    // The ring frame goes last, after the counted ones: numbered_flic(4) passes five frames, and
    // the tools are expected to say "the flic has 4 frames". With ring_of_sevens false its pixels
    // are those of frame 1, as in a loop that closes exactly.
    frames.push_back(filled(ring_of_sevens ? 7 : 1, false));
    return fixture::flic_bytes(header, frames);
}

// A folder holding a.fli (4 frames), b.flc (3 frames), bad.flc (not a
// flic) and sub/a.flc (4 frames, the same name as a.fli without its
// extension).
std::string batch_folder() {
    const std::string dir = testing_files::temp_dir();
    fixture::write_file(dir + "/a.fli", numbered_flic(4));
    fixture::write_file(dir + "/b.flc", numbered_flic(3));
    // 200 bytes of one value, so the file exists and can be read but is refused for its content.
    // The cases that name it expect exit status 1.
    fixture::write_file(dir + "/bad.flc", fixture::Bytes(200, 0x55));
    // The folder has to exist before the flic is written into it.
    fs::create_directories(dir + "/sub");
    fixture::write_file(dir + "/sub/a.flc", numbered_flic(4));
    return dir;
}

// Every file under dir, as paths from it, sorted.
Names tree(const std::string &dir) {
    // Folders themselves are not listed, only the regular files in them. The order of a directory
    // iterator is unspecified, so the names are sorted to make the result comparable with ==.
    Names names;
    for (const auto &entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

// These have to match what batch_folder writes: each case expects to find them again after the
// run, so a file added there is added here as well.
const Names inputs = {"a.fli", "b.flc", "bad.flc", "sub/a.flc"};

// Takes its list by value, adds the inputs and sorts, which gives the same order as tree. The
// table can therefore list its files in whatever order reads best.
Names with_inputs(Names names) {
    names.insert(names.end(), inputs.begin(), inputs.end());
    std::sort(names.begin(), names.end());
    return names;
}

// One command line with its outcome. The what text becomes the name of the test, so it has to stay
// distinct from the others even after its punctuation is replaced by underscores.
struct BatchCase {
    const char *what;
    const char *program;
    Names args; // run in the batch folder
    // In this table 0 means that each input was converted, 1 that at least one was refused while
    // the others went on, and 2 a usage error or a frame beyond the end of a flic.
    int status;
    Names written; // beside the inputs
    // Empty means that standard error has to be empty too. Otherwise it is a part to be found
    // there, which leaves room for the usage text or the reason that follows it.
    std::string err_has;
};

const BatchCase batch_cases[] = {
    {"png: today's FILE OUTDIR",
     FLIC2PNG_BIN,
     {"a.fli", "out"},
     0,
     {"out/frame-0001.png", "out/frame-0002.png", "out/frame-0003.png", "out/frame-0004.png"},
     ""},
    {"png: -o with two files",
     FLIC2PNG_BIN,
     {"a.fli", "b.flc", "-o", "out"},
     0,
     {"out/a/frame-0001.png", "out/a/frame-0002.png", "out/a/frame-0003.png",
      "out/a/frame-0004.png", "out/b/frame-0001.png", "out/b/frame-0002.png",
      "out/b/frame-0003.png"},
     ""},
    {"png: -o with one file",
     FLIC2PNG_BIN,
     {"-o", "out", "b.flc"},
     0,
     {"out/b/frame-0001.png", "out/b/frame-0002.png", "out/b/frame-0003.png"},
     ""},
    {"png: a bad file does not stop the others",
     FLIC2PNG_BIN,
     {"--output=out", "bad.flc", "b.flc"},
     1,
     {"out/b/frame-0001.png", "out/b/frame-0002.png", "out/b/frame-0003.png"},
     "flic2png: bad.flc: "},
    {"png: a name two files share is refused for the later",
     FLIC2PNG_BIN,
     {"-o", "out", "b.flc", "sub/a.flc", "a.fli"},
     1,
     {"out/a/frame-0001.png", "out/a/frame-0002.png", "out/a/frame-0003.png",
      "out/a/frame-0004.png", "out/b/frame-0001.png", "out/b/frame-0002.png",
      "out/b/frame-0003.png"},
     "flic2png: a.fli: out/a is the folder of an earlier file\n"},
    {"png: a range of each file, its worst status",
     FLIC2PNG_BIN,
     {"-o", "out", "--frames", "4", "a.fli", "b.flc"},
     2,
     {"out/a/frame-0004.png"},
     "flic2png: b.flc: no frame 4: the flic has 3 frames\n"},
    {"png: three operands without -o",
     FLIC2PNG_BIN,
     {"a.fli", "b.flc", "out"},
     2,
     {},
     "flic2png: several files need -o DIR\n"},
    {"png: -o without a file", FLIC2PNG_BIN, {"-o", "out"}, 2, {}, "usage: flic2png"},
    {"gif: today's FILE OUT.gif", FLIC2GIF_BIN, {"a.fli", "x.gif"}, 0, {"x.gif"}, ""},
    {"gif: today's FILE OUT without .gif", FLIC2GIF_BIN, {"a.fli", "x"}, 0, {"x"}, ""},
    {"gif: one flic beside itself", FLIC2GIF_BIN, {"b.flc"}, 0, {"b.gif"}, ""},
    {"gif: two flics beside themselves",
     FLIC2GIF_BIN,
     {"a.fli", "sub/a.flc"},
     0,
     {"a.gif", "sub/a.gif"},
     ""},
    {"gif: -o DIR",
     FLIC2GIF_BIN,
     {"a.fli", "b.flc", "-o", "gifs"},
     0,
     {"gifs/a.gif", "gifs/b.gif"},
     ""},
    {"gif: -o DIR with one operand", FLIC2GIF_BIN, {"-o", "gifs", "a.fli"}, 0, {"gifs/a.gif"}, ""},
    {"gif: a bad file does not stop the others",
     FLIC2GIF_BIN,
     {"bad.flc", "b.flc", "a.fli"},
     1,
     {"a.gif", "b.gif"},
     "flic2gif: bad.flc: "},
    {"gif: standard input among flics has no name",
     FLIC2GIF_BIN,
     {"-", "b.flc"},
     1,
     {"b.gif"},
     "flic2gif: -: standard input needs a name for its GIF (FILE OUT.gif)\n"},
    {"gif: a GIF two files share is refused for the later",
     FLIC2GIF_BIN,
     {"-o", "gifs", "a.fli", "sub/a.flc"},
     1,
     {"gifs/a.gif"},
     "flic2gif: sub/a.flc: gifs/a.gif is the GIF of an earlier file\n"},
};

// Adds nothing to the base class; it gives the suite its name and its type of parameter.
class Batches : public testing::TestWithParam<BatchCase> {};

TEST_P(Batches, WriteTheFilesOfEachInput) {
    const BatchCase &c = GetParam();
    const std::string dir = batch_folder();
    // The arguments in the table are relative paths, so the tool has to start in the batch folder.
    // The current folder belongs to the whole process, so it is put back right after the run,
    // before any check, and later tests are not affected.
    const fs::path back = fs::current_path();
    fs::current_path(dir);
    const testing_files::Run run = testing_files::run_tool(c.program, c.args);
    fs::current_path(back);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, c.status) << run.err;
    // These tools write files here, so nothing may appear on standard output, not even when an
    // input fails.
    EXPECT_EQ(run.out, "");
    if (c.err_has.empty()) {
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_NE(run.err.find(c.err_has), std::string::npos) << run.err;
    }
    // Comparing the whole tree catches more than a missing file: an extra output, something left
    // behind by a refused input or a lost input fails the test as well. An empty folder would not
    // show.
    EXPECT_EQ(tree(dir), with_inputs(c.written));
}

INSTANTIATE_TEST_SUITE_P(Table, Batches, testing::ValuesIn(batch_cases),
                         [](const testing::TestParamInfo<BatchCase> &info) {
                             std::string name;
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, so the rest is replaced: "gif: -o DIR" becomes gif___o_DIR.
                             // The cast is needed because isalnum is undefined for negative char
                             // values.
                             for (const char *p = info.param.what; *p != '\0'; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// A value for --frames and the frames it selects from numbered_flic(4). The ring frame has the
// number 5 there only because the flic has four others.
struct RangeCase {
    const char *range;
    std::vector<unsigned> frames; // the flic's numbers written; 5 is the ring frame
};

// An open end stops at the last counted frame, so "3-" gives 3 and 4 without the ring frame, which
// has to be asked for by name. An open start begins at frame 1: "-ring" gives all five.
const RangeCase range_cases[] = {
    {"2-3", {2, 3}},       {"3-", {3, 4}}, {"-2", {1, 2}},        {"4", {4}},
    {"1-4", {1, 2, 3, 4}}, {"ring", {5}},  {"3-ring", {3, 4, 5}}, {"-ring", {1, 2, 3, 4, 5}},
    {"4-4", {4}},
};

// GoogleTest registers the parameterized tests as Table/Ranges, so the plain TEST(Ranges, ...)
// further down can use the same name without a clash.
class Ranges : public testing::TestWithParam<RangeCase> {};

// PNG names keep the frame's number, and each holds that frame's pixels.
TEST_P(Ranges, PngWritesTheFramesOfTheRangeUnderTheirNumbers) {
    const RangeCase &c = GetParam();
    const std::string file = testing_files::write_temp(numbered_flic(4));
    const std::string out = testing_files::temp_dir() + "/frames";
    // The range is an argument of its own here, while the GIF test uses --frames=RANGE. Ranges
    // such as "-2" and "-ring" thereby also check that a value starting with a dash is not taken
    // for an option.
    const auto run = testing_files::run_tool(FLIC2PNG_BIN, {"--frames", c.range, file, out});
    ASSERT_EQ(run.status, 0) << run.err;
    Names expected;
    for (const unsigned frame : c.frames) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%04u.png", frame);
        expected.push_back(name);
        const PngImage png = png_read(out + "/" + name);
        ASSERT_TRUE(png.ok) << png.error;
        // The ring frame is written as frame-0005.png but is filled with 7, so a tool that wrote
        // frame 1 in its place would be found out.
        const unsigned value = frame == 5 ? 7 : frame;
        EXPECT_EQ(png.pixels, std::vector<std::uint8_t>(width * height, value)) << name;
        // The first file written carries the pace, for flicmake to keep.
        EXPECT_EQ(png.texts.empty(), frame != c.frames.front()) << name;
    }
    // The frames of each case ascend and the numbers are padded to four digits, so expected is
    // already in sorted order.
    EXPECT_EQ(testing_files::folder_entries(out), expected);
}

// A GIF of a range has its frames, each at the flic's pace.
TEST_P(Ranges, GifHoldsTheFramesOfTheRangeAtThePace) {
    const RangeCase &c = GetParam();
    const std::string file = testing_files::write_temp(numbered_flic(4));
    const std::string gif = testing_files::temp_dir() + "/out.gif";
    const auto run =
        testing_files::run_tool(FLIC2GIF_BIN, {"--frames=" + std::string(c.range), file, gif});
    ASSERT_EQ(run.status, 0) << run.err;
    GifPlayer player(gif);
    ASSERT_TRUE(player.movie().ok) << player.movie().error;
    // This has to be an ASSERT, as the loop below indexes steps by the positions of c.frames.
    ASSERT_EQ(player.movie().steps.size(), c.frames.size());
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
        // Each call moves the player on by one step, so it comes before the canvas is read, once
        // per frame.
        ASSERT_TRUE(player.draw_next());
        EXPECT_EQ(player.movie().steps[i].delay, 5) << i; // speed 50 ms
        const unsigned value = c.frames[i] == 5 ? 7 : c.frames[i];
        // Six bits are widened to eight by repeating the top two bits at the bottom. For value 3
        // that is 24, then 96 | 1 = 97; for the ring frame's 7 it is 56, then 224 | 3 = 227.
        const unsigned six = value * 8; // the grey of index value
        EXPECT_EQ(player.canvas()[0], (six << 2) | (six >> 4)) << "frame " << c.frames[i];
    }
}

// flicinfo --frames=RANGE lists the frames of the range alone.
TEST_P(Ranges, FlicinfoListsTheFramesOfTheRange) {
    const RangeCase &c = GetParam();
    const std::string file = testing_files::write_temp(numbered_flic(4, false));
    const auto run =
        testing_files::run_tool(FLICINFO_BIN, {"--frames=" + std::string(c.range), file});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<unsigned> listed;
    // The text searched for is 9 characters long, so at + 9 is the character after "frame ". Lines
    // with no digit there are passed over, and stoul stops at the end of the number. The ++at
    // steps off the match, without which the same line would be found for ever.
    for (std::size_t at = 0; (at = run.out.find("\n  frame ", at)) != std::string::npos; ++at)
        if (std::isdigit(static_cast<unsigned char>(run.out[at + 9])))
            listed.push_back(static_cast<unsigned>(std::stoul(run.out.substr(at + 9))));
    EXPECT_EQ(listed, c.frames) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Table, Ranges, testing::ValuesIn(range_cases),
                         [](const testing::TestParamInfo<RangeCase> &info) {
                             std::string name = "r";
                             // A dash is not allowed in a test name, so it is spelled out:
                             // "3-ring" becomes r3_to_ring and "-2" becomes r_to_2. "4" and "4-4"
                             // stay apart as r4 and r4_to_4.
                             for (const char *p = info.param.range; *p != '\0'; ++p)
                                 name += *p == '-' ? std::string("_to_") : std::string(1, *p);
                             return name;
                         });

struct BadRange {
    const char *text;
    std::string err; // the first line, after the program's name
};

// Two kinds are mixed here, told apart by whether err starts with "no frame". "65536" is refused
// as text, while "5" is well formed and fails only against a flic of 4 frames: the number 5 does
// not reach the ring frame. For "2-9" the end is the frame reported, for "5-" the start.
const BadRange bad_ranges[] = {
    {"", "invalid range of frames ''"},           {"0", "invalid range of frames '0'"},
    {"-", "invalid range of frames '-'"},         {"3-2", "invalid range of frames '3-2'"},
    {"1-2-3", "invalid range of frames '1-2-3'"}, {"x", "invalid range of frames 'x'"},
    {"+2", "invalid range of frames '+2'"},       {" 2", "invalid range of frames ' 2'"},
    {"ring-", "invalid range of frames 'ring-'"}, {"ring-2", "invalid range of frames 'ring-2'"},
    {"65536", "invalid range of frames '65536'"}, {"5", "no frame 5: the flic has 4 frames"},
    {"2-9", "no frame 9: the flic has 4 frames"}, {"5-", "no frame 5: the flic has 4 frames"},
};

// A malformed range is a usage error before any file is read; one beyond
// the flic is a one-line message naming the file, also exit status 2.
TEST(Ranges, BadRangesAreUsageErrorsOfOneLine) {
    const std::string file = testing_files::write_temp(numbered_flic(4));
    for (const BadRange &bad : bad_ranges) {
        for (const char *program : {FLIC2PNG_BIN, FLIC2GIF_BIN, FLICINFO_BIN}) {
            // The messages begin with the program's bare name, while the constants may hold a
            // path.
            const std::string name = fs::path(program).filename().string();
            SCOPED_TRACE(name + " --frames '" + bad.text + "'");
            const std::string out = testing_files::temp_dir() + "/out";
            // For flicinfo the range is optional, so it is joined with "=" to count as the
            // option's value. It also gets no output argument, as it writes no file.
            const std::vector<std::string> args =
                name == "flicinfo"
                    ? std::vector<std::string>{"--frames=" + std::string(bad.text), file}
                    : std::vector<std::string>{"--frames", bad.text, file, out};
            const auto run = testing_files::run_tool(program, args);
            EXPECT_EQ(run.status, 2);
            // rfind with position 0 can only match at the start, which makes this a test for a
            // prefix.
            const bool beyond = bad.err.rfind("no frame", 0) == 0;
            const std::string first_line =
                name + ": " + (beyond ? file + ": " : std::string()) + bad.err + "\n";
            // A malformed range may be followed by more text, so only the beginning is compared.
            // For a range beyond the flic the whole of standard error has to be this one line.
            EXPECT_EQ(run.err.substr(0, first_line.size()), first_line) << run.err;
            if (beyond) {
                EXPECT_EQ(run.err, first_line);
            }
            EXPECT_FALSE(fs::exists(out));
        }
    }
}

// Without the ring frame in the file, a range that names it fails.
TEST(Ranges, TheRingFrameOfAFlicWithoutOneIsAnError) {
    fixture::Header header;
    header.width = width;
    header.height = height;
    // The count equals the number of frames given, which leaves none over to be the ring frame.
    header.frames = 2;
    const std::string file =
        testing_files::write_temp(fixture::flic_bytes(header, {filled(1, true), filled(2, false)}));
    const std::string out = testing_files::temp_dir() + "/out";
    const auto run = testing_files::run_tool(FLIC2PNG_BIN, {"--frames", "2-ring", file, out});
    // Status 1, not the 2 of a frame number beyond the end: the range is valid, but this file
    // cannot meet it.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "flic2png: " + file + ": has no ring frame\n");
}

struct NameCase {
    const char *pattern;
    Names names; // of frames 1 .. 3; none for a pattern refused
    std::string why;
};

// "%%" stands for one percent sign, so "%%%02d%%" gives %01% for frame 1. A width pads with
// spaces, on the left for %5d and on the right for %-3d. "%99d" has an allowed form but is still
// refused, with the same message as a wrong conversion.
const NameCase name_cases[] = {
    {"frame-%04d.png", {"frame-0001.png", "frame-0002.png", "frame-0003.png"}, ""},
    {"%d.png", {"1.png", "2.png", "3.png"}, ""},
    {"f%5d.png", {"f    1.png", "f    2.png", "f    3.png"}, ""},
    {"f%-3d.png", {"f1  .png", "f2  .png", "f3  .png"}, ""},
    {"%%%02d%%", {"%01%", "%02%", "%03%"}, ""},
    {"shot %d", {"shot 1", "shot 2", "shot 3"}, ""},
    {"frame.png", {}, "no %d for the frame's number"},
    {"%d-%d.png", {}, "more than one %d"},
    {"%s.png", {}, "only %d, %Nd, %0Nd, %-Nd and %% are allowed"},
    {"%x.png", {}, "only %d, %Nd, %0Nd, %-Nd and %% are allowed"},
    {"%ld.png", {}, "only %d, %Nd, %0Nd, %-Nd and %% are allowed"},
    {"%+d.png", {}, "only %d, %Nd, %0Nd, %-Nd and %% are allowed"},
    {"%.3d.png", {}, "only %d, %Nd, %0Nd, %-Nd and %% are allowed"},
    {"%99d.png", {}, "only %d, %Nd, %0Nd, %-Nd and %% are allowed"},
    {"%", {}, "only %d, %Nd, %0Nd, %-Nd and %% are allowed"},
    {"a/%d.png", {}, "a name has no '/'"},
    {"", {}, "no %d for the frame's number"},
};

TEST(Names, APatternNamesTheFramesOrIsRefused) {
    const std::string file = testing_files::write_temp(numbered_flic(3));
    for (const NameCase &c : name_cases) {
        SCOPED_TRACE(std::string("--name '") + c.pattern + "'");
        const std::string out = testing_files::temp_dir() + "/out";
        const auto run = testing_files::run_tool(FLIC2PNG_BIN, {"--name", c.pattern, file, out});
        // An empty list marks a pattern that has to be refused, before the output folder is made.
        if (c.names.empty()) {
            EXPECT_EQ(run.status, 2);
            const std::string line =
                std::string("flic2png: invalid name pattern '") + c.pattern + "': " + c.why + "\n";
            EXPECT_EQ(run.err.substr(0, line.size()), line) << run.err;
            EXPECT_FALSE(fs::exists(out));
            continue;
        }
        EXPECT_EQ(run.status, 0) << run.err;
        // The folder's entries are compared in sorted order, while c.names stays in the order of
        // the frames: below, names[i] has to hold frame i + 1.
        Names sorted = c.names;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(testing_files::folder_entries(out), sorted);
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            const PngImage png = png_read(out + "/" + c.names[i]);
            ASSERT_TRUE(png.ok) << png.error;
            EXPECT_EQ(png.pixels[0], i + 1);
        }
    }
}

// A second run with the same pattern removes the frames of the first, and
// leaves alone files of other names.
TEST(Names, ASecondRunRemovesTheFramesOfItsPatternAlone) {
    const std::string out = testing_files::temp_dir();
    // Matches the pattern shot-%d.png but lies outside the flic's 3 frames, so it can only
    // disappear by being removed, not by being overwritten. The one-byte content shows that the
    // name alone decides.
    fixture::write_file(out + "/shot-9.png", {1});
    // A name of the frame-%04d.png form, which is not the pattern of this run, so the file has to
    // stay.
    fixture::write_file(out + "/frame-0001.png", {1});
    fixture::write_file(out + "/notes.txt", {1});
    const std::string file = testing_files::write_temp(numbered_flic(3));
    const auto run =
        testing_files::run_tool(FLIC2PNG_BIN, {"--name=shot-%d.png", "--frames=2-", file, out});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(testing_files::folder_entries(out),
              (Names{"frame-0001.png", "notes.txt", "shot-2.png", "shot-3.png"}));
}

} // namespace
