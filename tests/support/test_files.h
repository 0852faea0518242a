// Files and programs for the tests: a fresh folder per test, flics written
// into it, the sample folder when it exists, and programs run to the end.
#pragma once

#include "flic_writer.h"
#include "kineshow.h"

#include <string>
#include <vector>

namespace testing_files {

// A new empty folder, removed when the process ends.
std::string temp_dir();
// Writes the bytes to a new file in a fresh folder and returns its path.
std::string write_temp(const fixture::Bytes &bytes, const std::string &name = "test.flc");

// The folder of sample flics, or "" when it is not there.
std::string samples_dir();

// Opens a flic made of these bytes; the test closes it.
ErrCode open_flic(Flic *flic, const fixture::Bytes &bytes);

struct Run {
    bool exited = false; // ended by itself, with status
    int status = -1;
    int signal = 0; // the signal that ended it, when it did not exit
    bool timed_out = false;
    std::string out, err;
    double seconds = 0;
};

struct RunOptions {
    std::vector<std::string> env;   // NAME=VALUE added to the environment
    std::vector<std::string> unset; // names taken out of it
    // Standard input from a new terminal instead of /dev/null: the test
    // sees the terminal's other side through on_terminal, called once the
    // program has had half a second to start.
    bool terminal = false;
    double timeout_seconds = 20;
    // Sends this signal after this many seconds (0: none).
    int signal = 0;
    double signal_after_seconds = 0;
};

// Runs the program with its arguments, standard input from /dev/null,
// and collects what it printed.
Run run_program(const std::vector<std::string> &argv, const RunOptions &options = {});

// With options.terminal: what the terminal's settings were before the
// program ran, while it ran (at the signal, or half a second in) and after.
struct TerminalModes {
    bool canonical_before = false, canonical_during = false, canonical_after = false;
    bool echo_before = false, echo_during = false, echo_after = false;
};
Run run_on_terminal(const std::vector<std::string> &argv, const RunOptions &options,
                    const std::string &typed_after_start, TerminalModes *modes);

} // namespace testing_files
