// Checks that a GIF written from a flic shows, step by step, exactly the
// flic's pictures in its colours, at the flic's pace.
#pragma once

#include <cstddef>
#include <string>

namespace gif_checks {

// How the GIF was asked to show the picture: --aspect gives a 320 x 200
// picture every fifth row twice, from the first, and the other sizes of the
// old display modes square pixels likewise; --scale repeats pixels.
struct Shape {
    bool aspect = false;
    int scale = 1;
};

// Plays the flic's pass with the reader and the GIF with giflib side by
// side: frames that change nothing are merged into the one before; a GIF
// image that changes nothing may only carry on a delay longer than one
// image holds; a picture may be drawn by several images, each before the
// last of no delay. Every picture must match in RGB, delays must add up to the
// rounded running total, each picture lasts its frames' time within 10
// ms and the pass the header's time within 5 ms. Returns the number of
// distinct pictures.
std::size_t expect_shows(const std::string &gif_path, const std::string &flic_path,
                         Shape shape = {});

} // namespace gif_checks
