// The GIF image data coder. The dictionary is an open-addressing hash of
// (prefix code, next index) pairs, each slot one word holding the pair and
// its code, small enough to stay in the first-level cache; the codes are
// packed into sub-blocks as they come.
#include "gif_lzw.h"

#include <cstdint>
#include <cstring>

namespace {

enum : int { MaxCode = 4095, MaxBits = 12, HashBits = 13, BlockMax = 255 };

// Once the dictionary is full, how often (in pixels) the deferred clear
// looks at how well the codes do.
enum : long long { CheckGap = 4096 };

// A slot: the pair's key (prefix << 8 | index, below 2^20) above its code.
// A key whose prefix is MaxCode is never stored, so all ones is free.
constexpr std::uint32_t EmptySlot = 0xFFFFFFFF;

struct Dictionary {
    std::uint32_t slots[1 << HashBits];
};

void dictionary_clear(Dictionary *d) {
    std::memset(d->slots, 0xFF, sizeof d->slots);
}

std::uint32_t slot_of(std::uint32_t key) {
    return (key * 2654435761u) >> (32 - HashBits);
}

// The code of the pair, or -1 with *at the free slot it would go in.
int dictionary_find(const Dictionary *d, std::uint32_t key, std::uint32_t *at) {
    std::uint32_t i = slot_of(key);
    for (;;) {
        const std::uint32_t slot = d->slots[i];
        if (slot == EmptySlot) {
            *at = i;
            return -1;
        }
        if (slot >> MaxBits == key) return static_cast<int>(slot & MaxCode);
        i = (i + 1) & ((1u << HashBits) - 1);
    }
}

// Codes packed into bytes, least significant bit first, and the bytes into
// sub-blocks.
struct BitWriter {
    std::vector<Uchar> *out;
    Uchar block[BlockMax];
    int fill = 0;
    std::uint64_t bits = 0;
    int count = 0;
    long long written = 0; // bits, since the writer began
};

void writer_flush_block(BitWriter *w) {
    if (w->fill == 0) return;
    w->out->push_back(static_cast<Uchar>(w->fill));
    w->out->insert(w->out->end(), w->block, w->block + w->fill);
    w->fill = 0;
}

void writer_put(BitWriter *w, int code, int size) {
    w->bits |= static_cast<std::uint64_t>(code) << w->count;
    w->count += size;
    w->written += size;
    while (w->count >= 8) {
        w->block[w->fill++] = static_cast<Uchar>(w->bits);
        w->bits >>= 8;
        w->count -= 8;
        if (w->fill == BlockMax) writer_flush_block(w);
    }
}

void writer_end(BitWriter *w) {
    if (w->count > 0) {
        w->block[w->fill++] = static_cast<Uchar>(w->bits);
        w->count = 0;
        if (w->fill == BlockMax) writer_flush_block(w);
    }
    writer_flush_block(w);
    w->out->push_back(0);
}

struct Coder {
    Dictionary dictionary;
    BitWriter writer;
    int clear = 0; // the clear code; the end code is one more
    int first_bits = 0;
    int bits = 0; // of the codes written now
    int next = 0; // the code the next new pair gets
    GifLzwFull full = GifLzwFull::Clear;
    // With the dictionary full: pixels and bits since the last clear, at
    // the last look.
    long long pixels_since_clear = 0, bits_at_clear = 0;
    long long checked_pixels = 0, checked_bits = 0;
};

void coder_restart(Coder *c) {
    writer_put(&c->writer, c->clear, c->bits);
    dictionary_clear(&c->dictionary);
    c->bits = c->first_bits;
    c->next = c->clear + 2;
    c->pixels_since_clear = 0;
    c->bits_at_clear = c->writer.written;
    c->checked_pixels = 0;
    c->checked_bits = 0;
}

// Writes a code, first widening the codes when the decoder, which makes
// each pair one code later than the coder, will have widened them.
void coder_emit(Coder *c, int code) {
    while (c->next > (1 << c->bits) && c->bits < MaxBits)
        ++c->bits;
    writer_put(&c->writer, code, c->bits);
}

// With the dictionary full: whether the codes since the last clear now do
// worse, in pixels a bit, than at the last look.
bool coder_should_clear(Coder *c) {
    if (c->full == GifLzwFull::Clear) return true;
    if (c->pixels_since_clear - c->checked_pixels < CheckGap) return false;
    const long long bits = c->writer.written - c->bits_at_clear;
    const bool worse =
        c->checked_bits > 0 && c->pixels_since_clear * c->checked_bits < c->checked_pixels * bits;
    c->checked_pixels = c->pixels_since_clear;
    c->checked_bits = bits;
    return worse;
}

} // namespace

void gif_lzw_code(const Uchar *pixels, std::size_t count, int code_size, GifLzwFull full,
                  std::vector<Uchar> *out) {
    // Large, and so not on the stack of a worker thread.
    std::vector<Coder> coders(1);
    Coder *c = coders.data();
    c->writer.out = out;
    c->clear = 1 << code_size;
    c->first_bits = code_size + 1;
    c->bits = c->first_bits;
    c->full = full;
    out->reserve(out->size() + count / 2 + 16);
    out->push_back(static_cast<Uchar>(code_size));
    coder_restart(c);
    if (count > 0) {
        int prefix = pixels[0];
        for (std::size_t i = 1; i < count; ++i) {
            const Uchar index = pixels[i];
            const std::uint32_t key = static_cast<std::uint32_t>(prefix) << 8 | index;
            std::uint32_t at = 0;
            const int code = dictionary_find(&c->dictionary, key, &at);
            ++c->pixels_since_clear;
            if (code >= 0) {
                prefix = code;
                continue;
            }
            coder_emit(c, prefix);
            if (c->next <= MaxCode) {
                c->dictionary.slots[at] = key << MaxBits | static_cast<std::uint32_t>(c->next);
                ++c->next;
            } else if (coder_should_clear(c)) {
                coder_restart(c);
            }
            prefix = index;
        }
        coder_emit(c, prefix);
    }
    coder_emit(c, c->clear + 1);
    writer_end(&c->writer);
}
