#include "png_writer.h"

#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

// Blocks that libpng (and zlib through it) gave back, kept for the next
// picture: each picture asks for the same few sizes again.
struct PngEncoder {
    struct Block {
        void *memory;
        png_alloc_size_t size;
    };
    std::vector<Block> spare;
    std::vector<Uchar> *out; // where the picture being encoded goes
};

namespace {

// Each block carries its size in front of what libpng sees; the front is
// wide enough to keep libpng's memory aligned as malloc's is.
constexpr std::size_t front = alignof(std::max_align_t);

png_voidp encoder_alloc(png_structp png, png_alloc_size_t size) {
    auto *encoder = static_cast<PngEncoder *>(png_get_mem_ptr(png));
    for (std::size_t i = 0; i < encoder->spare.size(); ++i) {
        if (encoder->spare[i].size != size) continue;
        void *memory = encoder->spare[i].memory;
        encoder->spare[i] = encoder->spare.back();
        encoder->spare.pop_back();
        return static_cast<char *>(memory) + front;
    }
    void *memory = std::malloc(size + front);
    if (memory == nullptr) return nullptr;
    *static_cast<png_alloc_size_t *>(memory) = size;
    return static_cast<char *>(memory) + front;
}

void encoder_release(png_structp png, png_voidp block) {
    if (block == nullptr) return;
    auto *encoder = static_cast<PngEncoder *>(png_get_mem_ptr(png));
    void *memory = static_cast<char *>(block) - front;
    encoder->spare.push_back({memory, *static_cast<png_alloc_size_t *>(memory)});
}

// libpng's own handlers print to the error stream; the programs report a
// failure themselves, in one line.
void on_error(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void append_bytes(png_structp png, png_bytep data, png_size_t size) {
    std::vector<Uchar> *out = static_cast<PngEncoder *>(png_get_io_ptr(png))->out;
    out->insert(out->end(), data, data + size);
}

void no_flush(png_structp) {}

void write_picture(png_structp png, png_infop info, const PngPicture *p) {
    png_set_IHDR(png, info, static_cast<png_uint_32>(p->width), static_cast<png_uint_32>(p->height),
                 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[ColorCount];
    for (int i = 0; i < ColorCount; ++i) {
        palette[i].red = widen_component(p->colors[i].r);
        palette[i].green = widen_component(p->colors[i].g);
        palette[i].blue = widen_component(p->colors[i].b);
    }
    png_set_PLTE(png, info, palette, ColorCount);
    // Pixels per unit along each axis: a pixel's width is the step along x,
    // so the counts stand in the inverse ratio of its sides.
    png_set_pHYs(png, info, p->pixel_height, p->pixel_width, PNG_RESOLUTION_UNKNOWN);
    // Frames are written one after another; speed matters more than size.
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    for (Short y = 0; y < p->height; ++y)
        png_write_row(png, p->pixels + static_cast<long>(y) * p->width);
    png_write_end(png, info);
}

} // namespace

PngEncoder *png_encoder_new() {
    return new PngEncoder{};
}

void png_encoder_free(PngEncoder *encoder) {
    if (encoder == nullptr) return;
    for (const PngEncoder::Block &block : encoder->spare)
        std::free(block.memory);
    delete encoder;
}

// libpng reports failures by longjmp; this keeps the jump away from any
// object with a destructor.
bool png_encode(PngEncoder *encoder, const PngPicture *picture, std::vector<Uchar> *out) {
    out->clear();
    encoder->out = out;
    png_structp png =
        png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning, encoder,
                                  encoder_alloc, encoder_release);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, encoder, append_bytes, no_flush);
    write_picture(png, info, picture);
    png_destroy_write_struct(&png, &info);
    return true;
}

int png_write_file(const char *path, const std::vector<Uchar> &bytes) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    int error = 0;
    for (std::size_t done = 0; done < bytes.size() && error == 0;) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR)
            error = errno;
        else if (n == 0)
            error = EIO;
    }
    if (close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    // A picture cut short is no picture: only whole frames are left behind.
    if (error != 0) unlink(path);
    return error;
}
