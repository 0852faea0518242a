// Inside the flic reader: the bounded cursor that every read of a frame body
// goes through, the chunk decoders and the playback's private routines.
#pragma once

#include "flic.h"
#include "format.h"

#include <algorithm>
#include <cstddef>

// A read position in a frame body and the end it may not pass. Every take
// checks that its bytes are there; a take that fails moves nothing.
struct Cursor {
    const Uchar *at;
    const Uchar *end;
};

inline std::size_t cursor_left(const Cursor *c) {
    return static_cast<std::size_t>(c->end - c->at);
}

inline bool take_bytes(Cursor *c, std::size_t count, const Uchar **out) {
    if (cursor_left(c) < count) return false;
    *out = c->at;
    c->at += count;
    return true;
}

inline bool take_byte(Cursor *c, Uchar *out) {
    if (c->at == c->end) return false;
    *out = *c->at++;
    return true;
}

inline bool take_word(Cursor *c, Ushort *out) {
    if (cursor_left(c) < 2) return false;
    *out = static_cast<Ushort>(c->at[0] | (c->at[1] << 8));
    c->at += 2;
    return true;
}

// ------------------------------------------------------------------ frames

struct FrameHead {
    Long size; // the whole frame, these 16 bytes included
    Ushort type;
    Short chunks;
    Char reserved[8];
};

struct ChunkHead {
    Long size; // the whole chunk, these 6 bytes included
    Ushort type;
};

FrameHead frame_head_from_bytes(const Uchar bytes[FrameHeadSize]);

// Walks the chunks of one frame body and decodes each known one. The body
// holds frame->size - 16 bytes by its header; body.end is where the bytes
// really read end, which is sooner when the file was cut short.
ErrCode decode_frame(const Flic *flic, const FrameHead *frame, Cursor body, Screen *s);

// --------------------------------------------------------------- decoders

// Every decoder takes its chunk's payload, from its first byte to the end of
// the chunk, the open flic and the screen. It stops at once when the payload
// runs out; what it drew before stays.
using ChunkDecoder = void (*)(Cursor data, const Flic *flic, Screen *s);

using ColorOut = void (*)(Screen *s, Short start, const Color *colors, Short count);
void decode_color(Cursor data, const Flic *flic, Screen *s, ColorOut output);
void decode_color_256(Cursor data, const Flic *flic, Screen *s);
void decode_color_64(Cursor data, const Flic *flic, Screen *s);
void decode_black(Cursor data, const Flic *flic, Screen *s);
void decode_byte_run(Cursor data, const Flic *flic, Screen *s);
// For the tests: the same, each line through the line buffer when buffered
// and the picture allows it, else packet by packet onto the screen.
void decode_byte_run_as(Cursor data, const Flic *flic, Screen *s, bool buffered);
void decode_literal(Cursor data, const Flic *flic, Screen *s);
void decode_delta_fli(Cursor data, const Flic *flic, Screen *s);
void decode_delta_flc(Cursor data, const Flic *flic, Screen *s);

// A delta line's packets as far as a fast drawing took them: the next
// packet, the column it skips from, the packets left, and whether a run of
// one pixel or more was drawn.
struct DeltaLine {
    const Uchar *at;
    Ushort x;
    unsigned packets;
    bool drew;
};

// The fast drawing of delta packets with the masked moves of AVX-512, on a
// processor that has them (delta_packets_masked.cpp). It draws a line's
// packets from line->at on the row of width pixels while each packet's
// bytes lie before end and its run lies wholly on the row, exactly as the
// plain decoder draws them, and stops before the first that does not, for
// the plain decoder to take on. delta_masked_moves_ready() tells whether
// they may be used; delta_masked_moves_allow(false), for the tests, turns
// them off and returns what was set before.
bool delta_masked_moves_ready();
bool delta_masked_moves_allow(bool allow);
void delta_fli_packets_masked(DeltaLine *line, const Uchar *end, Pixel *row, unsigned width);
void delta_flc_packets_masked(DeltaLine *line, const Uchar *end, Pixel *row, unsigned width);

// Every chunk kind the reader knows by name, and its decoder; a kind
// without a decoder, and every type not here, is passed over.
struct ChunkKind {
    Ushort type;
    const char *name;
    ChunkDecoder decode;
};
inline constexpr ChunkKind chunk_kinds[] = {
    {CHUNK_COLOR_256, "COLOR_256", decode_color_256},
    {CHUNK_DELTA_FLC, "DELTA_FLC", decode_delta_flc},
    {CHUNK_COLOR_64, "COLOR_64", decode_color_64},
    {CHUNK_DELTA_FLI, "DELTA_FLI", decode_delta_fli},
    {CHUNK_BLACK, "BLACK", decode_black},
    {CHUNK_BYTE_RUN, "BYTE_RUN", decode_byte_run},
    {CHUNK_LITERAL, "LITERAL", decode_literal},
    {CHUNK_PSTAMP, "PSTAMP", nullptr},
};
// The kind of a chunk type, or null when the reader does not know it.
const ChunkKind *chunk_kind_of(Ushort type);

// ------------------------------------------------- telling what was tolerated

// Adds a problem, or a note, at this file offset of the frame being read to
// the flic's report; the caller has checked that there is one.
void report_problem(const Flic *flic, long long offset, std::string text,
                    FlicProblemKind kind = FlicProblemKind::Problem);
// A problem of the chunk being decoded, at its offset: its kind's name, then
// what. Costs a test of the pointer when nobody asked.
void report_chunk_problem(const Flic *flic, const char *what,
                          FlicProblemKind kind = FlicProblemKind::Problem);
inline void note_chunk_problem(const Flic *flic, const char *what,
                               FlicProblemKind kind = FlicProblemKind::Problem) {
    if (flic->report != nullptr) report_chunk_problem(flic, what, kind);
}
// The text of a decoder whose payload ran out before its packets ended.
inline constexpr const char *cut_short_text = "cut short: its packets go on past its end";
// The text of a chunk whose runs leave the picture's own rectangle: a note,
// as the drawing clips them and encoders write a last run past the right
// edge.
inline constexpr const char *draws_outside_text = "draws outside the picture";
// What a delta chunk's runs reached, gathered while it is decoded, and only
// when there is a report and the screen is not the picture at its corner:
// the least and the most of their columns and rows, taken back to the
// picture's corner as they wrap in 16 bits. Kept by the decoder itself, so
// that a run costs a few comparisons in registers.
struct Reach {
    Short xoff, yoff;
    Long column_min = 0x7FFF, column_end = -0x8000; // none while end <= min
    Long row_min = 0x7FFF, row_max = -0x8000;
    bool line_drew = false;

    // A run of count pixels from screen column x on the line being
    // decoded; none when count is not positive.
    void add(Short x, Long count) {
        if (count <= 0) return;
        const auto column = static_cast<Short>(x - xoff);
        column_min = std::min<Long>(column_min, column);
        column_end = std::max<Long>(column_end, column + count);
        line_drew = true;
    }
    // The line at screen row y is done, whether or not it ended early.
    void end_line(Short y) {
        if (!line_drew) return;
        const auto row = static_cast<Short>(y - yoff);
        row_min = std::min<Long>(row_min, row);
        row_max = std::max<Long>(row_max, row);
        line_drew = false;
    }
};
inline Reach reach_of(const Flic *flic) {
    return Reach{flic->xoff, flic->yoff};
}
// Tells the report what the chunk's runs reached: the picture's columns,
// and that the chunk draws outside the picture's own rectangle when one of its
// runs left it. Called only with a report.
void report_reach(const Flic *flic, const Reach &reach);
// Tells the report a line that a delta chunk drew on, from left up to
// right; nothing when right is not past left.
inline void report_line(FlicReport *report, Short row, Short left, Short right) {
    if (right > left) report->drawn_lines.push_back(FlicDrawnLine{row, left, right});
}
// Widens the report's drawn columns to take in left up to end; nothing when
// end is not past left.
inline void report_drawn(const Flic *flic, Long left, Long end) {
    if (end <= left) return;
    flic->report->drawn_left = std::min(flic->report->drawn_left, left);
    flic->report->drawn_right = std::max(flic->report->drawn_right, end);
}
// For a decoder that draws whole lines of the picture, and a last run past
// their end: any column may have been drawn on.
inline void report_drawn_anywhere(const Flic *flic) {
    if (flic->report == nullptr) return;
    flic->report->drawn_lines_partial = true;
    flic->report->drawn_left = -0x8000;
    flic->report->drawn_right = 0x8000 + 0x8000;
}
