// Where the picture goes on the terminal: whole, centred, in the shape of
// the monitor that showed the screen's video mode.
#include "platform/terminal/terminal_parts.h"

#include <algorithm>
#include <cstdlib>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Turns the terminal's measurements and the screen's shape into the box that the painters draw in.
// terminal_read_size takes the cell counts from the tty, or from the environment when the tty
// gives none. terminal_layout then fits the shape into that room, counting in cells for symbols
// and in pixels for images, and centres the result. Nothing is kept between calls, so a resized
// terminal needs both again, in that order.
int from_environment(const char *name, int otherwise) {
    const char *text = std::getenv(name);
    if (text == nullptr) return otherwise;
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Text such as "80x", an empty value and zero all give the fallback; an overflowing number is
    // clamped by strtol and fails the upper limit.
    return end != text && *end == '\0' && value > 0 && value <= 10000 ? static_cast<int>(value)
                                                                      : otherwise;
}

// The largest w x h of shape shape_x : shape_y, counted in units of
// unit_w x unit_h, within room_w x room_h units; at least 1 x 1.
void fit(long long shape_x, long long shape_y, long long unit_w, long long unit_h, long long room_w,
         long long room_h, int *w, int *h) {
    long long width = room_w;
    // Half the divisor is added to round to nearest. With 8 x 16 cells, 4:3 in 80 x 24 gives 30
    // rows, too many, so the height becomes 24 and the width 64.
    long long height = (width * unit_w * shape_y + unit_h * shape_x / 2) / (unit_h * shape_x);
    if (height > room_h) {
        height = room_h;
        width = (height * unit_h * shape_x + unit_w * shape_y / 2) / (unit_w * shape_y);
    }
    *w = static_cast<int>(std::clamp<long long>(width, 1, std::max<long long>(room_w, 1)));
    *h = static_cast<int>(std::clamp<long long>(height, 1, std::max<long long>(room_h, 1)));
}

} // namespace

TerminalSize terminal_read_size() {
    TerminalSize size;
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        size.columns = ws.ws_col;
        size.rows = ws.ws_row;
        if (ws.ws_xpixel > 0 && ws.ws_ypixel > 0) {
            size.cell_width = ws.ws_xpixel / ws.ws_col;
            size.cell_height = ws.ws_ypixel / ws.ws_row;
        }
        return size;
    }
    size.columns = from_environment("COLUMNS", size.columns);
    size.rows = from_environment("LINES", size.rows);
    return size;
}

TerminalLayout terminal_layout(const Screen *s, const TerminalSize *size, TerminalMode mode) {
    TerminalLayout layout;
    // A division in terminal_read_size can give 0, so both sizes must be positive or both are
    // assumed.
    const bool known = size->cell_width > 0 && size->cell_height > 0;
    const int cell_w = known ? size->cell_width : assumed_cell_width;
    const int cell_h = known ? size->cell_height : assumed_cell_height;
    if (mode == TerminalModeSymbols) {
        fit(s->shape_x, s->shape_y, cell_w, cell_h, size->columns, size->rows, &layout.columns,
            &layout.rows);
        layout.pixel_width = layout.columns;
        layout.pixel_height = layout.rows * 2;
    } else {
        const int rows = std::max(size->rows - 1, 1);
        fit(s->shape_x, s->shape_y, 1, 1, static_cast<long long>(size->columns) * cell_w,
            static_cast<long long>(rows) * cell_h, &layout.pixel_width, &layout.pixel_height);
        // Rounded up, so that a partly covered cell counts as the picture's.
        layout.columns = (layout.pixel_width + cell_w - 1) / cell_w;
        layout.rows = (layout.pixel_height + cell_h - 1) / cell_h;
    }
    // Matches the row held back from images above, keeping it below the picture.
    const int free_rows = mode == TerminalModeSymbols ? 0 : 1;
    layout.column = std::max(0, (size->columns - layout.columns) / 2);
    layout.row = std::max(0, (size->rows - free_rows - layout.rows) / 2);
    return layout;
}
