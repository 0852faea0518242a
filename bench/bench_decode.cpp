// bench_decode FILE...: decodes every frame of one pass through each file
// into a memory screen of the flic's size, as flic2png does but without
// writing pictures, and prints frames and bytes of flic per second.
//
// The clock runs only around flic_next_frame (reading the frame from the
// file, which the page cache holds after the first pass, and decoding it);
// opening the file and the screen is left out. Passes repeat until at least
// half a second has been measured. One thread.
#include "kineshow.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

struct Result {
    long frames = 0; // frames decoded, over all passes
    long passes = 0;
    double seconds = 0;
    unsigned frames_per_pass = 0;
    unsigned width = 0, height = 0;
    std::string error; // why a pass could not be made, or ended early
};

// Decodes one pass; false when the flic could not be opened or a frame
// failed, with the reason in the result.
bool decode_pass(const char *name, Result *result) {
    Flic flic{};
    ErrCode err = flic_open(&flic, name);
    if (err < 0) {
        result->error = flic_err_string(err);
        return false;
    }
    result->width = flic.head.width;
    result->height = flic.head.height;
    Screen screen{};
    if (const std::string problem = flic_picture_problem(&flic.head); !problem.empty()) {
        result->error = problem;
        flic_close(&flic);
        return false;
    }
    if (screen_open_memory(&screen, static_cast<Short>(flic.head.width),
                           static_cast<Short>(flic.head.height)) < 0) {
        result->error = "no screen of the flic's size";
        flic_close(&flic);
        return false;
    }
    unsigned decoded = 0;
    const auto start = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < flic.head.frames; ++i) {
        err = flic_next_frame(&flic, &screen);
        if (err < 0 || err == EndOfFlic) break;
        ++decoded;
    }
    result->seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result->frames += decoded;
    result->frames_per_pass = decoded;
    ++result->passes;
    if (err < 0)
        result->error =
            "stopped after frame " + std::to_string(decoded) + ": " + flic_err_string(err);
    screen_close(&screen);
    flic_close(&flic);
    return err >= 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fputs("usage: bench_decode FILE...\n", stderr);
        return 2;
    }
    int name_width = 4;
    for (int i = 1; i < argc; ++i)
        name_width = std::max(name_width, static_cast<int>(std::strlen(argv[i])));
    std::printf("%-*s %9s %9s %7s %7s %11s %10s %12s\n", name_width, "file", "bytes", "picture",
                "frames", "passes", "frames/s", "MB/s", "us/frame");
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        struct stat st {};
        if (stat(argv[i], &st) != 0) {
            std::printf("%-*s  %s\n", name_width, argv[i], std::strerror(errno));
            status = 1;
            continue;
        }
        Result result;
        while (result.seconds < 0.5 && result.passes < 100000)
            if (!decode_pass(argv[i], &result)) break;
        if (!result.error.empty()) {
            std::printf("%-*s  %s\n", name_width, argv[i], result.error.c_str());
            status = 1;
            continue;
        }
        const std::string picture =
            std::to_string(result.width) + "x" + std::to_string(result.height);
        const double bytes = static_cast<double>(st.st_size) * static_cast<double>(result.passes);
        const double seconds = std::max(result.seconds, 1e-9);
        const double per_frame =
            result.frames > 0 ? seconds / static_cast<double>(result.frames) * 1e6 : 0;
        std::printf("%-*s %9lld %9s %7u %7ld %11.0f %10.1f %12.2f\n", name_width, argv[i],
                    static_cast<long long>(st.st_size), picture.c_str(), result.frames_per_pass,
                    result.passes, static_cast<double>(result.frames) / seconds,
                    bytes / seconds / 1e6, per_frame);
    }
    std::printf("\nframes: decoded in one pass; MB/s: megabytes (10^6) of flic file decoded per "
                "second; one thread.\n");
    return status;
}
