// The demo flic that scripts/play-demo shows: its ball looks round on the
// monitor, the pixels' shape taken into account.
#include "flic.h"
#include "pixel_shape.h"
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// tools/make_demo.cpp draws the ball in these colour indices, on top of the
// rest; the scrolling bars lie below it.
constexpr unsigned ball_first = 80;
constexpr unsigned ball_last = 95;

struct Box {
    int left, top, right, bottom; // inclusive; right < left when empty
};

Box ball_box(const Screen &screen) {
    Box box{screen.width, screen.height, -1, -1};
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x) {
            const unsigned index = screen.pixels[y * screen.width + x];
            if (index < ball_first || index > ball_last) continue;
            box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x),
                   std::max(box.bottom, y)};
        }
    return box;
}

} // namespace

TEST(Demo, TheBallIsRoundOnTheMonitor) {
    Flic flic{};
    ASSERT_EQ(flic_open(&flic, DEMO_FLC), Success);
    Screen screen{};
    ASSERT_EQ(screen_open_memory(&screen, static_cast<Short>(flic.head.width),
                                 static_cast<Short>(flic.head.height)),
              Success);
    const PixelShape shape =
        pixel_shape_for(static_cast<Short>(flic.head.width), static_cast<Short>(flic.head.height));
    ASSERT_EQ(shape.width * 6, shape.height * 5) << "the demo is 320 x 200, pixels 5:6";
    FlicWalk walk{};
    flic_walk_begin(&walk, &flic, &screen, false);
    int measured = 0;
    while (flic_walk_next(&walk) == Success) {
        SCOPED_TRACE("frame " + std::to_string(walk.index));
        const Box box = ball_box(screen);
        ASSERT_GE(box.right, box.left) << "no ball";
        // Only a ball clear of the picture's edges shows its whole shape.
        if (box.left == 0 || box.top == 0 || box.right == screen.width - 1 ||
            box.bottom == screen.height - 1)
            continue;
        const double width = (box.right - box.left + 1) * double(shape.width) / shape.height;
        const double height = box.bottom - box.top + 1;
        // Within a pixel of round, each way.
        EXPECT_NEAR(width / height, 1.0, 2.0 / height) << width << " x " << height;
        ++measured;
    }
    EXPECT_GT(measured, 10);
    screen_close(&screen);
    flic_close(&flic);
}
