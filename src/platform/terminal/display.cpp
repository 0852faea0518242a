// The terminal display: the screen drawn on the terminal that standard
// output is, in the terminal's alternate screen with the cursor hidden, by
// the painter of the mode chosen. A frame's bytes go out in one write when
// the terminal takes them; while a frame is still going out, the frames
// that come are not painted, only noted, and the next paint draws the
// newest picture: a slow link skips frames rather than falling behind.
#include "platform/player_devices.h"
#include "platform/terminal/terminal_parts.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

// Into the alternate screen, cursor hidden, colours plain, screen cleared;
// and back. The way back begins with a string terminator, which ends an
// image that was cut off halfway.
constexpr char enter_text[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
constexpr char leave_text[] = "\x1b\\\x1b[0m\x1b[2J\x1b[?25h\x1b[?1049l";

struct TerminalDisplay {
    const Screen *screen = nullptr;
    const TerminalPainter *painter = nullptr;
    TerminalSetup setup;
    int out = -1;         // where the bytes go: fd 1, or a non-blocking twin of it
    bool own_out = false; // whether out was opened here
    std::string pending;  // bytes painted and not yet written
    std::size_t written = 0;
    // What changed on the screen since the last paint.
    Short top = 0;
    Short bottom = 0;
    bool all = false;
    std::string restore;
};

TerminalDisplay terminal_shown;

const TerminalPainter *painter_for(TerminalMode mode) {
    switch (mode) {
    case TerminalModeKitty:
        return &kitty_painter;
    case TerminalModeSixel:
        return &sixel_painter;
    case TerminalModeIterm:
        return &iterm_painter;
    default:
        return &symbol_painter;
    }
}

// A terminal gets a file description of its own, so that writes to it
// can be non-blocking without changing standard output for anyone else.
void open_output() {
    terminal_shown.out = STDOUT_FILENO;
    terminal_shown.own_out = false;
    if (!isatty(STDOUT_FILENO)) return;
    const char *name = ttyname(STDOUT_FILENO);
    if (name == nullptr) return;
    const int fd = open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    terminal_shown.out = fd;
    terminal_shown.own_out = true;
}

// Writes what the terminal takes now of the bytes pending; true when none
// are left.
bool write_pending() {
    while (terminal_shown.written < terminal_shown.pending.size()) {
        const ssize_t n =
            write(terminal_shown.out, terminal_shown.pending.data() + terminal_shown.written,
                  terminal_shown.pending.size() - terminal_shown.written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A terminal that is gone takes nothing more: drop what is left.
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
            return false;
        }
        terminal_shown.written += static_cast<std::size_t>(n);
    }
    terminal_shown.pending.clear();
    terminal_shown.written = 0;
    return true;
}

void mark_all() {
    terminal_shown.all = true;
}

// Sets the painter up for the terminal's size now, in a cleared screen.
void lay_out() {
    const TerminalSize detected = terminal_shown.setup.size;
    terminal_shown.setup.size = terminal_read_size();
    // A terminal that answered for its cells once keeps its cells.
    if (terminal_shown.setup.size.cell_width == 0) {
        terminal_shown.setup.size.cell_width = detected.cell_width;
        terminal_shown.setup.size.cell_height = detected.cell_height;
    }
    terminal_shown.setup.layout = terminal_layout(terminal_shown.screen, &terminal_shown.setup.size,
                                                  terminal_shown.setup.mode);
    terminal_shown.painter->stop();
    terminal_shown.painter->start(&terminal_shown.setup);
    mark_all();
}

// Takes the terminal's screen: into the alternate screen, to be given
// back on every way out.
void hold() {
    terminal_hold_output(terminal_shown.restore.c_str());
    terminal_shown.pending.assign(enter_text);
    terminal_shown.written = 0;
    mark_all();
}

// Paints what changed since the last paint, unless bytes of an earlier
// frame are still going out.
void flush() {
    if (terminal_shown.screen == nullptr) return;
    if (!terminal_output_held()) {
        // Given back (Ctrl+Z, the background): taken again once the
        // player is in the foreground.
        if (terminal_shown.own_out && !terminal_output_in_foreground()) return;
        // The terminal may have been resized meanwhile, and the signal
        // that tells went to the programs in the foreground then.
        lay_out();
        hold();
    }
    if (!write_pending()) return;
    if (!terminal_shown.all && terminal_shown.top >= terminal_shown.bottom) return;
    terminal_shown.painter->paint(terminal_shown.screen, terminal_shown.top, terminal_shown.bottom,
                                  terminal_shown.all, &terminal_shown.pending);
    terminal_shown.top = terminal_shown.bottom = 0;
    terminal_shown.all = false;
    write_pending();
}

bool terminal_may_choose() {
    return isatty(STDOUT_FILENO) != 0;
}

ErrCode terminal_display_open(const Screen *s) {
    terminal_shown = TerminalDisplay{};
    terminal_shown.screen = s;
    terminal_detect(device_terminal_mode(), &terminal_shown.setup);
    terminal_shown.painter = painter_for(terminal_shown.setup.mode);
    terminal_shown.restore = std::string(terminal_shown.painter->leave) + leave_text;
    open_output();
    terminal_shown.setup.layout =
        terminal_layout(s, &terminal_shown.setup.size, terminal_shown.setup.mode);
    terminal_shown.painter->start(&terminal_shown.setup);
    // A player started in the background takes the screen only once it
    // comes to the foreground (flush looks), not for the moment before
    // the keyboard's next look gives it back.
    if (!terminal_shown.own_out || terminal_output_in_foreground()) hold();
    mark_all();
    return Success;
}

void terminal_display_close() {
    if (terminal_shown.painter == nullptr) return;
    // What is left of a frame is not needed: the screen is given back.
    terminal_shown.pending.clear();
    terminal_shown.written = 0;
    terminal_release_output();
    terminal_shown.painter->stop();
    if (terminal_shown.own_out) close(terminal_shown.out);
    terminal_shown = TerminalDisplay{};
}

void terminal_display_show(const Screen *s, Short top, Short bottom, bool all) {
    terminal_shown.screen = s;
    if (all) mark_all();
    if (terminal_shown.top >= terminal_shown.bottom) {
        terminal_shown.top = top;
        terminal_shown.bottom = bottom;
    } else {
        terminal_shown.top = std::min(terminal_shown.top, top);
        terminal_shown.bottom = std::max(terminal_shown.bottom, bottom);
    }
    flush();
}

void terminal_display_set_title(const char *) {}

void terminal_display_pump() {
    if (terminal_shown.painter == nullptr) return;
    if (terminal_take_resize()) {
        terminal_shown.pending.clear();
        terminal_shown.written = 0;
        terminal_shown.pending.assign("\x1b\\\x1b[0m\x1b[2J");
        lay_out();
    }
    flush();
}

// Sleeps until a key is typed on the terminal, the terminal can take more
// of a frame that is going out, a signal comes, or the time is up.
bool terminal_display_wait(int timeout_millis) {
    pollfd wake[2];
    nfds_t count = 0;
    if (terminal_keys_readable()) wake[count++] = pollfd{STDIN_FILENO, POLLIN, 0};
    if (terminal_shown.painter != nullptr && !terminal_shown.pending.empty() &&
        terminal_shown.own_out)
        wake[count++] = pollfd{terminal_shown.out, POLLOUT, 0};
    if (poll(wake, count, timeout_millis) <= 0) return true;
    // A terminal that hung up stays ready for ever: sleep instead.
    for (nfds_t i = 0; i < count; ++i)
        if (wake[i].revents & (POLLHUP | POLLERR | POLLNVAL)) return false;
    return true;
}

} // namespace

const DisplayDevice terminal_display = {"terminal",
                                        terminal_may_choose,
                                        terminal_display_open,
                                        terminal_display_close,
                                        terminal_display_show,
                                        terminal_display_set_title,
                                        terminal_display_pump,
                                        terminal_display_wait,
                                        true};
