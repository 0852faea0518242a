// The screen record: its pixels, its colour table and the window that shows
// them.
#include "pcclone.h"
#include "platform/device.h"
#include "vga_palette.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The mode a PC is in when the player starts: 80-column text.
constexpr Short text_mode = 0x03;

// The video modes a player could switch a PC's display to, smallest first:
// VGA's 13h and X, then the VESA modes 100h, 101h, 103h, 105h and 107h.
// A CRT monitor showed each of them filling its 4:3 (or 5:4) tube.
constexpr ScreenMode video_modes[] = {
    {320, 200, 4, 3}, {320, 240, 4, 3},  {640, 400, 4, 3},   {640, 480, 4, 3},
    {800, 600, 4, 3}, {1024, 768, 4, 3}, {1280, 1024, 5, 4},
};

Short side_within_limit(Long side) {
    return static_cast<Short>(std::clamp<Long>(side, 1, ScreenMaxSide));
}

// Pixels 0, from calloc: a big screen comes as fresh pages that are zero
// already, so that none is touched before it is drawn on.
ErrCode allocate_pixels(Screen *s, Short width, Short height) {
    const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    s->pixels = static_cast<Pixel *>(std::calloc(count > 0 ? count : 1, 1));
    if (s->pixels == nullptr) return ErrNoMemory;
    s->width = width;
    s->height = height;
    s->is_open = 1;
    return Success;
}

void mark_all_clean(Screen *s) {
    s->dirty_top = s->height;
    s->dirty_bottom = 0;
    s->colors_changed = 0;
}

// Each entry goes to the table at the low 8 bits of its index, and keeps six
// bits of each component as the VGA colour table does.
template <int Shift> void put_colors(Screen *s, Short start, const Color *colors, Short count) {
    const Long end = Long{start} + count;
    for (Long ix = start; ix < end; ++ix, ++colors) {
        Color &entry = s->colors[ix & 0xFF];
        entry.r = static_cast<Uchar>((colors->r >> Shift) & 0x3F);
        entry.g = static_cast<Uchar>((colors->g >> Shift) & 0x3F);
        entry.b = static_cast<Uchar>((colors->b >> Shift) & 0x3F);
    }
    if (count > 0) s->colors_changed = 1;
}

} // namespace

const ScreenMode screen_mode_13h = video_modes[0];

ScreenMode screen_mode_holding(Long width, Long height) {
    for (const ScreenMode &mode : video_modes)
        if (width <= mode.width && height <= mode.height) return mode;
    const Short w = side_within_limit(width);
    const Short h = side_within_limit(height);
    return {w, h, w, h};
}

ErrCode screen_open(Screen *s) {
    return screen_open_sized(s, &screen_mode_13h);
}

ErrCode screen_open_sized(Screen *s, const ScreenMode *mode) {
    *s = Screen{};
    s->old_mode = text_mode;
    const bool size_ok = mode->width > 0 && mode->width <= ScreenMaxSide && mode->height > 0 &&
                         mode->height <= ScreenMaxSide && mode->shape_x > 0 && mode->shape_y > 0;
    if (!size_ok || allocate_pixels(s, mode->width, mode->height) < 0) {
        *s = Screen{};
        s->old_mode = text_mode;
        return ErrDisplay;
    }
    s->shape_x = mode->shape_x;
    s->shape_y = mode->shape_y;
    std::memcpy(s->colors, vga_mode13_palette, sizeof s->colors);
    if (device_display_open(s) < 0) {
        std::free(s->pixels);
        *s = Screen{};
        s->old_mode = text_mode;
        return ErrDisplay;
    }
    s->on_display = 1;
    mark_all_clean(s);
    s->colors_changed = 1; // the first show paints the whole window
    return Success;
}

ErrCode screen_open_memory(Screen *s, Short width, Short height) {
    *s = Screen{};
    if (width < 0 || height < 0) return ErrNoMemory;
    const ErrCode err = allocate_pixels(s, width, height);
    if (err < 0) return err;
    s->shape_x = width;
    s->shape_y = height;
    mark_all_clean(s);
    return Success;
}

void screen_close(Screen *s) {
    if (!s->is_open) return;
    if (s->on_display) device_display_close();
    std::free(s->pixels);
    *s = Screen{};
}

Short screen_width(const Screen *s) {
    return s->width;
}

Short screen_height(const Screen *s) {
    return s->height;
}

void screen_put_colors(Screen *s, Short start, const Color *colors, Short count) {
    put_colors<2>(s, start, colors, count);
}

void screen_put_colors_64(Screen *s, Short start, const Color *colors, Short count) {
    put_colors<0>(s, start, colors, count);
}

void screen_show(Screen *s) {
    if (!s->on_display) return;
    const bool all = s->colors_changed != 0;
    if (all || s->dirty_top < s->dirty_bottom)
        device_display_show(s, s->dirty_top, s->dirty_bottom, all);
    mark_all_clean(s);
}

void screen_take_changes(Screen *s, Short *top, Short *bottom, Boolean *colors_changed) {
    *top = s->dirty_top;
    *bottom = s->dirty_bottom;
    *colors_changed = s->colors_changed;
    mark_all_clean(s);
}

void screen_keep_black(Screen *s, Short x, Short y, Short width, Short height) {
    s->black_kept = 1;
    s->black_x = x;
    s->black_y = y;
    s->black_width = width;
    s->black_height = height;
    s->black_drawn_top = s->height;
    s->black_drawn_bottom = 0;
}

Boolean screen_kept_black(const Screen *s, Short x, Short y, Short width, Short height, Short *top,
                          Short *bottom) {
    if (!s->black_kept || s->black_x != x || s->black_y != y || s->black_width != width ||
        s->black_height != height)
        return 0;
    *top = s->black_drawn_top;
    *bottom = s->black_drawn_bottom;
    return 1;
}
