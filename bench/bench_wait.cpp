// bench_wait [FRAMES] [MILLIS]: how late the player's waits end. Opens the
// machine as the player does (a window on the display), waits for FRAMES
// deadlines MILLIS apart as a flic's playback would, and prints how far
// past each deadline the wait returned.
#include "platform/device.h"
#include "playback.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 100;
    const Ulong millis = argc > 2 ? static_cast<Ulong>(std::atoi(argv[2])) : 70;
    Machine machine;
    if (machine_open(&machine) < 0) {
        std::fputs("bench_wait: no display\n", stderr);
        return 1;
    }
    std::vector<double> late;
    for (int i = 0; i < frames && !key_ready(&machine.key); ++i) {
        const std::int64_t start = device_clock_nanos();
        const Ulong end_time = calc_end_time(millis, &machine.clock);
        const Ulong units = millis * machine.clock.speed / 1000;
        wait_til(end_time, &machine);
        const double asked = units * 1e9 / machine.clock.speed;
        late.push_back((device_clock_nanos() - start - asked) / 1e6);
    }
    machine_close(&machine);
    if (late.empty()) return 1;
    std::sort(late.begin(), late.end());
    auto at = [&](double q) { return late[static_cast<std::size_t>(q * (late.size() - 1))]; };
    std::printf("%zu waits of %u ms: late by %.3f ms at the median, %.3f ms at the 99th "
                "percentile, %.3f ms at most\n",
                late.size(), millis, at(0.5), at(0.99), late.back());
    return 0;
}
