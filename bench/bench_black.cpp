// bench_black: black chunks by the thousand, as a hostile file holds them.
// Writes these flics with the fixture writer into a fresh folder and times
// the reader on each:
//
//   wide  an 8192 x 8192 FLC of one frame holding 32,767 black chunks
//         (197 KB), read as flic2png reads it: a memory screen of the
//         picture's size, every frame of one pass;
//   loop  a 320 x 200 FLC of one frame holding 21,821 black chunks
//         (131 KB) whose second-frame offset leads back to that frame, read
//         as the whole-file fuzzer plays it: once, then frame 1 and two laps.
//   dots  the same loop with each black chunk followed by one that draws a
//         dot (8,726 of each, 131 KB), so that no black chunk finds the
//         picture black already.
//
// Each must end within its budget; the exit status is 1 when one does not.
//
//   bench_black [DIR]   (DIR: where to write the files; a new folder in
//                        /tmp when not given)
#include "flic.h"
#include "flic_writer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

fixture::Bytes black_flic(unsigned width, unsigned height, unsigned chunks, bool loop_on_itself,
                          bool dots_between) {
    fixture::Frame frame;
    for (unsigned i = 0; i < chunks; ++i) {
        frame.chunks.push_back(fixture::Chunk{fixture::Black, {}});
        // one line of one packet: a dot of colour 5
        if (dots_between) frame.chunks.push_back(fixture::Chunk{fixture::ByteRun, {1, 1, 5}});
    }
    fixture::Header header;
    header.width = width;
    header.height = height;
    header.frames = 1;
    header.speed = 0;
    if (loop_on_itself) header.oframe2 = 128;
    return fixture::flic_bytes(header, {frame});
}

struct Timing {
    double seconds = 0;
    unsigned frames = 0;
    std::string error;
};

// Reads frames as flic_next_frame does for a player or a tool; laps of the
// loop start again at oframe2.
Timing read_frames(const std::string &path, Short screen_width, Short screen_height,
                   unsigned first_pass, unsigned laps) {
    Timing timing;
    Flic flic{};
    if (flic_open(&flic, path.c_str()) < 0) {
        timing.error = "cannot open " + path;
        return timing;
    }
    Screen screen{};
    if (screen_open_memory(&screen, screen_width, screen_height) < 0) {
        timing.error = "no memory screen";
        flic_close(&flic);
        return timing;
    }
    flic.xoff = static_cast<Short>((screen_width - static_cast<Short>(flic.head.width)) / 2);
    flic.yoff = static_cast<Short>((screen_height - static_cast<Short>(flic.head.height)) / 2);
    const auto start = Clock::now();
    for (unsigned i = 0; i < first_pass; ++i)
        if (flic_next_frame(&flic, &screen) == Success) ++timing.frames;
    for (unsigned lap = 0; lap < laps; ++lap) {
        file_seek(flic.handle, flic.head.oframe2);
        for (unsigned i = 0; i < flic.head.frames; ++i)
            if (flic_next_frame(&flic, &screen) == Success) ++timing.frames;
    }
    timing.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    screen_close(&screen);
    flic_close(&flic);
    return timing;
}

struct Case {
    const char *name;
    unsigned width, height, chunks;
    bool loop_on_itself;
    bool dots_between;
    unsigned screen_width, screen_height; // 0: the picture's own size
    unsigned first_pass, laps;
    double budget_seconds;
};

} // namespace

int main(int argc, char **argv) {
    std::string dir;
    if (argc > 2) {
        std::fputs("usage: bench_black [DIR]\n", stderr);
        return 2;
    }
    if (argc == 2) {
        dir = argv[1];
    } else {
        char pattern[] = "/tmp/bench_black.XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            std::perror("bench_black: mkdtemp");
            return 1;
        }
        dir = pattern;
    }
    // The fuzzer plays the loop file once (one frame), then frame 1 and two
    // laps of one frame each: four reads of the frame at oframe2.
    const std::vector<Case> cases = {
        {"wide", 8192, 8192, 32767, false, false, 0, 0, 1, 0, 1.0},
        {"loop", 320, 200, 21821, true, false, 320, 200, 1, 3, 0.5},
        {"dots", 320, 200, 8726, true, true, 320, 200, 1, 3, 0.5},
    };
    std::printf("%-5s %9s %11s %7s %7s %10s %10s %8s\n", "file", "bytes", "picture", "chunks",
                "frames", "seconds", "us/chunk", "budget");
    int status = 0;
    for (const Case &c : cases) {
        const std::string path = dir + "/" + c.name + ".flc";
        const fixture::Bytes bytes =
            black_flic(c.width, c.height, c.chunks, c.loop_on_itself, c.dots_between);
        if (!fixture::write_file(path, bytes)) {
            std::fprintf(stderr, "bench_black: %s: cannot write\n", path.c_str());
            return 1;
        }
        const auto sw = static_cast<Short>(c.screen_width ? c.screen_width : c.width);
        const auto sh = static_cast<Short>(c.screen_height ? c.screen_height : c.height);
        const Timing t = read_frames(path, sw, sh, c.first_pass, c.laps);
        if (!t.error.empty()) {
            std::fprintf(stderr, "bench_black: %s\n", t.error.c_str());
            return 1;
        }
        const bool within = t.seconds <= c.budget_seconds;
        if (!within) status = 1;
        const std::string picture = std::to_string(c.width) + "x" + std::to_string(c.height);
        const double chunks_read = static_cast<double>(c.chunks) * t.frames;
        std::printf("%-5s %9zu %11s %7u %7u %10.4f %10.4f %6.1f s %s\n", c.name, bytes.size(),
                    picture.c_str(), c.chunks, t.frames, t.seconds,
                    chunks_read > 0 ? t.seconds / chunks_read * 1e6 : 0.0, c.budget_seconds,
                    within ? "within" : "OVER");
        std::remove(path.c_str());
    }
    if (argc == 1) rmdir(dir.c_str());
    return status;
}
