// The fuzz device set. The player's wait for a frame's deadline polls the
// keys once, and once more after each sleep; a poll that does not follow a
// sleep therefore starts a new wait, and that is what the key's arrival is
// counted in. A sleep moves the clock straight to its end.
#include "fuzz_devices.h"

#include "platform/device.h"

#include <cstdlib>

namespace {

constexpr Ushort escape_key = 0x011B;

std::int64_t clock_nanos = 0;
int waits = 0;      // waits started
int sleeps = 0;     // sleeps since reset, the safety net's count
int key_after = 1;  // the wait at which the key arrives
bool slept = false; // the last thing the reader did was sleep
bool key_waiting = false;

// However the reader waits, no input sleeps for ever: past this many sleeps
// the key comes regardless.
constexpr int most_sleeps = 1 << 16;

} // namespace

namespace fuzz_devices {

void reset(int key_after_waits) {
    clock_nanos = 0;
    waits = 0;
    sleeps = 0;
    key_after = key_after_waits;
    slept = false;
    key_waiting = false;
}

int waits_started() {
    return waits;
}

} // namespace fuzz_devices

namespace {

bool fuzz_may_choose() {
    return true;
}

ErrCode fuzz_open(const Screen *) {
    return Success;
}

void fuzz_close() {}
void fuzz_set_title(const char *) {}
void fuzz_pump() {}
bool fuzz_wait_event(int) {
    return false;
}

// Reads the rows the window is asked to show, as a window would, so that a
// range outside the picture is caught.
void fuzz_show(const Screen *s, Short top, Short bottom, bool all) {
    if (all) {
        top = 0;
        bottom = s->height;
    }
    if (top < 0 || bottom > s->height || top > bottom) std::abort();
    volatile Pixel sum = 0;
    const Pixel *row = s->pixels + static_cast<long>(top) * s->width;
    for (long i = 0; i < static_cast<long>(bottom - top) * s->width; ++i)
        sum = static_cast<Pixel>(sum + row[i]);
    (void)sum;
}

const DisplayDevice fuzz_display = {"fuzz",     fuzz_may_choose, fuzz_open,
                                    fuzz_close, fuzz_show,       fuzz_set_title,
                                    fuzz_pump,  fuzz_wait_event, false};

} // namespace

const DisplayDevice *const device_displays[] = {&fuzz_display, nullptr};

std::int64_t device_clock_nanos() {
    return clock_nanos;
}

ErrCode device_keys_open() {
    return Success;
}

void device_keys_close() {}

bool device_key_peek(Ushort *word) {
    if (!slept && !key_waiting) { // the read of a key found waiting starts no wait
        ++waits;
        if (waits >= key_after) key_waiting = true;
    }
    slept = false;
    if (!key_waiting) return false;
    *word = escape_key;
    return true;
}

void device_key_take() {
    key_waiting = false;
}

bool device_stop_requested() {
    return false;
}

void device_wait(std::int64_t timeout_nanos) {
    slept = true;
    if (++sleeps > most_sleeps) key_waiting = true;
    if (timeout_nanos < 0) {
        key_waiting = true; // a wait for a key alone: here it is
        return;
    }
    clock_nanos += timeout_nanos;
}
