// The one walk through a flic's frames: a pass, the ring frame, rewinding,
// seeking, and the laps of a player that loops.
#include "reader/reader.h"

#include <cstring>

void flic_walk_begin(FlicWalk *walk, Flic *flic, Screen *screen, bool ring) {
    *walk = FlicWalk{};
    walk->flic = flic;
    walk->screen = screen;
    walk->ring = ring;
    walk->last = flic->head.frames == 0 ? Ushort{1} : flic->head.frames;
}

namespace {

// The ring frame stands after frame N; a file that ends there has none.
ErrCode read_ring_frame(FlicWalk *walk) {
    walk->past_ring = true;
    const ErrCode err = flic_next_frame(walk->flic, walk->screen);
    if (err != Success) return err;
    walk->index = 1;
    walk->ring_frame = true;
    return Success;
}

} // namespace

ErrCode flic_walk_next(FlicWalk *walk) {
    walk->ring_frame = false;
    if (walk->past_ring) return EndOfFlic;
    if (walk->index == walk->last) {
        const bool has_ring = walk->ring && walk->flic->head.frames != 0;
        if (!has_ring) {
            walk->past_ring = true;
            return EndOfFlic;
        }
        return read_ring_frame(walk);
    }
    const ErrCode err = flic_next_frame(walk->flic, walk->screen);
    if (err < 0) return err;
    if (err == EndOfFlic) {
        walk->past_ring = true;
        // A header counting none still shows frame 1, when there is one.
        if (walk->flic->head.frames == 0) return EndOfFlic;
        return FlicEndsEarly;
    }
    ++walk->index;
    return Success;
}

ErrCode flic_walk_rewind(FlicWalk *walk) {
    Screen *s = walk->screen;
    std::memset(s->pixels, 0,
                static_cast<std::size_t>(s->width) * static_cast<std::size_t>(s->height));
    const Color black[ColorCount] = {};
    screen_put_colors_64(s, 0, black, ColorCount);
    s->black_kept = 0;
    if (file_seek(walk->flic->handle, walk->flic->head.oframe1) < 0) return ErrRead;
    walk->index = 0;
    walk->ring_frame = false;
    walk->past_ring = false;
    return Success;
}

namespace {

// After the ring frame the screen shows frame 1 again, and frame 2 follows
// it from the header's second offset, when the file gives one.
bool resume_after_ring(FlicWalk *walk) {
    const Long second = walk->flic->head.oframe2;
    if (!walk->past_ring || walk->index != 1 || second <= 0) return false;
    if (file_seek(walk->flic->handle, second) < 0) return false;
    walk->past_ring = false;
    return true;
}

} // namespace

ErrCode flic_walk_seek(FlicWalk *walk, Ushort n) {
    if (n < 1 || n > walk->last) return ErrBadFrame;
    if (walk->index == n && !walk->past_ring) return Success;
    if (!resume_after_ring(walk) && (walk->index >= n || walk->past_ring)) {
        const ErrCode err = flic_walk_rewind(walk);
        if (err < 0) return err;
    }
    while (walk->index < n) {
        const ErrCode err = flic_walk_next(walk);
        if (err != Success) return err < 0 ? err : ErrCode{ErrBadFrame};
    }
    return Success;
}

void flic_walk_lap(FlicWalk *walk) {
    file_seek(walk->flic->handle, walk->flic->head.oframe2);
    walk->index = 1;
    walk->ring_frame = false;
    walk->past_ring = false;
}

ErrCode flic_fill_in_frame2(Flic *flic) {
    file_seek(flic->handle, flic->head.oframe1);
    Uchar bytes[FrameHeadSize];
    Ushort got = 0;
    const ErrCode err = file_read_block(flic->handle, bytes, FrameHeadSize, &got);
    if (err < 0) return err;
    if (got < FrameHeadSize) return ErrBadFrame; // no first frame to measure
    const FrameHead first = frame_head_from_bytes(bytes);
    flic->head.oframe2 =
        static_cast<Long>(static_cast<Ulong>(flic->head.oframe1) + static_cast<Ulong>(first.size));
    return Success;
}
