// The clock: 4608 units per second from the devices' steady clock, counted
// from clock_open.
#include "pcclone.h"
#include "platform/device.h"

namespace {

constexpr Ulong units_per_second = 4608; // 18 BIOS ticks of 256 steps each
constexpr std::int64_t nanos_per_second = 1'000'000'000;

std::int64_t opened_at = 0;

} // namespace

ErrCode clock_open(Clock *c) {
    c->speed = units_per_second;
    opened_at = device_clock_nanos();
    return Success;
}

void clock_close(Clock *) {}

Ulong clock_ticks(Clock *) {
    const std::int64_t elapsed = device_clock_nanos() - opened_at;
    const std::int64_t seconds = elapsed / nanos_per_second;
    const std::int64_t rest = elapsed % nanos_per_second;
    // Whole seconds and the fraction apart, so that the product never
    // overflows; the count keeps its low 32 bits.
    const auto units = static_cast<std::uint64_t>(seconds) * units_per_second +
                       static_cast<std::uint64_t>(rest * units_per_second / nanos_per_second);
    return static_cast<Ulong>(units);
}
