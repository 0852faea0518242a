// The player's command line, run on the real program: what each argument
// list prints on each stream and the exit status it ends with.
#include "flic_writer.h"
#include "front_end.h"
#include "test_files.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

using testing_files::run_program;
using testing_files::RunOptions;

namespace {

// The directory is missing as well, so the open fails with ENOENT, which report() below relies on.
const std::string missing_file = "/nonexistent/kineshow/missing.flc";

// Everything that --help prints after the usage text.
const char options_help[] = R"(
   kineshow [OPTION]... FILE...
Options, anywhere before --:
  -h, --help        show this help and exit
  -V, --version     show the version and exit
      --fullscreen  play on the whole screen, without a window frame
      --vga         play on the 320 x 200 screen of mode 13h whatever the
                    flics' sizes (a bigger one is centred and clipped)
      --square      show pixels square, not in the shape the monitor gave
                    them (320 x 200 then 16:10, not 4:3)
      --display=WHERE  window, terminal, or auto (the default): the window
                    when a display opens, else the terminal of standard output
      --terminal-mode=MODE  how the terminal draws: kitty, sixel, iterm or
                    symbols (coloured half blocks, on any terminal); by
                    default, what the terminal says it supports
      --            end the options: every later argument is a file

One file plays over and over; several play each once, in turn, again and
again. Any key, in the window or on the terminal, ends the run, and so do
closing the window and Ctrl+C.

Exit status: 0 when a key or the window ended the run, 1 when a file could
not be played (the report names it), 2 for a wrong command line.
)";

// The raw string begins with the newline that follows its opening parenthesis, so at least two
// newlines separate the usage text from the first line of the options.
const std::string help = std::string(about) + "\n" + options_help;

// The argument is quoted whole, as typed: --help=yes keeps its value and -xV is not split into
// letters.
std::string unknown(const std::string &option) {
    return "kineshow: unknown option '" + option +
           "'\nTry 'kineshow --help' for more information.\n";
}

// This is for a command line that has arguments but names no file, such as --vga alone. It goes to
// standard error with status 2, whereas no arguments at all print the usage on standard output
// with status 0.
const std::string usage_error =
    "Usage: kineshow [OPTION]... FILE...\nTry 'kineshow --help' for more information.\n";

const std::string try_help = "Try 'kineshow --help' for more information.\n";

std::string display_report(const std::string &file) {
    return "KINESHOW had troubles with " + file + ".\nCouldn't open display.\n";
}

// Reports about a file go to standard output with status 1, unlike complaints about the command
// line, which go to standard error with status 2.
std::string report(const std::string &file) {
    return "KINESHOW had troubles with " + file + ".\n" + std::strerror(ENOENT) + ".\n";
}

// A short flic that plays once through in a quarter of a second.
std::string short_flic() {
    fixture::Header header;
    header.width = 8;
    header.height = 4;
    header.speed = 80;
    // The last of the four frames written is the ring frame, so one pass is three frames of 80 ms,
    // 240 ms in all.
    const fixture::Frame frame{{{fixture::Black, {}}}};
    return testing_files::write_temp(fixture::flic_bytes(header, {frame, frame, frame, frame}));
}

} // namespace

TEST(CommandLine, EachArgumentListPrintsAndEndsAsItShould) {
    const std::string good = short_flic();
    struct Case {
        std::vector<std::string> args;
        std::string out, err;
        int status;
        bool display; // false: run where no display can open, so touching one shows
    };
    // The rows fix the order of decisions. Arguments are read from the left and the first decisive
    // one wins, so -h hides the --no-such after it. The whole line is read before anything plays,
    // so a good file ahead of --x does not start. After -- even --vga is a file name: the good
    // file plays once and then --vga is reported as missing.
    const Case cases[] = {
        {{}, std::string(about) + "\n", "", 0, false},
        {{"--help"}, help, "", 0, false},
        {{"-h", "--no-such"}, help, "", 0, false},
        {{"--version"}, "kineshow 1.0.0\n", "", 0, false},
        {{"-V"}, "kineshow 1.0.0\n", "", 0, false},
        {{"--x"}, "", unknown("--x"), 2, false},
        {{"--fullscreen", "-x", good}, "", unknown("-x"), 2, false},
        {{"--help=yes"}, "", unknown("--help=yes"), 2, false},
        {{"-x.fli"}, "", unknown("-x.fli"), 2, false},
        {{"--fullscreen"}, "", usage_error, 2, false},
        {{"--"}, "", usage_error, 2, false},
        {{"--", "-x.fli"}, report("-x.fli"), "", 1, true},
        {{"--", "--"}, report("--"), "", 1, true},
        // "-" is standard input, here /dev/null: no flic.
        {{"-"}, "KINESHOW had troubles with -.\nNot a flic file.\n", "", 1, true},
        {{missing_file}, report(missing_file), "", 1, true},
        {{"--fullscreen", missing_file}, report(missing_file), "", 1, true},
        {{"--vga", "--fullscreen", missing_file}, report(missing_file), "", 1, true},
        {{"--vga"}, "", usage_error, 2, false},
        // Options may follow the file names.
        {{good, "--help"}, help, "", 0, false},
        {{missing_file, "--vga"}, report(missing_file), "", 1, true},
        {{good, "--x"}, "", unknown("--x"), 2, false},
        {{"--", good, "--vga"}, report("--vga"), "", 1, true},
        {{"--vga=yes", good}, "", unknown("--vga=yes"), 2, false},
        {{"-xV"}, "", unknown("-xV"), 2, false},
        {{"--display=screen", good},
         "",
         "kineshow: invalid display 'screen' (one of auto, window, terminal)\n" + try_help,
         2,
         false},
        {{"--terminal-mode=ascii", good},
         "",
         "kineshow: invalid terminal mode 'ascii' (one of auto, kitty, sixel, iterm, symbols)\n" +
             try_help,
         2,
         false},
        {{good, "--display"},
         "",
         "kineshow: option '--display' needs a value\n" + try_help,
         2,
         false},
        // Standard output is no terminal here: auto finds no display, and
        // so does the window asked for by name.
        {{"--display=window", good}, display_report(good), "", 1, false},
        {{"--display=auto", "--terminal-mode=symbols", good}, display_report(good), "", 1, false},
        {{"--fullscreen", "--", "-"},
         "KINESHOW had troubles with -.\nNot a flic file.\n",
         "",
         1,
         true},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv{KINESHOW_BIN};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // SDL's dummy driver opens without a real display. For the other rows SDL_VIDEODRIVER is
        // removed along with the two display variables, since a value inherited from the caller's
        // environment could let a window open after all.
        RunOptions options;
        if (c.display)
            options.env = {"SDL_VIDEODRIVER=dummy"};
        else
            options.unset = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
        const auto run = run_program(argv, options);
        const std::string how = c.args.empty() ? "no argument" : c.args[0];
        // The status compared below means something only when the program exited by itself and was
        // not ended by a signal.
        EXPECT_TRUE(run.exited) << how;
        EXPECT_EQ(run.out, c.out) << how;
        EXPECT_EQ(run.err, c.err) << how;
        EXPECT_EQ(run.status, c.status) << how;
    }
}

TEST(CommandLine, AKeyEndsAFullScreenRunWithSuccess) {
    RunOptions options;
    options.env = {"SDL_VIDEODRIVER=dummy"};
    testing_files::TerminalModes modes;
    // The dummy video driver delivers no keys, so the q has to arrive through the terminal. A
    // single file loops without end, so a key that went unread would show up as a timeout.
    const auto run = testing_files::run_on_terminal({KINESHOW_BIN, "--fullscreen", short_flic()},
                                                    options, "q", &modes);
    EXPECT_TRUE(run.exited);
    EXPECT_FALSE(run.timed_out) << "the key did not end the run";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

TEST(CommandLine, HelpAndVersionThatCannotBeWrittenEndInFailure) {
    for (const char *option : {"--help", "--version"}) {
        // Writes to /dev/full fail with ENOSPC. A shell is needed for the redirection, and exec
        // puts the program in the shell's place, so the status seen is the program's own. The
        // quotes keep a path with spaces in one piece.
        const std::string command =
            std::string("exec '") + KINESHOW_BIN + "' " + option + " >/dev/full";
        const auto run = run_program({"/bin/sh", "-c", command});
        ASSERT_TRUE(run.exited) << option;
        // Buffered output may not fail until it is flushed, so a status of 1 requires the program
        // to check the flush too and not just the printing.
        EXPECT_EQ(run.status, 1) << option;
        EXPECT_EQ(run.err, std::string("kineshow: write error: ") + std::strerror(ENOSPC) + "\n")
            << option;
    }
}
