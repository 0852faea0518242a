// Handing on a flic's frames: the walk's next frame, rewinding and seeking,
// each frame with its picture, colours, changed rectangle, chunks and
// problems.
#include "api/api.h"

#include <algorithm>
#include <cstring>

namespace {

// Readies the report for the frame about to be read.
void report_begin(kineshow_flic *f) {
    FlicReport &r = f->report;
    r.frame = static_cast<Long>(f->walk.index) + 1;
    r.frame_offset = file_position(f->flic.handle);
    r.frame_head_got = 0;
    r.chunks.clear();
    r.problems.clear();
    r.drawn_left = f->screen.width;
    r.drawn_right = 0;
    r.drawn_lines.clear();
    r.drawn_lines_partial = false;
}

// Keeps the table handed on, and its widened copy, up to the screen's.
void widen_colors(kineshow_flic *f) {
    const Screen *s = &f->screen;
    std::memcpy(f->colors_before, s->colors, sizeof s->colors);
    for (int i = 0; i < ColorCount; ++i) {
        f->colors8[3 * i] = widen_component(s->colors[i].r);
        f->colors8[3 * i + 1] = widen_component(s->colors[i].g);
        f->colors8[3 * i + 2] = widen_component(s->colors[i].b);
    }
}

// Fills *out with the frame now on the screen, from what the report and the
// screen gathered since report_begin (since the first of them, for a seek).
void fill_frame(kineshow_flic *f, long long offset, kineshow_frame *out) {
    Screen *s = &f->screen;
    const FlicReport &r = f->report;
    Short top = 0, bottom = 0;
    Boolean colors_written = 0;
    screen_take_changes(s, &top, &bottom, &colors_written);
    *out = kineshow_frame{};
    out->pixels = s->pixels;
    out->width = s->width;
    out->height = s->height;
    out->stride = static_cast<std::size_t>(s->width);
    out->colors6 = &s->colors[0].r;
    out->colors8 = f->colors8;
    // The table can differ from the one handed on before only where a frame
    // wrote it, or after a rewind put it back to 0.
    if (colors_written || f->all_changed) {
        out->colors_changed = std::memcmp(f->colors_before, s->colors, sizeof s->colors) != 0;
        if (out->colors_changed) widen_colors(f);
    }
    if (f->all_changed) {
        f->all_changed = false;
        out->changed_width = s->width;
        out->changed_height = s->height;
    } else if (top < bottom) {
        // The rows are those drawn on; the columns those the drawing may
        // have reached, or every one when the reader did not say.
        Long left = std::clamp<Long>(r.drawn_left, 0, s->width);
        Long right = std::clamp<Long>(r.drawn_right, 0, s->width);
        if (left >= right) left = 0, right = s->width;
        out->changed_x = left;
        out->changed_y = top;
        out->changed_width = right - left;
        out->changed_height = bottom - top;
    }
    out->number = f->walk.index;
    out->is_ring = f->walk.ring_frame ? 1 : 0;
    out->cut_short = f->flic.cut_short ? 1 : 0;
    out->offset = offset;
    f->chunks.clear();
    for (const FlicChunkSeen &c : r.chunks)
        f->chunks.push_back(kineshow_chunk{c.type, c.offset, static_cast<std::uint32_t>(c.size)});
    f->problems.clear();
    for (const FlicProblem &p : r.problems)
        f->problems.push_back(
            kineshow_problem{p.kind == FlicProblemKind::Note ? KINESHOW_NOTE : KINESHOW_PROBLEM,
                             p.offset, p.text.c_str()});
    out->chunks = f->chunks.data();
    out->chunk_count = f->chunks.size();
    out->problems = f->problems.data();
    out->problem_count = f->problems.size();
}

kineshow_status next_frame(kineshow_flic *f, kineshow_frame *out) {
    if (f->ended != KINESHOW_OK) return f->ended;
    report_begin(f);
    const long long offset = f->report.frame_offset;
    const ErrCode err = flic_walk_next(&f->walk);
    if (err < 0) return api_fail_err(err);
    if (err != Success) {
        f->ended = api_status(err);
        return f->ended;
    }
    fill_frame(f, offset, out);
    return KINESHOW_OK;
}

// Starts again from before frame 1, with nothing counted as changed.
kineshow_status rewind_flic(kineshow_flic *f) {
    const ErrCode err = flic_walk_rewind(&f->walk);
    if (err < 0) return api_fail_err(err);
    f->ended = KINESHOW_OK;
    Short top = 0, bottom = 0;
    Boolean colors = 0;
    screen_take_changes(&f->screen, &top, &bottom, &colors);
    // The picture went back to colour 0 where the frames read next may not
    // draw: against the frame handed on before, any pixel may change.
    f->all_changed = true;
    return KINESHOW_OK;
}

kineshow_status seek_flic(kineshow_flic *f, unsigned n, kineshow_frame *out) {
    FlicWalk *walk = &f->walk;
    if (n < 1 || n > walk->last)
        return api_fail(KINESHOW_BAD_FRAME, "no frame " + std::to_string(n));
    f->ended = KINESHOW_OK;
    if (walk->index == n && !walk->past_ring) {
        report_begin(f);
        fill_frame(f, f->report.frame_offset, out);
        return KINESHOW_OK;
    }
    // After the ring frame, frame 2 follows from the header's second offset;
    // otherwise frames before the one shown are reached from the start.
    const bool resumes = walk->past_ring && walk->index == 1 && n > 1 && f->flic.head.oframe2 > 0;
    if ((walk->index >= n || walk->past_ring) && !resumes) {
        const kineshow_status status = rewind_flic(f);
        if (status < 0) return status;
    }
    // Frame by frame, so that the frame handed on holds its own chunks and
    // problems alone, and the columns drawn on the way.
    Long left = f->screen.width, right = 0;
    long long offset = 0;
    ErrCode err = Success;
    bool read_any = false;
    while (err == Success && (walk->index < n || walk->past_ring)) {
        if (read_any) {
            left = std::min(left, f->report.drawn_left);
            right = std::max(right, f->report.drawn_right);
        }
        report_begin(f);
        offset = f->report.frame_offset;
        if (walk->past_ring) {
            // flic_walk_seek takes the step from the ring frame to frame 2.
            offset = f->flic.head.oframe2;
            err = flic_walk_seek(walk, 2);
        } else {
            err = flic_walk_next(walk);
        }
        read_any = true;
    }
    if (err < 0) return api_fail_err(err);
    if (err != Success) {
        f->ended = api_status(err);
        return api_fail(KINESHOW_BAD_FRAME, "the file ends before frame " + std::to_string(n));
    }
    f->report.drawn_left = std::min(left, f->report.drawn_left);
    f->report.drawn_right = std::max(right, f->report.drawn_right);
    fill_frame(f, offset, out);
    return KINESHOW_OK;
}

} // namespace

extern "C" {

KINESHOW_API kineshow_status kineshow_set_ring(kineshow_flic *flic, int ring) {
    if (flic == nullptr) return api_fail(KINESHOW_INVALID);
    flic->walk.ring = ring != 0;
    return KINESHOW_OK;
}

KINESHOW_API kineshow_status kineshow_next_frame(kineshow_flic *flic, kineshow_frame *frame) {
    if (flic == nullptr || frame == nullptr) return api_fail(KINESHOW_INVALID);
    return api_run([&] { return next_frame(flic, frame); });
}

KINESHOW_API kineshow_status kineshow_rewind(kineshow_flic *flic) {
    if (flic == nullptr) return api_fail(KINESHOW_INVALID);
    return api_run([&] { return rewind_flic(flic); });
}

KINESHOW_API kineshow_status kineshow_seek(kineshow_flic *flic, unsigned n, kineshow_frame *frame) {
    if (flic == nullptr) return api_fail(KINESHOW_INVALID);
    return api_run([&] {
        kineshow_frame ignored;
        return seek_flic(flic, n, frame != nullptr ? frame : &ignored);
    });
}

} // extern "C"
