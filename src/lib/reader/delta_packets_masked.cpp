// The packets of a delta line drawn with the masked moves of AVX-512 (its
// byte and word instructions, BW), on a processor that has them: a run of
// up to 64 pixels is one load and one store of exactly its bytes, whatever
// its length, so that drawing a packet takes no branch on its size, where
// the plain moves take two or three that a processor can hardly foresee on
// a flic's short runs.
//
// Only the functions marked with the target below use those instructions,
// and only after the processor was asked whether it has them; everything
// else in this file, and every inline function it takes from the headers,
// is built for the plain machine as elsewhere.
#include "reader/reader.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__EMSCRIPTEN__)
#include <immintrin.h>
#define KINESHOW_MASKED_MOVES 1
#endif

namespace {

bool masked_allowed = true;

#if KINESHOW_MASKED_MOVES

#define MASKED_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,bmi2")))

bool processor_has_masked_moves() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi2");
}

// The bytes of a run past its first 64, copied from in or filled with the
// pattern, 64 at a time with the last store masked; reads and writes
// nothing past n. Kept out of the packet loop, which it would crowd.
[[gnu::noinline]] MASKED_TARGET void draw_rest(Pixel *out, const Uchar *in, unsigned n, bool fill,
                                               __m512i pattern) {
    for (unsigned done = 0; done < n; done += 64) {
        const __mmask64 part = _bzhi_u64(~0ull, std::min(n - done, 64u));
        const __m512i bytes = fill ? pattern : _mm512_maskz_loadu_epi8(part, in + done);
        _mm512_mask_storeu_epi8(out + done, part, bytes);
    }
}

// The packet formats: each packet is a skip byte and a signed size byte,
// then the bytes of a copy or the colour of a fill.
struct FliPackets { // sizes count pixels; a fill is one colour
    static constexpr int unit = 1;
    static constexpr unsigned fill_bytes = 1;
    MASKED_TARGET static __m512i pattern(const Uchar *colour) {
        return _mm512_set1_epi8(static_cast<char>(colour[0]));
    }
};
struct FlcPackets { // sizes count pixel pairs; a fill is one pair
    static constexpr int unit = 2;
    static constexpr unsigned fill_bytes = 2;
    MASKED_TARGET static __m512i pattern(const Uchar *pair) {
        Ushort two = 0;
        std::memcpy(&two, pair, 2);
        return _mm512_set1_epi16(static_cast<short>(two));
    }
};

// The line's packets while each one's bytes are there and its run lies on
// the row. A run of up to 64 bytes is one masked store; the pattern is read
// only for a fill, whose payload may be shorter than a copy's. The line is
// followed in locals, since the stores could be taken to change *line.
template <typename Format>
MASKED_TARGET inline void packets_masked(DeltaLine *line, const Uchar *end, Pixel *row,
                                         unsigned width) {
    const Uchar *at = line->at;
    unsigned x = line->x;
    unsigned packets = line->packets;
    bool drew = line->drew;
    for (; packets > 0 && end - at >= 2; --packets) {
        const unsigned to = x + at[0];
        const int size = Format::unit * static_cast<Char>(at[1]);
        const bool fill = size < 0;
        const auto n = static_cast<unsigned>(fill ? -size : size);
        const unsigned taken = fill ? Format::fill_bytes : n;
        const Uchar *payload = at + 2;
        if (static_cast<std::size_t>(end - payload) < taken || to + n > width) break;
        // bzhi reads only the low byte of its count, and a run may hold 256.
        const __mmask64 run = _bzhi_u64(~0ull, std::min(n, 64u));
        const __m512i bytes =
            fill ? Format::pattern(payload) : _mm512_maskz_loadu_epi8(run, payload);
        _mm512_mask_storeu_epi8(row + to, run, bytes);
        if (n > 64) draw_rest(row + to + 64, payload + 64, n - 64, fill, bytes);
        drew |= n != 0;
        at = payload + taken;
        x = to + n;
    }
    *line = DeltaLine{at, static_cast<Ushort>(x), packets, drew};
}

#endif

} // namespace

bool delta_masked_moves_ready() {
#if KINESHOW_MASKED_MOVES
    static const bool has = processor_has_masked_moves();
    return has && masked_allowed;
#else
    return false;
#endif
}

bool delta_masked_moves_allow(bool allow) {
    const bool before = masked_allowed;
    masked_allowed = allow;
    return before;
}

#if KINESHOW_MASKED_MOVES
void delta_fli_packets_masked(DeltaLine *line, const Uchar *end, Pixel *row, unsigned width) {
    packets_masked<FliPackets>(line, end, row, width);
}
void delta_flc_packets_masked(DeltaLine *line, const Uchar *end, Pixel *row, unsigned width) {
    packets_masked<FlcPackets>(line, end, row, width);
}
#else
// Never called: the masked moves are never ready here.
void delta_fli_packets_masked(DeltaLine *, const Uchar *, Pixel *, unsigned) {}
void delta_flc_packets_masked(DeltaLine *, const Uchar *, Pixel *, unsigned) {}
#endif
