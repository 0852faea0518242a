// Timed playback: once through, or looping through the ring frame.
#include "reader/reader.h"

namespace {

// Whether the clock has reached the deadline. The difference is read as a
// signed count, so that a deadline on the far side of the count's 32-bit
// wrap is still ahead, not a day away.
bool reached(Ulong now, Ulong end_time) {
    return static_cast<Long>(now - end_time) >= 0;
}

void seek_to(const Flic *flic, Long offset) {
    file_seek(flic->handle, offset);
}

} // namespace

Ulong calc_end_time(Ulong millis, Clock *clock) {
    const Ulong t = clock_ticks(clock);
    const Ulong q = millis * clock->speed / 1000;
    return t + q;
}

ErrCode wait_til(Ulong end_time, Machine *machine) {
    screen_show(&machine->screen); // the frame just drawn, for its whole interval
    for (;;) {
        if (key_ready(&machine->key)) {
            key_read(&machine->key);
            return ErrAbort;
        }
        if (reached(clock_ticks(&machine->clock), end_time)) return Success;
        machine_idle(machine, end_time);
    }
}

ErrCode fill_in_frame2(Flic *flic) {
    seek_to(flic, flic->head.oframe1);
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

ErrCode flic_play_once(Flic *flic, Machine *machine) {
    for (Ushort i = 0; i < flic->head.frames; ++i) {
        const Ulong end_time = calc_end_time(static_cast<Ulong>(flic->head.speed), &machine->clock);
        ErrCode err = flic_next_frame(flic, &machine->screen);
        if (err < 0) return err;
        err = wait_til(end_time, machine);
        if (err < 0) return err;
    }
    return Success;
}

ErrCode flic_play_loop(Flic *flic, Machine *machine) {
    const auto speed = static_cast<Ulong>(flic->head.speed);
    if (flic->head.oframe2 == 0) fill_in_frame2(flic);
    seek_to(flic, flic->head.oframe1);
    Ulong end_time = calc_end_time(speed, &machine->clock);
    ErrCode err = flic_next_frame(flic, &machine->screen);
    if (err < 0) return err;
    if (flic->head.frames == 0) {
        // Laps without frames would never wait: show frame 1 until a key.
        machine_wait_key(machine);
        return Success;
    }
    for (;;) {
        seek_to(flic, flic->head.oframe2);
        for (Ushort i = 0; i < flic->head.frames; ++i) {
            if (wait_til(end_time, machine) < 0) return Success;
            err = flic_next_frame(flic, &machine->screen);
            if (err < 0) return err;
            end_time = calc_end_time(speed, &machine->clock);
        }
    }
}
