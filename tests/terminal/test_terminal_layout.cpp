// Where the terminal display puts the picture: whole, centred, in the
// monitor's shape, whatever the terminal's size and cells.
#include "pcclone.h"
#include "platform/terminal/terminal_parts.h"

#include <gtest/gtest.h>

namespace {

// Value-initialises the Screen, so members not set here are zero. The shape is passed apart from
// the pixel size because 320 x 200 shown as 4:3 does not have square pixels.
Screen screen_of(Short width, Short height, Short shape_x, Short shape_y) {
    Screen s{};
    s.width = width;
    s.height = height;
    s.shape_x = shape_x;
    s.shape_y = shape_y;
    return s;
}

TEST(TerminalLayout, ThePictureIsWholeCentredAndInTheMonitorsShape) {
    struct Case {
        const char *name;
        TerminalMode mode;
        TerminalSize size;
        TerminalLayout want;
    };
    // Symbol art counts two pixels to a cell's height, so 24 rows give 48. Fitted by width, 40
    // columns need 40 * 3 / 4 = 30 pixels, or 15 rows, and the spare 45 rows put the top at 22,
    // rounded down. In sixel mode 23 rows of 20 make 460 pixels, 460 * 4 / 3 = 613 wide, which
    // touches 62 columns of 10 and leaves 9 on the left.
    const Case cases[] = {
        // Cells twice as tall as wide: 4:3 is 64 x 24 cells in 80 x 24.
        {"symbols, 80 x 24", TerminalModeSymbols, {80, 24, 0, 0}, {8, 0, 64, 24, 64, 48}},
        {"symbols, 200 x 60", TerminalModeSymbols, {200, 60, 0, 0}, {20, 0, 160, 60, 160, 120}},
        {"symbols, a wide terminal is fitted by its width",
         TerminalModeSymbols,
         {40, 60, 0, 0},
         {0, 22, 40, 15, 40, 30}},
        {"symbols, square cells", TerminalModeSymbols, {80, 24, 8, 8}, {24, 0, 32, 24, 32, 48}},
        // Image modes keep the last row free and count in pixels.
        {"sixel, 80 x 24 of 10 x 20",
         TerminalModeSixel,
         {80, 24, 10, 20},
         {9, 0, 62, 23, 613, 460}},
        {"kitty, unknown cells", TerminalModeKitty, {80, 24, 0, 0}, {9, 0, 62, 23, 613, 460}},
    };
    const Screen s = screen_of(320, 200, 4, 3);
    for (const Case &c : cases) {
        const TerminalLayout got = terminal_layout(&s, &c.size, c.mode);
        // EXPECT rather than ASSERT lets the remaining fields and cases be checked after a
        // mismatch.
        EXPECT_EQ(got.column, c.want.column) << c.name;
        EXPECT_EQ(got.row, c.want.row) << c.name;
        EXPECT_EQ(got.columns, c.want.columns) << c.name;
        EXPECT_EQ(got.rows, c.want.rows) << c.name;
        EXPECT_EQ(got.pixel_width, c.want.pixel_width) << c.name;
        EXPECT_EQ(got.pixel_height, c.want.pixel_height) << c.name;
    }
}

TEST(TerminalLayout, ATinyTerminalStillGetsACell) {
    const Screen s = screen_of(320, 200, 4, 3);
    const TerminalSize one{1, 1, 0, 0};
    // Sixel's free last row would leave 1 - 1 = 0 rows here, and in symbols one column at 4:3 is
    // only 0.75 pixels high, so both modes need a minimum of one.
    for (TerminalMode mode : {TerminalModeSymbols, TerminalModeSixel}) {
        const TerminalLayout got = terminal_layout(&s, &one, mode);
        EXPECT_GE(got.columns, 1);
        EXPECT_GE(got.rows, 1);
        EXPECT_GE(got.pixel_width, 1);
        EXPECT_GE(got.pixel_height, 1);
    }
}

} // namespace
