// bench_decode FILE...: decodes every frame of one pass through each file
// into a memory screen of the flic's size, as flic2png does but without
// writing pictures, and prints frames and bytes of flic per second.
#include "kineshow.h"

#include <chrono>
#include <cstdio>
#include <sys/stat.h>

namespace {

struct Result {
    long frames = 0;
    double seconds = 0;
};

// Decodes one pass; false when the flic could not be read.
bool decode_pass(const char *name, Result *result) {
    Flic flic{};
    if (flic_open(&flic, name) < 0) return false;
    Screen screen{};
    const bool opened = screen_open_memory(&screen, static_cast<Short>(flic.head.width),
                                           static_cast<Short>(flic.head.height)) >= 0;
    const auto start = std::chrono::steady_clock::now();
    for (unsigned i = 0; opened && i < flic.head.frames; ++i) {
        const ErrCode err = flic_next_frame(&flic, &screen);
        if (err < 0 || err == EndOfFlic) break;
        ++result->frames;
    }
    result->seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    screen_close(&screen);
    flic_close(&flic);
    return opened;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fputs("usage: bench_decode FILE...\n", stderr);
        return 2;
    }
    std::printf("%-40s %12s %14s\n", "file", "frames/s", "MB of flic/s");
    for (int i = 1; i < argc; ++i) {
        struct stat st {};
        if (stat(argv[i], &st) != 0) continue;
        Result result;
        // Repeat passes until the measurement covers at least half a second.
        int passes = 0;
        while (result.seconds < 0.5 && passes < 100000) {
            if (!decode_pass(argv[i], &result)) break;
            ++passes;
        }
        if (passes == 0 || result.seconds <= 0) {
            std::printf("%-40s %12s\n", argv[i], "unreadable");
            continue;
        }
        const double bytes = static_cast<double>(st.st_size) * passes;
        std::printf("%-40s %12.0f %14.1f\n", argv[i], result.frames / result.seconds,
                    bytes / result.seconds / 1e6);
    }
    return 0;
}
