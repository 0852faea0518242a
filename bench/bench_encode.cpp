// bench_encode [--fli] [--plain] FILE...: decodes one pass of each flic into frames
// in memory, then times flic_encode on them (the coding only: no PNG
// reading, no file writing, no checking decode) and prints the time per
// pass, frames per second, and the coded size beside the original's.
// Passes repeat until at least a second has been measured. One thread.
// --plain codes with the encoder's plain switch (every candidate in full,
// the plain line planner): the same bytes, to time the shortcuts against.
#include "flic.h"
#include "flic_encoder.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

bool load(const char *name, EncodeParams *params, std::vector<EncodeFrame> *frames) {
    Flic flic{};
    if (flic_open(&flic, name) < 0) return false;
    bool ok = flic_picture_problem(&flic.head).empty();
    Screen screen{};
    if (ok) {
        params->width = flic.head.width;
        params->height = flic.head.height;
        params->speed_ms = flic.head.speed;
        ok = screen_open_memory(&screen, static_cast<Short>(flic.head.width),
                                static_cast<Short>(flic.head.height)) >= 0;
    }
    for (unsigned i = 0; ok && i < flic.head.frames; ++i) {
        const ErrCode err = flic_next_frame(&flic, &screen);
        if (err < 0) ok = false;
        if (err != Success) break;
        EncodeFrame f{};
        f.pixels.assign(screen.pixels, screen.pixels + std::size_t{params->width} * params->height);
        std::memcpy(f.colors, screen.colors, sizeof f.colors);
        frames->push_back(std::move(f));
    }
    screen_close(&screen);
    flic_close(&flic);
    return ok && !frames->empty();
}

long file_size(const char *name) {
    struct stat st {};
    return stat(name, &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

} // namespace

int main(int argc, char **argv) {
    bool fli = false;
    bool plain = false;
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fli") == 0) {
            fli = true;
            continue;
        }
        if (std::strcmp(argv[i], "--plain") == 0) {
            plain = true;
            continue;
        }
        EncodeParams params{0, 0, 0, false};
        std::vector<EncodeFrame> frames;
        if (!load(argv[i], &params, &frames)) {
            std::fprintf(stderr, "bench_encode: %s: cannot decode\n", argv[i]);
            status = 1;
            continue;
        }
        params.fli = fli && params.width == 320 && params.height == 200;
        params.plain = plain;
        std::vector<Uchar> out;
        EncodeStats stats{};
        std::string error;
        long passes = 0;
        double seconds = 0;
        while (seconds < 1.0) {
            const auto start = std::chrono::steady_clock::now();
            const bool ok = flic_encode(&params, &frames, &out, &stats, &error);
            seconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            ++passes;
            if (!ok) {
                std::fprintf(stderr, "bench_encode: %s: %s\n", argv[i], error.c_str());
                return 1;
            }
        }
        const double per_pass = seconds / static_cast<double>(passes);
        const long original = file_size(argv[i]);
        std::printf("%s: %zu frames %ux%u as %s: %.3f s per pass, %.0f frames/s; "
                    "%zu bytes (original %ld, %.1f%%)\n",
                    argv[i], frames.size(), params.width, params.height, params.fli ? "FLI" : "FLC",
                    per_pass, static_cast<double>(frames.size()) / per_pass, out.size(), original,
                    original > 0
                        ? 100.0 * static_cast<double>(out.size()) / static_cast<double>(original)
                        : 0.0);
        std::printf("  pixel chunks: none %d, black %d, byte run %d, literal %d, byte delta %d, "
                    "word delta %d\n",
                    stats.no_pixels, stats.black, stats.byte_run, stats.literal, stats.delta_fli,
                    stats.delta_flc);
    }
    return status;
}
