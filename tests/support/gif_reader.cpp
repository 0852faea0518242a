/*
 * Decodes a whole GIF with giflib at construction, then paints its images one at a time onto an
 * RGB canvas. The constructor fills in the movie description and a black canvas; each successful
 * draw_next paints the image at next_ and moves on, so canvas() shows the result of the images
 * drawn so far. A failure leaves ok false with a message, and draw_next then refuses to go on.
 * gif_read plays to the end and hands back the description.
 */
#include "gif_reader.h"

#include <gif_lib.h>

#include <cstring>

namespace {

// The count sits in the block after the one with the name, so the scan stops one short of the last
// block. Its bytes are 1, then the count, low byte first: 1, 44, 1 gives 44 + 256 = 300. A data
// block of another form still returns true but leaves *count as it was.
bool find_loop(const SavedImage &image, int *count) {
    for (int i = 0; i + 1 < image.ExtensionBlockCount; ++i) {
        const ExtensionBlock &b = image.ExtensionBlocks[i];
        if (b.Function != APPLICATION_EXT_FUNC_CODE || b.ByteCount != 11 ||
            std::memcmp(b.Bytes, "NETSCAPE2.0", 11) != 0)
            continue;
        const ExtensionBlock &data = image.ExtensionBlocks[i + 1];
        if (data.ByteCount == 3 && data.Bytes[0] == 1) *count = data.Bytes[1] | data.Bytes[2] << 8;
        return true;
    }
    return false;
}

GifStep describe(GifFileType *gif, int index) {
    const GifImageDesc &d = gif->SavedImages[index].ImageDesc;
    GifStep step;
    step.left = d.Left;
    step.top = d.Top;
    step.width = d.Width;
    step.height = d.Height;
    step.local_table = d.ColorMap != nullptr;
    GraphicsControlBlock gcb{};
    // Set beforehand because an image without a graphics control block leaves gcb untouched: the
    // index then stays -1, which no raster byte equals, so draw_next skips no pixel.
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, index, &gcb);
    step.delay = gcb.DelayTime;
    step.disposal = gcb.DisposalMode;
    step.transparent = gcb.TransparentColor != NO_TRANSPARENT_COLOR;
    step.transparent_index = gcb.TransparentColor;
    return step;
}

} // namespace

GifPlayer::GifPlayer(const std::string &path) {
    int code = 0;
    gif_ = DGifOpenFileName(path.c_str(), &code);
    if (gif_ == nullptr) {
        movie_.error = GifErrorString(code);
        return;
    }
    // gif_ stays set when this fails, so the destructor still closes it.
    if (DGifSlurp(gif_) != GIF_OK) {
        movie_.error = GifErrorString(gif_->Error);
        return;
    }
    movie_.ok = true;
    movie_.width = gif_->SWidth;
    movie_.height = gif_->SHeight;
    if (gif_->ImageCount > 0) movie_.loops = find_loop(gif_->SavedImages[0], &movie_.loop_count);
    for (int i = 0; i < gif_->ImageCount; ++i)
        movie_.steps.push_back(describe(gif_, i));
    canvas_.assign(
        static_cast<std::size_t>(gif_->SWidth) * static_cast<std::size_t>(gif_->SHeight) * 3, 0);
}

GifPlayer::~GifPlayer() {
    int code = 0;
    if (gif_ != nullptr) DGifCloseFile(gif_, &code);
}

bool GifPlayer::draw_next() {
    if (!movie_.ok || next_ >= movie_.steps.size()) return false;
    const int index = static_cast<int>(next_);
    const SavedImage &image = gif_->SavedImages[index];
    const GifImageDesc &d = image.ImageDesc;
    const GifStep &step = movie_.steps[next_];
    const std::string which = "image " + std::to_string(index);
    if (d.Left + d.Width > gif_->SWidth || d.Top + d.Height > gif_->SHeight) {
        movie_.error = which + " lies outside the canvas";
        return movie_.ok = false;
    }
    const ColorMapObject *map = d.ColorMap != nullptr ? d.ColorMap : gif_->SColorMap;
    if (map == nullptr) {
        movie_.error = which + " has no colour table";
        return movie_.ok = false;
    }
    for (int y = 0; y < d.Height; ++y)
        for (int x = 0; x < d.Width; ++x) {
            const int value = image.RasterBits[y * d.Width + x];
            if (value == step.transparent_index) continue;
            // Pixels painted before a bad index stay on the canvas, and next_ does not advance.
            if (value >= map->ColorCount) {
                movie_.error = which + " uses index " + std::to_string(value) + " beyond its table";
                return movie_.ok = false;
            }
            const GifColorType &c = map->Colors[value];
            const std::size_t at =
                (static_cast<std::size_t>(d.Top + y) * static_cast<std::size_t>(gif_->SWidth) +
                 static_cast<std::size_t>(d.Left + x)) *
                3;
            canvas_[at] = c.Red;
            canvas_[at + 1] = c.Green;
            canvas_[at + 2] = c.Blue;
        }
    ++next_;
    return true;
}

GifMovie gif_read(const std::string &path) {
    GifPlayer player(path);
    while (player.draw_next()) {
    }
    return player.movie();
}
