// Inside the flic encoder: the packet planner for one line, and the rules
// that keep what is written readable by other players.
#pragma once

#include "flic_encoder.h"

#include <cstddef>
#include <vector>

// --------------------------------------------------------- line packets

// What one packet of a line may hold. A unit is one pixel, or a pair of
// pixels in the word-oriented delta.
struct PacketLimits {
    Long unit;        // pixels per unit: 1, or 2 for the word delta
    Long max_skip;    // pixels one skip byte moves; 0 when packets have none
    Long max_copy;    // units one copy packet carries
    Long max_run;     // units one run packet repeats
    Long max_packets; // packets a line's count holds; 0 for no limit
};

extern const PacketLimits byte_run_limits;  // literal 1..128, run 1..127, no skip
extern const PacketLimits delta_fli_limits; // skip 255, copy 1..127, run 1..128, 255 packets
extern const PacketLimits delta_flc_limits; // the same in pixel pairs; a word counts packets

enum class PacketKind : Uchar {
    Copy,  // units copied from the line
    Run,   // one unit repeated
    Empty, // no pixels: only its skip, for gaps that one skip byte cannot span
};

struct LinePacket {
    Long skip;  // unchanged pixels passed over before it (deltas only)
    Long start; // its first pixel
    Long units;
    PacketKind kind;
};

// Work space of the planner, kept between lines so that no line allocates.
struct LinePlanner {
    std::vector<long long> done;  // best cost with a packet ending here
    std::vector<long long> ready; // best cost standing here, ready for a packet
    std::vector<Long> done_from, ready_from;
    std::vector<PacketKind> done_kind;
    std::vector<Long> queue_index;
    std::vector<long long> queue_value;
    std::vector<LinePacket> packets; // the plan, left to right
    Long bytes;                      // what the packets take, count bytes aside
    // The plan came from the first packet weight: no plan of the line takes
    // fewer bytes, whatever its packets (false when the count's limit made
    // the weight rise).
    bool fewest_bytes = false;
    // The unchanged start of the last delta line whose table entries are
    // still here, with the limits and packet weight they were made with: a
    // line that starts the same way takes them as they are.
    std::vector<Pixel> kept_start;
    const PacketLimits *kept_limits = nullptr;
    long long kept_weight = 0;
};

// Plans one line of a byte-run picture: runs and literals covering all
// width pixels, fewest bytes, and of those the fewest packets, within the
// limits. False when no plan keeps to limits->max_packets.
bool line_plan_whole(LinePlanner *p, const Pixel *line, Long width, const PacketLimits *limits);
// Plans the change of one line from before to after: skips over unchanged
// pixels, copies, runs and empty packets, fewest bytes then fewest
// packets. An unchanged line plans no packets.
bool line_plan_delta(LinePlanner *p, const Pixel *before, const Pixel *after, Long width,
                     const PacketLimits *limits);
// The same, working out every entry of the table from the line's start to
// its end: the plain form that line_plan_delta's shortcuts are tested
// against (it gives the same packets).
bool line_plan_delta_plain(LinePlanner *p, const Pixel *before, const Pixel *after, Long width,
                           const PacketLimits *limits);

// The planned packets as bytes: byte-run packets (a size byte, then the
// colour or the literal bytes), or delta packets (a skip byte and a size
// byte, then the pixels, the unit, or nothing).
void line_write_whole(const LinePlanner *p, const Pixel *line, std::vector<Uchar> *out);
void line_write_delta(const LinePlanner *p, const Pixel *after, Long unit, std::vector<Uchar> *out);

// The least bytes of a changed line in the byte delta and in the word
// delta (count byte or op word included), from its changed pixels and
// stretches; see encode.cpp. The plain form takes a pixel at a time.
void least_delta_line(const Pixel *before, const Pixel *after, Long width, std::size_t *fli,
                      std::size_t *flc);
void least_delta_line_plain(const Pixel *before, const Pixel *after, Long width, std::size_t *fli,
                            std::size_t *flc);

// The least bytes (op word included) that a word-delta line can take
// without a last-pixel word, known from the bytes (count byte included) of
// the fewest-bytes byte-delta plan of the same change; see encode.cpp.
long least_word_line_from_byte_line(const Pixel *after, Long width, long byte_line);
// What that bound takes off for the line's runs of one colour longer than
// 64 pairs and of two colours; the plain form takes a pixel at a time.
long word_line_run_extras(const Pixel *after, Long width);
long word_line_run_extras_plain(const Pixel *after, Long width);

// ----------------------------------------------------------- peer rules

enum PeerRule : int {
    PeerByteRunSizeZero,
    PeerLiteralShape,
    PeerLastPixelWord,
    PeerColorPastTable,
    PeerShortLastChunk,
    PeerFliFrameSize,
    PeerRuleCount,
};

struct PeerRuleText {
    PeerRule rule;
    const char *what; // what is never written
    const char *why;  // what other players do with it
};
extern const PeerRuleText peer_rules[PeerRuleCount];

// The first rule that the frame (its 16-byte header and chunks) breaks, or
// PeerRuleCount when it keeps them all.
PeerRule peer_rule_broken(const Uchar *frame, std::size_t size, Ushort width, Ushort height,
                          bool fli);
