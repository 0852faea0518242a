// kineshow's playback: the player's rules for the pace of the frames, its
// one pass per file of a list and its loop through the ring frame, on the
// machine's screen, clock and keyboard. The frames themselves come through
// the reader's walk.
#pragma once

#include "flic.h"

// Plays frames 1 to head.frames once; ErrAbort when a key ends it.
ErrCode flic_play_once(Flic *flic, Machine *machine);
// Plays frame 1, then the rest and the ring frame over and over until a key
// (Success) or a failure.
ErrCode flic_play_loop(Flic *flic, Machine *machine);

// The clock reading millis milliseconds from now.
Ulong calc_end_time(Ulong millis, Clock *clock);
// Shows the frame just drawn, then waits until the clock reaches end_time
// (Success) or a key comes (ErrAbort, the key taken).
ErrCode wait_til(Ulong end_time, Machine *machine);
