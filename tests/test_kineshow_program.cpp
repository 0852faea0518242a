// The kineshow program itself, run as a user runs it, under SDL's dummy
// video driver.
#include "flic_writer.h"
#include "front_end.h"
#include "test_files.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>

using fixture::Bytes;
using fixture::Frame;
using testing_files::run_program;
using testing_files::RunOptions;

namespace {

const std::string missing_file = "/nonexistent/kineshow/missing.flc";

RunOptions dummy_display() {
    RunOptions options;
    options.env = {"SDL_VIDEODRIVER=dummy"};
    return options;
}

// A 320 x 200 flic of the given frames, each filling the picture anew.
std::string flic_of(unsigned frames, std::int32_t speed) {
    std::vector<Frame> all;
    for (unsigned k = 1; k <= frames + 1; ++k)
        all.push_back(Frame{
            {{fixture::Black, {}},
             {fixture::ByteRun, fixture::byte_run_encode(
                                    Bytes(320 * 200, static_cast<std::uint8_t>(k)), 320, 200)}}});
    fixture::Header header;
    header.speed = speed;
    return testing_files::write_temp(fixture::flic_bytes(header, all));
}

std::string report(const std::string &file, const std::string &text) {
    return "KINESHOW had troubles with " + file + ".\n" + text + ".\n";
}

} // namespace

TEST(Program, NoArgumentsPrintsTheUsage) {
    // No display is named: touching it would fail and be reported.
    RunOptions options;
    options.unset = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    const auto run = run_program({KINESHOW_BIN}, options);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string(about) + "\n");
    EXPECT_EQ(run.err, "");
}

TEST(Program, ReportsFilesItCannotPlay) {
    const std::string not_flic = testing_files::write_temp(Bytes(300, 0x20), "notes.txt");
    const std::string good = flic_of(3, 100);
    struct Case {
        std::vector<std::string> files;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{missing_file}, report(missing_file, std::strerror(ENOENT))},
        {{not_flic}, report(not_flic, "Not a flic file")},
        {{good, missing_file}, report(missing_file, std::strerror(ENOENT))},
        // still two lines, and nothing in the name for the terminal to act on
        {{"/nonexistent/two\nlines\033[2J.flc"},
         report("/nonexistent/two\\nlines\\033[2J.flc", std::strerror(ENOENT))},
        {{"/dev/zero"},
         report("/dev/zero", "Input that cannot seek is larger than the 256 MiB limit")},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv{KINESHOW_BIN};
        argv.insert(argv.end(), c.files.begin(), c.files.end());
        const auto run = run_program(argv, dummy_display());
        EXPECT_TRUE(run.exited) << c.files[0];
        EXPECT_EQ(run.status, 1) << "the report's status; under the sanitizers a leak changes it";
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "") << "nothing goes to the error stream";
    }
}

TEST(Program, PlaysTheFirstFileOnceBeforeTheMissingOne) {
    const std::string good = flic_of(4, 100); // 4 x 100 ms, less the clock's rounding
    const auto run = run_program({KINESHOW_BIN, good, missing_file}, dummy_display());
    EXPECT_EQ(run.out, report(missing_file, std::strerror(ENOENT)));
    EXPECT_GE(run.seconds, 0.39);
}

// A cut-scene FLC whose oframe1 and oframe2 are 0 plays through from right
// after its header: only the missing file after it is reported.
TEST(Program, PlaysAnFlcWhoseOframe1IsZero) {
    const std::string cut = testing_files::write_temp(fixture::fli_chunks_flc().bytes);
    const auto run = run_program({KINESHOW_BIN, cut, missing_file}, dummy_display());
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.out, report(missing_file, std::strerror(ENOENT)));
    EXPECT_EQ(run.err, "");
}

TEST(Program, WithoutADisplayReportsIt) {
    RunOptions options;
    options.unset = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    const auto run = run_program({KINESHOW_BIN, "first.flc", "second.flc"}, options);
    EXPECT_EQ(run.out, report("first.flc", "Couldn't open display"));
    EXPECT_EQ(run.err, "");
}

TEST(Program, EndsAtOnceAndQuietlyOnStopSignals) {
    const std::string good = flic_of(3, 100);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        RunOptions options = dummy_display();
        options.signal = sig;
        options.signal_after_seconds = 1.0;
        const auto run = run_program({KINESHOW_BIN, good}, options);
        EXPECT_TRUE(run.exited) << "ended by signal " << run.signal;
        EXPECT_EQ(run.status, 0);
        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
    }
}

TEST(Program, GivesTheTerminalBackAsItFoundIt) {
    const std::string good = flic_of(3, 100);
    struct Case {
        const char *how;
        std::string typed;
        int signal;
    };
    // In a session of its own the player's stop (Ctrl+Z) is discarded by
    // the system: it must take the terminal again and go on to the key.
    const Case cases[] = {{"a key typed on the terminal", "q", 0},
                          {"SIGTERM", "", SIGTERM},
                          {"a stop, then a key", "q", SIGTSTP}};
    for (const Case &c : cases) {
        RunOptions options = dummy_display();
        options.signal = c.signal;
        options.signal_after_seconds = 1.0;
        options.type_after_seconds = c.signal != 0 ? 1.5 : 0;
        testing_files::TerminalModes modes;
        const auto run =
            testing_files::run_on_terminal({KINESHOW_BIN, good}, options, c.typed, &modes);
        EXPECT_TRUE(run.exited) << c.how;
        EXPECT_EQ(run.status, 0) << c.how;
        EXPECT_FALSE(run.timed_out) << c.how << ": the key did not end the playback";
        EXPECT_EQ(run.out, "") << c.how;
        EXPECT_TRUE(modes.canonical_before && modes.echo_before);
        EXPECT_FALSE(modes.canonical_during) << c.how;
        EXPECT_FALSE(modes.echo_during) << c.how;
        EXPECT_TRUE(modes.canonical_after) << c.how;
        EXPECT_TRUE(modes.echo_after) << c.how;
    }
}

// Every signal whose default action ends a process, sent while the player
// holds the terminal: the terminal comes back exactly as it was, and the
// player ends as that signal ends a process, or quietly for the three that
// ask it to stop.
TEST(Program, EverySignalThatEndsItGivesTheTerminalBack) {
    const std::string good = flic_of(3, 100);
    struct Case {
        int signal;
        bool stops_quietly;
    };
    std::vector<Case> cases = {{SIGINT, true}, {SIGTERM, true}, {SIGHUP, true}};
    for (int sig : {SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,   SIGUSR1,
                    SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGSTKFLT, SIGXCPU,  SIGXFSZ,
                    SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,    SIGRTMIN, SIGRTMAX})
        cases.push_back({sig, false});
    for (const Case &c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        RunOptions options = dummy_display();
        options.signal = c.signal;
        options.signal_after_seconds = 0.5; // and once the player has the terminal
        options.timeout_seconds = 10;
        testing_files::TerminalModes modes;
        const auto run = testing_files::run_on_terminal({KINESHOW_BIN, good}, options, "", &modes);
        EXPECT_FALSE(modes.canonical_during || modes.echo_during) << "it never took the terminal";
        EXPECT_TRUE(modes.same_after);
        EXPECT_FALSE(run.timed_out);
        if (c.stops_quietly) {
            EXPECT_TRUE(run.exited);
            EXPECT_EQ(run.status, 0);
        } else {
            EXPECT_EQ(run.signal, c.signal);
        }
        EXPECT_EQ(run.out, "");
    }
}

// Job control: the player holds the terminal whenever it is in the
// foreground, and leaves it to the shell whenever it is not.
TEST(Program, TakesTheTerminalWheneverItIsInTheForeground) {
    const std::string good = flic_of(3, 100);
    // Fg, Bg, CtrlZ: what the shell and the user do; ShellTakesIt: the
    // shell takes the terminal while the player runs on.
    enum Step { Fg, Bg, CtrlZ, ShellTakesIt, PlayerTakesIt, PlayerGivesItBack, ShellKeepsIt };
    struct Case {
        const char *how;
        bool started_in_foreground;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"kineshow FILE &, then fg", false, {ShellKeepsIt, Fg}},
        {"Ctrl+Z, bg, fg", true, {PlayerTakesIt, CtrlZ, ShellKeepsIt, Bg, ShellKeepsIt, Fg}},
        {"moved to the background and back",
         true,
         {PlayerTakesIt, ShellTakesIt, PlayerGivesItBack, ShellKeepsIt, Fg}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        testing_files::TerminalJob job({KINESHOW_BIN, good}, dummy_display(),
                                       c.started_in_foreground);
        ASSERT_TRUE(job.started());
        for (Step step : c.steps) {
            switch (step) {
            case Fg:
                job.to_foreground();
                break;
            case Bg:
                job.continue_in_background();
                break;
            case CtrlZ:
                EXPECT_TRUE(job.stop_from_keyboard()) << "Ctrl+Z did not stop the player";
                EXPECT_TRUE(job.wait_for_players_mode(false, 0)) << "left raw while stopped";
                break;
            case ShellTakesIt:
                job.to_background();
                break;
            case PlayerTakesIt:
                EXPECT_TRUE(job.wait_for_players_mode(true, 5));
                break;
            case PlayerGivesItBack:
                EXPECT_TRUE(job.wait_for_players_mode(false, 5));
                break;
            case ShellKeepsIt:
                EXPECT_FALSE(job.wait_for_players_mode(true, 0.5)) << "taken from the background";
                break;
            }
        }
        EXPECT_TRUE(job.wait_for_players_mode(true, 5)) << "not taken in the foreground";
        job.type("q");
        testing_files::TerminalModes modes;
        const auto run = job.finish(5, &modes);
        EXPECT_FALSE(run.timed_out) << "the key did not end the playback";
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(modes.same_after);
    }
}

TEST(Program, PlaysAFifoAgainOnEveryPassOfItsList) {
    // Each pass opens the FIFO anew, long after its writer has gone.
    const Bytes bytes = fixture::flic_bytes({}, {Frame{}, Frame{}});
    const testing_files::FifoWriter fifo(bytes, false);
    RunOptions options = dummy_display();
    options.signal = SIGTERM;
    options.signal_after_seconds = 1.0;
    const auto run = run_program({KINESHOW_BIN, fifo.path(), fifo.path()}, options);
    EXPECT_TRUE(fifo.written());
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

TEST(Program, AStopWhileInputStallsEndsTheRunQuietly) {
    Bytes start;
    {
        const Bytes all = fixture::flic_bytes({}, {Frame{}, Frame{}, Frame{}});
        start.assign(all.begin(), all.begin() + 150); // the header and a bit
    }
    struct Case {
        const char *how;
        bool writer; // false: a FIFO that no writer ever opens
        std::string typed;
        int signal;
    };
    const Case cases[] = {
        {"SIGTERM while the writer stalls", true, "", SIGTERM},
        {"a key while the writer stalls", true, "q", 0},
        {"SIGINT while no writer comes", false, "", SIGINT},
    };
    constexpr double stop_at = 1.0;
    for (const Case &c : cases) {
        const testing_files::FifoWriter fifo(start, true, c.writer);
        RunOptions options = dummy_display();
        options.signal = c.signal;
        options.signal_after_seconds = stop_at;
        options.type_after_seconds = stop_at;
        options.timeout_seconds = 10;
        testing_files::TerminalModes modes;
        const auto run =
            testing_files::run_on_terminal({KINESHOW_BIN, fifo.path()}, options, c.typed, &modes);
        EXPECT_TRUE(run.exited) << c.how << ": ended by signal " << run.signal;
        EXPECT_EQ(run.status, 0) << c.how;
        EXPECT_LT(run.seconds, stop_at + 0.5) << c.how << ": the stop did not end the wait";
        EXPECT_EQ(run.out, "") << c.how;
        EXPECT_EQ(run.err, "") << c.how;
        EXPECT_FALSE(modes.canonical_during) << c.how;
        EXPECT_TRUE(modes.same_after) << c.how;
    }
}
