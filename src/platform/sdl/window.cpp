// The window that shows the screen as a monitor showed its video mode: in
// the mode's shape (4:3 for 320 x 200, whose pixels are 1.2 times as tall as
// wide; 5:4; or square pixels), scaled with sharp pixels and letterboxed in
// a window of any size. Only the rows that changed are sent to the window
// system; a change of colours repaints the whole picture.
#include "pcclone.h"
#include "platform/device.h"
#include "platform/player_devices.h"

#include <SDL.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <numeric>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Window {
    SDL_Window *window = nullptr;
    const Screen *screen = nullptr; // the screen last shown, for repaints
    SDL_Surface *surface = nullptr; // the window's surface when last laid out
    int surface_width = 0;          // its size then
    int surface_height = 0;
    ScreenMode mode{};              // the screen's size and shape then
    SDL_Rect picture{};             // where the picture lies in the window
    SDL_Rect visible{};             // the part of it inside the window
    std::vector<int> source_column; // the screen column of each visible window column
    Uint32 colors[ColorCount]{};    // the colour table in the surface's format
};

Window shown;

// The smallest window the player lets the window system make.
constexpr int least_window_width = 80;
constexpr int least_window_height = 60;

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

// The smallest rectangle of the screen's shape that gives each screen pixel
// at least one window pixel in each direction.
void holding_size(const Screen *s, long long *width, long long *height) {
    const long long sx = s->shape_x;
    const long long sy = s->shape_y;
    const long long w = s->width;
    const long long h = s->height;
    if (w * sy >= h * sx) {
        *width = w;
        *height = (w * sy + sx - 1) / sx;
    } else {
        *height = h;
        *width = (h * sx + sy - 1) / sy;
    }
}

// The largest rectangle of the screen's shape centred in a window of
// width x height; but never so small that a screen pixel gets less than a
// window pixel in either direction: a picture that would is shown at the
// size that holds it, centred, and the window shows what lies inside it.
SDL_Rect fit_picture(const Screen *s, int width, int height) {
    const long long sx = s->shape_x;
    const long long sy = s->shape_y;
    SDL_Rect r{};
    r.w = static_cast<int>(std::min<long long>(width, height * sx / sy));
    r.h = static_cast<int>(std::min<long long>(height, r.w * sy / sx));
    if (r.w < s->width || r.h < s->height) {
        long long w = 0;
        long long h = 0;
        holding_size(s, &w, &h);
        r.w = static_cast<int>(w);
        r.h = static_cast<int>(h);
    }
    r.x = (width - r.w) / 2;
    r.y = (height - r.h) / 2;
    return r;
}

// The first window row that shows screen row y, or the window's edge when
// that row lies beyond it.
int window_row(const Screen *s, int y) {
    const long long h = s->height;
    const int row = shown.picture.y +
                    static_cast<int>((y * static_cast<long long>(shown.picture.h) + h - 1) / h);
    return std::clamp(row, shown.visible.y, shown.visible.y + shown.visible.h);
}

void layout(SDL_Surface *surface, const Screen *s) {
    shown.surface = surface;
    shown.surface_width = surface->w;
    shown.surface_height = surface->h;
    shown.mode = {s->width, s->height, s->shape_x, s->shape_y};
    shown.picture = fit_picture(s, surface->w, surface->h);
    const SDL_Rect whole{0, 0, surface->w, surface->h};
    if (!SDL_IntersectRect(&shown.picture, &whole, &shown.visible)) shown.visible = SDL_Rect{};
    const SDL_Rect &v = shown.visible;
    shown.source_column.resize(static_cast<std::size_t>(v.w));
    for (int x = 0; x < v.w; ++x)
        shown.source_column[static_cast<std::size_t>(x)] = static_cast<int>(
            static_cast<long long>(v.x + x - shown.picture.x) * s->width / shown.picture.w);
}

void map_colors(const Screen *s, const SDL_PixelFormat *format) {
    for (int i = 0; i < ColorCount; ++i) {
        const Color &c = s->colors[i];
        shown.colors[i] =
            SDL_MapRGB(format, widen_component(c.r), widen_component(c.g), widen_component(c.b));
    }
}

// Paints the window rows from first to last - 1 from the screen; rows that
// show the same screen row as the row above are copied from it.
void paint_rows(SDL_Surface *surface, const Screen *s, int first, int last) {
    auto *base = static_cast<Uint8 *>(surface->pixels);
    const SDL_Rect &v = shown.visible;
    const auto row_bytes = static_cast<std::size_t>(v.w) * 4;
    int painted = -1;
    for (int wy = first; wy < last; ++wy) {
        const int y = static_cast<int>(static_cast<long long>(wy - shown.picture.y) * s->height /
                                       shown.picture.h);
        auto *out = reinterpret_cast<Uint32 *>(base + wy * surface->pitch) + v.x;
        if (y == painted) {
            std::memcpy(out, base + (wy - 1) * surface->pitch + v.x * 4, row_bytes);
            continue;
        }
        const Pixel *row = s->pixels + static_cast<long>(y) * s->width;
        for (int x = 0; x < v.w; ++x)
            out[x] = shown.colors[row[shown.source_column[static_cast<std::size_t>(x)]]];
        painted = y;
    }
}

// Black bars on the sides of the window that the picture leaves free.
void paint_bars(SDL_Surface *surface) {
    const SDL_Rect &p = shown.visible;
    const SDL_Rect bars[] = {{0, 0, surface->w, p.y},
                             {0, p.y + p.h, surface->w, surface->h - p.y - p.h},
                             {0, p.y, p.x, p.h},
                             {p.x + p.w, p.y, surface->w - p.x - p.w, p.h}};
    const Uint32 black = SDL_MapRGB(surface->format, 0, 0, 0);
    for (const SDL_Rect &bar : bars)
        if (bar.w > 0 && bar.h > 0) SDL_FillRect(surface, &bar, black);
}

// Whether the picture was laid out for this surface and this screen.
bool laid_out_for(const SDL_Surface *surface, const Screen *s) {
    return surface == shown.surface && surface->w == shown.surface_width &&
           surface->h == shown.surface_height && s->width == shown.mode.width &&
           s->height == shown.mode.height && s->shape_x == shown.mode.shape_x &&
           s->shape_y == shown.mode.shape_y;
}

// Sends rows top .. bottom - 1 of the screen, or all of it, to the window.
// A new window size repaints the window whole; new colours repaint the
// picture; otherwise only the window rows of the rows that changed go out.
void show(const Screen *s, Short top, Short bottom, bool all) {
    SDL_Surface *surface = SDL_GetWindowSurface(shown.window);
    if (surface == nullptr || surface->format->BytesPerPixel != 4) return;
    const bool relayout = !laid_out_for(surface, s);
    if (relayout || all) {
        top = 0;
        bottom = s->height;
    }
    top = std::max<Short>(top, 0);
    bottom = std::min<Short>(bottom, s->height);
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    if (relayout) {
        layout(surface, s);
        paint_bars(surface);
    }
    if (relayout || all) map_colors(s, surface->format);
    const int first = window_row(s, top);
    const int last = window_row(s, bottom);
    paint_rows(surface, s, first, last);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (relayout) {
        SDL_UpdateWindowSurface(shown.window);
        return;
    }
    const SDL_Rect band{shown.visible.x, first, shown.visible.w, last - first};
    if (band.h > 0 && band.w > 0) SDL_UpdateWindowSurfaceRects(shown.window, &band, 1);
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
            shown.surface = nullptr; // the whole window, bars and all, anew
            if (shown.screen != nullptr) show(shown.screen, 0, 0, true);
        }
        break;
    default:
        break;
    }
}

} // namespace

void window_start_size(const Screen *s, int desktop_width, int desktop_height, int *width,
                       int *height) {
    // The picture as the monitor showed it: the mode's width, and the
    // height that gives the mode's shape.
    const long long shape_x = s->shape_x;
    const long long shape_y = s->shape_y;
    const long long shown_width = s->width;
    const long long shown_height = (shown_width * shape_y + shape_x / 2) / shape_x;
    const long long times = s->width <= 320 ? 3 : s->width <= 640 ? 2 : 1;
    long long w = shown_width * times;
    long long h = shown_height * times;
    const long long room_w = desktop_width * 9LL / 10;
    const long long room_h = desktop_height * 9LL / 10;
    if (room_w > 0 && room_h > 0 && (w > room_w || h > room_h)) {
        // Whole steps of the shape in lowest terms keep it exact; when not
        // one fits, the smallest size allowed below will do.
        const long long common = std::gcd(shape_x, shape_y);
        const long long steps = std::min(room_w / (shape_x / common), room_h / (shape_y / common));
        w = steps * (shape_x / common);
        h = steps * (shape_y / common);
    }
    // Never so small that a screen pixel gets less than a window pixel in
    // either direction, even when the desktop has no room for that: a thin
    // picture made smaller in its shape would leave nothing to see.
    if (w < s->width || h < s->height) holding_size(s, &w, &h);
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
}

namespace {

void window_close() {
    QuietErrors quiet;
    if (shown.window != nullptr) SDL_DestroyWindow(shown.window);
    shown = Window{};
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
}

ErrCode window_open(const Screen *s) {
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
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{};
    window_start_size(s, usable.w, usable.h, &width, &height);
    // Made at least its least size, so that it is centred at the size it
    // takes.
    width = std::max(width, least_window_width);
    height = std::max(height, least_window_height);
    // A full-screen window is asked for at the desktop's size: with no
    // window manager to make it full screen, it stays the size it was made
    // and SDL would still take it for the desktop's.
    SDL_Rect desktop{};
    const bool whole_screen = device_display_fullscreen();
    if (whole_screen && SDL_GetDisplayBounds(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0) {
        width = desktop.w;
        height = desktop.h;
    }
    const Uint32 flags = whole_screen ? SDL_WINDOW_FULLSCREEN_DESKTOP : SDL_WINDOW_RESIZABLE;
    shown.window = SDL_CreateWindow(device_display_title(), SDL_WINDOWPOS_CENTERED,
                                    SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (shown.window == nullptr || SDL_GetWindowSurface(shown.window) == nullptr) {
        window_close();
        return ErrDisplay;
    }
    SDL_SetWindowMinimumSize(shown.window, least_window_width, least_window_height);
    if (whole_screen) SDL_ShowCursor(SDL_DISABLE);
    shown.screen = s;
    return Success;
}

void window_show(const Screen *s, Short top, Short bottom, bool all) {
    if (shown.window == nullptr) return;
    shown.screen = s;
    show(s, top, bottom, all);
}

void window_set_title(const char *text) {
    if (shown.window != nullptr) SDL_SetWindowTitle(shown.window, text);
}

void window_pump() {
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

bool window_may_choose() {
    return true;
}

} // namespace

const DisplayDevice window_display = {"window",     window_may_choose, window_open,
                                      window_close, window_show,       window_set_title,
                                      window_pump,  window_wait_event, false};
