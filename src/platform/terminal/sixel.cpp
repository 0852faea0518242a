// Sixel images, written from the screen's own colour table. The screen is
// scaled nearest neighbour to the layout's size in pixels, so the pixels
// stay sharp and every colour is a screen colour, set in a colour register
// of the same number (in percent, as sixel gives colours). After the first
// picture only the cells around what changed are drawn again: a band of
// whole cells and whole sixel lines, so that no image ends inside a cell
// (terminals cut images at cells) and none reaches past the picture's own
// cells. libchafa's sixels are not used: they quantize the colours and
// take tens of milliseconds a picture, where these are exact and cheap.
#include "platform/terminal/image_parts.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace {

// A run of columns where a colour has the same six bits.
struct Mark {
    int x;
    int count;
    Uchar bits;
};

struct Sixel {
    TerminalSetup setup;
    ImageCopy copy;
    int cell_width = assumed_cell_width;
    int cell_height = assumed_cell_height;
    int width = 0; // the picture in the terminal's pixels
    int height = 0;
    int block = 6;             // a band's rows come in blocks of whole cells and whole sixel lines
    std::vector<int> column_x; // the screen column of each picture column
    std::vector<int> row_y;    // the screen row of each picture row
    std::array<unsigned, ColorCount> rgb{};
    // The sixel line being drawn: for each colour the columns where it is
    // and its six bits there, and the colours used, in order.
    std::array<std::vector<Mark>, ColorCount> marks;
    std::vector<Pixel> used;
    std::array<bool, ColorCount> defined{}; // colour registers set in this image
};

Sixel sixel;

void sixel_start(const TerminalSetup *setup) {
    sixel = Sixel{};
    sixel.setup = *setup;
    const TerminalLayout &layout = setup->layout;
    if (setup->size.cell_width > 0 && setup->size.cell_height > 0) {
        sixel.cell_width = setup->size.cell_width;
        sixel.cell_height = setup->size.cell_height;
    }
    sixel.width = std::max(layout.pixel_width, 1);
    sixel.height = std::max(layout.pixel_height, 1);
    // The last sixel line is six rows tall whatever the picture's height:
    // rather than let it reach the row below the picture's cells, which may
    // be the terminal's last, the picture is made up to five rows shorter.
    if ((sixel.height + 5) / 6 * 6 > layout.rows * sixel.cell_height && sixel.height >= 6)
        sixel.height = sixel.height / 6 * 6;
    sixel.block = std::lcm(sixel.cell_height, 6);
}

void map_screen(const Screen *s) {
    sixel.column_x.resize(static_cast<std::size_t>(sixel.width));
    for (int x = 0; x < sixel.width; ++x)
        sixel.column_x[static_cast<std::size_t>(x)] =
            static_cast<int>((2LL * x + 1) * s->width / (2LL * sixel.width));
    sixel.row_y.resize(static_cast<std::size_t>(sixel.height));
    for (int y = 0; y < sixel.height; ++y)
        sixel.row_y[static_cast<std::size_t>(y)] =
            static_cast<int>((2LL * y + 1) * s->height / (2LL * sixel.height));
    for (int i = 0; i < ColorCount; ++i)
        sixel.rgb[static_cast<std::size_t>(i)] = terminal_rgb(s, i);
}

// The first picture column or row that shows screen column or row v or one
// after it.
int first_showing(const std::vector<int> &map, int v) {
    return static_cast<int>(std::lower_bound(map.begin(), map.end(), v) - map.begin());
}

int round_up(int v, int unit) {
    return (v + unit - 1) / unit * unit;
}

// Appends a number in decimal; snprintf, called for every colour of every
// line, took a fifth of a busy picture's time.
void append_number(std::string *out, unsigned v) {
    char text[12];
    char *end = text + sizeof text;
    char *at = end;
    do {
        *--at = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0);
    out->append(at, static_cast<std::size_t>(end - at));
}

void append_run(std::string *out, char c, int count) {
    if (count >= 4) {
        out->push_back('!');
        append_number(out, static_cast<unsigned>(count));
        out->push_back(c);
    } else {
        out->append(static_cast<std::size_t>(count), c);
    }
}

// Selects colour register c, setting it to the screen's colour c the first
// time in an image.
void select_color(std::string *out, Pixel c) {
    out->push_back('#');
    append_number(out, c);
    if (sixel.defined[c]) return;
    // ;2: red, green and blue follow, in percent.
    out->append(";2");
    const unsigned rgb = sixel.rgb[c];
    for (int shift : {16, 8, 0}) {
        out->push_back(';');
        append_number(out, (((rgb >> shift) & 0xFF) * 100 + 127) / 255);
    }
    sixel.defined[c] = true;
}

// Appends the sixel line of picture rows y .. y + rows - 1 (rows <= 6),
// columns x0 .. x1 - 1: each colour used, with the columns where it is.
// Each colour keeps a list of its columns, so that the work is that of the
// pixels, not of the colours times the width.
void draw_line(const Screen *s, int y, int rows, int x0, int x1, std::string *out) {
    const Pixel *from[6];
    for (int k = 0; k < rows; ++k)
        from[k] =
            s->pixels +
            static_cast<std::ptrdiff_t>(sixel.row_y[static_cast<std::size_t>(y + k)]) * s->width;
    sixel.used.clear();
    for (int x = x0; x < x1; ++x) {
        const int sx = sixel.column_x[static_cast<std::size_t>(x)];
        // The column's colours and their bits.
        Pixel colors[6];
        Uchar bits[6];
        int count = 0;
        for (int k = 0; k < rows; ++k) {
            const Pixel c = from[k][sx];
            int j = 0;
            while (j < count && colors[j] != c)
                ++j;
            if (j == count) {
                colors[count] = c;
                bits[count++] = 0;
            }
            bits[j] = static_cast<Uchar>(bits[j] | (1u << k));
        }
        for (int j = 0; j < count; ++j) {
            std::vector<Mark> &marks = sixel.marks[colors[j]];
            if (marks.empty()) sixel.used.push_back(colors[j]);
            if (!marks.empty() && marks.back().x + marks.back().count == x &&
                marks.back().bits == bits[j])
                ++marks.back().count;
            else
                marks.push_back(Mark{x, 1, bits[j]});
        }
    }
    for (std::size_t i = 0; i < sixel.used.size(); ++i) {
        const Pixel c = sixel.used[i];
        std::vector<Mark> &marks = sixel.marks[c];
        select_color(out, c);
        int at = x0; // the column the next sixel goes to
        for (const Mark &mark : marks) {
            if (mark.x > at) append_run(out, '?', mark.x - at);
            append_run(out, static_cast<char>(63 + mark.bits), mark.count);
            at = mark.x + mark.count;
        }
        marks.clear();
        if (i + 1 < sixel.used.size()) out->push_back('$');
    }
}

void sixel_paint(const Screen *s, Short top, Short bottom, bool all, std::string *out) {
    bool whole = false;
    const ImageRect r = image_changes(&sixel.copy, s, top, bottom, all, &whole);
    if (r.width == 0 || r.height == 0) return;
    if (whole) map_screen(s);
    // The cells that show the pixels that changed; a change that no
    // picture pixel shows (a picture smaller than the screen) draws nothing.
    const int px0 = first_showing(sixel.column_x, r.x);
    const int px1 = first_showing(sixel.column_x, r.x + r.width);
    const int py0 = first_showing(sixel.row_y, r.y);
    const int py1 = first_showing(sixel.row_y, r.y + r.height);
    if (px0 >= px1 || py0 >= py1) return;
    const int x0 = px0 / sixel.cell_width * sixel.cell_width;
    const int x1 = std::min(round_up(px1, sixel.cell_width), sixel.width);
    const int y0 = py0 / sixel.block * sixel.block;
    const int y1 = std::min(round_up(py1, sixel.block), sixel.height);
    const TerminalLayout &layout = sixel.setup.layout;
    image_move_to(out, layout.column + x0 / sixel.cell_width, layout.row + y0 / sixel.cell_height);
    // P2 = 1: pixels not drawn are left as they are. The raster attributes
    // give square pixels and the image's size.
    char head[64];
    std::snprintf(head, sizeof head, "\x1bP0;1;0q\"1;1;%d;%d", x1 - x0, y1 - y0);
    out->append(head);
    sixel.defined.fill(false);
    for (int y = y0; y < y1; y += 6) {
        draw_line(s, y, std::min(6, y1 - y), x0, x1, out);
        if (y + 6 < y1) out->push_back('-');
    }
    out->append("\x1b\\");
}

void sixel_stop() {
    sixel = Sixel{};
}

} // namespace

const TerminalPainter sixel_painter = {sixel_start, sixel_paint, sixel_stop, ""};
