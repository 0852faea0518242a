// Reads an animated GIF back with giflib and shows it as a browser would:
// each image drawn over the ones before it, transparent pixels left as
// they were, so that each step can be compared with a flic's picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GifFileType;

struct GifStep {
    int delay = 0; // hundredths of a second
    int disposal = 0;
    bool transparent = false;
    int transparent_index = -1;
    bool local_table = false;
    int left = 0, top = 0, width = 0, height = 0;
};

struct GifMovie {
    bool ok = false;
    std::string error;
    int width = 0, height = 0;
    bool loops = false; // has the loop extension
    int loop_count = -1;
    std::vector<GifStep> steps;
};

// Plays a GIF's images in order onto an RGB canvas (3 bytes a pixel,
// starting black).
class GifPlayer {
  public:
    explicit GifPlayer(const std::string &path);
    ~GifPlayer();
    GifPlayer(const GifPlayer &) = delete;
    GifPlayer &operator=(const GifPlayer &) = delete;

    const GifMovie &movie() const { return movie_; }
    // Draws the next image; false when none is left or it cannot be drawn
    // (outside the canvas, an index beyond its table: movie().error says).
    bool draw_next();
    std::size_t drawn() const { return next_; }
    const std::vector<std::uint8_t> &canvas() const { return canvas_; }

  private:
    GifFileType *gif_ = nullptr;
    GifMovie movie_;
    std::vector<std::uint8_t> canvas_;
    std::size_t next_ = 0;
};

// The GIF's description; ok only when every image can be drawn.
GifMovie gif_read(const std::string &path);
