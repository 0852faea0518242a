// Files and programs for the tests: a fresh folder per test, flics written
// into it, the sample folder when it exists, and programs run to the end.
#pragma once

#include "flic.h"
#include "flic_writer.h"

#include <atomic>
#include <string>
#include <termios.h>
#include <thread>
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

// A FIFO in a fresh folder and a writer behind it. The writer waits for a
// reader to open the FIFO, writes the bytes, and then either closes its
// end or, when told to stall, keeps it open with nothing more to say until
// the object goes. Without bytes and not stalling, no writer ever comes.
class FifoWriter {
  public:
    FifoWriter(const fixture::Bytes &bytes, bool stall, bool writer = true);
    ~FifoWriter();
    FifoWriter(const FifoWriter &) = delete;
    FifoWriter &operator=(const FifoWriter &) = delete;
    const std::string &path() const { return path_; }
    // Whether the writer has written all its bytes.
    bool written() const { return written_; }

  private:
    std::string path_;
    std::atomic<bool> done_{false};
    std::atomic<bool> written_{false};
    std::thread thread_;
};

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
// The same for program with these arguments after its name.
Run run_tool(const char *program, const std::vector<std::string> &args,
             const RunOptions &options = {});

// The names in a folder, sorted; none when it cannot be read.
std::vector<std::string> folder_entries(const std::string &folder);

// Runs the program with standard input from a new terminal, in a session
// of its own, types text on it, and tells what the terminal's modes were
// before the program ran, once it had started, and after it ended.
struct TerminalModes {
    bool canonical_before = false, canonical_during = false, canonical_after = false;
    bool echo_before = false, echo_during = false, echo_after = false;
    bool same_after = false; // every mode and control character as before
};
Run run_on_terminal(const std::vector<std::string> &argv, const RunOptions &options,
                    const std::string &text, TerminalModes *modes);

// A program run as a job of a shell with job control: on a new terminal,
// in a process group of its own, in a session whose leader stands for the
// shell and does what a shell does on fg, bg and Ctrl+Z.
class TerminalJob {
  public:
    TerminalJob(const std::vector<std::string> &argv, const RunOptions &options, bool foreground);
    ~TerminalJob();
    TerminalJob(const TerminalJob &) = delete;
    TerminalJob &operator=(const TerminalJob &) = delete;

    bool started() const { return shell_ > 0; }
    // The shell takes the terminal; the job runs on in the background.
    void to_background();
    // fg: the job gets the terminal, and is continued if it was stopped.
    void to_foreground();
    // bg: the job is continued in the background.
    void continue_in_background();
    // Ctrl+Z typed on the terminal; returns once the job has stopped and
    // the shell has taken the terminal (false if it did not stop).
    bool stop_from_keyboard();
    void type(const std::string &text);
    // Waits up to seconds for the terminal to be in the player's mode
    // (non-canonical, no echo) or out of it; true if it came to be.
    bool wait_for_players_mode(bool wanted, double seconds);
    // Waits up to seconds for the job to end (then kills it); the modes
    // are those of the terminal before the run and after it.
    Run finish(double seconds, TerminalModes *modes);

  private:
    bool command(char what);

    int master_ = -1;
    pid_t shell_ = -1;
    pid_t job_ = -1;
    int to_shell_ = -1, from_shell_ = -1, output_ = -1;
    TerminalModes modes_;
    termios before_{};
};

} // namespace testing_files
