/*
 * Runs the tmux client once for each request and turns what it prints into cells that tests can
 * examine. The session's requests go through command(), which puts the private socket name in
 * front and passes the list to run_capturing(); that one spawns the client, reads its output to
 * the end and reaps it. capture() hands the output to pane_parse(), which keeps a pen of current
 * colours, and pane_colored_box() measures the result. The server must have started before the
 * other methods have a pane to address. read_pid() and process_ended() follow the program that the
 * launcher starts.
 */
#include "tmux_session.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace tmux_test {
namespace {

// The environment for tmux itself: this one, but not inside another tmux,
// whose server the client would otherwise talk about.
std::vector<std::string> tmux_environment() {
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // rfind with position 0 can match only at the start, so a variable such as MY_TMUX=1
        // stays.
        if (entry.rfind("TMUX=", 0) != 0 && entry.rfind("TMUX_PANE=", 0) != 0) env.push_back(entry);
    }
    return env;
}

} // namespace

// The pointer arrays borrow the strings of argv and env, which outlive the call. argv must hold at
// least the program's name, env is the child's whole environment, and the caller has to reap the
// child.
pid_t spawn_program(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                    const posix_spawn_file_actions_t *actions) {
    std::vector<char *> args;
    std::vector<char *> vars;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string &e : env)
        vars.push_back(const_cast<char *>(e.c_str()));
    vars.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], actions, nullptr, args.data(), vars.data()) != 0) return -1;
    return pid;
}

namespace {

// Runs argv with standard input from /dev/null; its standard output, and
// its exit status in status (-1 when it could not run).
std::string run_capturing(const std::vector<std::string> &argv, int *status) {
    *status = -1;
    int out[2];
    // Close-on-exec keeps both pipe ends out of spawned programs; the copy that dup2 makes as
    // standard output does not carry the flag and stays open.
    if (pipe2(out, O_CLOEXEC) != 0) return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const pid_t pid = spawn_program(argv, tmux_environment(), &actions);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held the write end, the read loop below would never see the end of the
    // output.
    close(out[1]);
    std::string text;
    if (pid > 0) {
        char buffer[65536];
        // The output is drained before waiting, since a child blocked on a full pipe would never
        // exit.
        for (;;) {
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        int wstatus = 0;
        while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
        }
        *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    }
    close(out[0]);
    return text;
}

// The numbers of an SGR sequence's parameters; an empty one is 0.
std::vector<long> sgr_numbers(const std::string &params) {
    std::vector<long> numbers;
    std::size_t start = 0;
    for (;;) {
        // Both separators split alike: "38;5;1" and "38:5:1" give 38, 5, 1. Empty parameters give
        // a single 0, so ESC[m resets as ESC[0m does.
        const std::size_t end = params.find_first_of(";:", start);
        const std::string part = params.substr(start, end - start);
        numbers.push_back(part.empty() ? 0 : std::strtol(part.c_str(), nullptr, 10));
        if (end == std::string::npos) return numbers;
        start = end + 1;
    }
}

// An extended colour, 38 or 48, from the numbers after it; i is moved
// past them.
long extended_color(const std::vector<long> &n, std::size_t *i) {
    // For 38, 5, 196 with i at 38, i ends on 196 and the caller's ++i goes on to the next
    // attribute.
    if (*i + 1 < n.size() && n[*i + 1] == 5 && *i + 2 < n.size()) {
        *i += 2;
        return indexed_color + n[*i];
    }
    if (*i + 1 < n.size() && n[*i + 1] == 2 && *i + 4 < n.size()) {
        // 255, 128, 0 gives 0xFF8000. Components up to 255 stay below indexed_color, so the two
        // kinds of colour cannot be confused.
        const long rgb = (n[*i + 2] << 16) | (n[*i + 3] << 8) | n[*i + 4];
        *i += 4;
        return rgb;
    }
    *i = n.size();
    // With i at the end the caller's loop stops, so the numbers of an unknown or cut form are not
    // taken for attributes.
    return default_color;
}

// Parameters act from left to right on the pen: "0;31" first resets both colours, then sets the
// foreground to index 1.
void apply_sgr(const std::string &params, PaneCell *pen) {
    const std::vector<long> n = sgr_numbers(params);
    for (std::size_t i = 0; i < n.size(); ++i) {
        const long p = n[i];
        if (p == 0) {
            pen->fg = pen->bg = default_color;
        } else if (p == 39) {
            pen->fg = default_color;
        } else if (p == 49) {
            pen->bg = default_color;
        } else if (p == 38) {
            pen->fg = extended_color(n, &i);
        } else if (p == 48) {
            pen->bg = extended_color(n, &i);
        } else if (p >= 30 && p <= 37) {
            pen->fg = indexed_color + p - 30;
        } else if (p >= 40 && p <= 47) {
            pen->bg = indexed_color + p - 40;
        } else if (p >= 90 && p <= 97) {
            // The bright colours come after the eight plain ones, so 92 gives index 10.
            pen->fg = indexed_color + 8 + p - 90;
        } else if (p >= 100 && p <= 107) {
            pen->bg = indexed_color + 8 + p - 100;
        }
        // Other attributes (bold, reverse, ...) do not change colours here.
    }
}

} // namespace

bool tmux_installed() {
    int status = -1;
    run_capturing({"tmux", "-V"}, &status);
    return status == 0;
}

// Rows can differ in length, so the column is checked against its own row, and only after the row
// is known to exist.
PaneCell PaneScreen::at(int column, int row) const {
    if (row < 0 || row >= static_cast<int>(rows.size())) return PaneCell{};
    const std::vector<PaneCell> &cells = rows[static_cast<std::size_t>(row)];
    if (column < 0 || column >= static_cast<int>(cells.size())) return PaneCell{};
    return cells[static_cast<std::size_t>(column)];
}

// The last row gets its newline too: rows "ab" and "c" give "ab\nc\n".
std::string PaneScreen::text() const {
    std::string text;
    for (const std::vector<PaneCell> &cells : rows) {
        for (const PaneCell &cell : cells)
            text += cell.text;
        text += '\n';
    }
    return text;
}

// Scans once, each branch moving i forward. "ESC[41mA ESC[0mB" without the space gives one row: A
// on background index 1, then B on the default.
PaneScreen pane_parse(const std::string &captured) {
    PaneScreen screen;
    screen.rows.emplace_back();
    // The pen carries over from one line to the next, as capture-pane
    // writes only what changes.
    PaneCell pen;
    for (std::size_t i = 0; i < captured.size();) {
        const auto c = static_cast<unsigned char>(captured[i]);
        if (c == '\n') {
            screen.rows.emplace_back();
            ++i;
        } else if (c == 0x1b) {
            if (i + 1 < captured.size() && captured[i + 1] == '[') {
                std::size_t end = i + 2;
                // A byte from 0x40 to 0x7e ends the sequence. Only those ending in m touch the
                // pen; others are skipped, and one cut off by the end of the text ends the scan.
                while (end < captured.size() && !(captured[end] >= 0x40 && captured[end] <= 0x7e))
                    ++end;
                if (end < captured.size() && captured[end] == 'm')
                    apply_sgr(captured.substr(i + 2, end - i - 2), &pen);
                i = end + 1;
            } else {
                i += 2;
            }
        } else {
            std::size_t length = 1;
            // UTF-8 continuation bytes (10xxxxxx) join their lead byte, so the two bytes C3 A9
            // make one cell.
            while (i + length < captured.size() &&
                   (static_cast<unsigned char>(captured[i + length]) & 0xC0) == 0x80)
                ++length;
            PaneCell cell = pen;
            cell.text = captured.substr(i, length);
            screen.rows.back().push_back(cell);
            i += length;
        }
    }
    // The newline after the last row leaves an empty row behind it.
    if (!screen.rows.empty() && screen.rows.back().empty()) screen.rows.pop_back();
    return screen;
}

// Rows are visited downwards, so the first hit fixes top and the latest is bottom, while columns
// need a minimum and a maximum. Colour at columns 3 to 5 in rows 2 and 4 gives column 3, row 2, 3
// columns, 3 rows; the gap between is included.
CellBox pane_colored_box(const PaneScreen &screen) {
    int left = -1, right = -1, top = -1, bottom = -1;
    for (std::size_t r = 0; r < screen.rows.size(); ++r) {
        const std::vector<PaneCell> &cells = screen.rows[r];
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (cells[c].bg == default_color) continue;
            const int column = static_cast<int>(c);
            const int row = static_cast<int>(r);
            if (left < 0 || column < left) left = column;
            if (column > right) right = column;
            if (top < 0) top = row;
            bottom = row;
        }
    }
    if (left < 0) return CellBox{};
    return CellBox{left, top, right - left + 1, bottom - top + 1};
}

// The test runs before the deadline is looked at, so it runs at least once, even with 0 seconds,
// and once more after the last sleep. A test that blocks is not interrupted.
bool wait_until(const std::function<bool()> &test, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::microseconds(static_cast<long long>(seconds * 1e6));
    for (;;) {
        if (test()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

TmuxSession::TmuxSession(int columns, int rows, const std::string &shell_command) {
    static std::atomic<int> counter{0};
    // The pid separates test processes running side by side, the counter the sessions within one
    // process.
    socket_ = "kineshow-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    int status = -1;
    // remain-on-exit is set before the command can end, through the
    // server's options, so that the pane stays to be looked at.
    command({"start-server", ";", "set-option", "-g", "remain-on-exit", "on", ";", "new-session",
             "-d", "-s", "play", "-x", std::to_string(columns), "-y", std::to_string(rows),
             shell_command},
            &status);
    started_ = status == 0;
    if (started_) {
        // The path is asked for while the server lives, as the destructor needs it after the
        // server is gone.
        socket_path_ = command({"display-message", "-p", "#{socket_path}"});
        if (!socket_path_.empty() && socket_path_.back() == '\n') socket_path_.pop_back();
    }
}

TmuxSession::~TmuxSession() {
    command({"kill-server"});
    // A server that ends leaves its socket behind.
    if (!socket_path_.empty()) unlink(socket_path_.c_str());
}

std::string TmuxSession::command(const std::vector<std::string> &args, int *status) const {
    // -L selects this session's server and -f /dev/null keeps the user's tmux configuration out.
    // These options must stand before the tmux command.
    std::vector<std::string> argv{"tmux", "-u", "-L", socket_, "-f", "/dev/null"};
    argv.insert(argv.end(), args.begin(), args.end());
    int ignored = -1;
    return run_capturing(argv, status != nullptr ? status : &ignored);
}

std::string TmuxSession::format(const std::string &text) const {
    std::string out = command({"display-message", "-p", "-t", "play", text});
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// -l sends the characters literally: "Enter" here types five letters, where press() sends the key.
void TmuxSession::type(const std::string &text) const {
    command({"send-keys", "-t", "play", "-l", text});
}

void TmuxSession::press(const std::string &key) const {
    command({"send-keys", "-t", "play", key});
}

PaneScreen TmuxSession::capture() const {
    // -e keeps the colour sequences that pane_parse() reads, and -N the trailing spaces, without
    // which coloured blanks at a row's end would be lost.
    return pane_parse(command({"capture-pane", "-p", "-e", "-N", "-t", "play"}));
}

std::string TmuxSession::history() const {
    return command({"capture-pane", "-p", "-S", "-", "-t", "play"});
}

void TmuxSession::resize(int columns, int rows) const {
    command(
        {"resize-window", "-t", "play", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

void TmuxSession::log_output(const std::string &file) const {
    // tmux gives this string to a shell, so the file's name must not contain a single quote.
    command({"pipe-pane", "-O", "-t", "play", "cat >> '" + file + "'"});
}

void TmuxSession::kill_pane() const {
    command({"kill-pane", "-t", "play"});
}

std::string write_launcher(const std::string &dir, const std::string &program,
                           const std::string &pid_file, const std::string &environment) {
    const std::string path = dir + "/play";
    std::ofstream script(path);
    // The pid has to be written before exec, as nothing after it runs. exec keeps the pid, in the
    // shell and again in env, so the number in the file becomes the program's. environment is
    // unquoted so that several assignments split into words.
    script << "#!/bin/sh\n"
           << "echo $$ > '" << pid_file << "'\n"
           << "exec env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " << environment << " '"
           << program << "' \"$@\"\n";
    // Closing writes out the text and must come before the script is run: Linux refuses to execute
    // a file still open for writing.
    script.close();
    chmod(path.c_str(), 0755);
    return path;
}

pid_t read_pid(const std::string &pid_file) {
    std::ifstream in(pid_file);
    long pid = -1;
    // A missing or still empty file fails here, so callers can poll. Zero and negative numbers are
    // refused because kill() takes them for process groups.
    if (!(in >> pid) || pid <= 0) return -1;
    return static_cast<pid_t>(pid);
}

bool process_ended(pid_t pid) {
    // Signal 0 only asks whether the process exists. It succeeds for a zombie too, hence the look
    // at its state below.
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    // The state follows the command's name, which is in parentheses.
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

} // namespace tmux_test
