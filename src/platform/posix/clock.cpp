// The time source: the system's monotonic clock, which never goes back.
#include "platform/device.h"

#include <time.h>

std::int64_t device_clock_nanos() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}
