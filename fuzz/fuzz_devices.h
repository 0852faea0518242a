// Devices for the fuzz targets: a display that always opens, a clock that
// jumps to each deadline at once, and a key that arrives after a set number
// of waits, so that every play of an input ends after a bounded number of
// frames.
#pragma once

namespace fuzz_devices {

// Back to the start: the clock at 0, no key, no waits counted. A key
// arrives at the start of wait number key_after_waits (counting from 1),
// that is when the player has drawn that many frames; a key read that finds
// no key waiting gets one at once.
void reset(int key_after_waits);
// The waits started since reset.
int waits_started();

} // namespace fuzz_devices
