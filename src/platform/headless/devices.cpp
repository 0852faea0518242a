// Devices for programs that decode without showing: no display, no keys.
#include "platform/device.h"

#include <time.h>

// With only the end marker in the table, every device_display_open returns ErrDisplay, while
// waiting is a plain sleep.
const DisplayDevice *const device_displays[] = {nullptr};

ErrCode device_keys_open() {
    return Success;
}
void device_keys_close() {}
bool device_key_peek(Ushort *) {
    return false;
}
void device_key_take() {}
bool device_stop_requested() {
    return false;
}

void device_wait(std::int64_t timeout_nanos) {
    if (timeout_nanos < 0) timeout_nanos = 1'000'000'000;
    // 2'500'000'000 becomes 2 s and 500'000'000 ns; nanosleep rejects a nanosecond part of a
    // second or more.
    timespec pause{static_cast<time_t>(timeout_nanos / 1'000'000'000),
                   static_cast<long>(timeout_nanos % 1'000'000'000)};
    nanosleep(&pause, nullptr);
}
