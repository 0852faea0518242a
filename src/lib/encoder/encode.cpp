// Coding an animation as a flic: the header, frame 1, frames 2 to N and the
// ring frame (N back to 1). Every frame tries each chunk kind that can carry
// its pixels and keeps the smallest.
#include "encoder/encoder.h"
#include "format.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

enum : Long { ShortestLastPayload = 4 };

bool same_color(const Color &a, const Color &b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

// One pixel chunk that could carry a frame.
struct Candidate {
    Ushort type = 0;
    bool usable = false;
    std::vector<Uchar> payload;
    // The literal chunk's payload is the picture: it is copied only when
    // chosen, and until then this is its size.
    std::size_t literal_size = 0;
};

std::size_t payload_size(const Candidate &c) {
    return c.type == CHUNK_LITERAL ? c.literal_size : c.payload.size();
}

enum CandidateSlot { SlotBlack, SlotLiteral, SlotByteRun, SlotDeltaFli, SlotDeltaFlc, SlotCount };

// The line's eight pixels from x, and the eight from x - 1 and from x - 2
// (x >= 2), for the counts that look at eight pixels at a time.
struct EightPixels {
    std::uint64_t now = 0, one_back = 0, two_back = 0;
};

EightPixels eight_pixels(const Pixel *line, Long x) {
    EightPixels e;
    std::memcpy(&e.now, line + x, 8);
    std::memcpy(&e.one_back, line + x - 1, 8);
    std::memcpy(&e.two_back, line + x - 2, 8);
    return e;
}

constexpr std::uint64_t HighBits = 0x8080808080808080u;

// The high bit of each byte of v that is not zero, and no other bit.
constexpr std::uint64_t nonzero_bytes(std::uint64_t v) {
    constexpr std::uint64_t low = 0x7F7F7F7F7F7F7F7Fu;
    return (((v & low) + low) | v) & HighBits;
}

} // namespace

struct FlicCoder {
    EncodeParams params;
    Long width, height;
    LinePlanner planner;
    std::vector<Pixel> before_line; // the word delta's line with its last pixel settled
    Candidate candidates[SlotCount];
    std::vector<Uchar> palette;
    // Least bytes that lines y and below can take in each chunk kind,
    // indexed by y (height + 1 entries, the last 0): a candidate gives up
    // as soon as what it has plus that reaches its bound.
    std::vector<std::size_t> least_fli, least_flc, least_whole;
    std::vector<Uchar> changed;                // each line's pixels differ from the frame before's
    std::vector<std::size_t> fli_line_bytes;   // each line's bytes in the byte delta
    std::vector<Uchar> fli_line_fewest;        // those bytes are the line's fewest
    std::vector<std::size_t> flc_line_least;   // least bytes of each changed line in the word delta
    std::vector<std::vector<Uchar>> flc_lines; // each line's bytes in the word delta
    std::vector<Long> flc_order;               // the changed lines, most doubtful first
};

namespace {

using Coder = FlicCoder;

// The colour table's entries that changed, one packet per stretch of them:
// the fewest packets that carry only changed entries. Frame 1 (before is
// null) carries all 256 in one packet. False when nothing changed.
bool palette_payload(const Color *before, const Color *after, bool fli, std::vector<Uchar> *out) {
    out->clear();
    put_le16(out, 0);
    unsigned packets = 0;
    int position = 0;
    for (int i = 0; i < ColorCount;) {
        if (before != nullptr && same_color(before[i], after[i])) {
            ++i;
            continue;
        }
        int end = i + 1;
        while (end < ColorCount && (before == nullptr || !same_color(before[end], after[end])))
            ++end;
        out->push_back(static_cast<Uchar>(i - position));     // i - position <= 255: i <= 255
        out->push_back(static_cast<Uchar>((end - i) & 0xFF)); // 256 is written 0
        for (int e = i; e < end; ++e) {
            const Color &c = after[e];
            out->push_back(fli ? c.r : widen_component(c.r));
            out->push_back(fli ? c.g : widen_component(c.g));
            out->push_back(fli ? c.b : widen_component(c.b));
        }
        ++packets;
        position = end;
        i = end;
    }
    set_le16(out, 0, packets);
    return packets > 0;
}

// What a chunk takes in the frame as its last chunk.
std::size_t last_chunk_bytes(const Candidate &c) {
    return ChunkHeadSize + std::max<std::size_t>(payload_size(c), ShortestLastPayload);
}

void code_black(Coder *coder, const Pixel *after) {
    Candidate &c = coder->candidates[SlotBlack];
    c.type = CHUNK_BLACK;
    c.payload.clear();
    const std::size_t n = static_cast<std::size_t>(coder->width * coder->height);
    c.usable = std::all_of(after, after + n, [](Pixel p) { return p == 0; });
}

void code_literal(Coder *coder) {
    Candidate &c = coder->candidates[SlotLiteral];
    c.type = CHUNK_LITERAL;
    c.payload.clear();
    c.usable = coder->width % 4 == 0;
    c.literal_size = static_cast<std::size_t>(coder->width * coder->height);
}

// ---------------------------------------------------------- least bytes
//
// A line's packets take at least a byte of their own for every stretch of
// pixels that no one run can cover and that holds a changed pixel: a copy
// takes a byte a pixel, a run covers pixels of one colour (in the word
// delta, of one pair of colours, so a unit of two bytes covers at most two
// stretches). A candidate whose payload plus the least of the lines still
// to come reaches its bound would reach it at the end: it gives up there.

// A line's stretches of one colour, and those of them longer than a pixel.
void count_stretches(const Pixel *line, Long width, std::size_t *all, std::size_t *long_ones) {
    std::size_t breaks = 0, long_starts = 0;
    if (width > 1) {
        breaks = line[1] != line[0] ? 1 : 0;
        long_starts = 1 - breaks;
    }
    // Eight pixels at a time: a byte of the high bits marks a pixel that
    // differs from the one before.
    // Counts the marks by adding the bytes up in the top one: without a
    // popcount instruction in the build, std::popcount is a call.
    const auto marks = [](std::uint64_t v) {
        return static_cast<std::size_t>(((v >> 7) * 0x0101010101010101u) >> 56);
    };
    Long x = 2;
    for (; x + 8 <= width; x += 8) {
        const EightPixels e = eight_pixels(line, x);
        const std::uint64_t differs = nonzero_bytes(e.now ^ e.one_back);
        const std::uint64_t starts = nonzero_bytes(e.one_back ^ e.two_back);
        breaks += marks(differs);
        long_starts += marks(~differs & starts & HighBits);
    }
    for (; x < width; ++x) {
        const unsigned differs = line[x] != line[x - 1] ? 1 : 0;
        const unsigned starts = line[x - 1] != line[x - 2] ? 1 : 0;
        breaks += differs;
        long_starts += (differs ^ 1) & starts;
    }
    *all = 1 + breaks;
    *long_ones = long_starts;
}

// A byte-run line takes its count byte and, for each stretch, a run (a
// size byte and the colour) or a byte for each of its pixels; and its
// packets, of at most 128 pixels, a size byte each.
std::size_t least_whole_line(const Pixel *line, Long width) {
    std::size_t all = 0, long_ones = 0;
    count_stretches(line, width, &all, &long_ones);
    const auto sizes = static_cast<std::size_t>((width + 127) / 128);
    return 1 + std::max(all + long_ones, all + sizes);
}

// What a pixel of least_delta_line's pass counts.
struct LeastCount {
    Long packets_end;
    std::size_t ones = 0, pairs = 0, fli_packets = 0, flc_packets = 0;
    Long fli_covered = 0, flc_covered = 0; // the end of the last span counted
    unsigned counted_one = 0, counted_pair = 0;
};

inline void least_count_pixel(LeastCount *n, const Pixel *b, const Pixel *a, Long x) {
    const unsigned changed = b[x] != a[x] ? 1 : 0;
    n->counted_one &= x >= 1 && a[x] == a[x - 1] ? 1 : 0;
    n->counted_pair &= x >= 2 && a[x] == a[x - 2] ? 1 : 0;
    n->ones += changed & (n->counted_one ^ 1);
    n->pairs += changed & (n->counted_pair ^ 1);
    n->counted_one |= changed;
    n->counted_pair |= changed;
    if (changed != 0 && x >= n->fli_covered) {
        ++n->fli_packets;
        n->fli_covered = x + 128;
    }
    if (changed != 0 && x >= n->flc_covered && x < n->packets_end) {
        ++n->flc_packets;
        n->flc_covered = x + 256;
    }
}

void least_count_end(const LeastCount &n, std::size_t *fli, std::size_t *flc) {
    *fli = 1 + 2 * n.fli_packets + n.ones;
    *flc = 2 + 2 * n.flc_packets + 2 * ((n.pairs + 1) / 2);
}

} // namespace

// The least bytes of a changed line in the byte delta (a count byte, the
// packets' skips and sizes, the pixels) and in the word delta (an op word,
// the packets' skips and sizes, the units; a last-pixel word stands for at
// most one unit). A stretch holding a changed pixel breaks before x where
// after[x] differs from after[x - unit]; the unit's stretches are counted
// in one pass. A packet covers at most 128 pixels in the byte delta and 256
// in the word delta, so the changed pixels need at least as many packets
// as the fewest such spans that cover them (the one that a last-pixel word
// can draw aside).
void least_delta_line_plain(const Pixel *b, const Pixel *a, Long width, std::size_t *fli,
                            std::size_t *flc) {
    Long from = 0;
    while (b[from] == a[from])
        ++from;
    Long end = width;
    while (b[end - 1] == a[end - 1])
        --end;
    LeastCount n{width % 64 == 0 && end == width ? width - 1 : width};
    for (Long x = from; x < end; ++x)
        least_count_pixel(&n, b, a, x);
    least_count_end(n, fli, flc);
}

// The same, passing over eight unchanged pixels at a time: they count
// nothing, and leave a stretch counted only if it goes on through them.
void least_delta_line(const Pixel *b, const Pixel *a, Long width, std::size_t *fli,
                      std::size_t *flc) {
    const auto pixels = static_cast<std::size_t>(width);
    const auto from = static_cast<Long>(bytes_first_difference(b, a, pixels));
    const auto end = static_cast<Long>(bytes_difference_end(b, a, pixels));
    LeastCount n{width % 64 == 0 && end == width ? width - 1 : width};
    for (Long x = from; x < end;) {
        if (x >= 2 && x + 8 <= end && std::memcmp(b + x, a + x, 8) == 0) {
            const EightPixels e = eight_pixels(a, x);
            if (nonzero_bytes(e.now ^ e.one_back) != 0) n.counted_one = 0;
            if (nonzero_bytes(e.now ^ e.two_back) != 0) n.counted_pair = 0;
            x += 8;
            continue;
        }
        for (const Long block_end = std::min(end, x + 8); x < block_end; ++x)
            least_count_pixel(&n, b, a, x);
    }
    least_count_end(n, fli, flc);
}

// Any word-delta plan of a line turns into a byte-delta plan of the same
// change, packet by packet at the same places with the same skips: an
// empty packet or a copy of up to 63 pairs costs the same; a copy of 64
// pairs or more is split in two (2 bytes more); a run of one colour of up
// to 64 pairs is one byte cheaper as a byte run, of more pairs 2 bytes
// dearer as two; a run of two colours is a copy of its pixels (for n pairs
// at most 3n bytes more, none for one pair); and the count is a byte, not
// a word. So the word line takes at least the byte line's fewest bytes + 1
// less those extras. Extras of runs are bounded by the line's pixels: a
// long run of one colour lies in a stretch of one colour of 130 pixels or
// more, a run of two colours of 2 pairs or more in an alternating stretch
// of 4 pixels or more (its extra at most 3/2 of its pixels, counted here
// as 2 for each pixel of the stretch). A long copy costs 130 bytes or
// more, so a line cheaper than that has none, and a line has at most
// width / 128 of them.
namespace {

// The count along a line, pixel x after pixel x - 1: the stretch of one
// colour and the alternating stretch that end at x, and the extras of
// those that ended before.
struct RunExtras {
    long extras = 0;
    Long same = 1;        // pixels in the stretch of one colour ending at x
    Long alternating = 0; // pixels in the alternating stretch ending at x, 0 for none

    void take(const Pixel *after, Long x) {
        if (after[x] == after[x - 1]) {
            ++same;
        } else {
            extras += 2 * (same / 130);
            same = 1;
        }
        if (x >= 2 && after[x] == after[x - 2] && after[x] != after[x - 1]) {
            alternating = alternating == 0 ? 3 : alternating + 1;
        } else {
            end_alternating();
        }
    }
    void end_alternating() {
        extras += alternating >= 4 ? 2 * alternating : 0;
        alternating = 0;
    }
    long total() {
        extras += 2 * (same / 130);
        end_alternating();
        return extras;
    }
};

} // namespace

long word_line_run_extras_plain(const Pixel *after, Long width) {
    RunExtras count;
    for (Long x = 1; x < width; ++x)
        count.take(after, x);
    return count.total();
}

long word_line_run_extras(const Pixel *after, Long width) {
    if (width < 16) return word_line_run_extras_plain(after, width);
    RunExtras count;
    count.same = after[1] == after[0] ? 2 : 1; // pixel 1 as the plain form takes it
    // Then eight at a time: a byte of the high bits marks a pixel that
    // differs from the one before (or the one two before). A block with no
    // alternating pixel moves the stretch of one colour by its first and
    // last marks; one with any is taken a pixel at a time.
    Long x = 2;
    for (; x + 8 <= width; x += 8) {
        const EightPixels e = eight_pixels(after, x);
        const std::uint64_t new_colour = nonzero_bytes(e.now ^ e.one_back);
        const std::uint64_t alternates = new_colour & ~nonzero_bytes(e.now ^ e.two_back);
        if (alternates != 0) {
            for (Long i = x; i < x + 8; ++i)
                count.take(after, i);
            continue;
        }
        count.end_alternating();
        if (new_colour == 0) {
            count.same += 8;
            continue;
        }
        const int first = __builtin_ctzll(new_colour) / 8; // pixels x to x + first - 1 go on
        const int last = (63 - __builtin_clzll(new_colour)) / 8;
        count.extras += 2 * ((count.same + first) / 130);
        count.same = 8 - last;
    }
    for (; x < width; ++x)
        count.take(after, x);
    return count.total();
}

long least_word_line_from_byte_line(const Pixel *after, Long width, long byte_line) {
    const long without_copies = byte_line + 1 - word_line_run_extras(after, width);
    // A line that takes less than this has no long copy.
    const long long_copies =
        std::min<long>(width / 128, std::max<long>(0, (without_copies - 3) / 130));
    return without_copies - 2 * long_copies;
}

namespace {

void suffix_sums(std::vector<std::size_t> *v) {
    for (std::size_t y = v->size() - 1; y-- > 0;)
        (*v)[y] += (*v)[y + 1];
}

void find_least_delta(Coder *coder, const Pixel *before, const Pixel *after) {
    const Long w = coder->width;
    const auto rows = static_cast<std::size_t>(coder->height) + 1;
    coder->least_fli.assign(rows, 0);
    coder->least_flc.assign(rows, 0);
    coder->changed.resize(rows - 1);
    for (Long y = 0; y < coder->height; ++y)
        coder->changed[static_cast<std::size_t>(y)] =
            std::memcmp(before + y * w, after + y * w, static_cast<std::size_t>(w)) != 0 ? 1 : 0;
    if (coder->params.plain) return;
    for (Long y = 0; y < coder->height; ++y) {
        const Pixel *b = before + y * w;
        const Pixel *a = after + y * w;
        const auto at = static_cast<std::size_t>(y);
        if (coder->changed[at] == 0) continue;
        least_delta_line(b, a, w, &coder->least_fli[at], &coder->least_flc[at]);
    }
    suffix_sums(&coder->least_fli);
    suffix_sums(&coder->least_flc);
}

// False as soon as the lines counted take bound bytes or more, the rest
// left uncounted: no byte run of the picture can then be smaller than
// bound (after a delta, the first lines usually say so).
//
// A line left uncounted counts 0, which holds for any line. Without a
// bound, the count would not let the byte run give up early, and is left;
// so it is for frame 1 (first) when a sixteenth of the lines count too few
// for the rest to reach the bound at that pace (a picture that the byte
// run codes well, the literal its only rival). After frame 1 the bound is
// a delta's, and a byte run that cannot beat it is better found out by
// the whole count than coded line by line.
bool find_least_whole(Coder *coder, const Pixel *after, std::size_t bound, bool first) {
    const Long w = coder->width;
    coder->least_whole.assign(static_cast<std::size_t>(coder->height) + 1, 0);
    if (coder->params.plain || bound == SIZE_MAX) return true;
    const Long probe = std::max<Long>(1, coder->height / 16);
    std::size_t counted = 0;
    for (Long y = 0; y < coder->height; ++y) {
        const std::size_t least = least_whole_line(after + y * w, w);
        coder->least_whole[static_cast<std::size_t>(y)] = least;
        counted += least;
        if (counted >= bound) return false;
        if (first && y + 1 == probe &&
            static_cast<double>(counted) * coder->height < static_cast<double>(bound) * probe)
            break;
    }
    suffix_sums(&coder->least_whole);
    return true;
}

bool cannot_beat(const Candidate &c, const std::vector<std::size_t> &least, Long next_line,
                 std::size_t bound) {
    return c.payload.size() + least[static_cast<std::size_t>(next_line)] >= bound;
}

// Gives up as soon as the payload is sure to be no smaller than bound bytes;
// first for frame 1.
void code_byte_run(Coder *coder, const Pixel *after, std::size_t bound, bool first) {
    Candidate &c = coder->candidates[SlotByteRun];
    c.type = CHUNK_BYTE_RUN;
    c.payload.clear();
    c.usable = false;
    if (!find_least_whole(coder, after, bound, first) ||
        cannot_beat(c, coder->least_whole, 0, bound))
        return;
    for (Long y = 0; y < coder->height; ++y) {
        const Pixel *line = after + y * coder->width;
        const bool fits = line_plan_whole(&coder->planner, line, coder->width, &byte_run_limits);
        // The reader ends a line by its width, not by this count; when no
        // plan keeps within 255 packets, the count says 255.
        const std::size_t packets = coder->planner.packets.size();
        c.payload.push_back(static_cast<Uchar>(fits ? packets : 255));
        line_write_whole(&coder->planner, line, &c.payload);
        if (cannot_beat(c, coder->least_whole, y + 1, bound)) return;
    }
    c.usable = true;
}

bool plan_line(Coder *coder, const Pixel *before, const Pixel *after, const PacketLimits *limits) {
    return coder->params.plain
               ? line_plan_delta_plain(&coder->planner, before, after, coder->width, limits)
               : line_plan_delta(&coder->planner, before, after, coder->width, limits);
}

// Whether line y changed, as find_least_delta found.
bool line_changed(const Coder *coder, Long y) {
    return coder->changed[static_cast<std::size_t>(y)] != 0;
}

void code_delta_fli(Coder *coder, const Pixel *before, const Pixel *after, std::size_t bound) {
    Candidate &c = coder->candidates[SlotDeltaFli];
    c.type = CHUNK_DELTA_FLI;
    c.payload.clear();
    c.usable = false;
    const Long w = coder->width;
    coder->fli_line_bytes.assign(static_cast<std::size_t>(coder->height), 0);
    coder->fli_line_fewest.assign(static_cast<std::size_t>(coder->height), 0);
    Long first = 0;
    while (first < coder->height && !line_changed(coder, first))
        ++first;
    Long last = coder->height;
    while (last > first && !line_changed(coder, last - 1))
        --last;
    put_le16(&c.payload, static_cast<unsigned>(first));
    put_le16(&c.payload, static_cast<unsigned>(last - first));
    if (cannot_beat(c, coder->least_fli, first, bound)) return;
    for (Long y = first; y < last; ++y) {
        const Pixel *b = before + y * w;
        const Pixel *a = after + y * w;
        if (!line_changed(coder, y)) {
            c.payload.push_back(0);
            continue;
        }
        if (!plan_line(coder, b, a, &delta_fli_limits)) return;
        const std::size_t line_start = c.payload.size();
        c.payload.push_back(static_cast<Uchar>(coder->planner.packets.size()));
        line_write_delta(&coder->planner, a, 1, &c.payload);
        coder->fli_line_bytes[static_cast<std::size_t>(y)] = c.payload.size() - line_start;
        coder->fli_line_fewest[static_cast<std::size_t>(y)] = coder->planner.fewest_bytes ? 1 : 0;
        if (cannot_beat(c, coder->least_fli, y + 1, bound)) return;
    }
    c.usable = true;
}

// One changed line of the word delta: its op words and packets. The
// last-pixel word is tried only where other players read it right.
bool code_delta_flc_line(Coder *coder, const Pixel *b, const Pixel *a, std::vector<Uchar> *out) {
    const Long w = coder->width;
    LinePlanner *p = &coder->planner;
    const bool last_word = w % 64 == 0 && b[w - 1] != a[w - 1];
    Long plain_bytes = -1;
    if (plan_line(coder, b, a, &delta_flc_limits)) plain_bytes = p->bytes;
    if (last_word) {
        coder->before_line.assign(b, b + w);
        coder->before_line[static_cast<std::size_t>(w - 1)] = a[w - 1];
        if (plan_line(coder, coder->before_line.data(), a, &delta_flc_limits) &&
            (plain_bytes < 0 || p->bytes + 2 < plain_bytes)) {
            put_le16(out, 0x8000u | a[w - 1]);
            put_le16(out, static_cast<unsigned>(p->packets.size()));
            line_write_delta(p, a, 2, out);
            return true;
        }
        if (plain_bytes < 0) return false;
        plan_line(coder, b, a, &delta_flc_limits);
    }
    if (plain_bytes < 0) return false;
    put_le16(out, static_cast<unsigned>(p->packets.size()));
    line_write_delta(p, a, 2, out);
    return true;
}

void put_line_skips(std::vector<Uchar> *out, Long lines) {
    for (; lines > 0; lines -= std::min<Long>(lines, 16384))
        put_le16(out, static_cast<unsigned>(0x10000 - std::min<Long>(lines, 16384)));
}

void code_delta_flc(Coder *coder, const Pixel *before, const Pixel *after, std::size_t bound) {
    Candidate &c = coder->candidates[SlotDeltaFlc];
    c.type = CHUNK_DELTA_FLC;
    c.payload.clear();
    c.usable = false;
    const Long w = coder->width;
    put_le16(&c.payload, 0);
    unsigned lines = 0;
    Long skipped = 0;
    if (cannot_beat(c, coder->least_flc, 0, bound)) return;
    for (Long y = 0; y < coder->height; ++y) {
        const Pixel *b = before + y * w;
        const Pixel *a = after + y * w;
        if (!line_changed(coder, y)) {
            ++skipped;
            continue;
        }
        put_line_skips(&c.payload, skipped);
        skipped = 0;
        if (!code_delta_flc_line(coder, b, a, &c.payload)) return;
        ++lines;
        if (cannot_beat(c, coder->least_flc, y + 1, bound)) return;
    }
    set_le16(&c.payload, 0, lines);
    c.usable = true;
}

// The word delta with the bytes of its changed lines known before they are
// put together: the lines are planned in the order of how far their least
// bytes fall short of what the byte delta took for them, so that a word
// delta that cannot beat its bound is found out after the fewest lines.
// The same payload as code_delta_flc.
void code_delta_flc_doubtful_first(Coder *coder, const Pixel *before, const Pixel *after,
                                   std::size_t bound) {
    Candidate &c = coder->candidates[SlotDeltaFlc];
    c.type = CHUNK_DELTA_FLC;
    c.payload.clear();
    c.usable = false;
    const Long w = coder->width;
    const auto height = static_cast<std::size_t>(coder->height);
    coder->flc_lines.resize(height);
    coder->flc_order.clear();
    std::size_t known = 2; // the line count, the skip words, the lines planned
    Long skipped = 0;
    for (Long y = 0; y < coder->height; ++y) {
        if (!line_changed(coder, y)) {
            ++skipped;
            continue;
        }
        known += 2 * static_cast<std::size_t>((skipped + 16383) / 16384);
        skipped = 0;
        coder->flc_order.push_back(y);
    }
    // Each line's least bytes: what least_delta_line counted, or more when
    // the byte delta's fewest bytes for it say so.
    coder->flc_line_least.resize(height);
    std::size_t unknown = 0;
    for (const Long y : coder->flc_order) {
        const auto at = static_cast<std::size_t>(y);
        std::size_t least = coder->least_flc[at] - coder->least_flc[at + 1];
        const Pixel *b = before + y * w;
        const Pixel *a = after + y * w;
        const bool last_word = w % 64 == 0 && b[w - 1] != a[w - 1];
        if (coder->fli_line_fewest[at] != 0 && !last_word) {
            const long from_bytes =
                least_word_line_from_byte_line(a, w, static_cast<long>(coder->fli_line_bytes[at]));
            if (from_bytes > 0) least = std::max(least, static_cast<std::size_t>(from_bytes));
        }
        coder->flc_line_least[at] = least;
        unknown += least;
    }
    const auto least = [&](Long y) { return coder->flc_line_least[static_cast<std::size_t>(y)]; };
    const auto doubt = [&](Long y) {
        const std::size_t byte_delta = coder->fli_line_bytes[static_cast<std::size_t>(y)];
        return byte_delta > least(y) ? byte_delta - least(y) : 0;
    };
    std::stable_sort(coder->flc_order.begin(), coder->flc_order.end(),
                     [&](Long p, Long q) { return doubt(p) > doubt(q); });
    if (known + unknown >= bound) return;
    for (const Long y : coder->flc_order) {
        std::vector<Uchar> *line = &coder->flc_lines[static_cast<std::size_t>(y)];
        line->clear();
        if (!code_delta_flc_line(coder, before + y * w, after + y * w, line)) return;
        known += line->size();
        unknown -= least(y);
        if (known + unknown >= bound) return;
    }
    put_le16(&c.payload, static_cast<unsigned>(coder->flc_order.size()));
    Long next = 0; // the line after the last one put
    for (Long y = 0; y < coder->height; ++y) {
        const std::vector<Uchar> &line = coder->flc_lines[static_cast<std::size_t>(y)];
        if (!line_changed(coder, y)) continue;
        put_line_skips(&c.payload, y - next);
        c.payload.insert(c.payload.end(), line.begin(), line.end());
        next = y + 1;
    }
    c.usable = true;
}

// The smallest usable candidate, or null when none is (or, for a frame
// that changes nothing, when no chunk is smallest).
const Candidate *choose(const Coder *coder) {
    const Candidate *best = nullptr;
    for (const Candidate &c : coder->candidates)
        if (c.usable && (best == nullptr || last_chunk_bytes(c) < last_chunk_bytes(*best)))
            best = &c;
    return best;
}

void count_kind(EncodeStats *stats, const Candidate *c) {
    if (stats == nullptr) return;
    if (c == nullptr) {
        ++stats->no_pixels;
        return;
    }
    switch (c->type) {
    case CHUNK_BLACK:
        ++stats->black;
        break;
    case CHUNK_BYTE_RUN:
        ++stats->byte_run;
        break;
    case CHUNK_LITERAL:
        ++stats->literal;
        break;
    case CHUNK_DELTA_FLI:
        ++stats->delta_fli;
        break;
    default:
        ++stats->delta_flc;
        break;
    }
}

void put_chunk(std::vector<Uchar> *out, Ushort type, const std::vector<Uchar> &payload, bool last) {
    std::size_t size = payload.size();
    if (last) size = std::max<std::size_t>(size, ShortestLastPayload);
    put_le32(out, static_cast<Ulong>(ChunkHeadSize + size));
    put_le16(out, type);
    out->insert(out->end(), payload.begin(), payload.end());
    out->resize(out->size() + (size - payload.size()), 0);
}

// Codes one frame: the change from before (null for frame 1) to after.
bool code_frame(Coder *coder, const EncodeFrame *before, const EncodeFrame *after,
                std::vector<Uchar> *out, EncodeStats *stats, std::string *error) {
    const bool fli = coder->params.fli;
    const bool recolor = palette_payload(before != nullptr ? before->colors : nullptr,
                                         after->colors, fli, &coder->palette);
    for (Candidate &c : coder->candidates)
        c.usable = false;
    const Pixel *a = after->pixels.data();
    const bool same = before != nullptr && before->pixels == after->pixels;
    if (!same) {
        code_black(coder, a);
        code_literal(coder);
        // Candidates give up once they are no smaller than the best so far.
        std::size_t bound = SIZE_MAX;
        if (coder->candidates[SlotLiteral].usable)
            bound = payload_size(coder->candidates[SlotLiteral]);
        if (coder->candidates[SlotBlack].usable) bound = 0;
        if (before != nullptr) {
            // Frame 1 is always whole: players do not agree on the screen
            // that a flic starts from.
            const Pixel *b = before->pixels.data();
            find_least_delta(coder, b, a);
            // The byte delta is coded first, as the smaller more often; the
            // word delta, kept when no larger, then has its size to beat.
            Candidate &byte_delta = coder->candidates[SlotDeltaFli];
            Candidate &word_delta = coder->candidates[SlotDeltaFlc];
            if (coder->params.plain && !fli) {
                code_delta_flc(coder, b, a, bound);
                if (word_delta.usable) bound = std::min(bound, word_delta.payload.size());
            }
            code_delta_fli(coder, b, a, bound);
            if (!fli && !coder->params.plain) {
                code_delta_flc_doubtful_first(
                    coder, b, a,
                    byte_delta.usable ? std::min(bound, byte_delta.payload.size() + 1) : bound);
                if (word_delta.usable) byte_delta.usable = false;
            }
            if (word_delta.usable) bound = std::min(bound, word_delta.payload.size());
            if (byte_delta.usable) bound = std::min(bound, byte_delta.payload.size());
        }
        code_byte_run(coder, a, bound, before == nullptr);
    }
    const Candidate *pixels = same ? nullptr : choose(coder);
    if (!same && pixels == nullptr) {
        *error = "no chunk can carry this frame";
        return false;
    }
    if (pixels == &coder->candidates[SlotLiteral])
        coder->candidates[SlotLiteral].payload.assign(a, a + pixels->literal_size);
    count_kind(stats, pixels);
    const std::size_t start = out->size();
    out->resize(start + FrameHeadSize, 0);
    const unsigned chunks = (recolor ? 1u : 0u) + (pixels != nullptr ? 1u : 0u);
    if (recolor)
        put_chunk(out, fli ? CHUNK_COLOR_64 : CHUNK_COLOR_256, coder->palette, pixels == nullptr);
    if (pixels != nullptr) put_chunk(out, pixels->type, pixels->payload, true);
    const std::size_t size = out->size() - start;
    set_le32(out, start, static_cast<Ulong>(size));
    set_le16(out, start + 4, FRAME_TYPE);
    set_le16(out, start + 6, chunks);
    const PeerRule broken =
        peer_rule_broken(out->data() + start, size, coder->params.width, coder->params.height, fli);
    if (broken != PeerRuleCount) {
        *error = std::string("a frame would break a rule other players need: ") +
                 peer_rules[broken].what;
        return false;
    }
    return true;
}

void put_header(const EncodeParams *params, std::size_t frames, std::vector<Uchar> *out) {
    std::vector<Uchar> head;
    put_le32(&head, 0); // the file's size, set at the end
    put_le16(&head, params->fli ? FLI_TYPE : FLC_TYPE);
    put_le16(&head, static_cast<unsigned>(frames));
    put_le16(&head, params->width);
    put_le16(&head, params->height);
    put_le16(&head, 8); // bits per pixel
    put_le16(&head, params->fli ? 0 : 3);
    put_le32(&head, static_cast<Ulong>(params->fli ? flic_encode_fli_speed(params->speed_ms)
                                                   : params->speed_ms));
    head.resize(38, 0);
    if (!params->fli && params->aspect_given) {
        put_le16(&head, params->aspect_dx);
        put_le16(&head, params->aspect_dy);
    } else if (!params->fli) {
        // The pixels' shape: a 320 x 200 picture fills a 4:3 screen.
        const bool vga = params->width == 320 && params->height == 200;
        put_le16(&head, vga ? 6 : 1);
        put_le16(&head, vga ? 5 : 1);
    }
    head.resize(FlicHeadSize, 0);
    out->insert(out->end(), head.begin(), head.end());
}

} // namespace

Long flic_encode_fli_speed(Long speed_ms) {
    const auto units = static_cast<Long>((static_cast<long long>(speed_ms) * 70 + 500) / 1000);
    // A time under 1/140 s would round to 0, which asks a player for no
    // wait at all: the shortest wait an FLI holds is nearer.
    return speed_ms > 0 && units == 0 ? 1 : units;
}

bool flic_encoder_begin(FlicEncoder *enc, const EncodeParams *params, EncodeStats *stats,
                        std::string *error) {
    if (params->fli && (params->width != 320 || params->height != 200)) {
        *error = "an FLI must be 320x200, not " + std::to_string(params->width) + "x" +
                 std::to_string(params->height);
        return false;
    }
    *enc = FlicEncoder{};
    enc->params = *params;
    enc->stats = stats;
    if (stats != nullptr) *stats = EncodeStats{};
    enc->coder = std::make_shared<FlicCoder>();
    enc->coder->params = *params;
    enc->coder->width = params->width;
    enc->coder->height = params->height;
    put_header(params, 0, &enc->bytes);
    return true;
}

namespace {

// The flic's bytes so far, in the sink and held.
std::size_t coded_size(const FlicEncoder *enc) {
    return enc->written + enc->bytes.size();
}

// A flic's size is a 32-bit field of its header.
bool size_fits(const FlicEncoder *enc, std::string *error) {
    if (coded_size(enc) <= 0xFFFFFFFFu) return true;
    *error = "the flic would be more than 4294967295 bytes";
    return false;
}

bool sink_failed(std::string *error) {
    *error = std::strerror(errno);
    return false;
}

// Hands what is held to the sink, if there is one.
bool pass_to_sink(FlicEncoder *enc, std::string *error) {
    if (enc->sink == nullptr || enc->bytes.empty()) return true;
    if (std::fwrite(enc->bytes.data(), 1, enc->bytes.size(), enc->sink) != enc->bytes.size())
        return sink_failed(error);
    enc->written += enc->bytes.size();
    enc->bytes.clear(); // its room is kept for the next frame
    return true;
}

// Writes a header field again in the sink.
bool patch_sink(std::FILE *sink, long offset, const Uchar *field, std::size_t size) {
    return std::fseek(sink, offset, SEEK_SET) == 0 && std::fwrite(field, 1, size, sink) == size;
}

// The header's fields known only at the end: its frame count, the file's
// size and, for an FLC, where frames 1 and 2 start.
void set_header_fields(const FlicEncoder *enc, std::vector<Uchar> *head) {
    set_le16(head, 6, static_cast<unsigned>(enc->frames));
    set_le32(head, 0, static_cast<Ulong>(coded_size(enc)));
    if (!enc->params.fli) {
        set_le32(head, 80, FlicHeadSize);
        set_le32(head, 84, static_cast<Ulong>(enc->second));
    }
}

// The sink's header completed, and everything flushed.
bool finish_sink(const FlicEncoder *enc, std::string *error) {
    std::vector<Uchar> head(FlicHeadSize, 0);
    set_header_fields(enc, &head);
    std::FILE *sink = enc->sink;
    if (!patch_sink(sink, 0, head.data(), 4) || !patch_sink(sink, 6, head.data() + 6, 2) ||
        (!enc->params.fli && !patch_sink(sink, 80, head.data() + 80, 8)))
        return sink_failed(error);
    if (std::fseek(sink, 0, SEEK_END) != 0 || std::fflush(sink) != 0) return sink_failed(error);
    return true;
}

} // namespace

void flic_encoder_write_to(FlicEncoder *enc, std::FILE *sink) {
    enc->sink = sink;
}

bool flic_encoder_add(FlicEncoder *enc, const EncodeFrame *frame, std::string *error) {
    const std::size_t pixels = static_cast<std::size_t>(enc->params.width) * enc->params.height;
    if (frame->pixels.size() != pixels) {
        *error = "frames of different sizes";
        return false;
    }
    if (enc->frames >= 0xFFFF) {
        *error = "more than 65535 frames";
        return false;
    }
    const EncodeFrame *before = enc->frames == 0 ? nullptr : &enc->before;
    // A frame that cannot be coded leaves nothing of itself in the flic.
    const std::size_t start = enc->bytes.size();
    if (!code_frame(enc->coder.get(), before, frame, &enc->bytes, enc->stats, error) ||
        !size_fits(enc, error)) {
        enc->bytes.resize(start);
        return false;
    }
    enc->digests.push_back(flic_frame_digest(frame));
    if (enc->frames == 0) {
        enc->second = coded_size(enc);
        enc->first = *frame;
    }
    if (!pass_to_sink(enc, error)) return false;
    // Assigned in place: after frame 1 no frame allocates here.
    enc->before.pixels.assign(frame->pixels.begin(), frame->pixels.end());
    std::copy(std::begin(frame->colors), std::end(frame->colors), std::begin(enc->before.colors));
    ++enc->frames;
    return true;
}

bool flic_encoder_finish(FlicEncoder *enc, std::vector<Uchar> *out, std::string *error) {
    if (enc->frames == 0) {
        *error = "no frames";
        return false;
    }
    if (!code_frame(enc->coder.get(), &enc->before, &enc->first, &enc->bytes, enc->stats, error))
        return false;
    if (!size_fits(enc, error)) return false;
    if (enc->sink != nullptr) {
        if (!pass_to_sink(enc, error) || !finish_sink(enc, error)) return false;
    } else {
        set_header_fields(enc, &enc->bytes);
    }
    *out = std::move(enc->bytes);
    if (enc->sink != nullptr) out->clear();
    enc->bytes = {};
    enc->first = EncodeFrame{};
    enc->before = EncodeFrame{};
    enc->coder.reset();
    return true;
}

bool flic_encode(const EncodeParams *params, const std::vector<EncodeFrame> *frames,
                 std::vector<Uchar> *out, EncodeStats *stats, std::string *error) {
    const std::size_t pixels = static_cast<std::size_t>(params->width) * params->height;
    if (frames->empty()) {
        *error = "no frames";
        return false;
    }
    if (frames->size() > 0xFFFF) {
        *error = "more than 65535 frames";
        return false;
    }
    FlicEncoder enc;
    if (!flic_encoder_begin(&enc, params, stats, error)) return false;
    for (const EncodeFrame &f : *frames) {
        if (f.pixels.size() != pixels) {
            *error = "frames of different sizes";
            return false;
        }
    }
    for (const EncodeFrame &f : *frames)
        if (!flic_encoder_add(&enc, &f, error)) return false;
    return flic_encoder_finish(&enc, out, error);
}
