// The PNG container is written here, chunk by chunk; the picture data is
// compressed by libdeflate, whose compressor is made once per encoder and
// serves every picture after.
#include "png_writer.h"

#include <algorithm>
#include <cstring>
#include <libdeflate.h>

struct PngEncoder {
    libdeflate_compressor *compressor;
    std::vector<Uchar> rows;   // each row behind its filter byte
    std::vector<Uchar> packed; // the rows compressed
};

namespace {

// Quick rather than small: frames are written one after another.
constexpr int compression_level = 1;
// The compressed data is split into IDAT chunks of at most this many bytes.
constexpr std::size_t idat_size = std::size_t{1} << 20;

constexpr Uchar signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void put32(std::vector<Uchar> *out, Ulong v) {
    const Uchar bytes[4] = {static_cast<Uchar>(v >> 24), static_cast<Uchar>(v >> 16),
                            static_cast<Uchar>(v >> 8), static_cast<Uchar>(v)};
    out->insert(out->end(), bytes, bytes + 4);
}

// Ends the chunk that open_chunk began at start: its data is what out
// gained since. Puts the data's length in front and the CRC behind.
void close_chunk(std::vector<Uchar> *out, std::size_t start) {
    const std::size_t length = out->size() - start - 8;
    Uchar *head = out->data() + start;
    for (int i = 0; i < 4; ++i)
        head[i] = static_cast<Uchar>(length >> (24 - 8 * i));
    // The CRC covers the type and the data.
    put32(out, static_cast<Ulong>(libdeflate_crc32(0, out->data() + start + 4, length + 4)));
}

std::size_t open_chunk(std::vector<Uchar> *out, const char type[4]) {
    const std::size_t start = out->size();
    put32(out, 0);
    out->insert(out->end(), type, type + 4);
    return start;
}

void put_header(std::vector<Uchar> *out, const PngPicture *p) {
    const std::size_t ihdr = open_chunk(out, "IHDR");
    put32(out, static_cast<Ulong>(p->width));
    put32(out, static_cast<Ulong>(p->height));
    // 8 bits per pixel, indexed colour, deflate, adaptive filters, no
    // interlacing.
    const Uchar rest[5] = {8, 3, 0, 0, 0};
    out->insert(out->end(), rest, rest + 5);
    close_chunk(out, ihdr);
    // Pixels per unit along each axis, the unit unknown: a pixel's width is
    // the step along x, so the counts stand in the inverse ratio of its
    // sides.
    const std::size_t phys = open_chunk(out, "pHYs");
    put32(out, p->pixel_height);
    put32(out, p->pixel_width);
    out->push_back(0);
    close_chunk(out, phys);
    const std::size_t plte = open_chunk(out, "PLTE");
    for (int i = 0; i < ColorCount; ++i) {
        out->push_back(widen_component(p->colors[i].r));
        out->push_back(widen_component(p->colors[i].g));
        out->push_back(widen_component(p->colors[i].b));
    }
    close_chunk(out, plte);
    if (p->frame_time != nullptr) {
        // The keyword, a zero byte, and the text without one.
        const std::size_t text = open_chunk(out, "tEXt");
        out->insert(out->end(), PngFrameTimeKeyword,
                    PngFrameTimeKeyword + sizeof PngFrameTimeKeyword);
        out->insert(out->end(), p->frame_time, p->frame_time + std::strlen(p->frame_time));
        close_chunk(out, text);
    }
}

// Filter type 0 (none) on every row: indices compress best as they stand.
void gather_rows(const Pixel *pixels, Short width, Short height, std::vector<Uchar> *rows) {
    const auto size = static_cast<std::size_t>(width);
    rows->resize((size + 1) * static_cast<std::size_t>(height));
    Uchar *at = rows->data();
    for (Short y = 0; y < height; ++y) {
        *at++ = 0;
        std::memcpy(at, pixels + static_cast<std::size_t>(y) * size, size);
        at += size;
    }
}

bool put_data(PngEncoder *encoder, const PngPicture *p, std::vector<Uchar> *out) {
    std::vector<Uchar> &rows = encoder->rows;
    gather_rows(p->pixels, p->width, p->height, &rows);
    std::vector<Uchar> &packed = encoder->packed;
    packed.resize(libdeflate_zlib_compress_bound(encoder->compressor, rows.size()));
    const std::size_t size = libdeflate_zlib_compress(encoder->compressor, rows.data(), rows.size(),
                                                      packed.data(), packed.size());
    if (size == 0) return false;
    out->reserve(out->size() + size + (size / idat_size + 2) * 12);
    for (std::size_t done = 0; done < size;) {
        const std::size_t part = std::min(idat_size, size - done);
        const std::size_t idat = open_chunk(out, "IDAT");
        out->insert(out->end(), packed.data() + done, packed.data() + done + part);
        close_chunk(out, idat);
        done += part;
    }
    return true;
}

} // namespace

PngEncoder *png_encoder_new() {
    libdeflate_compressor *compressor = libdeflate_alloc_compressor(compression_level);
    if (compressor == nullptr) return nullptr;
    return new PngEncoder{compressor, {}, {}};
}

void png_encoder_free(PngEncoder *encoder) {
    if (encoder == nullptr) return;
    libdeflate_free_compressor(encoder->compressor);
    delete encoder;
}

bool png_encode(PngEncoder *encoder, const PngPicture *picture, std::vector<Uchar> *out) {
    out->clear();
    out->insert(out->end(), signature, signature + sizeof signature);
    put_header(out, picture);
    if (!put_data(encoder, picture, out)) return false;
    close_chunk(out, open_chunk(out, "IEND"));
    return true;
}
