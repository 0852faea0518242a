// The progress line of flic2png, flic2gif and flicmake: drawn on a
// terminal (the programs run under script(1), whose pseudo-terminal is
// their standard error) and erased at the end; never when standard error
// is a file, nor with -q. KINESHOW_PROGRESS_DELAY_MS=0 draws it from the
// first frame, as the work of these small flics is short.
#include "flic_writer.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string four_frames() {
    fixture::Header header;
    header.width = 8;
    header.height = 4;
    std::vector<fixture::Frame> frames;
    for (unsigned k = 1; k <= 5; ++k)
        frames.push_back(
            {{{fixture::Literal, fixture::Bytes(32, static_cast<std::uint8_t>(k % 5))}}});
    return testing_files::write_temp(fixture::flic_bytes(header, frames), "run.flc");
}

// The command as one word for script -c: every argument quoted.
std::string shell_words(const std::vector<std::string> &argv) {
    std::string line;
    for (const std::string &arg : argv) {
        std::string quoted = "'";
        for (const char c : arg)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += (line.empty() ? "" : " ") + quoted + "'";
    }
    return line;
}

testing_files::Run on_terminal(const std::vector<std::string> &argv) {
    testing_files::RunOptions options;
    options.env = {"KINESHOW_PROGRESS_DELAY_MS=0"};
    return testing_files::run_program({"/usr/bin/script", "-qefc", shell_words(argv), "/dev/null"},
                                      options);
}

struct Case {
    const char *what;
    std::vector<std::string> argv; // RUN for the flic, OUT for an output
    std::string line;              // the last line drawn
};

std::vector<std::string> with(std::vector<std::string> argv, const std::string &flic,
                              const std::string &out) {
    for (std::string &arg : argv)
        arg = arg == "RUN" ? flic : arg == "OUT" ? out : arg;
    return argv;
}

const Case cases[] = {
    {"flic2png", {FLIC2PNG_BIN, "RUN", "OUT"}, "flic2png: RUN: frame 4 of 4, 0 s left"},
    {"flic2png's range",
     {FLIC2PNG_BIN, "--frames=2-3", "RUN", "OUT"},
     "flic2png: RUN: frame 2 of 2, 0 s left"},
    {"flic2gif", {FLIC2GIF_BIN, "RUN", "OUT"}, "flic2gif: RUN: frame 4 of 4, 0 s left"},
    {"flicmake", {FLICMAKE_BIN, "-o", "OUT", "RUN"}, "flicmake: OUT: frame 4 of 4, 0 s left"},
};

TEST(Progress, ALineIsDrawnOnATerminalAndErasedAtTheEnd) {
    const std::string flic = four_frames();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const bool making = c.argv.front() == FLICMAKE_BIN;
        const std::string out = testing_files::temp_dir() + (making ? "/out.flc" : "/out");
        const auto run = on_terminal(with(c.argv, flic, out));
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        std::string line = c.line;
        for (const auto &[from, to] :
             {std::pair<std::string, std::string>{"RUN", flic}, {"OUT", out}})
            if (const std::size_t at = line.find(from); at != std::string::npos)
                line.replace(at, from.size(), to);
        const std::string drawn = "\r\033[K" + line;
        EXPECT_NE(run.out.find(drawn), std::string::npos) << run.out;
        // Erased at the end, and nothing after.
        const std::string erased = drawn + "\r\033[K";
        ASSERT_GE(run.out.size(), erased.size()) << run.out;
        EXPECT_EQ(run.out.substr(run.out.size() - erased.size()), erased) << run.out;
    }
}

TEST(Progress, QuietDrawsNothing) {
    const std::string flic = four_frames();
    for (const char *program : {FLIC2PNG_BIN, FLIC2GIF_BIN}) {
        SCOPED_TRACE(program);
        const std::string out = testing_files::temp_dir() + "/out";
        const auto run = on_terminal({program, "-q", flic, out});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "");
    }
}

// flicmake's warnings go with -q too: a flic whose speed field gives no
// time is made again at the default with a warning, said only without it.
TEST(Progress, QuietFlicmakeSaysNoWarning) {
    fixture::Header header;
    header.width = 8;
    header.height = 4;
    header.speed = 0;
    const fixture::Frame frame{{{fixture::Literal, fixture::Bytes(32, 1)}}};
    const std::string flic =
        testing_files::write_temp(fixture::flic_bytes(header, {frame, frame}), "still.flc");
    const std::string out = testing_files::temp_dir() + "/out.flc";
    const auto warned = on_terminal({FLICMAKE_BIN, "-o", out, flic});
    EXPECT_EQ(warned.status, 0) << warned.out;
    EXPECT_NE(warned.out.find("warning: the speed field (0)"), std::string::npos) << warned.out;
    for (const char *quiet : {"-q", "--quiet"}) {
        const auto run = on_terminal({FLICMAKE_BIN, quiet, "-o", out, flic});
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(run.out, "") << quiet;
    }
}

// An error on the way is said on a line of its own: the progress line is
// taken off first.
TEST(Progress, AnErrorComesAfterTheLineIsErased) {
    fixture::Header header;
    header.width = 8;
    header.height = 4;
    header.frames = 4; // the file ends after frame 2
    const fixture::Frame frame{{{fixture::Literal, fixture::Bytes(32, 1)}}};
    const std::string flic =
        testing_files::write_temp(fixture::flic_bytes(header, {frame, frame}), "short.flc");
    const std::string out = testing_files::temp_dir() + "/out";
    const auto run = on_terminal({FLIC2PNG_BIN, flic, out});
    EXPECT_EQ(run.status, 1);
    const std::string said = "\r\033[Kflic2png: " + flic + ": file ends after frame 2 of 4\r\n";
    ASSERT_GE(run.out.size(), said.size()) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - said.size()), said) << run.out;
}

TEST(Progress, NothingWhenStandardErrorIsNotATerminal) {
    const std::string flic = four_frames();
    testing_files::RunOptions options;
    options.env = {"KINESHOW_PROGRESS_DELAY_MS=0"};
    for (const char *program : {FLIC2PNG_BIN, FLIC2GIF_BIN}) {
        SCOPED_TRACE(program);
        const std::string out = testing_files::temp_dir() + "/out";
        const auto run = testing_files::run_tool(program, {flic, out}, options);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
    }
    const std::string made = testing_files::temp_dir() + "/made.flc";
    const auto run = testing_files::run_tool(FLICMAKE_BIN, {"-o", made, flic}, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
}

} // namespace
