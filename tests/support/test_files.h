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

// The whole file; empty when it cannot be read.
fixture::Bytes read_file(const std::string &path);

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
    // With run_on_terminal: when to type (once the program has taken the
    // terminal, and not before half a second).
    double type_after_seconds = 0;
    double timeout_seconds = 20;
    // Sends this signal after this many seconds (0: none).
    int signal = 0;
    double signal_after_seconds = 0;
};

// Runs the program with its arguments, standard input from /dev/null,
// and collects what it printed.
Run run_program(const std::vector<std::string> &argv, const RunOptions &options = {});

// Runs the program with standard input from a new terminal, in a session
// of its own, types text on it, and tells what the terminal's modes were
// before the program ran, once it had started, and after it ended.
struct TerminalModes {
    bool canonical_before = false, canonical_during = false, canonical_after = false;
    bool echo_before = false, echo_during = false, echo_after = false;
};
Run run_on_terminal(const std::vector<std::string> &argv, const RunOptions &options,
                    const std::string &text, TerminalModes *modes);

} // namespace testing_files
