// Symbol art: each cell of the picture shows two screen pixels, one above
// the other, as the upper half block in the upper pixel's colour on the
// lower pixel's colour (a space when both are the same). Pixels are taken
// nearest to each half cell's middle, so the colours are the screen's own,
// as exact as the terminal's colours allow. Only the cells whose colours
// changed since the last paint are written.
#include "platform/terminal/terminal_parts.h"

#include <array>
#include <cstdio>
#include <vector>

namespace {

// A cell's two colours as the terminal is told them: 0xRRGGBB in true
// colour, else an index into the terminal's 256 or 16 colours.
struct Cell {
    unsigned upper = 0;
    unsigned lower = 0;
    bool operator==(const Cell &) const = default;
};

constexpr unsigned unknown = 0xFFFFFFFFu;

struct Symbols {
    TerminalSetup setup;
    std::vector<Cell> cells;                   // what the terminal shows, row by row
    std::vector<int> column_x;                 // the screen column of each cell column
    std::array<unsigned, ColorCount> colors{}; // each screen colour for the terminal
    bool drawn = false;                        // whether cells holds what the terminal shows
    // The cursor and the colours the terminal has now, while painting.
    int cursor_row = -1;
    int cursor_column = -1;
    unsigned fg = unknown;
    unsigned bg = unknown;
};

Symbols painted;

// The text mode's sixteen colours, as the VGA showed them.
constexpr unsigned sixteen[16] = {0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA,
                                  0x00AAAA, 0xAAAAAA, 0x555555, 0xFF5555, 0x55FF55, 0xFFFF55,
                                  0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};

long distance(unsigned a, unsigned b) {
    const long dr = static_cast<long>((a >> 16) & 0xFF) - static_cast<long>((b >> 16) & 0xFF);
    const long dg = static_cast<long>((a >> 8) & 0xFF) - static_cast<long>((b >> 8) & 0xFF);
    const long db = static_cast<long>(a & 0xFF) - static_cast<long>(b & 0xFF);
    return dr * dr + dg * dg + db * db;
}

unsigned nearest_of_sixteen(unsigned rgb) {
    unsigned best = 0;
    for (unsigned i = 1; i < 16; ++i)
        if (distance(rgb, sixteen[i]) < distance(rgb, sixteen[best])) best = i;
    return best;
}

// The 256-colour table's 6 x 6 x 6 cube and its 24 greys.
unsigned cube_level(unsigned i) {
    return i == 0 ? 0 : 55 + 40 * i;
}

unsigned nearest_of_256(unsigned rgb) {
    auto nearest_level = [](unsigned v) {
        unsigned best = 0;
        for (unsigned i = 1; i < 6; ++i)
            if ((cube_level(i) > v ? cube_level(i) - v : v - cube_level(i)) <
                (cube_level(best) > v ? cube_level(best) - v : v - cube_level(best)))
                best = i;
        return best;
    };
    const unsigned r = nearest_level((rgb >> 16) & 0xFF);
    const unsigned g = nearest_level((rgb >> 8) & 0xFF);
    const unsigned b = nearest_level(rgb & 0xFF);
    const unsigned cube = 16 + 36 * r + 6 * g + b;
    const unsigned cube_rgb = (cube_level(r) << 16) | (cube_level(g) << 8) | cube_level(b);
    const unsigned average = (((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF)) / 3;
    const unsigned step = average < 8 ? 0 : std::min((average - 8) / 10, 23u);
    const unsigned grey = 8 + 10 * step;
    const unsigned grey_rgb = (grey << 16) | (grey << 8) | grey;
    return distance(rgb, grey_rgb) < distance(rgb, cube_rgb) ? 232 + step : cube;
}

void map_colors(const Screen *s) {
    for (int i = 0; i < ColorCount; ++i) {
        const unsigned rgb = terminal_rgb(s, i);
        painted.colors[static_cast<std::size_t>(i)] =
            painted.setup.colors == TerminalTrueColor   ? rgb
            : painted.setup.colors == Terminal256Colors ? nearest_of_256(rgb)
                                                        : nearest_of_sixteen(rgb);
    }
}

// Appends the SGR parameters that set colour c as foreground or background.
void append_color(std::string *out, unsigned c, bool foreground) {
    char text[24];
    switch (painted.setup.colors) {
    case TerminalTrueColor:
        std::snprintf(text, sizeof text, "%d;2;%u;%u;%u", foreground ? 38 : 48, (c >> 16) & 0xFF,
                      (c >> 8) & 0xFF, c & 0xFF);
        break;
    case Terminal256Colors:
        std::snprintf(text, sizeof text, "%d;5;%u", foreground ? 38 : 48, c);
        break;
    default:
        std::snprintf(text, sizeof text, "%u",
                      (c < 8 ? (foreground ? 30 : 40) : (foreground ? 90 : 100)) + (c & 7));
        break;
    }
    out->append(text);
}

void set_colors(std::string *out, unsigned fg, bool need_fg, unsigned bg) {
    const bool fg_changes = need_fg && fg != painted.fg;
    const bool bg_changes = bg != painted.bg;
    if (!fg_changes && !bg_changes) return;
    out->append("\x1b[");
    if (fg_changes) append_color(out, fg, true);
    if (fg_changes && bg_changes) out->push_back(';');
    if (bg_changes) append_color(out, bg, false);
    out->push_back('m');
    if (fg_changes) painted.fg = fg;
    painted.bg = bg;
}

void write_cell(std::string *out, int row, int column, const Cell &cell) {
    const int at_row = painted.setup.layout.row + row;
    const int at_column = painted.setup.layout.column + column;
    if (at_row != painted.cursor_row || at_column != painted.cursor_column) {
        char move[32];
        std::snprintf(move, sizeof move, "\x1b[%d;%dH", at_row + 1, at_column + 1);
        out->append(move);
    }
    if (cell.upper == cell.lower) {
        set_colors(out, 0, false, cell.lower);
        out->push_back(' ');
    } else {
        set_colors(out, cell.upper, true, cell.lower);
        out->append("\xE2\x96\x80"); // U+2580, the upper half block
    }
    painted.cursor_row = at_row;
    painted.cursor_column = at_column + 1;
}

// The screen row shown by half-cell row h (two to a cell row).
int screen_row(const Screen *s, int h) {
    const long long rows = painted.setup.layout.pixel_height;
    return static_cast<int>((2LL * h + 1) * s->height / (2 * rows));
}

void paint_row(const Screen *s, int row, std::string *out) {
    const Pixel *upper = s->pixels + static_cast<long>(screen_row(s, 2 * row)) * s->width;
    const Pixel *lower = s->pixels + static_cast<long>(screen_row(s, 2 * row + 1)) * s->width;
    const int columns = painted.setup.layout.columns;
    Cell *cells = painted.cells.data() + static_cast<std::ptrdiff_t>(row) * columns;
    for (int c = 0; c < columns; ++c) {
        const int x = painted.column_x[static_cast<std::size_t>(c)];
        const Cell now{painted.colors[upper[x]], painted.colors[lower[x]]};
        if (painted.drawn && now == cells[c]) continue;
        cells[c] = now;
        write_cell(out, row, c, now);
    }
}

void symbols_start(const TerminalSetup *setup) {
    painted = Symbols{};
    painted.setup = *setup;
    const TerminalLayout &layout = setup->layout;
    painted.cells.assign(
        static_cast<std::size_t>(layout.columns) * static_cast<std::size_t>(layout.rows), Cell{});
    painted.column_x.resize(static_cast<std::size_t>(layout.columns));
}

void symbols_paint(const Screen *s, Short top, Short bottom, bool all, std::string *out) {
    const TerminalLayout &layout = painted.setup.layout;
    if (all || !painted.drawn) {
        map_colors(s);
        for (int c = 0; c < layout.columns; ++c)
            painted.column_x[static_cast<std::size_t>(c)] =
                static_cast<int>((2LL * c + 1) * s->width / (2LL * layout.columns));
        painted.drawn = false;
        top = 0;
        bottom = s->height;
    }
    painted.cursor_row = painted.cursor_column = -1;
    painted.fg = painted.bg = unknown;
    for (int row = 0; row < layout.rows; ++row) {
        const int upper = screen_row(s, 2 * row);
        const int lower = screen_row(s, 2 * row + 1);
        const bool changed = (upper >= top && upper < bottom) || (lower >= top && lower < bottom);
        if (changed) paint_row(s, row, out);
    }
    painted.drawn = true;
    if (painted.fg != unknown || painted.bg != unknown) out->append("\x1b[0m");
}

void symbols_stop() {
    painted = Symbols{};
}

} // namespace

const TerminalPainter symbol_painter = {symbols_start, symbols_paint, symbols_stop, ""};
