// What the encoder never writes, though the format allows it, because
// other players get it wrong; and a walk over a coded frame that says which
// rule, if any, it breaks. Every frame is walked before it is kept.
#include "encoder/encoder.h"
#include "format.h"

// Scans a coded frame chunk by chunk and names the first rule it breaks, with a table that gives
// each rule a wording and a reason. peer_rule_broken steps from chunk header to chunk header and
// picks the tests by chunk type. Where a rule depends on packets, it passes a bounded cursor by
// value to a scanner that decodes only packet sizes, not pixels. Nothing is modified, and no state
// outlives a call.
const PeerRuleText peer_rules[PeerRuleCount] = {
    {PeerByteRunSizeZero, "a byte-run packet of size 0",
     "some players take a size of 0 as the end of the line or as 256 pixels"},
    {PeerLiteralShape,
     "a literal chunk unless the width is a multiple of 4 and the payload "
     "holds exactly width x height bytes",
     "some players copy it in 32-bit words, or by the chunk's size instead of the picture's"},
    {PeerLastPixelWord, "a word-delta last-pixel word unless the width is a multiple of 64",
     "some players put the pixel one column off, or read the word as a packet count"},
    {PeerColorPastTable, "a palette packet that starts past entry 255",
     "players disagree on whether the index folds back to 0 or the packet is dropped"},
    {PeerShortLastChunk, "a last chunk of a frame with fewer than 4 payload bytes",
     "some players read the frame in 4-byte steps and lose a short chunk at its end"},
    {PeerFliFrameSize, "an FLI frame of 64 KB or more",
     "the players of its day read a frame in one 64 KB block"},
};

namespace {

// Running out of bytes does not stop the caller: byte gives 0, skip moves to the end, and ok stays
// false from then on, which the scanning loops test.
struct Walk {
    const Uchar *at;
    const Uchar *end;
    bool ok = true;

    unsigned byte() {
        if (at >= end) {
            ok = false;
            return 0;
        }
        return *at++;
    }
    unsigned word() {
        // Read in its own statement because C++ does not fix the order in which the two operands
        // of | are evaluated.
        const unsigned low = byte();
        return low | (byte() << 8);
    }
    void skip(std::size_t n) {
        if (static_cast<std::size_t>(end - at) < n) {
            ok = false;
            at = end;
            return;
        }
        at += n;
    }
};

bool byte_run_has_size_zero(Walk w, Ushort width, Ushort height) {
    for (unsigned y = 0; y < height && w.ok; ++y) {
        w.byte(); // the line's packet count
        // The line ends when its pixels reach the width, so the packet count is not needed.
        for (long x = 0; x < width && w.ok;) {
            const auto size = static_cast<Char>(w.byte());
            if (size == 0) return true;
            if (size > 0) {
                w.byte();
                x += size;
            } else {
                // A negative size means that many literal bytes: 0xFD is -3, so 3 bytes are passed
                // and x grows by 3.
                w.skip(static_cast<std::size_t>(-size));
                x -= size;
            }
        }
    }
    return false;
}

bool delta_flc_has_last_pixel_word(Walk w) {
    for (auto lines = static_cast<Short>(w.word()); lines > 0 && w.ok;) {
        unsigned op = w.word();
        // A word with both top bits set does not use up a line, so the loop goes on without
        // reaching --lines.
        if ((op & 0xC000) == 0xC000) continue;
        if ((op & 0xC000) == 0x8000) return true;
        for (; op > 0 && w.ok; --op) {
            w.byte(); // skip
            const auto size = static_cast<Char>(w.byte());
            // The sign works the other way round from byte-run: 3 means three literal words, 6
            // bytes, while -3 repeats a single word, 2 bytes.
            w.skip(size >= 0 ? 2 * static_cast<std::size_t>(size) : 2);
        }
        --lines;
    }
    return false;
}

bool color_starts_past_table(Walk w) {
    long start = 0;
    for (auto packets = static_cast<Short>(w.word()); packets > 0 && w.ok; --packets) {
        start += w.byte();
        // Only the start counts. After a packet of 256 colours from entry 0, start is 256, so even
        // a following packet with skip 0 breaks the rule.
        if (start > 255) return true;
        const unsigned count = w.byte();
        const long n = count == 0 ? 256 : static_cast<long>(count);
        w.skip(3 * static_cast<std::size_t>(n));
        start += n;
    }
    return false;
}

} // namespace

PeerRule peer_rule_broken(const Uchar *frame, std::size_t size, Ushort width, Ushort height,
                          bool fli) {
    if (fli && size >= 65536) return PeerFliFrameSize;
    const unsigned chunks = le16(frame + 6);
    std::size_t at = FrameHeadSize;
    for (unsigned i = 0; i < chunks && at + ChunkHeadSize <= size; ++i) {
        const Ulong chunk_size = le32(frame + at);
        const unsigned type = le16(frame + at + 4);
        const std::size_t payload = chunk_size - ChunkHeadSize;
        Walk w{frame + at + ChunkHeadSize, frame + at + chunk_size};
        // Comes before the type tests, so a short last chunk is reported as such whatever its
        // type; a bare 6-byte header has payload 0.
        if (i + 1 == chunks && payload < 4) return PeerShortLastChunk;
        if (type == CHUNK_BYTE_RUN && byte_run_has_size_zero(w, width, height))
            return PeerByteRunSizeZero;
        if (type == CHUNK_LITERAL && (width % 4 != 0 || payload != std::size_t{width} * height))
            return PeerLiteralShape;
        // A width of 320 is 5 x 64, so the word is allowed there and the scan is skipped.
        if (type == CHUNK_DELTA_FLC && width % 64 != 0 && delta_flc_has_last_pixel_word(w))
            return PeerLastPixelWord;
        if ((type == CHUNK_COLOR_256 || type == CHUNK_COLOR_64) && color_starts_past_table(w))
            return PeerColorPastTable;
        at += chunk_size;
    }
    // The count, which is no rule's own value, stands for no rule broken.
    return PeerRuleCount;
}
