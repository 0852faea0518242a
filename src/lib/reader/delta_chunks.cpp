// Delta chunks: runs of pixels that changed since the previous frame, line
// by line. Positions are relative to the picture's top-left corner at
// (xoff, yoff); all arithmetic on them is signed 16-bit and may wrap.
#include "reader/reader.h"

#include <type_traits>

namespace {

Short add(Short a, Short b) {
    return static_cast<Short>(a + b);
}

// Where the runs went when nobody asked: nowhere to keep it. With
// FastNoReach the packets are drawn with the masked moves where they may
// be; the decoders with a report keep to the plain drawing.
struct NoReach {
    void add(Short, Long) {}
    void end_line(Short) {}
};
struct FastNoReach : NoReach {};

template <typename Runs> constexpr bool draws_masked = std::is_same_v<Runs, FastNoReach>;

using MaskedPackets = void (*)(DeltaLine *, const Uchar *, Pixel *, unsigned);

// Draws what it can of the line's packets from data with the masked moves,
// and moves data, x and the count past what it drew; nothing for a row off
// the screen or a column left of it, which the plain drawing cuts.
template <typename Count>
void draw_masked(MaskedPackets packets, Cursor *data, Short *x, Count *count, ScreenRow *row) {
    if (row->pixels == nullptr || *x < 0) return;
    DeltaLine line{data->at, static_cast<Ushort>(*x), *count, false};
    packets(&line, data->end, row->pixels, static_cast<unsigned>(row->width));
    data->at = line.at;
    *x = static_cast<Short>(line.x);
    *count = static_cast<Count>(line.packets);
    row->drew |= line.drew;
}

// The columns a chunk's runs covered, as a bound that may be wider: on a
// screen that is the picture and with no run cut by its edges, every run
// that drew lies on it. The runs of a line go to the report as stretches
// of it, each holding runs that lie less than stretch_gap columns apart
// (a run of no pixel draws nothing and is left out), so that what changed
// can be found along the runs drawn rather than across the line or the
// rectangle around them: on a wide picture a line's runs may lie far
// apart. left and right bound them all.
struct Columns {
    static constexpr Long stretch_gap = 128;
    FlicReport *report;
    Short left = 0x7FFF, right = -0x8000;
    Long stretch_left = 0, stretch_right = 0;            // none while right <= left
    std::size_t line_start = report->drawn_lines.size(); // the line's first stretch
    void add(Short x, Long count) {
        if (count <= 0) return;
        const Long end = Long{x} + count;
        if (stretch_right > stretch_left && x <= stretch_right + stretch_gap &&
            end + stretch_gap >= stretch_left) {
            stretch_left = std::min<Long>(stretch_left, x);
            stretch_right = std::max(stretch_right, end);
            return;
        }
        start_stretch(x, end);
    }
    [[gnu::noinline]] void start_stretch(Long x, Long end) {
        put_stretch();
        stretch_left = x;
        stretch_right = end;
    }
    // The stretch so far, on a row told when the line ends.
    void put_stretch() {
        if (stretch_right <= stretch_left) return;
        const auto from = static_cast<Short>(stretch_left);
        const auto to = static_cast<Short>(stretch_right);
        report_line(report, 0, from, to);
        left = std::min(left, from);
        right = std::max(right, to);
        stretch_left = stretch_right = 0;
    }
    void end_line(Short y) {
        put_stretch();
        std::vector<FlicDrawnLine> &lines = report->drawn_lines;
        for (std::size_t i = line_start; i < lines.size(); ++i)
            lines[i].row = y;
        line_start = lines.size();
    }
};

// The decoders below are built four times: with NoReach and FastNoReach for
// playback, and when there is a report with Columns on a screen that is the
// picture and with a Reach on any other, which gathers where each run went.

// The line decoders work on a copy of the cursor and draw through a
// ScreenRow, both local, so that the stores of pixels (which may alias any
// byte in memory) do not make each packet load them again; the cursor goes
// back to the caller when the line ends, whole or not.

// The packets of one line of CHUNK_DELTA_FLI. False when the payload ran out.
template <typename Runs>
bool decode_delta_fli_packets(Cursor *data, Short x, Uchar opcount, ScreenRow *row, Runs &runs) {
    for (; opcount > 0; --opcount) {
        if constexpr (draws_masked<Runs>) {
            draw_masked(delta_fli_packets_masked, data, &x, &opcount, row);
            if (opcount == 0) break;
        }
        Uchar skip = 0;
        Uchar size_byte = 0;
        if (!take_byte(data, &skip) || !take_byte(data, &size_byte)) return false;
        x = add(x, skip);
        const Short psize = static_cast<Char>(size_byte);
        if (psize < 0) {
            const auto count = static_cast<Short>(-psize);
            Uchar color = 0;
            if (!take_byte(data, &color)) return false;
            runs.add(x, count);
            screen_row_repeat_one(row, x, color, count);
            x = add(x, count);
        } else {
            const Uchar *pixels = nullptr;
            if (!take_bytes(data, static_cast<std::size_t>(psize), &pixels)) return false;
            runs.add(x, psize);
            screen_row_copy_seg(row, x, pixels, psize);
            x = add(x, psize);
        }
    }
    return true;
}

// One line of CHUNK_DELTA_FLI. False when the payload ran out.
template <typename Runs>
bool decode_delta_fli_line(Cursor *data, Short x, Short y, Screen *s, Runs &runs) {
    Cursor line = *data;
    Uchar opcount = 0;
    if (!take_byte(&line, &opcount)) return false;
    ScreenRow row = screen_row_begin(s, y);
    const bool whole = decode_delta_fli_packets(&line, x, opcount, &row, runs);
    screen_row_end(&row);
    *data = line;
    return whole;
}

// The packets of one line of CHUNK_DELTA_FLC, counted in pixel pairs.
template <typename Runs>
bool decode_delta_flc_packets(Cursor *data, Short x, Ushort packets, ScreenRow *row, Runs &runs) {
    for (; packets > 0; --packets) {
        if constexpr (draws_masked<Runs>) {
            draw_masked(delta_flc_packets_masked, data, &x, &packets, row);
            if (packets == 0) break;
        }
        Uchar skip = 0;
        Uchar size_byte = 0;
        if (!take_byte(data, &skip) || !take_byte(data, &size_byte)) return false;
        x = add(x, skip);
        auto psize = static_cast<Short>(static_cast<Char>(size_byte) * 2);
        if (psize >= 0) {
            const Uchar *pixels = nullptr;
            if (!take_bytes(data, static_cast<std::size_t>(psize), &pixels)) return false;
            runs.add(x, psize);
            screen_row_copy_seg(row, x, pixels, psize);
        } else {
            psize = static_cast<Short>(-psize);
            const Uchar *pair = nullptr;
            if (!take_bytes(data, 2, &pair)) return false;
            runs.add(x, psize);
            screen_row_repeat_two(row, x, Pixels2{{pair[0], pair[1]}},
                                  static_cast<Short>(psize / 2));
        }
        x = add(x, psize);
    }
    return true;
}

bool is_line_skip(Ushort op) {
    return (op & 0xC000) == 0xC000;
}
bool is_last_pixel(Ushort op) {
    return (op & 0xC000) == 0x8000;
}

template <typename Runs>
bool decode_delta_fli_lines(Cursor *data, const Flic *flic, Screen *s, Runs &runs) {
    Ushort first_line = 0;
    Ushort line_count = 0;
    if (!take_word(data, &first_line) || !take_word(data, &line_count)) return false;
    auto y = add(flic->yoff, static_cast<Short>(first_line));
    for (auto lines = static_cast<Short>(line_count); lines > 0; --lines) {
        const bool whole = decode_delta_fli_line(data, flic->xoff, y, s, runs);
        runs.end_line(y);
        if (!whole) return false;
        y = add(y, 1);
    }
    return true;
}

// One line of CHUNK_DELTA_FLC from its first op word: the last pixel when
// the word sets it, then the packets.
template <typename Runs>
bool decode_delta_flc_line(Cursor *data, Short xoff, Short lastx, Ushort opcount, Short y,
                           Screen *s, Runs &runs) {
    Cursor line = *data;
    ScreenRow row = screen_row_begin(s, y);
    bool whole = true;
    if (is_last_pixel(opcount)) {
        runs.add(lastx, 1);
        screen_row_put_dot(&row, lastx, static_cast<Pixel>(opcount & 0xFF));
        whole = take_word(&line, &opcount); // the packet count, whatever its bits
    }
    if (whole) whole = decode_delta_flc_packets(&line, xoff, opcount, &row, runs);
    screen_row_end(&row);
    *data = line;
    return whole;
}

template <typename Runs>
bool decode_delta_flc_lines(Cursor *data, const Flic *flic, Screen *s, Runs &runs) {
    const auto lastx = add(flic->xoff, static_cast<Short>(flic->head.width - 1));
    Ushort word = 0;
    if (!take_word(data, &word)) return false;
    auto lp_count = static_cast<Short>(word);
    Short y = flic->yoff;
    while (lp_count > 0) {
        Ushort opcount = 0;
        if (!take_word(data, &opcount)) return false;
        if (is_line_skip(opcount)) { // -n: move down n lines
            y = static_cast<Short>(y - static_cast<Short>(opcount));
            continue;
        }
        const bool whole = decode_delta_flc_line(data, flic->xoff, lastx, opcount, y, s, runs);
        runs.end_line(y);
        if (!whole) return false;
        y = add(y, 1);
        --lp_count;
    }
    return true;
}

// Whether the screen is the picture, at its corner: then a run leaves the
// picture exactly when the screen's edges cut it, which the drawing counts.
bool screen_is_picture(const Flic *flic, const Screen *s) {
    return s->is_open && flic->xoff == 0 && flic->yoff == 0 &&
           Long{s->width} == Long{flic->head.width} && Long{s->height} == Long{flic->head.height};
}

// Tells the report what the chunk's runs on the picture covered, and that
// they leave it when the drawing cut one.
void report_columns(const Flic *flic, const Columns &columns, bool cut) {
    if (cut) {
        report_drawn_anywhere(flic);
        report_chunk_problem(flic, draws_outside_text, FlicProblemKind::Note);
        return;
    }
    report_drawn(flic, columns.left, columns.right);
}

// Decodes, and with a report tells where the runs went, then whether the
// payload ran out before its packets ended. On a screen that is the
// picture, the drawing's count of cut runs tells whether a run left it, and
// only a bound of the columns is kept per run; on any other screen the
// decoder gathers where each run went.
template <bool (*without_report)(Cursor *, const Flic *, Screen *, NoReach &),
          bool (*masked)(Cursor *, const Flic *, Screen *, FastNoReach &),
          bool (*on_picture)(Cursor *, const Flic *, Screen *, Columns &),
          bool (*with_report)(Cursor *, const Flic *, Screen *, Reach &)>
void decode_delta(Cursor data, const Flic *flic, Screen *s) {
    if (flic->report == nullptr) {
        if (delta_masked_moves_ready()) {
            FastNoReach nowhere;
            masked(&data, flic, s, nowhere);
            return;
        }
        NoReach nowhere;
        without_report(&data, flic, s, nowhere);
        return;
    }
    bool whole = true;
    if (screen_is_picture(flic, s)) {
        const Ulong cut_before = s->cut_runs;
        Columns columns{flic->report};
        whole = on_picture(&data, flic, s, columns);
        const Columns gathered = columns; // passed on, so that columns stays the decoder's own
        report_columns(flic, gathered, s->cut_runs != cut_before);
    } else {
        Reach reach = reach_of(flic);
        whole = with_report(&data, flic, s, reach);
        const Reach gathered = reach; // the same
        report_reach(flic, gathered);
    }
    if (!whole) report_chunk_problem(flic, cut_short_text);
}

} // namespace

void decode_delta_fli(Cursor data, const Flic *flic, Screen *s) {
    decode_delta<decode_delta_fli_lines<NoReach>, decode_delta_fli_lines<FastNoReach>,
                 decode_delta_fli_lines<Columns>, decode_delta_fli_lines<Reach>>(data, flic, s);
}

void decode_delta_flc(Cursor data, const Flic *flic, Screen *s) {
    decode_delta<decode_delta_flc_lines<NoReach>, decode_delta_flc_lines<FastNoReach>,
                 decode_delta_flc_lines<Columns>, decode_delta_flc_lines<Reach>>(data, flic, s);
}
