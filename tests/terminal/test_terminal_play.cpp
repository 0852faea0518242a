// The player in a real terminal emulator, tmux, with no display, as over
// ssh: it plays there with no option, in the picture's colours, whole and
// centred in the monitor's shape; it follows the terminal's size; it gives
// the terminal back on every way out and when the shell's job control
// stops it; and its frames come at the file's pace.
#include "animations.h"
#include "flic_writer.h"
#include "test_files.h"
#include "tmux_session.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

using fixture::Bytes;
using fixture::Frame;
using tmux_test::CellBox;
using tmux_test::PaneCell;
using tmux_test::PaneScreen;
using tmux_test::TmuxSession;

namespace {

constexpr int picture_width = 320;
constexpr int picture_height = 200;

// A six-bit colour component as the player widens it to eight bits.
unsigned widen(unsigned v) {
    return (v << 2) | (v >> 4);
}

long rgb_of(const Color &c) {
    return static_cast<long>((widen(c.r) << 16) | (widen(c.g) << 8) | widen(c.b));
}

// The four quadrants' colours, six bits each, as colour entries 1 to 4:
// top left, top right, bottom left, bottom right. Values whose low bits
// show the widening (33 becomes 134, not 132).
constexpr Color quadrant_colors[4] = {{63, 10, 0}, {5, 40, 20}, {33, 33, 63}, {20, 50, 33}};

// The quadrant (0 to 3) that picture pixel x, y lies in.
int quadrant_at(int x, int y) {
    return (y >= picture_height / 2 ? 2 : 0) + (x >= picture_width / 2 ? 1 : 0);
}

Bytes quadrant_pixels(int width = picture_width, int height = picture_height) {
    Bytes pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(
                1 + quadrant_at(x * picture_width / width, y * picture_height / height));
    return pixels;
}

fixture::Chunk quadrant_colors_chunk() {
    std::vector<std::uint8_t> rgb{0, 0, 0};
    for (const Color &c : quadrant_colors)
        rgb.insert(rgb.end(), {c.r, c.g, c.b});
    return {fixture::Color64, fixture::color_payload({{0, 5, rgb}})};
}

// A flic of four quadrants of known colours that stays still: a first
// frame, a frame and the ring frame that change nothing.
Bytes quadrants_flic(int width = picture_width, int height = picture_height) {
    fixture::Header header;
    header.speed = 70;
    header.width = static_cast<unsigned>(width);
    header.height = static_cast<unsigned>(height);
    const Frame first{
        {quadrant_colors_chunk(),
         {fixture::ByteRun,
          fixture::byte_run_encode(quadrant_pixels(width, height), static_cast<unsigned>(width),
                                   static_cast<unsigned>(height))}}};
    return fixture::flic_bytes(header, {first, Frame{}, Frame{}});
}

// Where the symbol art of a 320 x 200 picture lies: 4:3 in cells about
// twice as tall as wide (tmux gives no cell size), so the picture is
// rows * 2 * 4 / 3 cells wide, rounded, when the terminal's height is what
// limits it, and centred.
struct Placement {
    int columns, rows;
    CellBox box;
};
constexpr Placement placements[] = {
    {120, 40, {6, 0, 107, 40}}, // 40 * 8 / 3 = 106.7
    {80, 24, {8, 0, 64, 24}},
};

std::string box_text(const CellBox &b) {
    return std::to_string(b.columns) + " x " + std::to_string(b.rows) + " cells at column " +
           std::to_string(b.column) + ", row " + std::to_string(b.row);
}

bool same_box(const CellBox &a, const CellBox &b) {
    return a.column == b.column && a.row == b.row && a.columns == b.columns && a.rows == b.rows;
}

// The colours a cell shows as its upper and lower halves: a half block
// shows the foreground above the background, a space the background.
struct Halves {
    long upper = tmux_test::default_color;
    long lower = tmux_test::default_color;
};

Halves halves_of(const PaneCell &cell) {
    if (cell.text == "\xE2\x96\x80") return {cell.fg, cell.bg};
    if (cell.text == "\xE2\x96\x84") return {cell.bg, cell.fg};
    if (cell.text == "\xE2\x96\x88") return {cell.fg, cell.fg};
    return {cell.bg, cell.bg};
}

// The picture's pixel at the middle of the upper (half 0) or lower
// (half 1) half of cell column, row of the picture's box.
void half_middle(const CellBox &box, int column, int row, int half, double *x, double *y) {
    *x = (column - box.column + 0.5) * picture_width / box.columns;
    *y = (2.0 * (row - box.row) + half + 0.5) * picture_height / (2.0 * box.rows);
}

// The quadrants' colours as a true-colour terminal is told them.
struct QuadrantColors {
    long colors[4];
};
QuadrantColors true_quadrant_colors() {
    QuadrantColors q{};
    for (int i = 0; i < 4; ++i)
        q.colors[i] = rgb_of(quadrant_colors[i]);
    return q;
}

// Checks every cell of the box whose halves lie clear of the quadrants'
// edges against its quadrant's colour; says the first that is wrong.
bool quadrants_shown(const PaneScreen &screen, const CellBox &box, std::string *why,
                     const QuadrantColors &colors = true_quadrant_colors()) {
    const CellBox got = tmux_test::pane_colored_box(screen);
    if (!same_box(got, box)) {
        *why = "the picture covers " + box_text(got) + ", not " + box_text(box);
        return false;
    }
    const double margin_x = 1.0 * picture_width / box.columns;
    const double margin_y = 1.0 * picture_height / box.rows;
    int checked = 0;
    for (int row = box.row; row < box.row + box.rows; ++row) {
        for (int column = box.column; column < box.column + box.columns; ++column) {
            const Halves shown = halves_of(screen.at(column, row));
            for (int half = 0; half < 2; ++half) {
                double x = 0, y = 0;
                half_middle(box, column, row, half, &x, &y);
                if (std::abs(x - picture_width / 2) < margin_x ||
                    std::abs(y - picture_height / 2) < margin_y)
                    continue;
                const long want =
                    colors.colors[quadrant_at(static_cast<int>(x), static_cast<int>(y))];
                const long got_color = half == 0 ? shown.upper : shown.lower;
                ++checked;
                if (got_color != want) {
                    char text[160];
                    std::snprintf(text, sizeof text,
                                  "cell column %d, row %d, %s half: %06lx, not %06lx", column, row,
                                  half == 0 ? "upper" : "lower", got_color, want);
                    *why = text;
                    return false;
                }
            }
        }
    }
    if (checked < box.columns * box.rows) {
        *why = "too few cells lie clear of the quadrants' edges";
        return false;
    }
    return true;
}

// Waits for the pane to show the quadrants in box; fails the test with
// what was wrong last when it does not.
void expect_quadrants(const TmuxSession &tmux, const CellBox &box, const std::string &when,
                      const QuadrantColors &colors = true_quadrant_colors()) {
    std::string why;
    const bool shown =
        tmux_test::wait_until([&] { return quadrants_shown(tmux.capture(), box, &why, colors); });
    EXPECT_TRUE(shown) << when << ": " << why;
}

// A picture of colour indices and the six-bit colours they stand for.
struct Picture {
    Bytes pixels;
    std::vector<Color> colors;
};

// Checks every half cell of the box whose neighbourhood in the picture,
// a cell's size each way, is of one colour; says the first that is wrong.
bool picture_shown(const PaneScreen &screen, const CellBox &box, const Picture &picture,
                   std::string *why) {
    const int reach_x = picture_width / box.columns + 1;
    const int reach_y = picture_height / box.rows + 1;
    auto uniform_around = [&](int x, int y) -> int {
        const int c = picture.pixels[static_cast<std::size_t>(y * picture_width + x)];
        for (int dy = -reach_y; dy <= reach_y; ++dy)
            for (int dx = -reach_x; dx <= reach_x; ++dx) {
                const int px = std::clamp(x + dx, 0, picture_width - 1);
                const int py = std::clamp(y + dy, 0, picture_height - 1);
                if (picture.pixels[static_cast<std::size_t>(py * picture_width + px)] != c)
                    return -1;
            }
        return c;
    };
    for (int row = box.row; row < box.row + box.rows; ++row) {
        for (int column = box.column; column < box.column + box.columns; ++column) {
            const Halves shown = halves_of(screen.at(column, row));
            for (int half = 0; half < 2; ++half) {
                double x = 0, y = 0;
                half_middle(box, column, row, half, &x, &y);
                const int index = uniform_around(static_cast<int>(x), static_cast<int>(y));
                if (index < 0) continue;
                const long want = rgb_of(picture.colors[static_cast<std::size_t>(index)]);
                const long got = half == 0 ? shown.upper : shown.lower;
                if (got != want) {
                    char text[160];
                    std::snprintf(text, sizeof text,
                                  "cell column %d, row %d, %s half: %06lx, not %06lx", column, row,
                                  half == 0 ? "upper" : "lower", got, want);
                    *why = text;
                    return false;
                }
            }
        }
    }
    return true;
}

// A flic and the launcher of the player in a folder of the test's own.
struct Played {
    std::string dir = testing_files::temp_dir();
    std::string pid_file = dir + "/pid";
    std::string launcher = tmux_test::write_launcher(dir, KINESHOW_BIN, pid_file);
    std::string flic = dir + "/quadrants.flc";
    Played() { fixture::write_file(flic, quadrants_flic()); }
    // The player's pid, once it has started.
    pid_t wait_for_pid() const {
        pid_t pid = -1;
        tmux_test::wait_until([&] { return (pid = tmux_test::read_pid(pid_file)) > 0; });
        return pid;
    }
};

#define SKIP_WITHOUT_TMUX()                                                                        \
    if (!tmux_test::tmux_installed()) GTEST_SKIP() << "tmux is not installed"

TEST(TerminalPlay, PlaysInTheTerminalWithNoOptionWholeCentredAndInItsColours) {
    SKIP_WITHOUT_TMUX();
    for (const Placement &p : placements) {
        SCOPED_TRACE(std::to_string(p.columns) + " x " + std::to_string(p.rows));
        const Played played;
        const TmuxSession tmux(p.columns, p.rows, played.launcher + " " + played.flic);
        ASSERT_TRUE(tmux.started());
        expect_quadrants(tmux, p.box, "playing");
        EXPECT_EQ(tmux.format("#{alternate_on}"), "1");
        EXPECT_EQ(tmux.format("#{pane_dead}"), "0");
    }
}

// Pictures of other video modes fill their screen, in its shape: 640 x
// 480 is 4:3 as mode 13h is, 1280 x 1024 is 5:4 (40 rows * 2 * 5 / 4 =
// 100 columns, 24 * 2 * 5 / 4 = 60). The quadrants lie at the same
// fractions of the picture whatever its size.
TEST(TerminalPlay, OtherScreensAreShownInTheirShape) {
    SKIP_WITHOUT_TMUX();
    struct Case {
        int width, height;
        Placement placement;
    };
    const Case cases[] = {
        {640, 480, placements[0]},
        {640, 480, placements[1]},
        {1280, 1024, {120, 40, {10, 0, 100, 40}}},
        {1280, 1024, {80, 24, {10, 0, 60, 24}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " at " +
                     std::to_string(c.placement.columns) + " x " +
                     std::to_string(c.placement.rows));
        const Played played;
        const std::string flic = played.dir + "/big.flc";
        ASSERT_TRUE(fixture::write_file(flic, quadrants_flic(c.width, c.height)));
        const TmuxSession tmux(c.placement.columns, c.placement.rows, played.launcher + " " + flic);
        ASSERT_TRUE(tmux.started());
        expect_quadrants(tmux, c.placement.box, "playing");
    }
}

// The same when the terminal or symbol art is asked for.
TEST(TerminalPlay, PlaysTheSameWhenTheTerminalIsAskedFor) {
    SKIP_WITHOUT_TMUX();
    for (const char *options :
         {"--display=terminal", "--display=auto", "--display=terminal --terminal-mode=symbols"}) {
        SCOPED_TRACE(options);
        const Played played;
        const TmuxSession tmux(120, 40, played.launcher + " " + options + " " + played.flic);
        ASSERT_TRUE(tmux.started());
        expect_quadrants(tmux, placements[0].box, "playing");
    }
}

// Where the terminal says it has fewer colours, each is the nearest of
// them: of the 256-colour table's 6 x 6 x 6 cube (levels 0, 95, 135, 175,
// 215, 255; 16 + 36 r + 6 g + b) and greys, or of the text mode's sixteen.
TEST(TerminalPlay, FewerColoursAreTheNearestOfTheTerminals) {
    SKIP_WITHOUT_TMUX();
    using tmux_test::indexed_color;
    struct Case {
        const char *name;
        const char *environment;
        QuadrantColors colors;
    };
    const Case cases[] = {
        // (255, 40, 0), (20, 162, 81), (134, 134, 255), (81, 203, 134).
        {"256 colours",
         "-u COLORTERM TERM=tmux-256color",
         {{indexed_color + 196, indexed_color + 35, indexed_color + 105, indexed_color + 78}}},
        // Red AA0000, green 00AA00, light blue 5555FF, light green 55FF55.
        {"16 colours",
         "-u COLORTERM TERM=linux",
         {{indexed_color + 1, indexed_color + 2, indexed_color + 12, indexed_color + 10}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Played played;
        const std::string launcher =
            tmux_test::write_launcher(played.dir, KINESHOW_BIN, played.pid_file, c.environment);
        const TmuxSession tmux(120, 40, launcher + " " + played.flic);
        ASSERT_TRUE(tmux.started());
        expect_quadrants(tmux, placements[0].box, "playing", c.colors);
    }
}

// The cells of the picture box whose two halves show parts of frame 1
// that no frame of the whole animation changes, around them included,
// checked against frame 1's colours there.
TEST(TerminalPlay, ASampleShowsTheColoursOfItsFirstFrame) {
    SKIP_WITHOUT_TMUX();
    const std::string samples = testing_files::samples_dir();
    if (samples.empty()) GTEST_SKIP() << "no sample folder beside the checkout";
    const std::string path = samples + "/real/a.fli";
    if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "no " << path;
    const animations::Decoded decoded = animations::decode_file(path);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    ASSERT_EQ(decoded.head.width, picture_width);
    ASSERT_EQ(decoded.head.height, picture_height);
    // Each pixel's colour in frame 1, or -1 where some frame shows another.
    std::vector<long> still(picture_width * picture_height);
    const EncodeFrame &first = decoded.frames.front();
    for (std::size_t i = 0; i < still.size(); ++i)
        still[i] = rgb_of(first.colors[first.pixels[i]]);
    auto forget_changes = [&](const EncodeFrame &f) {
        for (std::size_t i = 0; i < still.size(); ++i)
            if (still[i] >= 0 && rgb_of(f.colors[f.pixels[i]]) != still[i]) still[i] = -1;
    };
    for (const EncodeFrame &f : decoded.frames)
        forget_changes(f);
    forget_changes(decoded.ring);
    // The colour around pixel x, y when the pixels around it, two each way,
    // are still and of one colour; else -1.
    auto still_around = [&](double fx, double fy) -> long {
        const int x = static_cast<int>(fx);
        const int y = static_cast<int>(fy);
        if (x < 2 || y < 2 || x >= picture_width - 2 || y >= picture_height - 2) return -1;
        const long c = still[static_cast<std::size_t>(y * picture_width + x)];
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (still[static_cast<std::size_t>((y + dy) * picture_width + x + dx)] != c)
                    return -1;
        return c;
    };

    const Played played;
    const TmuxSession tmux(120, 40, played.launcher + " " + path);
    ASSERT_TRUE(tmux.started());
    const CellBox box = placements[0].box;
    std::string why;
    int checked = 0;
    const bool shown = tmux_test::wait_until([&] {
        const PaneScreen screen = tmux.capture();
        checked = 0;
        for (int row = box.row; row < box.row + box.rows; ++row) {
            for (int column = box.column; column < box.column + box.columns; ++column) {
                const Halves cell = halves_of(screen.at(column, row));
                for (int half = 0; half < 2; ++half) {
                    double x = 0, y = 0;
                    half_middle(box, column, row, half, &x, &y);
                    const long want = still_around(x, y);
                    if (want < 0) continue;
                    ++checked;
                    const long got = half == 0 ? cell.upper : cell.lower;
                    if (got != want) {
                        char text[160];
                        std::snprintf(text, sizeof text,
                                      "cell column %d, row %d, %s half: %06lx, not %06lx", column,
                                      row, half == 0 ? "upper" : "lower", got, want);
                        why = text;
                        return false;
                    }
                }
            }
        }
        return true;
    });
    EXPECT_TRUE(shown) << why;
    // a.fli keeps most of its picture still: the check saw many cells.
    EXPECT_GT(checked, 500);
}

// Without a display, the window asked for is not replaced by the terminal.
TEST(TerminalPlay, TheWindowAskedForWithoutADisplayIsReported) {
    SKIP_WITHOUT_TMUX();
    const Played played;
    // The exit status is printed by the pane's shell: tmux may lose that
    // of a program that ends as soon as it starts.
    const TmuxSession tmux(120, 40,
                           played.launcher + " --display=window " + played.flic +
                               "; echo \"exit status $?\"");
    ASSERT_TRUE(tmux.started());
    std::string text;
    EXPECT_TRUE(tmux_test::wait_until([&] {
        text = tmux.history();
        return text.find("exit status") != std::string::npos;
    }));
    EXPECT_NE(text.find("KINESHOW had troubles with " + played.flic +
                        ".\nCouldn't open display.\nexit status 1\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(tmux.format("#{alternate_on}"), "0");
}

// A shell in a pane, as a user's: bash with no start-up files, whose prompt
// is "$ ", in the folder of the played flic.
struct ShellPane {
    Played played;
    TmuxSession tmux;
    explicit ShellPane(int columns = 120, int rows = 40)
        : tmux(columns, rows,
               "cd '" + played.dir +
                   "' && exec env PS1='$ ' HISTFILE=/dev/null bash --norc --noprofile") {}

    // Runs a command line and waits for it to print what marker expands to.
    bool run(const std::string &line, const std::string &marker) const {
        tmux.type(line);
        tmux.press("Enter");
        return tmux_test::wait_until([&] { return tmux.history().find(marker) != npos; });
    }
    static constexpr std::size_t npos = std::string::npos;

    // Starts the player with these arguments; when it ends, the shell
    // prints "ended-42 status N".
    pid_t start_player(const std::string &args) const {
        tmux.type(played.launcher + " " + args + "; echo \"ended-$((6*7)) status $?\"");
        tmux.press("Enter");
        return played.wait_for_pid();
    }
    // The player's exit status as the shell printed it, or -1.
    int wait_for_status() const {
        int status = -1;
        tmux_test::wait_until([&] {
            const std::string text = tmux.history();
            const std::size_t at = text.find("ended-42 status ");
            if (at == npos) return false;
            status = std::atoi(text.c_str() + at + 16);
            return true;
        });
        return status;
    }
};

// After the player has ended: the normal screen, the cursor shown, and the
// terminal's modes those the shell had before the player ran.
void expect_terminal_given_back(const ShellPane &shell, const std::string &saved_modes) {
    const TmuxSession &tmux = shell.tmux;
    EXPECT_TRUE(tmux_test::wait_until([&] { return tmux.format("#{alternate_on}") == "0"; }))
        << "the alternate screen is still on";
    EXPECT_EQ(tmux.format("#{cursor_flag}"), "1") << "the cursor is hidden";
    // The modes are compared by the shell, with stty, on the terminal.
    tmux.type("if [ \"$(stty -g)\" = \"$(cat '" + saved_modes +
              "')\" ]; then echo modes-$((6*7))-same; else echo modes-$((6*7))-changed; fi");
    tmux.press("Enter");
    std::string text;
    EXPECT_TRUE(tmux_test::wait_until([&] {
        text = tmux.history();
        return text.find("modes-42-") != std::string::npos;
    }));
    EXPECT_NE(text.find("modes-42-same"), std::string::npos) << text;
}

// A flic whose first frame is the quadrants and whose second is damaged.
Bytes broken_flic() {
    fixture::Header header;
    const Frame first{{quadrant_colors_chunk(),
                       {fixture::ByteRun, fixture::byte_run_encode(quadrant_pixels(), picture_width,
                                                                   picture_height)}}};
    Frame damaged;
    damaged.type = 0x1234;
    return fixture::flic_bytes(header, {first, damaged, Frame{}});
}

// Every way out of a run: a key, Ctrl+C, and signals sent to the player
// (those that ask it to stop, and one whose default action ends it); and
// runs that end in a file that cannot be played, whose report must then be
// readable on the normal screen.
TEST(TerminalPlay, TheTerminalIsGivenBackOnEveryWayOut) {
    SKIP_WITHOUT_TMUX();
    using End = void (*)(const TmuxSession &, pid_t);
    struct Case {
        const char *name;
        const char *files;
        End end; // nullptr: the run ends by itself
        int status;
        const char *report;
    };
    const Case cases[] = {
        {"the key q", "quadrants.flc", [](const TmuxSession &t, pid_t) { t.type("q"); }, 0, ""},
        {"Ctrl+C", "quadrants.flc", [](const TmuxSession &t, pid_t) { t.press("C-c"); }, 0, ""},
        {"SIGTERM", "quadrants.flc", [](const TmuxSession &, pid_t pid) { kill(pid, SIGTERM); }, 0,
         ""},
        {"SIGHUP", "quadrants.flc", [](const TmuxSession &, pid_t pid) { kill(pid, SIGHUP); }, 0,
         ""},
        {"SIGUSR1, which ends it", "quadrants.flc",
         [](const TmuxSession &, pid_t pid) { kill(pid, SIGUSR1); }, 128 + SIGUSR1, ""},
        {"a missing file after a good one", "quadrants.flc missing.flc", nullptr, 1,
         "KINESHOW had troubles with missing.flc.\nNo such file or directory.\n"},
        {"a damaged frame", "broken.flc", nullptr, 1,
         "KINESHOW had troubles with broken.flc.\nBad frame in flic.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ShellPane shell;
        ASSERT_TRUE(shell.tmux.started());
        ASSERT_TRUE(fixture::write_file(shell.played.dir + "/broken.flc", broken_flic()));
        const std::string saved_modes = shell.played.dir + "/modes";
        ASSERT_TRUE(shell.run("stty -g > '" + saved_modes + "'; echo saved-$((6*7))", "saved-42"));
        const pid_t pid = shell.start_player(c.files);
        ASSERT_GT(pid, 0) << "the player did not start";
        if (c.end != nullptr) {
            expect_quadrants(shell.tmux, placements[0].box, "playing");
            c.end(shell.tmux, pid);
        }
        EXPECT_TRUE(tmux_test::wait_until([&] { return tmux_test::process_ended(pid); }))
            << "the player did not end";
        EXPECT_EQ(shell.wait_for_status(), c.status);
        expect_terminal_given_back(shell, saved_modes);
        const std::string text = shell.tmux.history();
        EXPECT_NE(text.find(std::string(c.report) + "ended-42 status"), std::string::npos) << text;
    }
}

// A terminal that goes away (the pane closed, as a user closes a terminal
// window) sends SIGHUP; the player, with nowhere left to write, ends.
TEST(TerminalPlay, ThePlayerEndsWhenItsPaneCloses) {
    SKIP_WITHOUT_TMUX();
    const ShellPane shell;
    ASSERT_TRUE(shell.tmux.started());
    const pid_t pid = shell.start_player("quadrants.flc");
    ASSERT_GT(pid, 0) << "the player did not start";
    expect_quadrants(shell.tmux, placements[0].box, "playing");
    shell.tmux.kill_pane();
    EXPECT_TRUE(tmux_test::wait_until([&] { return tmux_test::process_ended(pid); }))
        << "the player did not end";
    if (!tmux_test::process_ended(pid)) kill(pid, SIGKILL);
}

// Ctrl+Z gives the shell its normal screen; fg draws the picture again,
// though nothing in it has changed since.
TEST(TerminalPlay, JobControlGivesTheScreenBackAndFgDrawsThePictureAgain) {
    SKIP_WITHOUT_TMUX();
    const ShellPane shell;
    const TmuxSession &tmux = shell.tmux;
    ASSERT_TRUE(tmux.started());
    const pid_t pid = shell.start_player("quadrants.flc");
    ASSERT_GT(pid, 0) << "the player did not start";
    expect_quadrants(tmux, placements[0].box, "playing");
    tmux.press("C-z");
    // The shell goes on with the command line when its job stops.
    EXPECT_EQ(shell.wait_for_status(), 128 + SIGTSTP);
    EXPECT_TRUE(tmux_test::wait_until([&] { return tmux.format("#{alternate_on}") == "0"; }))
        << "the alternate screen is still on after Ctrl+Z";
    EXPECT_EQ(tmux.format("#{cursor_flag}"), "1") << "the cursor is hidden after Ctrl+Z";
    EXPECT_TRUE(tmux_test::wait_until([&] {
        return tmux.history().find("Stopped") != std::string::npos;
    })) << tmux.history();
    tmux.type("fg");
    tmux.press("Enter");
    EXPECT_TRUE(tmux_test::wait_until([&] { return tmux.format("#{alternate_on}") == "1"; }))
        << "fg did not take the alternate screen again";
    expect_quadrants(tmux, placements[0].box, "after fg");
    tmux.type("q");
    EXPECT_TRUE(tmux_test::wait_until([&] { return tmux_test::process_ended(pid); }))
        << "the player did not end";
    EXPECT_TRUE(tmux_test::wait_until([&] { return tmux.format("#{alternate_on}") == "0"; }));
    EXPECT_TRUE(shell.run("echo \"after-fg-$((6*7)) status $?\"", "after-fg-42 status 0"))
        << tmux.history();
}

// A player started in the background, or sent there with bg, leaves the
// shell its screen; fg gives it the terminal and it draws.
TEST(TerminalPlay, AJobInTheBackgroundDrawsOnlyOnceBroughtToTheForeground) {
    SKIP_WITHOUT_TMUX();
    const ShellPane shell;
    const TmuxSession &tmux = shell.tmux;
    ASSERT_TRUE(tmux.started());
    const std::string log = shell.played.dir + "/written";
    tmux.log_output(log);
    tmux.type(shell.played.launcher + " quadrants.flc &");
    tmux.press("Enter");
    const pid_t pid = shell.played.wait_for_pid();
    ASSERT_GT(pid, 0) << "the player did not start";
    // The shell answers a command while the player runs beside it.
    EXPECT_TRUE(shell.run("jobs; echo listed-$((6*7))", "listed-42")) << tmux.history();
    EXPECT_NE(tmux.history().find("Running"), std::string::npos) << tmux.history();
    // Not even for a moment.
    const fixture::Bytes written = testing_files::read_file(log);
    EXPECT_EQ(std::string(written.begin(), written.end()).find("\x1b[?1049h"), std::string::npos)
        << "a job in the background took the screen";
    tmux.type("fg");
    tmux.press("Enter");
    EXPECT_TRUE(tmux_test::wait_until([&] { return tmux.format("#{alternate_on}") == "1"; }))
        << "fg did not give the player the screen";
    expect_quadrants(tmux, placements[0].box, "after fg");
    // Ctrl+Z and bg: in the background again, still running, not drawing.
    tmux.press("C-z");
    EXPECT_TRUE(tmux_test::wait_until([&] { return tmux.format("#{alternate_on}") == "0"; }));
    EXPECT_TRUE(shell.run("bg; jobs; echo again-$((6*7))", "again-42")) << tmux.history();
    EXPECT_EQ(tmux.format("#{alternate_on}"), "0") << "a job sent to the background drew";
    EXPECT_FALSE(tmux_test::process_ended(pid));
    tmux.type("fg");
    tmux.press("Enter");
    expect_quadrants(tmux, placements[0].box, "after the second fg");
    tmux.type("q");
    EXPECT_TRUE(tmux_test::wait_until([&] { return tmux_test::process_ended(pid); }))
        << "the player did not end";
    EXPECT_TRUE(tmux_test::wait_until([&] { return tmux.format("#{alternate_on}") == "0"; }));
    EXPECT_EQ(tmux.format("#{cursor_flag}"), "1");
}

TEST(TerminalPlay, AResizedTerminalGetsThePictureLaidOutAgain) {
    SKIP_WITHOUT_TMUX();
    const Played played;
    const TmuxSession tmux(placements[0].columns, placements[0].rows,
                           played.launcher + " " + played.flic);
    ASSERT_TRUE(tmux.started());
    expect_quadrants(tmux, placements[0].box, "before the resize");
    tmux.resize(placements[1].columns, placements[1].rows);
    expect_quadrants(tmux, placements[1].box, "after the resize to 80 x 24");
    tmux.resize(placements[0].columns, placements[0].rows);
    expect_quadrants(tmux, placements[0].box, "after the resize back to 120 x 40");
}

// The terminal's size changed while the player was stopped, when the
// signal of the change went to the shell: fg lays the picture out for the
// size the terminal has then.
TEST(TerminalPlay, AResizeWhileStoppedIsFollowedOnFg) {
    SKIP_WITHOUT_TMUX();
    const ShellPane shell;
    const TmuxSession &tmux = shell.tmux;
    ASSERT_TRUE(tmux.started());
    const pid_t pid = shell.start_player("quadrants.flc");
    ASSERT_GT(pid, 0) << "the player did not start";
    expect_quadrants(tmux, placements[0].box, "playing");
    tmux.press("C-z");
    EXPECT_EQ(shell.wait_for_status(), 128 + SIGTSTP);
    tmux.resize(placements[1].columns, placements[1].rows);
    EXPECT_TRUE(shell.run("stty size; echo sized-$((6*7))", "sized-42"));
    tmux.type("fg");
    tmux.press("Enter");
    expect_quadrants(tmux, placements[1].box, "after fg in a terminal made 80 x 24");
    tmux.type("q");
    EXPECT_TRUE(tmux_test::wait_until([&] { return tmux_test::process_ended(pid); }))
        << "the player did not end";
}

// Only the cells that change are drawn: a flic whose second frame, a word
// delta, puts a block of a new colour over two quadrants, and whose ring
// frame takes it away again, each shown for long enough to be read back
// whole. Every cell must then be that of the frame, the cells that were
// not drawn again included.
TEST(TerminalPlay, TheCellsAFrameChangesAreDrawnAndTheOthersKept) {
    SKIP_WITHOUT_TMUX();
    Picture before{quadrant_pixels(), {{0, 0, 0}}};
    before.colors.insert(before.colors.end(), std::begin(quadrant_colors),
                         std::end(quadrant_colors));
    before.colors.push_back({0, 63, 63});
    Picture after = before;
    for (int y = 60; y < 140; ++y)
        for (int x = 40; x < 200; ++x)
            after.pixels[static_cast<std::size_t>(y * picture_width + x)] = 5;
    std::vector<std::uint8_t> rgb;
    for (const Color &c : before.colors)
        rgb.insert(rgb.end(), {c.r, c.g, c.b});
    fixture::Header header;
    header.speed = 1500;
    const Frame first{{{fixture::Color64, fixture::color_payload({{0, 6, rgb}})},
                       {fixture::ByteRun,
                        fixture::byte_run_encode(before.pixels, picture_width, picture_height)}}};
    const Frame second{
        {{fixture::DeltaFlc,
          fixture::delta_flc_encode(before.pixels, after.pixels, picture_width, picture_height)}}};
    const Frame ring{
        {{fixture::DeltaFlc,
          fixture::delta_flc_encode(after.pixels, before.pixels, picture_width, picture_height)}}};
    const Played played;
    const std::string flic = played.dir + "/block.flc";
    ASSERT_TRUE(fixture::write_file(flic, fixture::flic_bytes(header, {first, second, ring})));
    const TmuxSession tmux(120, 40, played.launcher + " " + flic);
    ASSERT_TRUE(tmux.started());
    std::string why;
    const CellBox box = placements[0].box;
    for (const char *when : {"frame 1", "frame 2", "the ring frame", "frame 2 again"}) {
        const Picture &picture =
            (std::string(when).find("2") != std::string::npos) ? after : before;
        EXPECT_TRUE(tmux_test::wait_until([&] {
            return picture_shown(tmux.capture(), box, picture, &why);
        })) << when
            << ": " << why;
    }
}

// A link that takes nothing for a while (the terminal's output stopped
// with Ctrl+S, as a stalled connection would) does not hold the player
// back: frames go by at the file's pace meanwhile, and once the terminal
// takes bytes again it is shown the newest picture, not the frames it
// missed. Each frame of the flic grows a bar by 4 pixels (2 cells of the
// 160 the picture has at 200 x 60) and repaints the whole background in
// the other of two colours, so that the terminal's buffer fills within a
// few frames. The bar tells which frame is shown: after three seconds
// stopped, it must be far ahead of where a player that waited for the
// terminal would be.
TEST(TerminalPlay, AStalledTerminalGetsTheNewestPictureNotABacklog) {
    SKIP_WITHOUT_TMUX();
    constexpr int frames = 80;
    constexpr double frame_seconds = 0.1;
    constexpr Color bar{63, 63, 0};
    constexpr Color backgrounds[2] = {{0, 0, 40}, {0, 40, 0}};
    fixture::Header header;
    header.speed = static_cast<std::int32_t>(frame_seconds * 1000);
    std::vector<Frame> flic_frames;
    for (int k = 1; k <= frames + 1; ++k) {
        // The ring frame is frame 1 again.
        const int shown = k <= frames ? k : 1;
        Bytes pixels(picture_width * picture_height, 0);
        for (int y = 0; y < picture_height; ++y)
            for (int x = 0; x < 4 * shown; ++x)
                pixels[static_cast<std::size_t>(y * picture_width + x)] = 1;
        const Color &back = backgrounds[shown % 2];
        flic_frames.push_back(Frame{
            {{fixture::Color64,
              fixture::color_payload({{0, 2, {back.r, back.g, back.b, bar.r, bar.g, bar.b}}})},
             {fixture::ByteRun, fixture::byte_run_encode(pixels, picture_width, picture_height)}}});
    }
    const Played played;
    const std::string flic = played.dir + "/bar.flc";
    ASSERT_TRUE(fixture::write_file(flic, fixture::flic_bytes(header, flic_frames)));
    const TmuxSession tmux(200, 60, played.launcher + " " + flic);
    ASSERT_TRUE(tmux.started());
    const CellBox box{20, 0, 160, 60};
    // The frame shown, from the bar's length in the middle row; 0 before
    // the picture is there.
    const long bar_color = rgb_of(bar);
    auto frame_shown = [&] {
        const PaneScreen screen = tmux.capture();
        int cells = 0;
        while (cells < box.columns &&
               screen.at(box.column + cells, box.row + box.rows / 2).bg == bar_color)
            ++cells;
        return cells / 2;
    };
    using Clock = std::chrono::steady_clock;
    int first = 0;
    ASSERT_TRUE(tmux_test::wait_until([&] { return (first = frame_shown()) > 0; }));
    const Clock::time_point started = Clock::now();
    ASSERT_LT(first, 20) << "the test came too late to the start of the pass";
    tmux.press("C-s");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    tmux.press("C-q");
    // The newest picture comes as soon as the terminal has taken what was
    // left of the frame it was cut off in: wait for the bar to move on.
    int last = 0;
    EXPECT_TRUE(tmux_test::wait_until([&] { return (last = frame_shown()) > first + 25; }, 5))
        << "frame " << last << " shown after frame " << first;
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const int due = first + static_cast<int>(seconds / frame_seconds);
    // A player that had waited for the terminal would be three seconds,
    // thirty frames, behind; this one is a few frames behind at most.
    EXPECT_GT(last, due - 10) << "frame " << last << " shown when frame " << due << " was due";
    EXPECT_LE(last, due + 5) << "frame " << last << " shown when frame " << due << " was due";
    tmux.type("q");
}

// A flic whose every frame changes the colour of the whole picture, from
// one colour to the other and back: frame 1 clears the picture to colour
// 0 and makes it the first colour, each later frame, the ring frame
// included, sets colour 0 to the other one.
constexpr Color pace_colors[2] = {{63, 0, 0}, {0, 0, 63}};
constexpr int pace_frames = 30;
constexpr std::int32_t pace_speed_ms = 100;
constexpr int pace_passes = 3;

Bytes pace_flic() {
    auto color_frame = [](int which) {
        const Color &c = pace_colors[which];
        return fixture::Chunk{fixture::Color64, fixture::color_payload({{0, 1, {c.r, c.g, c.b}}})};
    };
    fixture::Header header;
    header.speed = pace_speed_ms;
    std::vector<Frame> frames;
    frames.push_back(Frame{{color_frame(0), {fixture::Black, {}}}});
    for (int i = 1; i < pace_frames; ++i)
        frames.push_back(Frame{{color_frame(i % 2)}});
    frames.push_back(Frame{{color_frame(0)}}); // the ring frame: back to frame 1's picture
    return fixture::flic_bytes(header, frames);
}

// The background colour that symbol art sets for colour c, as the text of
// its SGR sequence's end.
std::string background_sgr(const Color &c) {
    return "48;2;" + std::to_string(widen(c.r)) + ";" + std::to_string(widen(c.g)) + ";" +
           std::to_string(widen(c.b)) + "m";
}

// The player's standard output is a pipe that the test reads as the bytes
// come, noting when each frame's bytes arrive. A frame is told from the one
// before by the colour it paints, so frames are counted exactly however
// the reads cut the bytes. A pass, from one lap's start to the next, is the
// header's count of frames: its time is compared with that count of the
// file's frame times. The player takes each deadline from the moment the
// frame before was shown, so every late wake-up of a loaded machine adds
// to the pass, as does the test woken late at either end: of three passes,
// one must be within 1 %. A display that fell behind, skipped frames or
// slept too long would miss in every pass.
TEST(TerminalPlay, FramesComeAtTheFilesPace) {
    const std::string dir = testing_files::temp_dir();
    const std::string flic = dir + "/pace.flc";
    ASSERT_TRUE(fixture::write_file(flic, pace_flic()));
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> env_text;
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
            entry.rfind("SDL_VIDEODRIVER=", 0) != 0 && entry.rfind("COLORTERM=", 0) != 0 &&
            entry.rfind("COLUMNS=", 0) != 0 && entry.rfind("LINES=", 0) != 0)
            env_text.push_back(entry);
    }
    env_text.insert(env_text.end(), {"COLORTERM=truecolor", "COLUMNS=80", "LINES=24"});
    const std::vector<std::string> argv{KINESHOW_BIN, "--display=terminal",
                                        "--terminal-mode=symbols", flic};
    const pid_t pid = tmux_test::spawn_program(argv, env_text, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    ASSERT_GT(pid, 0);

    const std::string marks[2] = {background_sgr(pace_colors[0]), background_sgr(pace_colors[1])};
    using Clock = std::chrono::steady_clock;
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(30);
    std::vector<double> arrivals; // seconds, for frames 1, 2, ...
    std::string stream;
    std::size_t scanned = 0;
    int shown = -1;
    bool ended = false;
    while (arrivals.size() < pace_frames * pace_passes + 1 && !ended && Clock::now() < give_up) {
        pollfd in{out[0], POLLIN, 0};
        if (poll(&in, 1, 1000) <= 0) continue;
        char buffer[65536];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        const double at = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ended = true;
            break;
        }
        stream.append(buffer, static_cast<std::size_t>(n));
        for (;;) {
            const std::size_t first = stream.find(marks[0], scanned);
            const std::size_t second = stream.find(marks[1], scanned);
            if (first == std::string::npos && second == std::string::npos) break;
            const int which = first < second ? 0 : 1;
            const std::size_t found = std::min(first, second);
            if (which != shown) arrivals.push_back(at);
            shown = which;
            scanned = found + marks[which].size();
        }
    }
    kill(pid, SIGTERM);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_EQ(arrivals.size(), std::size_t{pace_frames * pace_passes + 1})
        << "frames seen: " << arrivals.size() << (ended ? ", then the player ended" : "");
    const double wanted = pace_frames * pace_speed_ms / 1000.0;
    double best = 1e9;
    std::string passes;
    for (int pass = 0; pass < pace_passes; ++pass) {
        const double elapsed = arrivals[static_cast<std::size_t>((pass + 1) * pace_frames)] -
                               arrivals[static_cast<std::size_t>(pass * pace_frames)];
        if (std::abs(elapsed - wanted) < std::abs(best - wanted)) best = elapsed;
        passes += " " + std::to_string(elapsed);
    }
    EXPECT_NEAR(best, wanted, wanted * 0.01) << "passes of" << passes << " s";
}

} // namespace
