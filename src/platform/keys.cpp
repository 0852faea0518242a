// Keys: a small type-ahead buffer filled from the window and the terminal,
// and the waiting that sleeps until a key or a deadline comes.
#include "platform/device.h"
#include "platform/player_devices.h"

#include <algorithm>
#include <time.h>

namespace {

// As on the PC, a full buffer drops the keys that do not fit.
constexpr int buffer_size = 16;
Ushort buffer[buffer_size];
int buffered = 0;

// The longest sleep between two looks at the terminal and the signals; and
// with a display that wakes for them, the longest between two looks at the
// foreground (a player sent to the background by bg gets no signal).
constexpr std::int64_t slice_nanos = 10'000'000;
constexpr std::int64_t long_slice_nanos = 100'000'000;

void pump_all() {
    device_display_pump();
    terminal_pump_keys();
}

bool key_waiting() {
    return buffered > 0 || terminal_stop_requested();
}

void sleep_nanos(std::int64_t nanos) {
    timespec pause{0, static_cast<long>(nanos)};
    nanosleep(&pause, nullptr);
}

} // namespace

void key_queue_push(Ushort word) {
    if (word != 0 && buffered < buffer_size) buffer[buffered++] = word;
}

ErrCode device_keys_open() {
    buffered = 0;
    return terminal_open();
}

void device_keys_close() {
    terminal_close();
    buffered = 0;
}

bool device_key_peek(Ushort *word) {
    pump_all();
    if (buffered > 0) {
        *word = buffer[0];
        return true;
    }
    if (terminal_stop_requested()) {
        *word = stop_key_word;
        return true;
    }
    return false;
}

bool device_stop_requested() {
    pump_all();
    return key_waiting();
}

void device_key_take() {
    if (buffered == 0) return; // a stop request stays until the player ends
    std::copy(buffer + 1, buffer + buffered, buffer);
    --buffered;
}

void device_wait(std::int64_t timeout_nanos) {
    const std::int64_t deadline = device_clock_nanos() + timeout_nanos;
    for (;;) {
        pump_all();
        if (key_waiting()) return;
        std::int64_t slice = device_display_wakes_for_terminal() ? long_slice_nanos : slice_nanos;
        if (timeout_nanos >= 0) {
            const std::int64_t left = deadline - device_clock_nanos();
            if (left <= 0) return;
            slice = std::min(slice, left);
        }
        // Whole milliseconds are slept where display events can end the
        // sleep; what is left below a millisecond is slept exactly.
        const auto millis = static_cast<int>(slice / 1'000'000);
        if (millis == 0 || !device_display_wait_event(millis))
            sleep_nanos(millis == 0 ? slice : millis * 1'000'000LL);
    }
}
