// The window that shows the 320 x 200 screen as a VGA monitor did: in the
// 4:3 shape of the monitor (each pixel 1.2 times as tall as wide), scaled
// with sharp pixels and letterboxed in a window of any size. Only the rows
// that changed are sent to the window system; a change of colours repaints
// the whole picture.
#include "pcclone/device.h"
#include "platform/sdl/sdl_devices.h"

#include <SDL.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int start_width = 960; // 3 x 320 wide, 4:3
constexpr int start_height = 720;

struct Window {
    SDL_Window *window = nullptr;
    const Screen *screen = nullptr; // the screen last shown, for repaints
    SDL_Surface *surface = nullptr; // the window's surface when last painted
    SDL_Rect picture{};             // where the picture lies in the window
    std::vector<int> source_column; // the screen column of each window column
    Uint32 colors[ColorCount]{};    // the colour table in the surface's format
};

Window shown;

// Asked for before the window opens; they outlive it.
std::string title = "KINESHOW";
bool fullscreen = false;

void discard_log(void *, int, SDL_LogPriority, const char *) {}

// SDL and the window system may write notes of their own to the error
// stream while they start and stop; none of it may reach the user.
class QuietErrors {
  public:
    QuietErrors() : saved_(dup(STDERR_FILENO)) {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) close(null);
    }
    ~QuietErrors() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QuietErrors(const QuietErrors &) = delete;
    QuietErrors &operator=(const QuietErrors &) = delete;

  private:
    int saved_;
};

// A driver that shows nothing is a display only when asked for by name.
bool shows_nothing() {
    if (std::getenv("SDL_VIDEODRIVER") != nullptr) return false;
    const char *driver = SDL_GetCurrentVideoDriver();
    return driver == nullptr || std::strcmp(driver, "offscreen") == 0 ||
           std::strcmp(driver, "dummy") == 0;
}

// The starting size: 960 x 720, or the largest 4:3 size that fits the
// desktop when that is smaller.
void start_size(int *width, int *height) {
    *width = start_width;
    *height = start_height;
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return;
    const int fit = std::min(usable.w * 9 / 10 / 4, usable.h * 9 / 10 / 3);
    if (fit > 0 && fit * 4 < *width) {
        *width = fit * 4;
        *height = fit * 3;
    }
}

// The largest 4:3 rectangle centred in the window.
SDL_Rect fit_picture(int width, int height) {
    SDL_Rect r{};
    r.w = std::min(width, height * 4 / 3);
    r.h = std::min(height, r.w * 3 / 4);
    r.x = (width - r.w) / 2;
    r.y = (height - r.h) / 2;
    return r;
}

// The first window row that shows screen row y.
int window_row(int y) {
    return shown.picture.y + (y * shown.picture.h + ScreenHeight - 1) / ScreenHeight;
}

void layout(SDL_Surface *surface) {
    shown.surface = surface;
    shown.picture = fit_picture(surface->w, surface->h);
    shown.source_column.resize(static_cast<std::size_t>(std::max(shown.picture.w, 0)));
    for (int x = 0; x < shown.picture.w; ++x)
        shown.source_column[static_cast<std::size_t>(x)] = x * ScreenWidth / shown.picture.w;
}

Uint8 widen(Uchar v) {
    return static_cast<Uint8>((v << 2) | (v >> 4));
}

void map_colors(const Screen *s, const SDL_PixelFormat *format) {
    for (int i = 0; i < ColorCount; ++i) {
        const Color &c = s->colors[i];
        shown.colors[i] = SDL_MapRGB(format, widen(c.r), widen(c.g), widen(c.b));
    }
}

// Paints the window rows from first to last - 1 from the screen; rows that
// show the same screen row as the row above are copied from it.
void paint_rows(SDL_Surface *surface, const Screen *s, int first, int last) {
    auto *base = static_cast<Uint8 *>(surface->pixels);
    const auto row_bytes = static_cast<std::size_t>(shown.picture.w) * 4;
    int painted = -1;
    for (int wy = first; wy < last; ++wy) {
        const int y = (wy - shown.picture.y) * ScreenHeight / shown.picture.h;
        auto *out = reinterpret_cast<Uint32 *>(base + wy * surface->pitch) + shown.picture.x;
        if (y == painted) {
            std::memcpy(out, base + (wy - 1) * surface->pitch + shown.picture.x * 4, row_bytes);
            continue;
        }
        const Pixel *row = s->pixels + y * s->width;
        for (int x = 0; x < shown.picture.w; ++x)
            out[x] = shown.colors[row[shown.source_column[static_cast<std::size_t>(x)]]];
        painted = y;
    }
}

void paint_all(SDL_Surface *surface, const Screen *s) {
    layout(surface);
    map_colors(s, surface->format);
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    paint_rows(surface, s, shown.picture.y, shown.picture.y + shown.picture.h);
}

// Sends rows top .. bottom - 1 of the screen, or all of it, to the window.
void show(const Screen *s, Short top, Short bottom, bool all) {
    SDL_Surface *surface = SDL_GetWindowSurface(shown.window);
    if (surface == nullptr || surface->format->BytesPerPixel != 4) return;
    if (surface != shown.surface || surface->w != shown.picture.w + 2 * shown.picture.x ||
        surface->h != shown.picture.h + 2 * shown.picture.y)
        all = true;
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    if (all) {
        paint_all(surface, s);
    } else {
        top = std::max<Short>(top, 0);
        bottom = std::min<Short>(bottom, ScreenHeight);
        paint_rows(surface, s, window_row(top), window_row(bottom));
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (all) {
        SDL_UpdateWindowSurface(shown.window);
        return;
    }
    const SDL_Rect band{shown.picture.x, window_row(top), shown.picture.w,
                        window_row(bottom) - window_row(top)};
    if (band.h > 0) SDL_UpdateWindowSurfaceRects(shown.window, &band, 1);
}

void handle(const SDL_Event &event) {
    switch (event.type) {
    case SDL_KEYDOWN:
        key_queue_push(key_word_for_sdl(&event.key.keysym));
        break;
    case SDL_QUIT:
        key_queue_push(stop_key_word);
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            if (shown.screen != nullptr) show(shown.screen, 0, 0, true);
        }
        break;
    default:
        break;
    }
}

} // namespace

ErrCode device_display_open(const Screen *s) {
    QuietErrors quiet;
    SDL_LogSetOutputFunction(discard_log, nullptr);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); // the keyboard handles signals
    // The window system's own shared-memory image takes the changed rows
    // alone; a texture would have the whole window drawn again each time.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return ErrDisplay;
    if (shows_nothing()) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return ErrDisplay;
    }
    int width = 0;
    int height = 0;
    start_size(&width, &height);
    const Uint32 flags = fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : SDL_WINDOW_RESIZABLE;
    shown.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    width, height, flags);
    if (shown.window == nullptr || SDL_GetWindowSurface(shown.window) == nullptr) {
        device_display_close();
        return ErrDisplay;
    }
    SDL_SetWindowMinimumSize(shown.window, 80, 60);
    if (fullscreen) SDL_ShowCursor(SDL_DISABLE);
    shown.screen = s;
    return Success;
}

void device_display_close() {
    QuietErrors quiet;
    if (shown.window != nullptr) SDL_DestroyWindow(shown.window);
    shown = Window{};
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
}

void device_display_show(const Screen *s, Short top, Short bottom, bool all) {
    if (shown.window == nullptr) return;
    shown.screen = s;
    show(s, top, bottom, all);
}

void device_display_set_title(const char *text) {
    title = text;
    if (shown.window != nullptr) SDL_SetWindowTitle(shown.window, title.c_str());
}

void device_display_set_fullscreen(bool on) {
    fullscreen = on;
}

void window_pump_events() {
    if (shown.window == nullptr) return;
    SDL_Event event;
    while (SDL_PollEvent(&event))
        handle(event);
}

bool window_wait_event(int timeout_millis) {
    if (shown.window == nullptr) return false;
    SDL_WaitEventTimeout(nullptr, timeout_millis);
    return true;
}
