// A tmux server of the test's own, a real terminal emulator that programs
// run in: its panes are typed into, resized and read back, colours
// included, as a user's terminal would show them.
#pragma once

#include <functional>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tmux_test {

// Whether tmux is on the PATH.
bool tmux_installed();

// A cell's colour as capture-pane gives it: the terminal's default colour,
// a colour of its 256, or true colour.
constexpr long default_color = -1;
constexpr long indexed_color = 0x1000000; // + the index
// 0xRRGGBB for true colour.

// One cell of a pane: its text (one character, UTF-8) and colours.
struct PaneCell {
    std::string text = " ";
    long fg = default_color;
    long bg = default_color;
};

// What a pane shows, row by row; a row holds the cells up to the last one
// that is not a default blank.
struct PaneScreen {
    std::vector<std::vector<PaneCell>> rows;
    // The cell at column, row: a default blank where the pane holds none.
    PaneCell at(int column, int row) const;
    // The pane's characters, rows joined by newlines, without colours.
    std::string text() const;
};

// Reads the output of capture-pane -p -e: text and SGR sequences.
PaneScreen pane_parse(const std::string &captured);

// The cells whose background is not the default, as a rectangle (all 0
// when there are none).
struct CellBox {
    int column = 0;
    int row = 0;
    int columns = 0;
    int rows = 0;
};
CellBox pane_colored_box(const PaneScreen &screen);

// Polls test every 50 ms until it holds or seconds have passed.
bool wait_until(const std::function<bool()> &test, double seconds = 15);

class TmuxSession {
  public:
    // A server of its own with one session of columns x rows whose window
    // runs command (through sh -c). The pane stays when command ends.
    TmuxSession(int columns, int rows, const std::string &command);
    ~TmuxSession();
    TmuxSession(const TmuxSession &) = delete;
    TmuxSession &operator=(const TmuxSession &) = delete;

    bool started() const { return started_; }
    // Runs a tmux command on this server; what it printed on standard
    // output. status, when given, gets its exit status.
    std::string command(const std::vector<std::string> &args, int *status = nullptr) const;
    // A format expanded for the pane, as display -p prints it, without the
    // newline: "#{alternate_on}".
    std::string format(const std::string &text) const;
    // Types text as it is, or presses keys named as send-keys names them
    // ("Enter", "C-c", "C-z").
    void type(const std::string &text) const;
    void press(const std::string &key) const;
    // What the pane shows now; trailing blanks are kept, for their colours.
    PaneScreen capture() const;
    // The pane's text with the lines scrolled off it before, without
    // colours or trailing blanks. A pane whose program has ended shows a
    // line of its own at its foot, which may scroll the screen.
    std::string history() const;
    void resize(int columns, int rows) const;
    // Copies every byte that programs write to the pane, from now on, to
    // the end of file.
    void log_output(const std::string &file) const;
    // Closes the pane as a user closing the terminal would: its programs
    // get SIGHUP.
    void kill_pane() const;

  private:
    std::string socket_;
    std::string socket_path_;
    bool started_ = false;
};

// A shell script that writes the pid of the process that runs it to
// pid_file and then becomes program, with its arguments after it, run
// with no display in the environment, as over ssh, and with the changes
// that environment gives as env(1) reads them.
std::string write_launcher(const std::string &dir, const std::string &program,
                           const std::string &pid_file,
                           const std::string &environment = "COLORTERM=truecolor");

// The pid written in the file, or -1 before it is there.
pid_t read_pid(const std::string &pid_file);

// Whether the process has ended (gone, or a zombie not yet reaped).
bool process_ended(pid_t pid);

// Starts argv (its program looked for on PATH) with these files and this
// environment; its pid, or -1 when it could not start.
pid_t spawn_program(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                    const posix_spawn_file_actions_t *actions);

} // namespace tmux_test
