// The GIF image data coder. The dictionary is an open-addressing hash of
// (prefix code, next index) pairs, each slot one word holding the pair and
// its code, small enough to stay in the first-level cache; the codes are
// packed into sub-blocks as they come. Runs of one index, which flic
// frames and their transparent pixels are full of, are coded apart: the
// codes of a run of v of each length, up to RunMax, are kept in a table by
// length, so a run is matched by counting its pixels instead of looking up
// each one. Which codes are made does not change: LZW takes the longest
// string it knows either way.
#include "gif_lzw.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

enum : int { MaxCode = 4095, MaxBits = 12, HashBits = 13, BlockMax = 255, RunMax = 512 };

// How far ahead a wildcard looks to choose how a string begins: further
// finds next to nothing more.
enum : std::size_t { WildReach = 4 };

// A slot: the pair's key (prefix << 8 | index, below 2^20) above its code.
// A key whose prefix is MaxCode is never stored, so all ones is free.
constexpr std::uint32_t EmptySlot = 0xFFFFFFFF;

// The slots taken are noted, so that a small image clears only those.
struct Dictionary {
    std::uint32_t slots[1 << HashBits];
    Ushort taken[MaxCode + 1];
    int taken_count = 0;
};

void dictionary_clear(Dictionary *d) {
    if (d->taken_count < (1 << HashBits) / 16)
        for (int i = 0; i < d->taken_count; ++i)
            d->slots[d->taken[i]] = EmptySlot;
    else
        std::memset(d->slots, 0xFF, sizeof d->slots);
    d->taken_count = 0;
}

void dictionary_add(Dictionary *d, std::uint32_t at, std::uint32_t slot) {
    d->slots[at] = slot;
    d->taken[d->taken_count++] = static_cast<Ushort>(at);
}

std::uint32_t slot_of(std::uint32_t key) {
    return (key * 2654435761u) >> (32 - HashBits);
}

// The code of the pair, or -1 with *at the free slot it would go in.
[[gnu::always_inline]] inline int dictionary_find(const Dictionary *d, std::uint32_t key,
                                                  std::uint32_t *at) {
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

// How many of the first most bytes at from are value.
std::size_t same_run(const Uchar *from, std::size_t most, Uchar value) {
    std::size_t n = 0;
    const std::uint64_t all = 0x0101010101010101u * value;
    for (; n + 8 <= most; n += 8) {
        std::uint64_t word;
        std::memcpy(&word, from + n, 8);
        if (const std::uint64_t differ = word ^ all; differ != 0)
            return n + static_cast<std::size_t>(__builtin_ctzll(differ) / 8);
    }
    while (n < most && from[n] == value)
        ++n;
    return n;
}

// Codes packed into bytes, least significant bit first, and the bytes into
// sub-blocks.
struct BitWriter {
    std::vector<Uchar> *out;
    Uchar block[BlockMax];
    int fill = 0;
    std::uint64_t bits = 0;
    int count = 0;
    std::size_t limit = SIZE_MAX; // of *out's bytes
    bool over = false;            // *out went past limit
};

void writer_flush_block(BitWriter *w) {
    if (w->fill == 0) return;
    w->out->push_back(static_cast<Uchar>(w->fill));
    w->out->insert(w->out->end(), w->block, w->block + w->fill);
    w->fill = 0;
    w->over = w->over || w->out->size() > w->limit;
}

[[gnu::always_inline]] inline void writer_put(BitWriter *w, int code, int size) {
    w->bits |= static_cast<std::uint64_t>(code) << w->count;
    w->count += size;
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
    // The codes of the runs of each index by length (runs[v][1] is v),
    // known up to run_known[v]; the run of RunMax or more is in the hash.
    Ushort runs[ColorCount][RunMax];
    Ushort run_known[ColorCount];
    bool use_runs = true;
    BitWriter writer;
    int clear = 0; // the clear code; the end code is one more
    int first_bits = 0;
    int bits = 0; // of the codes written now
    int next = 0; // the code the next new pair gets
    // The pace, when one is noted or kept to: the pixel of the next mark,
    // the marks passed, where the LZW data began, and where giving up may
    // begin.
    GifLzwPace pace;
    std::size_t next_mark = SIZE_MAX;
    std::size_t marks = 0;
    std::size_t start = 0;
    std::size_t quarter = 0;
};

void coder_restart(Coder *c) {
    writer_put(&c->writer, c->clear, c->bits);
    dictionary_clear(&c->dictionary);
    for (int v = 0; v < ColorCount; ++v) {
        c->runs[v][1] = static_cast<Ushort>(v);
        c->run_known[v] = 1;
    }
    c->bits = c->first_bits;
    c->next = c->clear + 2;
}

// Writes a code, first widening the codes when the decoder, which makes
// each pair one code later than the coder, will have widened them.
[[gnu::always_inline]] inline void coder_emit(Coder *c, int code) {
    while (c->next > (1 << c->bits) && c->bits < MaxBits)
        ++c->bits;
    writer_put(&c->writer, code, c->bits);
}

// Adds the pair to the dictionary when it has room; else starts again.
void coder_add(Coder *c, std::uint32_t at, std::uint32_t key) {
    if (c->next <= MaxCode) {
        dictionary_add(&c->dictionary, at, key << MaxBits | static_cast<std::uint32_t>(c->next));
        ++c->next;
    } else {
        coder_restart(c);
    }
}

// The same for the run of v one longer than length.
void coder_add_run(Coder *c, int v, int length) {
    if (c->next <= MaxCode) {
        c->runs[v][length + 1] = static_cast<Ushort>(c->next);
        c->run_known[v] = static_cast<Ushort>(length + 1);
        ++c->next;
    } else {
        coder_restart(c);
    }
}

// Takes pixel i, which goes on the run of value that the prefix is (*run
// of them, fewer than the dictionary knows), and the pixels after it that
// go on with it as far as the dictionary knows the run: how many it took.
[[gnu::always_inline]] inline std::size_t follow_known_run(const Coder *c, const Uchar *pixels,
                                                           std::size_t i, std::size_t count,
                                                           int value, int *run, int *prefix) {
    const auto most = std::min(static_cast<std::size_t>(c->run_known[value] - *run), count - i);
    const std::size_t n = 1 + same_run(pixels + i + 1, most - 1, static_cast<Uchar>(value));
    *run += static_cast<int>(n);
    *prefix = c->runs[value][*run];
    return n;
}

// At each mark the coder has passed by pixel i: notes its size, or gives
// up (false, the writer over) when it has fallen too far behind.
bool coder_mark(Coder *c, std::size_t i) {
    for (; c->next_mark <= i; c->next_mark += GifLzwPaceStep, ++c->marks) {
        const std::size_t size =
            c->writer.out->size() + static_cast<std::size_t>(c->writer.fill) - c->start;
        if (c->pace.record != nullptr) c->pace.record->push_back(size);
        const std::vector<std::size_t> *against = c->pace.against;
        if (against == nullptr || c->marks >= against->size() || c->next_mark < c->quarter)
            continue;
        const std::size_t before = (*against)[c->marks];
        if (size > before + before / 4 + 64) {
            c->writer.over = true;
            return false;
        }
    }
    return true;
}

// The string of the prefix and x, when the dictionary knows it: its code,
// or -1 with *at the slot it would go in. A prefix that is a run of value
// (run > 0) goes on by value in the table of runs, but in the plain form.
[[gnu::always_inline]] inline int wild_find(const Coder *c, int prefix, int value, int run, Uchar x,
                                            std::uint32_t *at) {
    if (c->use_runs && run > 0 && x == value && run + 1 < RunMax)
        return run < c->run_known[value] ? c->runs[value][run + 1] : -1;
    return dictionary_find(&c->dictionary, static_cast<std::uint32_t>(prefix) << 8 | x, at);
}

// How many pixels from i on the string of prefix (a run of value when run
// > 0), which takes pixel i, would take, the dictionary followed as the
// coder does, up to WildReach.
std::size_t wild_reach_from(const Coder *c, int prefix, int value, int run, const Uchar *pixels,
                            const Uchar *alt, std::size_t i, std::size_t count) {
    std::size_t j = i + 1;
    const std::size_t end = std::min(count, i + WildReach);
    std::uint32_t at = 0;
    for (; j < end; ++j) {
        int code = wild_find(c, prefix, value, run, pixels[j], &at);
        bool by_run = run > 0 && pixels[j] == value && run + 1 < RunMax;
        if (code < 0 && alt[j] != pixels[j]) {
            code = wild_find(c, prefix, value, run, alt[j], &at);
            by_run = run > 0 && alt[j] == value && run + 1 < RunMax;
        }
        if (code < 0) break;
        run = by_run ? run + 1 : 0;
        prefix = code;
    }
    return j - i;
}

std::size_t wild_reach(const Coder *c, Uchar start, const Uchar *pixels, const Uchar *alt,
                       std::size_t i, std::size_t count) {
    return wild_reach_from(c, start, start, 1, pixels, alt, i, count);
}

// Which of the pixel's two indices begins the next string: the one whose
// string reaches further (looking no more than WildReach pixels ahead),
// else its own.
Uchar wild_start(const Coder *c, const Uchar *pixels, const Uchar *alt, std::size_t i,
                 std::size_t count) {
    const Uchar own = pixels[i], other = alt[i];
    if (own == other || i + 1 == count) return own;
    const std::size_t own_reach = wild_reach(c, own, pixels, alt, i, count);
    return wild_reach(c, other, pixels, alt, i, count) > own_reach ? other : own;
}

// Codes pixels that may each be sent as pixels[i] or alt[i]: the string
// goes on with whichever index the dictionary knows, with the one that
// then reaches further when it knows both (pixels[i] on a tie) unless the
// string is a run that pixels[i] takes on, and a string begins with the
// index wild_start chooses. The runs of pixels[i] are matched by
// counting; which codes are made is the same without.
void code_pixels_wild(Coder *c, const Uchar *pixels, const Uchar *alt, std::size_t count) {
    int prefix = wild_start(c, pixels, alt, 0, count);
    // When the prefix is a run of value shorter than RunMax: its length
    // (in the plain form too); else 0.
    int value = prefix, run = 1;
    for (std::size_t i = 1; i < count; ++i) {
        if (i >= c->next_mark && !coder_mark(c, i)) return;
        const Uchar index = pixels[i], other = alt[i];
        std::uint32_t at = 0;
        int code = wild_find(c, prefix, value, run, index, &at);
        const bool runs_on = run > 0 && run + 1 < RunMax;
        if (code >= 0 && runs_on && index == value) {
            // A run goes on by its own index, as far as the dictionary
            // knows it, with no choice looked at.
            if (!c->use_runs) {
                prefix = code;
                ++run;
                continue;
            }
            i += follow_known_run(c, pixels, i, count, value, &run, &prefix) - 1;
            continue;
        }
        // When the dictionary knows the string with either index, the one
        // that then reaches further is taken.
        if (code >= 0 && other != index) {
            std::uint32_t other_at = 0;
            const int other_code = wild_find(c, prefix, value, run, other, &other_at);
            const int other_run = runs_on && other == value ? run + 1 : 0;
            if (other_code >= 0 &&
                wild_reach_from(c, other_code, value, other_run, pixels, alt, i, count) >
                    wild_reach_from(c, code, value, 0, pixels, alt, i, count)) {
                prefix = other_code;
                run = other_run;
                continue;
            }
        }
        if (code >= 0) {
            prefix = code;
            run = 0;
            continue;
        }
        if (other != index) {
            code = wild_find(c, prefix, value, run, other, &at);
            if (code >= 0) {
                run = runs_on && other == value ? run + 1 : 0;
                prefix = code;
                continue;
            }
        }
        coder_emit(c, prefix);
        if (c->writer.over) return;
        // The decoder adds the prefix and the first index of the next string.
        const Uchar start = wild_start(c, pixels, alt, i, count);
        if (c->use_runs && runs_on && start == value) {
            coder_add_run(c, value, run);
        } else {
            const std::uint32_t key = static_cast<std::uint32_t>(prefix) << 8 | start;
            dictionary_find(&c->dictionary, key, &at);
            coder_add(c, at, key);
        }
        prefix = start;
        value = start;
        run = 1;
    }
    coder_emit(c, prefix);
}

void code_pixels(Coder *c, const Uchar *pixels, std::size_t count) {
    int prefix = pixels[0];
    // When the prefix is a run of value shorter than RunMax: its length;
    // else 0.
    int value = prefix, run = c->use_runs ? 1 : 0;
    for (std::size_t i = 1; i < count; ++i) {
        if (i >= c->next_mark && !coder_mark(c, i)) return;
        const Uchar index = pixels[i];
        if (run > 0 && index == value && run + 1 < RunMax) {
            const int known = c->run_known[value];
            if (run < known) {
                i += follow_known_run(c, pixels, i, count, value, &run, &prefix) - 1;
                continue;
            }
            coder_emit(c, prefix);
            if (c->writer.over) return;
            coder_add_run(c, value, run);
            prefix = index;
            run = 1;
            continue;
        }
        const std::uint32_t key = static_cast<std::uint32_t>(prefix) << 8 | index;
        std::uint32_t at = 0;
        const int code = dictionary_find(&c->dictionary, key, &at);
        if (code >= 0) {
            prefix = code;
            run = 0;
            continue;
        }
        coder_emit(c, prefix);
        if (c->writer.over) return;
        coder_add(c, at, key);
        prefix = index;
        value = index;
        run = c->use_runs ? 1 : 0;
    }
    coder_emit(c, prefix);
}

// The coder, kept for the thread's next image: it is large.
Coder *thread_coder() {
    thread_local std::unique_ptr<Coder> coder;
    if (!coder) {
        coder = std::make_unique<Coder>();
        std::memset(coder->dictionary.slots, 0xFF, sizeof coder->dictionary.slots);
    }
    return coder.get();
}

bool code(const Uchar *pixels, const Uchar *alt, std::size_t count, int code_size, bool use_runs,
          std::size_t limit, std::vector<Uchar> *out, const GifLzwPace *pace = nullptr) {
    Coder *c = thread_coder();
    c->pace = pace != nullptr ? *pace : GifLzwPace{};
    const bool paced = c->pace.record != nullptr || c->pace.against != nullptr;
    c->next_mark = paced ? GifLzwPaceStep : SIZE_MAX;
    c->marks = 0;
    c->start = out->size();
    c->quarter = count / 4;
    c->writer = BitWriter{};
    c->writer.out = out;
    c->writer.limit = limit;
    c->clear = 1 << code_size;
    c->first_bits = code_size + 1;
    c->bits = c->first_bits;
    c->next = 0;
    c->use_runs = use_runs;
    out->reserve(out->size() + count / 2 + 16);
    out->push_back(static_cast<Uchar>(code_size));
    coder_restart(c);
    if (count > 0 && alt != nullptr)
        code_pixels_wild(c, pixels, alt, count);
    else if (count > 0)
        code_pixels(c, pixels, count);
    if (c->writer.over) return false;
    coder_emit(c, c->clear + 1);
    writer_end(&c->writer);
    return out->size() <= limit;
}

} // namespace

void gif_lzw_code(const Uchar *pixels, std::size_t count, int code_size, std::vector<Uchar> *out) {
    code(pixels, nullptr, count, code_size, true, SIZE_MAX, out);
}

bool gif_lzw_code_within(const Uchar *pixels, std::size_t count, int code_size, std::size_t limit,
                         std::vector<Uchar> *out) {
    return code(pixels, nullptr, count, code_size, true, limit, out);
}

bool gif_lzw_code_paced(const Uchar *pixels, std::size_t count, int code_size, std::size_t limit,
                        const GifLzwPace *pace, std::vector<Uchar> *out) {
    return code(pixels, nullptr, count, code_size, true, limit, out, pace);
}

void gif_lzw_code_plain(const Uchar *pixels, std::size_t count, int code_size,
                        std::vector<Uchar> *out) {
    code(pixels, nullptr, count, code_size, false, SIZE_MAX, out);
}

bool gif_lzw_code_wild(const Uchar *pixels, const Uchar *alt, std::size_t count, int code_size,
                       std::size_t limit, const GifLzwPace *pace, bool use_runs,
                       std::vector<Uchar> *out) {
    return code(pixels, alt, count, code_size, use_runs, limit, out, pace);
}
