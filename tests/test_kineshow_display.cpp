// The kineshow program on a real X display (Xvfb), read back from the
// server's frame buffer: a 640 x 480 flic shows whole, centred and 4:3 in
// its window and on the whole screen, with no window manager and with one;
// and pictures one pixel thin show every pixel.
#include "flic_writer.h"
#include "test_files.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

using fixture::Bytes;
using fixture::Frame;

namespace {

using Rgb = std::uint32_t; // 0xRRGGBB

// Where the program lies on the PATH; "" when it is not installed.
std::string program_path(const std::string &program) {
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

bool xvfb_installed() {
    return !program_path("Xvfb").empty();
}

pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> &extra_env,
            const posix_spawn_file_actions_t *actions) {
    std::vector<std::string> env_text;
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("SDL_VIDEODRIVER=", 0) != 0 &&
            entry.rfind("LSAN_OPTIONS=", 0) != 0)
            env_text.push_back(entry);
    }
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
    std::vector<char *> args, env;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (std::string &e : env_text)
        env.push_back(e.data());
    env.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], actions, nullptr, args.data(), env.data()) != 0) return -1;
    return pid;
}

// An X server of its own whose screen can be read from a file.
class VirtualDisplay {
  public:
    // A screen of the given size, as Xvfb writes it: "1280x1024x24".
    explicit VirtualDisplay(const std::string &screen = "1280x1024x24")
        : dir_(testing_files::temp_dir()) {
        int ready[2];
        if (pipe(ready) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, ready[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_ = spawn({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", screen,
                      "-fbdir", dir_, "-nolisten", "tcp", "-br"},
                     {}, &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(ready[1]);
        // The server writes its display number once it takes clients.
        std::string number;
        char c = 0;
        while (pid_ > 0 && read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(ready[0]);
        if (c == '\n' && !number.empty()) name_ = ":" + number;
    }
    ~VirtualDisplay() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    const std::string &name() const { return name_; }

    // The screen as it stands, from the server's XWD image of it.
    struct Shot {
        int width = 0, height = 0;
        std::vector<Rgb> pixels;
        Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
    };
    Shot shot() const {
        std::ifstream in(dir_ + "/Xvfb_screen0", std::ios::binary);
        const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
        auto field = [&](int i) {
            const std::size_t at = static_cast<std::size_t>(i) * 4;
            return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
                   std::uint32_t{b[at + 2]} << 8 | b[at + 3];
        };
        Shot shot;
        if (b.size() < 100) return shot;
        const std::uint32_t header_size = field(0), width = field(4), height = field(5);
        const std::uint32_t lsb_first = field(7) == 0, bits = field(11), line = field(12);
        const std::uint32_t colors = field(19);
        const std::size_t start = header_size + std::size_t{colors} * 12;
        if (bits != 32 || b.size() < start + std::size_t{line} * height) return shot;
        shot.width = static_cast<int>(width);
        shot.height = static_cast<int>(height);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                const unsigned char *p = &b[start + y * line + x * 4];
                const std::uint32_t v =
                    lsb_first ? (p[2] << 16 | p[1] << 8 | p[0]) : (p[1] << 16 | p[2] << 8 | p[3]);
                shot.pixels.push_back(v & 0xFFFFFF);
            }
        return shot;
    }

  private:
    std::string dir_;
    std::string name_;
    pid_t pid_ = -1;
};

// The picture: four quadrants of their own colours, framed by a one-pixel
// border whose four sides and four corners have colours of their own, so
// that each edge of the picture can be told apart on the screen.
constexpr unsigned width = 640, height = 480;
enum : std::uint8_t { Top = 1, Bottom, Left, Right, TopLeft, TopRight, BottomLeft, BottomRight };
enum : std::uint8_t { QuadrantNW = 9, QuadrantNE, QuadrantSW, QuadrantSE };
const std::array<Rgb, 13> palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00,
                                     0xFF00FF, 0x00FFFF, 0xFFFFFF, 0xFF8000, 0x804000,
                                     0x408000, 0x004080, 0x800040};

// A colour as the window shows it: the colour table keeps six bits of each
// component, and the window widens them back to eight.
Rgb widened(Rgb c) {
    Rgb out = 0;
    for (int shift : {16, 8, 0}) {
        const Rgb v = c >> shift & 0xFF;
        out |= ((v & 0xFC) | v >> 6) << shift;
    }
    return out;
}

Rgb shown(std::uint8_t index) {
    return widened(palette[index]);
}

std::uint8_t picture_at(unsigned x, unsigned y) {
    const bool top = y == 0, bottom = y == height - 1, left = x == 0, right = x == width - 1;
    if (top && left) return TopLeft;
    if (top && right) return TopRight;
    if (bottom && left) return BottomLeft;
    if (bottom && right) return BottomRight;
    if (top) return Top;
    if (bottom) return Bottom;
    if (left) return Left;
    if (right) return Right;
    return static_cast<std::uint8_t>(QuadrantNW + (x >= width / 2 ? 1 : 0) +
                                     (y >= height / 2 ? 2 : 0));
}

std::string framed_flic() {
    Bytes pixels(width * height);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            pixels[y * width + x] = picture_at(x, y);
    std::vector<std::uint8_t> rgb;
    for (Rgb c : palette)
        rgb.insert(rgb.end(), {static_cast<std::uint8_t>(c >> 16),
                               static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)});
    fixture::Header header;
    header.width = width;
    header.height = height;
    const std::vector<Frame> frames = {
        Frame{{{fixture::Color256,
                fixture::color_payload({{0, static_cast<unsigned>(palette.size()), rgb}})},
               {fixture::ByteRun, fixture::byte_run_encode(pixels, width, height)}}},
        Frame{}};
    return testing_files::write_temp(fixture::flic_bytes(header, frames), "framed.flc");
}

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
};

// Where on the screen anything but black is.
Box lit_box(const VirtualDisplay::Shot &shot) {
    int left = shot.width, top = shot.height, right = -1, bottom = -1;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (shot.at(x, y) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0) return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

// A window manager on the display (evilwm, which honours the request for
// full screen that SDL makes), running once it has taken the screen.
class WindowManager {
  public:
    // On a loaded machine the manager has been seen, rarely, not to take
    // the screen within seconds: it is given a second start then.
    explicit WindowManager(const VirtualDisplay &display) {
        for (int start = 0; start < 2 && !running_; ++start)
            running_ = start_on(display);
    }
    ~WindowManager() { stop(); }
    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;

    bool running() const { return running_; }
    // What the last look for it found, when it is not running.
    const std::string &last_look() const { return last_look_; }

  private:
    // Starts evilwm and waits for it to manage the screen; true once it
    // does, else it is stopped again.
    bool start_on(const VirtualDisplay &display) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_ = spawn({"evilwm", "-fn", "fixed"}, {"DISPLAY=" + display.name()}, &actions);
        posix_spawn_file_actions_destroy(&actions);
        // A manager names its own window on the root once it manages.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pid_ > 0 && std::chrono::steady_clock::now() < give_up) {
            const testing_files::Run r =
                testing_files::run_program({program_path("xprop"), "-display", display.name(),
                                            "-root", "_NET_SUPPORTING_WM_CHECK"});
            if (r.out.find("window id") != std::string::npos) return true;
            last_look_ = r.out + r.err;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                last_look_ += "evilwm ended with status " + std::to_string(status);
                pid_ = -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        stop();
        return false;
    }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    pid_t pid_ = -1;
    bool running_ = false;
    std::string last_look_;
};

// What the player showed: the screen once it held still, where on it the
// picture lit up, and how the player ended when stopped.
struct Played {
    VirtualDisplay::Shot shot;
    Box box;
    bool ended = false; // by itself, before it was stopped
    int status = 0;
    std::string printed;
};

// Runs the player on the display with these arguments until the screen
// shows what done() looks for, the same on two looks in a row (the server
// may be drawing it), then stops it with SIGTERM.
template <typename Done>
Played play_until_still(const VirtualDisplay &display, const std::vector<std::string> &args,
                        Done done) {
    Played played;
    const std::string out = testing_files::temp_dir() + "/out.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The window system's libraries keep memory to the end on purpose; a
    // sanitizer build of the player must not count that as its own leak.
    const std::string suppressions = testing_files::temp_dir() + "/lsan.supp";
    std::ofstream(suppressions) << "leak:libdbus-1.so\n";
    std::vector<std::string> argv = {KINESHOW_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t player = spawn(
        argv, {"DISPLAY=" + display.name(), "LSAN_OPTIONS=suppressions=" + suppressions}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    if (player <= 0) {
        played.ended = true;
        played.status = -1;
        return played;
    }
    VirtualDisplay::Shot before;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
        before = std::move(played.shot);
        played.shot = display.shot();
        played.box = lit_box(played.shot);
        if (done(played.shot, played.box) && played.shot.pixels == before.pixels) break;
        played.ended = waitpid(player, &played.status, WNOHANG) == player;
        if (played.ended || std::chrono::steady_clock::now() > give_up) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!played.ended) {
        kill(player, SIGTERM);
        waitpid(player, &played.status, 0);
    }
    std::ifstream printed(out);
    played.printed = std::string(std::istreambuf_iterator<char>(printed), {});
    return played;
}

// The framed picture whole: its centre lit, four quadrant colours.
bool framed_picture_whole(const VirtualDisplay::Shot &shot, const Box &box) {
    return box.w > 0 && shot.at(box.x + box.w / 4, box.y + box.h / 4) == shown(QuadrantNW) &&
           shot.at(box.x + box.w * 3 / 4, box.y + box.h * 3 / 4) == shown(QuadrantSE);
}

// Checks that the framed picture lies in box with its first and last rows
// and columns, its corners and its middle where they belong.
void expect_framed_picture(const VirtualDisplay::Shot &shot, const Box &box) {
    const int right = box.x + box.w - 1, bottom = box.y + box.h - 1;
    const int mid_x = box.x + box.w / 2, mid_y = box.y + box.h / 2;
    struct Sample {
        const char *what;
        int x, y;
        std::uint8_t color;
    };
    const Sample samples[] = {
        {"top-left corner", box.x, box.y, TopLeft},
        {"top-right corner", right, box.y, TopRight},
        {"bottom-left corner", box.x, bottom, BottomLeft},
        {"bottom-right corner", right, bottom, BottomRight},
        {"top row", mid_x, box.y, Top},
        {"bottom row", mid_x, bottom, Bottom},
        {"left column", box.x, mid_y, Left},
        {"right column", right, mid_y, Right},
        {"north-east quadrant", box.x + box.w * 3 / 4, box.y + box.h / 4, QuadrantNE},
        {"south-west quadrant", box.x + box.w / 4, box.y + box.h * 3 / 4, QuadrantSW},
        // The quadrants meet at the picture's middle.
        {"above the middle, left", mid_x - 1, mid_y - 1, QuadrantNW},
        {"below the middle, right", mid_x, mid_y, QuadrantSE},
    };
    for (const Sample &s : samples)
        EXPECT_EQ(shot.at(s.x, s.y), shown(s.color)) << s.what << " at " << s.x << ", " << s.y;
}

void expect_stopped_quietly(const Played &played) {
    EXPECT_FALSE(played.ended) << "the player ended by itself";
    EXPECT_TRUE(WIFEXITED(played.status) && WEXITSTATUS(played.status) == 0)
        << "status " << played.status;
    EXPECT_EQ(played.printed, "");
}

// A picture one pixel thin, or nearly: each pixel's colour differs from its
// neighbours' along the long side, and none is black. It is played on a
// screen that holds it, but with less room than 90 % of the screen would
// give its window at the usual scale.
struct ThinPicture {
    unsigned width, height;
    const char *screen; // the display's screen, as Xvfb takes it
};

std::uint8_t thin_color_index(unsigned x, unsigned y) {
    return static_cast<std::uint8_t>(1 + (x + y) % 255);
}

// Colour i of the thin pictures' table: no two alike in six bits a
// component.
Rgb thin_color(unsigned i) {
    return (i % 64) << 18 | ((i / 64) * 64 + 32) << 8 | 0x40;
}

std::string thin_flic(const ThinPicture &p) {
    Bytes pixels(std::size_t{p.width} * p.height);
    for (unsigned y = 0; y < p.height; ++y)
        for (unsigned x = 0; x < p.width; ++x)
            pixels[std::size_t{y} * p.width + x] = thin_color_index(x, y);
    std::vector<std::uint8_t> rgb;
    for (unsigned i = 0; i < 256; ++i) {
        const Rgb c = thin_color(i);
        rgb.insert(rgb.end(), {static_cast<std::uint8_t>(c >> 16),
                               static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)});
    }
    fixture::Header header;
    header.width = p.width;
    header.height = p.height;
    const std::vector<Frame> frames = {
        Frame{{{fixture::Color256, fixture::color_payload({{0, 0, rgb}})},
               {fixture::ByteRun, fixture::byte_run_encode(pixels, p.width, p.height)}}},
        Frame{}};
    return testing_files::write_temp(fixture::flic_bytes(header, frames),
                                     std::to_string(p.width) + "x" + std::to_string(p.height) +
                                         ".flc");
}

} // namespace

TEST(ProgramOnDisplay, ShowsA640x480FlicWholeAndCentredIn4To3) {
    if (!xvfb_installed()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup --test adds it)";
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    const Played played = play_until_still(display, {framed_flic()}, framed_picture_whole);
    expect_stopped_quietly(played);
    const Box &box = played.box;
    ASSERT_GT(box.w, 0) << "nothing was shown";
    // On the 1280 x 1024 desktop the window starts at 1152 x 864 (twice
    // 640 x 480, made to fit 90 % of it) and the picture fills it.
    EXPECT_EQ(box.w, 1152);
    EXPECT_EQ(box.h, 864);
    EXPECT_EQ(box.x, (played.shot.width - box.w) / 2);
    EXPECT_EQ(box.y, (played.shot.height - box.h) / 2);
    // The picture's first and last rows and columns are all on the screen.
    expect_framed_picture(played.shot, box);
}

// On the whole screen the picture is laid out for the window's real size:
// with no window manager nothing makes the window as big as the desktop
// but the player itself, and with one the manager does.
TEST(ProgramOnDisplay, FillsTheScreenInTheMonitorsShapeWithAndWithoutAWindowManager) {
    if (!xvfb_installed()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup --test adds it)";
    for (bool managed : {false, true}) {
        SCOPED_TRACE(managed ? "with a window manager" : "without a window manager");
        if (managed && (program_path("evilwm").empty() || program_path("xprop").empty())) {
            std::printf("[  SKIPPED ] with a window manager: evilwm or xprop is not installed "
                        "(scripts/setup --test adds them)\n");
            continue;
        }
        VirtualDisplay display("1920x1080x24");
        ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
        std::optional<WindowManager> manager;
        if (managed) {
            manager.emplace(display);
            ASSERT_TRUE(manager->running())
                << "the window manager did not start: " << manager->last_look();
        }
        const Played played =
            play_until_still(display, {"--fullscreen", framed_flic()}, framed_picture_whole);
        expect_stopped_quietly(played);
        const Box &box = played.box;
        ASSERT_GT(box.w, 0) << "nothing was shown";
        // The largest 4:3 picture on the 1920 x 1080 screen: 1440 x 1080,
        // with black bars of 240 columns on either side.
        EXPECT_EQ(box.w, 1440);
        EXPECT_EQ(box.h, 1080);
        EXPECT_EQ(box.x, 240);
        EXPECT_EQ(box.y, 0);
        expect_framed_picture(played.shot, box);
    }
}

// A picture too thin for the monitor's shape to leave it a whole window
// pixel across still shows every one of its pixels, one window pixel each,
// in a window sized for that.
TEST(ProgramOnDisplay, ShowsEveryPixelOfAThinPicture) {
    if (!xvfb_installed()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup --test adds it)";
    const ThinPicture pictures[] = {
        {1, 4096, "200x4160x24"}, {4096, 1, "4160x200x24"}, {2, 3000, "200x3100x24"}};
    for (const ThinPicture &p : pictures) {
        SCOPED_TRACE(std::to_string(p.width) + "x" + std::to_string(p.height));
        VirtualDisplay display(p.screen);
        ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
        const auto whole = [&](const VirtualDisplay::Shot &, const Box &box) {
            return box.w == static_cast<int>(p.width) && box.h == static_cast<int>(p.height);
        };
        const Played played = play_until_still(display, {thin_flic(p)}, whole);
        expect_stopped_quietly(played);
        const Box &box = played.box;
        ASSERT_EQ(box.w, static_cast<int>(p.width)) << "the picture is not one pixel a pixel";
        ASSERT_EQ(box.h, static_cast<int>(p.height));
        // The window is centred on the screen, and the picture in it.
        EXPECT_LE(std::abs(2 * box.x + box.w - played.shot.width), 2);
        EXPECT_LE(std::abs(2 * box.y + box.h - played.shot.height), 2);
        int wrong = 0;
        for (unsigned y = 0; y < p.height; ++y)
            for (unsigned x = 0; x < p.width; ++x) {
                const Rgb seen =
                    played.shot.at(box.x + static_cast<int>(x), box.y + static_cast<int>(y));
                if (seen != widened(thin_color(thin_color_index(x, y))) && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << x << ", " << y << " shows " << std::hex << seen;
            }
        EXPECT_EQ(wrong, 0);
    }
}
