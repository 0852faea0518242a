// flicmake's colour reduction: frames of any number of colours brought to a
// table of at most the colours asked for, by libimagequant (the quantizer
// behind pngquant). Its tables are rounded to six bits a component, what a
// flic holds, so that no colour loses more when the flic is written.
//
// libimagequant is GPL-3+: it is linked only into this library, flicmake's
// picture input, never into libkineshow or another program.
#include "image_parts.h"

#include <libimagequant.h>

namespace image_parts {

namespace {

// The low bits of each component that the table leaves out: a flic keeps
// six of eight. libimagequant rounds an entry's component c to
// (c & ~3) | (c >> 6), which is the six bits c >> 2 widened as the reader
// widens them.
constexpr int dropped_bits = 2;

bool liq_failed(liq_error code, std::string *error) {
    if (code == LIQ_OK) return true;
    *error = code == LIQ_OUT_OF_MEMORY
                 ? std::string("out of memory")
                 : "colour reduction failed (libimagequant error " + std::to_string(code) + ")";
    return false;
}

// The frame as libimagequant takes it, four bytes a pixel, opaque. The
// image reads q->rgba until it is destroyed.
liq_image *rgba_image(Quantizer *q, const Uchar *rgb, Ulong width, Ulong height,
                      std::string *error) {
    const std::size_t n = static_cast<std::size_t>(width) * height;
    q->rgba.resize(4 * n);
    for (std::size_t p = 0; p < n; ++p) {
        q->rgba[4 * p] = rgb[3 * p];
        q->rgba[4 * p + 1] = rgb[3 * p + 1];
        q->rgba[4 * p + 2] = rgb[3 * p + 2];
        q->rgba[4 * p + 3] = 255;
    }
    liq_image *image = liq_image_create_rgba(q->attr, q->rgba.data(), static_cast<int>(width),
                                             static_cast<int>(height), 0);
    if (image == nullptr) *error = "out of memory";
    return image;
}

void note_error(Quantizer *q, liq_result *table) {
    const double e = liq_get_quantization_error(table);
    if (e > q->error) q->error = e;
}

// The frame remapped to the table and indexed.
bool remap(Quantizer *q, liq_result *table, liq_image *image, Indexer *ix, std::size_t n,
           EncodeFrame *frame, std::string *error) {
    if (!liq_failed(liq_set_dithering_level(table, q->settings.dither ? 1.0f : 0.0f), error))
        return false;
    q->indices.resize(n);
    if (!liq_failed(liq_write_remapped_image(table, image, q->indices.data(), n), error))
        return false;
    const liq_palette *palette = liq_get_palette(table);
    Rgb colors[ColorCount];
    const int count = static_cast<int>(std::min<unsigned>(palette->count, ColorCount));
    for (int k = 0; k < count; ++k)
        colors[k] = Rgb{palette->entries[k].r, palette->entries[k].g, palette->entries[k].b};
    index_quantized(ix, q->indices.data(), n, colors, count, frame);
    // Known once an image is remapped, for a table made from a histogram.
    note_error(q, table);
    return true;
}

} // namespace

Quantizer::~Quantizer() {
    if (table != nullptr) liq_result_destroy(table);
    if (histogram != nullptr) liq_histogram_destroy(histogram);
    if (attr != nullptr) liq_attr_destroy(attr);
}

bool quantize_start(Quantizer *q, const InputQuantize *settings, std::string *error) {
    q->settings = *settings;
    q->attr = liq_attr_create();
    if (q->attr == nullptr) {
        *error = "out of memory";
        return false;
    }
    return liq_failed(liq_set_max_colors(q->attr, settings->colors), error) &&
           liq_failed(liq_set_min_posterization(q->attr, dropped_bits), error);
}

bool quantize_add(Quantizer *q, const Uchar *rgb, Ulong width, Ulong height, std::string *error) {
    if (q->histogram == nullptr) q->histogram = liq_histogram_create(q->attr);
    if (q->histogram == nullptr) {
        *error = "out of memory";
        return false;
    }
    liq_image *image = rgba_image(q, rgb, width, height, error);
    if (image == nullptr) return false;
    const liq_error code = liq_histogram_add_image(q->histogram, q->attr, image);
    liq_image_destroy(image);
    return liq_failed(code, error);
}

bool quantize_make_table(Quantizer *q, std::string *error) {
    if (q->histogram == nullptr) return true; // no frame: no table
    if (!liq_failed(liq_histogram_quantize(q->histogram, q->attr, &q->table), error)) return false;
    liq_histogram_destroy(q->histogram);
    q->histogram = nullptr;
    return true;
}

bool quantize_frame(Quantizer *q, Indexer *ix, const Uchar *rgb, Ulong width, Ulong height,
                    EncodeFrame *frame, std::string *error) {
    liq_image *image = rgba_image(q, rgb, width, height, error);
    if (image == nullptr) return false;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    bool ok = false;
    if (q->table != nullptr) {
        ok = remap(q, q->table, image, ix, n, frame, error);
    } else {
        liq_result *own = nullptr;
        ok = liq_failed(liq_image_quantize(image, q->attr, &own), error);
        if (ok) ok = remap(q, own, image, ix, n, frame, error);
        if (own != nullptr) liq_result_destroy(own);
    }
    liq_image_destroy(image);
    if (ok) ++ix->frame;
    return ok;
}

} // namespace image_parts
