// Symbol art: what the terminal shows after the painter's bytes, read back
// through a small model of a terminal, against the screen it was painted
// from; and paints of the changes alone against a paint of everything.
#include "pcclone.h"
#include "platform/terminal/terminal_parts.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

// The cells of a terminal: the colour each half of a cell shows, as the
// SGR codes that set them (0xRRGGBB in true colour, else the index).
struct ModelTerminal {
    int columns, rows;
    std::vector<unsigned> upper, lower;
    int row = 0, column = 0;
    unsigned fg = 0, bg = 0;
    bool fg_set = false, bg_set = false;

    ModelTerminal(int c, int r)
        : columns(c), rows(r), upper(static_cast<std::size_t>(c * r), 0xDEAD),
          lower(static_cast<std::size_t>(c * r), 0xDEAD) {}

    void put(bool half_block) {
        ASSERT_TRUE(bg_set) << "a cell written before its background was set";
        ASSERT_TRUE(row < rows && column < columns) << "a cell written outside the terminal";
        const auto at = static_cast<std::size_t>(row * columns + column);
        if (half_block) {
            ASSERT_TRUE(fg_set) << "a half block written before its colour was set";
        }
        upper[at] = half_block ? fg : bg;
        lower[at] = bg;
        ++column;
    }

    void sgr(const std::vector<unsigned> &p) {
        for (std::size_t i = 0; i < p.size(); ++i) {
            const unsigned v = p[i];
            if (v == 0) {
                fg_set = bg_set = false;
            } else if ((v == 38 || v == 48) && i + 1 < p.size()) {
                unsigned color = 0;
                if (p[i + 1] == 2) {
                    color = (p[i + 2] << 16) | (p[i + 3] << 8) | p[i + 4];
                    i += 4;
                } else {
                    color = p[i + 2];
                    i += 2;
                }
                (v == 38 ? fg : bg) = color;
                (v == 38 ? fg_set : bg_set) = true;
            } else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) {
                fg = v >= 90 ? v - 90 + 8 : v - 30;
                fg_set = true;
            } else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107)) {
                bg = v >= 100 ? v - 100 + 8 : v - 40;
                bg_set = true;
            }
        }
    }

    void feed(const std::string &bytes) {
        std::size_t i = 0;
        while (i < bytes.size()) {
            if (bytes.compare(i, 2, "\x1b[") == 0) {
                std::size_t end = i + 2;
                while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E))
                    ++end;
                ASSERT_LT(end, bytes.size()) << "a sequence cut short";
                std::vector<unsigned> p;
                const std::string params = bytes.substr(i + 2, end - i - 2);
                for (std::size_t at = 0; at <= params.size();) {
                    const std::size_t semi = std::min(params.find(';', at), params.size());
                    p.push_back(
                        static_cast<unsigned>(std::atoi(params.substr(at, semi - at).c_str())));
                    at = semi + 1;
                }
                if (bytes[end] == 'H') {
                    row = static_cast<int>(p[0]) - 1;
                    column = static_cast<int>(p.size() > 1 ? p[1] : 1) - 1;
                } else if (bytes[end] == 'm') {
                    sgr(p);
                } else {
                    ADD_FAILURE() << "an unexpected sequence ending in " << bytes[end];
                }
                i = end + 1;
            } else if (bytes.compare(i, 3, "\xE2\x96\x80") == 0) {
                put(true);
                i += 3;
            } else {
                ASSERT_EQ(bytes[i], ' ') << "an unexpected byte at " << i;
                put(false);
                ++i;
            }
        }
    }
};

struct Painted {
    Screen screen{};
    TerminalSetup setup;
    Painted() = default;
    Painted(const Painted &) = delete;
    Painted &operator=(const Painted &) = delete;
    ~Painted() { screen_close(&screen); }
};

void open_screen(Painted *p, Short width, Short height, TerminalColors colors, int columns,
                 int rows) {
    ASSERT_EQ(screen_open_memory(&p->screen, width, height), Success);
    p->screen.shape_x = 4;
    p->screen.shape_y = 3;
    for (int i = 0; i < ColorCount; ++i)
        p->screen.colors[i] = Color{static_cast<Uchar>(i % 64), static_cast<Uchar>((i * 7) % 64),
                                    static_cast<Uchar>((i * 13) % 64)};
    p->setup.mode = TerminalModeSymbols;
    p->setup.colors = colors;
    p->setup.size = TerminalSize{columns, rows, 0, 0};
    p->setup.layout = terminal_layout(&p->screen, &p->setup.size, TerminalModeSymbols);
}

// What a full paint of the screen as it is now shows.
ModelTerminal painted_whole(Painted *p) {
    ModelTerminal t(p->setup.size.columns, p->setup.size.rows);
    std::string out;
    symbol_painter.start(&p->setup);
    symbol_painter.paint(&p->screen, 0, p->screen.height, true, &out);
    symbol_painter.stop();
    t.feed(out);
    return t;
}

TEST(TerminalSymbols, EachHalfCellShowsTheScreenPixelNearestItsMiddle) {
    Painted p;
    open_screen(&p, 320, 200, TerminalTrueColor, 80, 24);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            p.screen.pixels[y * 320 + x] = static_cast<Pixel>((x / 40) + 8 * (y / 25));
    const ModelTerminal t = painted_whole(&p);
    const TerminalLayout &l = p.setup.layout;
    for (int r = 0; r < l.rows; ++r)
        for (int c = 0; c < l.columns; ++c) {
            const int x = (2 * c + 1) * 320 / (2 * l.columns);
            const auto at = static_cast<std::size_t>((l.row + r) * 80 + l.column + c);
            const int upper_y = (4 * r + 1) * 200 / (4 * l.rows);
            const int lower_y = (4 * r + 3) * 200 / (4 * l.rows);
            ASSERT_EQ(t.upper[at], terminal_rgb(&p.screen, p.screen.pixels[upper_y * 320 + x]))
                << "cell " << c << ", " << r;
            ASSERT_EQ(t.lower[at], terminal_rgb(&p.screen, p.screen.pixels[lower_y * 320 + x]))
                << "cell " << c << ", " << r;
        }
    EXPECT_EQ(t.upper[0], 0xDEADu) << "the picture is centred: column 0 is left alone";
}

// Paints of the rows that changed, frame after frame, leave the terminal as
// one paint of the last screen does, in every colour mode.
TEST(TerminalSymbols, PaintsOfTheChangesAloneMatchAPaintOfEverything) {
    for (TerminalColors colors : {TerminalTrueColor, Terminal256Colors, Terminal16Colors}) {
        Painted p;
        open_screen(&p, 64, 40, colors, 47, 19);
        ModelTerminal t(47, 19);
        std::mt19937 random(static_cast<unsigned>(colors) + 1);
        symbol_painter.start(&p.setup);
        for (int frame = 0; frame < 60; ++frame) {
            const int top = static_cast<int>(random() % 40);
            const int bottom =
                top + 1 + static_cast<int>(random() % static_cast<unsigned>(40 - top));
            for (int y = top; y < bottom; ++y)
                for (int x = 0; x < 64; ++x)
                    if (random() % 3 == 0)
                        p.screen.pixels[y * 64 + x] = static_cast<Pixel>(random() % 20);
            const bool all = frame % 17 == 0;
            if (all) p.screen.colors[3] = Color{63, 0, 0};
            std::string out;
            symbol_painter.paint(&p.screen, static_cast<Short>(top), static_cast<Short>(bottom),
                                 all, &out);
            t.feed(out);
        }
        symbol_painter.stop();
        const ModelTerminal whole = painted_whole(&p);
        EXPECT_EQ(t.upper, whole.upper) << "colour mode " << int{colors};
        EXPECT_EQ(t.lower, whole.lower) << "colour mode " << int{colors};
    }
}

TEST(TerminalSymbols, AnUnchangedScreenCostsNothing) {
    Painted p;
    open_screen(&p, 320, 200, Terminal256Colors, 80, 24);
    std::string out;
    symbol_painter.start(&p.setup);
    symbol_painter.paint(&p.screen, 0, 200, true, &out);
    out.clear();
    symbol_painter.paint(&p.screen, 0, 200, false, &out);
    symbol_painter.stop();
    EXPECT_EQ(out, "");
}

} // namespace
