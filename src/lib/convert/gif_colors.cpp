// The GIF driver's colours: the tables an image is coded with, the global
// table chosen from the colours that the whole pass shows, counted ahead on
// a frame walk of its own, and tables of an image's own when the global one
// does not serve.
#include "gif_parts.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace gif_parts {

bool same_color(const Color &a, const Color &b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

int table_size_for(int highest_index) {
    int size = 2;
    while (size <= highest_index)
        size *= 2;
    return size;
}

int table_bits(int size) {
    int bits = 1;
    while ((1 << bits) < size)
        ++bits;
    return bits;
}

namespace {

int color_key(const Color &c) {
    return (c.r << 12) | (c.g << 6) | c.b;
}

// The global table, when it shows every used index's colour (and has an
// entry to spare when transparent is wanted).
bool global_palette(const GifState *s, const Color colors[ColorCount], const bool used[ColorCount],
                    bool transparent, Palette *p) {
    bool taken[ColorCount]{};
    for (int i = 0; i < ColorCount; ++i) {
        if (!used[i]) continue;
        const Short at = s->global_index[static_cast<std::size_t>(color_key(colors[i]))];
        if (at < 0) return false;
        p->map[i] = static_cast<Uchar>(at);
        taken[at] = true;
    }
    p->local = false;
    p->transparent = -1;
    if (transparent) {
        for (int i = 0; i < s->global.size && p->transparent < 0; ++i)
            if (!taken[i]) p->transparent = i;
        if (p->transparent < 0) return false;
    }
    int highest = std::max(p->transparent, 0);
    for (int i = 0; i < ColorCount; ++i)
        if (taken[i]) highest = std::max(highest, i);
    p->global_bits = table_bits(table_size_for(highest));
    return true;
}

// A table of the image's own. It keeps the flic's indices when that costs
// no bigger table than one holding each colour once; otherwise each colour
// used gets one entry, in the order of the indices that first have it.
bool local_palette(const Color colors[ColorCount], const bool used[ColorCount], bool transparent,
                   Palette *p) {
    int highest = 0, free_index = -1, distinct = 0;
    std::vector<int> keys;
    for (int i = 0; i < ColorCount; ++i) {
        if (!used[i]) {
            if (free_index < 0) free_index = i;
            continue;
        }
        highest = i;
        const int key = color_key(colors[i]);
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
    distinct = static_cast<int>(keys.size());
    if (transparent && free_index < 0 && distinct == ColorCount) return false;
    const int same_size = table_size_for(transparent ? std::max(highest, free_index) : highest);
    const int compact_size = table_size_for(std::max(0, distinct - (transparent ? 0 : 1)));
    p->local = true;
    p->table = Table{};
    if (same_size <= compact_size && (!transparent || free_index >= 0)) {
        p->table.size = same_size;
        std::memcpy(p->table.colors, colors, sizeof p->table.colors);
        for (int i = 0; i < ColorCount; ++i)
            p->map[i] = static_cast<Uchar>(i);
        p->transparent = transparent ? free_index : -1;
        return true;
    }
    p->table.size = compact_size;
    for (int i = 0; i < ColorCount; ++i) {
        if (!used[i]) continue;
        const int key = color_key(colors[i]);
        const auto at = std::find(keys.begin(), keys.end(), key) - keys.begin();
        p->map[i] = static_cast<Uchar>(at);
        p->table.colors[at] = colors[i];
    }
    p->transparent = transparent ? distinct : -1;
    return true;
}

} // namespace

bool choose_palette(const GifState *s, const Color colors[ColorCount], const bool used[ColorCount],
                    bool transparent, Palette *p) {
    return global_palette(s, colors, used, transparent, p) ||
           local_palette(colors, used, transparent, p);
}

void choose_global(GifState *s, const Screen *screen) {
    bool used[ColorCount]{};
    const std::size_t count = s->shown.size();
    for (std::size_t i = 0; i < count; ++i)
        used[screen->pixels[i]] = true;
    std::vector<int> first;
    for (int i = 0; i < ColorCount; ++i)
        if (used[i]) first.push_back(color_key(screen->colors[i]));
    std::sort(first.begin(), first.end());
    first.erase(std::unique(first.begin(), first.end()), first.end());
    if (s->pass_colors.empty() || first != s->first_colors) {
        Palette own;
        local_palette(screen->colors, used, false, &own);
        s->global = own.table;
        return;
    }
    std::vector<Color> chosen;
    std::size_t others = ColorCount - first.size();
    for (const Color &c : s->pass_colors) {
        if (std::binary_search(first.begin(), first.end(), color_key(c)))
            chosen.push_back(c);
        else if (others > 0) {
            chosen.push_back(c);
            --others;
        }
    }
    s->global = Table{};
    s->global.size = table_size_for(static_cast<int>(chosen.size()) - 1);
    std::copy(chosen.begin(), chosen.end(), s->global.colors);
}

void make_global_index(GifState *s) {
    s->global_index.assign(std::size_t{1} << 18, -1);
    for (int i = s->global.size - 1; i >= 0; --i)
        s->global_index[static_cast<std::size_t>(color_key(s->global.colors[i]))] =
            static_cast<Short>(i);
}

namespace {

// Adds one to the count of each colour that the frame on the screen shows
// in what its image codes: in each row, the stretch from its first to its
// last change since the frame before, kept in before, or every row when
// whole.
void count_frame_colors(Screen *screen, bool whole, std::vector<Pixel> *before,
                        std::vector<Ulong> *counts) {
    Short top = 0, bottom = 0;
    Boolean colors_changed = 0;
    screen_take_changes(screen, &top, &bottom, &colors_changed);
    whole = whole || colors_changed;
    if (whole) {
        top = 0;
        bottom = screen->height;
    }
    const auto w = static_cast<std::size_t>(screen->width);
    // Four counts a colour, so that a run of one index does not wait on
    // its own count.
    Ulong uses[4][ColorCount] = {};
    const std::size_t first = static_cast<std::size_t>(std::max<Short>(top, 0)) * w;
    const Pixel *row = screen->pixels + first;
    Pixel *kept = before->data() + first;
    for (int y = std::max<Short>(top, 0); y < bottom; ++y, row += w, kept += w) {
        std::size_t x = 0, end = w;
        if (!whole) {
            // Only the stretch from the row's first change to its last.
            x = bytes_first_difference(row, kept, w);
            if (x == end) continue;
            end = bytes_difference_end(row, kept, w);
            std::memcpy(kept + x, row + x, end - x);
        } else {
            std::memcpy(kept, row, w);
        }
        for (; x + 4 <= end; x += 4) {
            ++uses[0][row[x]];
            ++uses[1][row[x + 1]];
            ++uses[2][row[x + 2]];
            ++uses[3][row[x + 3]];
        }
        for (; x < end; ++x)
            ++uses[0][row[x]];
    }
    // A colour counts once a frame however many pixels show it: the
    // colours of the most images go first in the global table, so that
    // the most images need only its first entries and code with the
    // shortest codes.
    int keys[ColorCount];
    int used = 0;
    for (int i = 0; i < ColorCount; ++i)
        if (uses[0][i] + uses[1][i] + uses[2][i] + uses[3][i] > 0)
            keys[used++] = color_key(screen->colors[i]);
    std::sort(keys, keys + used);
    for (int k = 0; k < used; ++k)
        if (k == 0 || keys[k] != keys[k - 1]) ++(*counts)[static_cast<std::size_t>(keys[k])];
}

// The keys of the colours that frame 1, on the screen, shows, in order.
void note_first_colors(GifState *s, const Screen *screen) {
    bool used[ColorCount]{};
    for (std::size_t i = 0; i < s->shown.size(); ++i)
        used[screen->pixels[i]] = true;
    for (int i = 0; i < ColorCount; ++i)
        if (used[i]) s->first_colors.push_back(color_key(screen->colors[i]));
    std::sort(s->first_colors.begin(), s->first_colors.end());
    s->first_colors.erase(std::unique(s->first_colors.begin(), s->first_colors.end()),
                          s->first_colors.end());
}

} // namespace

void count_pass_colors(GifState *s, const OutputParams *params) {
    Flic flic{};
    if (flic_open(&flic, params->input) < 0) return;
    Screen screen{};
    if (screen_open_memory(&screen, params->width, params->height) < 0) {
        flic_close(&flic);
        return;
    }
    std::vector<Ulong> counts;
    try {
        counts.assign(std::size_t{1} << 18, 0);
        std::vector<Pixel> before(s->shown.size());
        FlicWalk walk;
        flic_walk_begin(&walk, &flic, &screen, false);
        while (flic_walk_next(&walk) == Success) {
            count_frame_colors(&screen, walk.index == 1, &before, &counts);
            if (walk.index == 1) note_first_colors(s, &screen);
        }
    } catch (const std::bad_alloc &) {
        screen_close(&screen);
        flic_close(&flic);
        throw;
    }
    screen_close(&screen);
    flic_close(&flic);
    std::vector<int> keys;
    for (std::size_t key = 0; key < counts.size(); ++key)
        if (counts[key] > 0) keys.push_back(static_cast<int>(key));
    std::stable_sort(keys.begin(), keys.end(), [&counts](int a, int b) {
        return counts[static_cast<std::size_t>(a)] > counts[static_cast<std::size_t>(b)];
    });
    for (const int key : keys)
        s->pass_colors.push_back(Color{static_cast<Uchar>(key >> 12),
                                       static_cast<Uchar>((key >> 6) & 0x3F),
                                       static_cast<Uchar>(key & 0x3F)});
}

} // namespace gif_parts
