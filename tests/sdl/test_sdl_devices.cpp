// The SDL devices under SDL's offscreen video driver: the window and what it
// shows, keys from the window, the terminal's key words and the signals.
#include "pcclone.h"
#include "platform/device.h"
#include "platform/player_devices.h"

#include <SDL.h>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

SDL_Window *the_window() {
    for (Uint32 id = 1; id < 64; ++id)
        if (SDL_Window *w = SDL_GetWindowFromID(id)) return w;
    return nullptr;
}

Uint32 window_pixel(int x, int y) {
    SDL_Surface *surface = SDL_GetWindowSurface(the_window());
    const auto *row = static_cast<const Uint8 *>(surface->pixels) + y * surface->pitch;
    Uint32 value = 0;
    std::memcpy(&value, row + x * 4, 4);
    Uint8 r = 0, g = 0, b = 0;
    SDL_GetRGB(value, surface->format, &r, &g, &b);
    return (Uint32{r} << 16) | (Uint32{g} << 8) | b;
}

class Window : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ASSERT_EQ(machine_open(&machine), Success);
    }
    void TearDown() override {
        machine_close(&machine);
        unsetenv("SDL_VIDEODRIVER");
    }
    void push_key(SDL_Keycode sym, SDL_Scancode code, Uint16 mod = 0) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.sym = sym;
        event.key.keysym.scancode = code;
        event.key.keysym.mod = mod;
        SDL_PushEvent(&event);
    }
    Machine machine{};
};

} // namespace

TEST_F(Window, OpensAsAVgaScreenInTheMonitorsShape) {
    const Screen &s = machine.screen;
    EXPECT_EQ(s.is_open, 1);
    EXPECT_EQ(screen_width(&s), 320);
    EXPECT_EQ(screen_height(&s), 200);
    EXPECT_EQ(s.old_mode, 0x03);
    for (int i = 0; i < 320 * 200; ++i)
        ASSERT_EQ(s.pixels[i], 0);
    // The standard palette of mode 13h: EGA colours, then greys.
    EXPECT_EQ(s.colors[1].b, 42);
    EXPECT_EQ(s.colors[15].r, 63);
    EXPECT_EQ(s.colors[31].g, 63);
    EXPECT_EQ(s.colors[32].b, 63);
    SDL_Window *window = the_window();
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(window), "KINESHOW");
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w * 3, h * 4);
}

TEST_F(Window, ShowsPixelsInTheirWidenedColours) {
    Screen *s = &machine.screen;
    const Color red_ish{63, 32, 1}; // six bits: widened to 255, 130, 4
    screen_put_colors_64(s, 7, &red_ish, 1);
    screen_repeat_one(s, 0, 100, 7, 320);
    screen_show(s);
    int w = 0, h = 0;
    SDL_GetWindowSize(the_window(), &w, &h);
    EXPECT_EQ(window_pixel(w / 2, h / 2), 0xFF8204u);
    EXPECT_EQ(window_pixel(w / 2, 0), 0x000000u) << "row 0 keeps colour 0, black";
}

TEST_F(Window, SendsOnlyTheRowsThatChanged) {
    Screen *s = &machine.screen;
    screen_show(s);
    screen_put_dot(s, 5, 10, 4);
    screen_put_dot(s, 6, 12, 4);
    EXPECT_EQ(s->dirty_top, 10);
    EXPECT_EQ(s->dirty_bottom, 13);
    screen_show(s);
    EXPECT_GE(s->dirty_top, s->dirty_bottom) << "nothing is left to send";
    EXPECT_EQ(s->colors_changed, 0);
}

TEST_F(Window, LetterboxesAWideWindow) {
    Screen *s = &machine.screen;
    screen_repeat_one(s, 0, 0, 15, 320); // white top row
    SDL_SetWindowSize(the_window(), 1000, 600);
    Ushort word = 0;
    device_key_peek(&word); // handles the resize and paints again
    screen_show(s);
    SDL_Surface *surface = SDL_GetWindowSurface(the_window());
    ASSERT_EQ(surface->w, 1000);
    // The picture is 800 x 600 in the middle; the bars beside it are black.
    EXPECT_EQ(window_pixel(50, 0), 0x000000u);
    EXPECT_EQ(window_pixel(150, 0), 0xFFFFFFu);
    EXPECT_EQ(window_pixel(850, 0), 0xFFFFFFu);
    EXPECT_EQ(window_pixel(950, 0), 0x000000u);
}

TEST_F(Window, KeysBecomePcKeyWords) {
    push_key(SDLK_RETURN, SDL_SCANCODE_RETURN);
    push_key(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT); // a modifier alone is no key
    push_key(SDLK_UP, SDL_SCANCODE_UP);
    push_key(SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT);
    const Ushort expected[] = {0x1C0D, 0x4800, 0x1E41};
    for (Ushort word : expected) {
        ASSERT_TRUE(key_ready(&machine.key));
        EXPECT_EQ(machine.key.scancode, word);
        EXPECT_EQ(key_read(&machine.key), word & 0xFF);
    }
    EXPECT_FALSE(key_ready(&machine.key));
}

TEST_F(Window, ClosingTheWindowEndsPlaybackLikeAKey) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_TRUE(key_ready(&machine.key));
}

TEST_F(Window, AWaitEndsAtItsTimeoutOrAtAKey) {
    const std::int64_t start = device_clock_nanos();
    device_wait(30'000'000);
    EXPECT_GE(device_clock_nanos() - start, 30'000'000);
    push_key(SDLK_SPACE, SDL_SCANCODE_SPACE);
    device_wait(-1); // returns: a key is there
    EXPECT_TRUE(key_ready(&machine.key));
}

TEST_F(Window, StopSignalsCountAsAKeyUntilTheKeyboardCloses) {
    std::raise(SIGTERM);
    ASSERT_TRUE(key_ready(&machine.key));
    key_read(&machine.key);
    EXPECT_TRUE(key_ready(&machine.key)) << "a stop request is not used up by one wait";
}
namespace {

// The bars beside and above a picture that starts at px, py in a w x h
// window are black, where there are any.
void expect_black_bars(int px, int py, int w, int h) {
    if (px > 0) {
        EXPECT_EQ(window_pixel(px - 1, h / 2), 0u) << "the bar beside the picture";
    }
    if (py > 0) {
        EXPECT_EQ(window_pixel(w / 2, py - 1), 0u) << "the bar above the picture";
    }
}

} // namespace

// A screen of each size reaches the window whole: every screen pixel, in
// its colour, at its place in the letterboxed picture of the mode's shape.
TEST(SizedWindow, ShowsEveryPixelOfTheScreenInItsColour) {
    const ScreenMode modes[] = {{320, 200, 4, 3}, {640, 480, 4, 3}};
    for (const ScreenMode &mode : modes) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        Machine machine{};
        ASSERT_EQ(machine_open_sized(&machine, &mode), Success);
        Screen *s = &machine.screen;
        ASSERT_EQ(s->width, mode.width);
        ASSERT_EQ(s->height, mode.height);
        Color palette[ColorCount];
        for (int i = 0; i < ColorCount; ++i)
            palette[i] = {static_cast<Uchar>(i), static_cast<Uchar>(255 - i),
                          static_cast<Uchar>(i * 7)};
        screen_put_colors(s, 0, palette, ColorCount);
        for (int y = 0; y < s->height; ++y)
            for (int x = 0; x < s->width; ++x)
                screen_put_dot(s, static_cast<Short>(x), static_cast<Short>(y),
                               static_cast<Pixel>((x * 3 + y * 5) % 256));
        screen_show(s);

        int w = 0, h = 0;
        SDL_GetWindowSize(the_window(), &w, &h);
        // The largest 4:3 picture in the window, in its middle.
        const int pw = std::min(w, h * 4 / 3);
        const int ph = std::min(h, pw * 3 / 4);
        const int px = (w - pw) / 2;
        const int py = (h - ph) / 2;
        ASSERT_GE(pw, s->width) << "too small a window to see every pixel";
        int wrong = 0;
        for (int y = 0; y < s->height; ++y)
            for (int x = 0; x < s->width; ++x) {
                // The first window pixel whose top-left corner lies on it.
                const int wx = px + (x * pw + s->width - 1) / s->width;
                const int wy = py + (y * ph + s->height - 1) / s->height;
                const Color c = palette[(x * 3 + y * 5) % 256];
                const auto widened = [](Uchar v) { return Uint32{v} >> 2 << 2 | Uint32{v} >> 6; };
                const Uint32 want = widened(c.r) << 16 | widened(c.g) << 8 | widened(c.b);
                if (window_pixel(wx, wy) != want && ++wrong <= 5)
                    ADD_FAILURE() << mode.width << "x" << mode.height << ": pixel " << x << ", "
                                  << y << " shows " << std::hex << window_pixel(wx, wy);
            }
        EXPECT_EQ(wrong, 0);
        expect_black_bars(px, py, w, h);
        machine_close(&machine);
        unsetenv("SDL_VIDEODRIVER");
    }
}

// Screens that the monitor's shape alone would shrink below one window
// pixel per screen pixel: a thin one in the window it starts in, and a VGA
// screen in a window made too small for it, which shows its middle.
TEST(SizedWindow, NeverGivesAScreenPixelLessThanAWindowPixel) {
    struct Case {
        const char *what;
        ScreenMode mode;
        int window_width, window_height; // 0: as the window starts
    };
    const Case cases[] = {
        {"1 x 4096", {1, 4096, 1, 4096}, 0, 0},
        {"4096 x 1", {4096, 1, 4096, 1}, 0, 0},
        {"2 x 3000", {2, 3000, 1, 1500}, 0, 0},
        {"320 x 200 in 200 x 100", {320, 200, 4, 3}, 200, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        Machine machine{};
        ASSERT_EQ(machine_open_sized(&machine, &c.mode), Success);
        Screen *s = &machine.screen;
        if (c.window_width > 0) {
            SDL_SetWindowSize(the_window(), c.window_width, c.window_height);
            Ushort word = 0;
            device_key_peek(&word); // handles the resize
        }
        Color palette[ColorCount];
        for (int i = 0; i < ColorCount; ++i)
            palette[i] = {static_cast<Uchar>(i % 64), static_cast<Uchar>(i / 4),
                          static_cast<Uchar>(63 - i % 64)};
        screen_put_colors_64(s, 0, palette, ColorCount);
        const auto index = [](int x, int y) { return static_cast<Pixel>((x + 3 * y) % 256); };
        for (int y = 0; y < s->height; ++y)
            for (int x = 0; x < s->width; ++x)
                screen_put_dot(s, static_cast<Short>(x), static_cast<Short>(y), index(x, y));
        screen_show(s);

        int w = 0, h = 0;
        SDL_GetWindowSize(the_window(), &w, &h);
        // The smallest picture of the mode's shape that holds the screen
        // pixel for pixel, centred, and cut by the window's edges.
        const long long sx = c.mode.shape_x, sy = c.mode.shape_y;
        const bool wide = s->width * sy >= s->height * sx;
        const int pw = wide ? s->width : static_cast<int>((s->height * sx + sy - 1) / sy);
        const int ph = wide ? static_cast<int>((s->width * sy + sx - 1) / sx) : s->height;
        const int px = (w - pw) / 2;
        const int py = (h - ph) / 2;
        if (c.window_width == 0) {
            EXPECT_GE(w, pw);
            EXPECT_GE(h, ph) << "the window holds the picture";
        }
        const auto widened = [](Uchar v) { return Uint32{v} << 2 | Uint32{v} >> 4; };
        int wrong = 0;
        for (int wy = std::max(py, 0); wy < std::min(py + ph, h); ++wy)
            for (int wx = std::max(px, 0); wx < std::min(px + pw, w); ++wx) {
                const int x = static_cast<int>(static_cast<long long>(wx - px) * s->width / pw);
                const int y = static_cast<int>(static_cast<long long>(wy - py) * s->height / ph);
                const Color k = palette[index(x, y)];
                const Uint32 want = widened(k.r) << 16 | widened(k.g) << 8 | widened(k.b);
                if (window_pixel(wx, wy) != want && ++wrong <= 5)
                    ADD_FAILURE() << "window pixel " << wx << ", " << wy << " shows " << std::hex
                                  << window_pixel(wx, wy) << " for screen pixel " << std::dec << x
                                  << ", " << y;
            }
        EXPECT_EQ(wrong, 0);
        expect_black_bars(px, py, w, h);
        machine_close(&machine);
        unsetenv("SDL_VIDEODRIVER");
    }
}

TEST(SizedWindow, StartsAtAWholeMultipleOfTheShownSizeThatFitsTheDesktop) {
    struct Case {
        ScreenMode mode;
        int desktop_width, desktop_height;
        int width, height;
    };
    const Case cases[] = {
        {{320, 200, 4, 3}, 1920, 1080, 960, 720},
        {{320, 240, 4, 3}, 1920, 1080, 960, 720},
        {{640, 400, 4, 3}, 1920, 1080, 1280, 960},
        {{640, 480, 4, 3}, 1920, 1080, 1280, 960},
        {{800, 600, 4, 3}, 1920, 1080, 800, 600},
        {{1024, 768, 4, 3}, 1920, 1080, 1024, 768},
        {{1280, 1024, 5, 4}, 1920, 1200, 1280, 1024},
        {{3000, 20, 3000, 20}, 4000, 1000, 3000, 20},
        // Too big for 90 % of the desktop: smaller, in the same shape.
        {{320, 200, 4, 3}, 800, 600, 720, 540},
        {{640, 480, 4, 3}, 1280, 1024, 1152, 864},
        // But never below one window pixel per screen pixel in either
        // direction, however small the desktop: then the screen's own size
        // in the mode's shape.
        {{1280, 1024, 5, 4}, 1920, 1080, 1280, 1024},
        {{3000, 20, 3000, 20}, 1920, 1080, 3000, 20},
        {{4096, 4096, 4096, 4096}, 1920, 1080, 4096, 4096},
        {{4096, 4093, 4096, 4093}, 1920, 1080, 4096, 4093}, // no whole step of the shape fits
        {{1, 4096, 1, 4096}, 1920, 1080, 1, 4096},
        {{1, 4096, 1, 4096}, 2000, 2000, 1, 4096},
        {{4096, 1, 4096, 1}, 1920, 1080, 4096, 1},
        {{2, 3000, 1, 1500}, 1920, 1080, 2, 3000},
        {{320, 400, 4, 3}, 300, 300, 534, 400}, // a tall mode in 4:3
        // An unknown desktop leaves the size as it is.
        {{640, 480, 4, 3}, 0, 0, 1280, 960},
    };
    for (const Case &c : cases) {
        Screen s{};
        s.width = c.mode.width;
        s.height = c.mode.height;
        s.shape_x = c.mode.shape_x;
        s.shape_y = c.mode.shape_y;
        int w = 0, h = 0;
        window_start_size(&s, c.desktop_width, c.desktop_height, &w, &h);
        EXPECT_EQ(std::to_string(w) + "x" + std::to_string(h),
                  std::to_string(c.width) + "x" + std::to_string(c.height))
            << c.mode.width << "x" << c.mode.height << " on " << c.desktop_width << "x"
            << c.desktop_height;
    }
}

TEST(Display, NoDisplayIsAnErrorNotAnInvisibleWindow) {
    // With no display, SDL would fall back to a driver that shows nothing.
    const char *display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    Machine machine{};
    EXPECT_EQ(machine_open(&machine), ErrDisplay);
    if (display) setenv("DISPLAY", saved.c_str(), 1);
    // The keyboard and the signals were given back.
    struct sigaction now {};
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST(Display, SignalsAreGivenBackWhenTheMachineCloses) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    Machine machine{};
    ASSERT_EQ(machine_open(&machine), Success);
    machine_close(&machine);
    unsetenv("SDL_VIDEODRIVER");
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction now {};
        sigaction(sig, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << sig;
    }
}

TEST(TerminalKeys, CharactersBecomePcKeyWords) {
    struct Case {
        Uchar typed;
        Ushort word;
    };
    const Case cases[] = {{'a', 0x1E61},
                          {'A', 0x1E41},
                          {'\n', 0x1C0D},
                          {'\r', 0x1C0D},
                          {0x1B, 0x011B},
                          {' ', 0x3920},
                          {'1', 0x0231},
                          {'0', 0x0B30},
                          {0x7F, 0x0E08},
                          {'~', 0x007E},
                          // a word of 0 would count as no key
                          {0, stop_key_word}};
    for (const Case &c : cases)
        EXPECT_EQ(key_word_for_char(c.typed), c.word) << int{c.typed};
}

TEST(WindowSettings, TitleAndFullScreenReachTheWindow) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    Machine machine{};
    for (bool fullscreen : {true, false}) {
        device_display_set_fullscreen(fullscreen);
        ASSERT_EQ(machine_open(&machine), Success);
        SDL_Window *window = the_window();
        ASSERT_NE(window, nullptr);
        const Uint32 flags = SDL_GetWindowFlags(window);
        EXPECT_EQ((flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP,
                  fullscreen);
        EXPECT_EQ((flags & SDL_WINDOW_RESIZABLE) != 0, !fullscreen);
        device_display_set_title("KINESHOW - a.fli");
        EXPECT_STREQ(SDL_GetWindowTitle(window), "KINESHOW - a.fli");
        machine_close(&machine);
        device_display_set_title("KINESHOW");
    }
    unsetenv("SDL_VIDEODRIVER");
}
