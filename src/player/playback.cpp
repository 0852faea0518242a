// Timed playback: once through, or looping through the ring frame. The
// frames are read through the reader's walk; the waits, the laps and what a
// header counting no frames does are the player's own.
#include "playback.h"

namespace {

// Whether the clock has reached the deadline. The difference is read as a
// signed count, so that a deadline on the far side of the count's 32-bit
// wrap is still ahead, not a day away.
bool reached(Ulong now, Ulong end_time) {
    return static_cast<Long>(now - end_time) >= 0;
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

// Each of the header's frames has its wait, even one that the file's end
// left out: the walk then draws nothing. A header counting none plays
// nothing here, and the list goes on to the next file.
ErrCode flic_play_once(Flic *flic, Machine *machine) {
    FlicWalk walk;
    flic_walk_begin(&walk, flic, &machine->screen, false);
    for (Ushort i = 0; i < flic->head.frames; ++i) {
        const Ulong end_time = calc_end_time(static_cast<Ulong>(flic->head.speed), &machine->clock);
        ErrCode err = flic_walk_next(&walk);
        if (err < 0) return err;
        err = wait_til(end_time, machine);
        if (err < 0) return err;
    }
    return Success;
}

// Frame 1 once, then laps of the header's count of frames from the second
// frame on, the last of them the ring frame, each lap from the header's
// second offset. The first deadline is taken before frame 1 is read, each
// later one right after a frame is drawn.
ErrCode flic_play_loop(Flic *flic, Machine *machine) {
    const auto speed = static_cast<Ulong>(flic->head.speed);
    if (flic->head.oframe2 == 0) flic_fill_in_frame2(flic);
    file_seek(flic->handle, flic->head.oframe1);
    FlicWalk walk;
    flic_walk_begin(&walk, flic, &machine->screen, true);
    Ulong end_time = calc_end_time(speed, &machine->clock);
    ErrCode err = flic_walk_next(&walk);
    if (err < 0) return err;
    if (flic->head.frames == 0) {
        // Laps without frames would never wait: show frame 1 until a key.
        machine_wait_key(machine);
        return Success;
    }
    for (;;) {
        flic_walk_lap(&walk);
        for (Ushort i = 0; i < flic->head.frames; ++i) {
            if (wait_til(end_time, machine) < 0) return Success;
            err = flic_walk_next(&walk);
            if (err < 0) return err;
            end_time = calc_end_time(speed, &machine->clock);
        }
    }
}
