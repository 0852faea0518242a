// What the parts of the terminal display share: the terminal's size, where
// the picture goes on it, and the painters that turn the screen into the
// bytes a terminal draws.
#pragma once

#include "platform/device.h"

#include <string>

// How many colours symbol art may use.
enum TerminalColors : Uchar { TerminalTrueColor, Terminal256Colors, Terminal16Colors };

// The terminal's size in cells, and a cell's size in pixels (0 x 0 when the
// terminal does not say).
struct TerminalSize {
    int columns = 80;
    int rows = 24;
    int cell_width = 0;
    int cell_height = 0;
};

// Where the picture lies on the terminal, whole, centred and in the shape of
// the monitor: the cells it covers (from 0), and in image modes its size in
// the terminal's pixels (at most the cells' pixels; the image is drawn from
// the top-left corner of cell column, row).
struct TerminalLayout {
    int column = 0;
    int row = 0;
    int columns = 0;
    int rows = 0;
    int pixel_width = 0;
    int pixel_height = 0;
};

// Everything a painter is set up with.
struct TerminalSetup {
    TerminalMode mode = TerminalModeSymbols; // never TerminalModeAuto here
    TerminalColors colors = TerminalTrueColor;
    TerminalSize size;
    TerminalLayout layout;
};

// The cell size assumed when a terminal does not give its own, in pixels.
constexpr int assumed_cell_width = 10;
constexpr int assumed_cell_height = 20;

// A painter turns the screen into bytes for the terminal. start sets it up
// for a setup (when the display opens, after a resize, after the terminal
// came back from another program): the next paint then draws the whole
// picture. paint appends to out the bytes that make the terminal show rows
// top .. bottom - 1 of the screen as they are now (all: the whole picture,
// as after a change of colours), drawing only what differs from what it
// drew before where its protocol allows; it may append nothing. stop frees
// what start took. leave is written before the terminal is given back
// (an image protocol's "forget every image"), or is empty.
struct TerminalPainter {
    void (*start)(const TerminalSetup *setup);
    void (*paint)(const Screen *s, Short top, Short bottom, bool all, std::string *out);
    void (*stop)();
    const char *leave;
};

extern const TerminalPainter symbol_painter; // symbols.cpp
extern const TerminalPainter kitty_painter;  // images.cpp
extern const TerminalPainter sixel_painter;  // images.cpp
extern const TerminalPainter iterm_painter;  // images.cpp

// The layout of screen s on a terminal of this size in this mode
// (layout.cpp). Symbols: every cell shows two screen rows' worth of picture
// as an upper and a lower half; images: the picture in pixels, with the
// last row of cells kept free, since an image that reaches it may scroll
// the terminal.
TerminalLayout terminal_layout(const Screen *s, const TerminalSize *size, TerminalMode mode);

// The mode to draw in (asked, or for TerminalModeAuto what the terminal
// says it supports) and the colours symbol art may use (detect.cpp). Reads
// the environment and, when standard input and output are the terminal,
// asks it; fills in the cell size when the terminal gives one.
void terminal_detect(TerminalMode asked, TerminalSetup *setup);

// The terminal's size: from standard output when it is a terminal, else
// from COLUMNS and LINES, else 80 x 24 (layout.cpp).
TerminalSize terminal_read_size();

// The colour of screen colour index i as 8-bit RGB, packed 0xRRGGBB.
inline unsigned terminal_rgb(const Screen *s, int i) {
    const Color &c = s->colors[i];
    return (unsigned{widen_component(c.r)} << 16) | (unsigned{widen_component(c.g)} << 8) |
           widen_component(c.b);
}
