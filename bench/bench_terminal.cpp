// bench_terminal [--seconds S] FILE...: what the terminal display costs.
// Each flic is played, one pass with the ring frame, onto a memory screen
// of the video mode that holds it (the picture centred, in the mode's
// shape), as the player plays it; after each frame the changes are taken
// from the screen and handed to a painter, as the terminal display does.
// Every painter is run (symbols in true colour, 256 and 16 colours; sixel,
// kitty, iTerm2 images) at terminals of 80 x 24, 120 x 40 and 200 x 60
// cells of 10 x 20 pixels. Nothing is written to a terminal: the bytes a
// frame's paint appends are counted.
//
// For each file, mode and size it prints the bytes a frame (average and
// most), the processor time a frame of the painting and of the decoding
// (microseconds of the process's processor time, the average over passes
// repeated until they have taken at least S seconds together, 0.2 by
// default), and at the file's own pace (from its header's speed)
// the bytes a second and the % of one core that decoding and painting
// together take. A painter that draws nothing (a mode not made yet) shows
// 0 bytes; its paint time is then what reading the clock costs, a fraction
// of a microsecond. One thread.
#include "flic.h"
#include "platform/terminal/terminal_parts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <time.h>

namespace {

double process_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Mode {
    const char *name;
    const TerminalPainter *painter;
    TerminalMode mode;
    TerminalColors colors;
};

const Mode modes[] = {
    {"symbols", &symbol_painter, TerminalModeSymbols, TerminalTrueColor},
    {"symbols-256", &symbol_painter, TerminalModeSymbols, Terminal256Colors},
    {"symbols-16", &symbol_painter, TerminalModeSymbols, Terminal16Colors},
    {"sixel", &sixel_painter, TerminalModeSixel, TerminalTrueColor},
    {"kitty", &kitty_painter, TerminalModeKitty, TerminalTrueColor},
    {"iterm", &iterm_painter, TerminalModeIterm, TerminalTrueColor},
};

struct Size {
    int columns;
    int rows;
};

const Size sizes[] = {{80, 24}, {120, 40}, {200, 60}};

// What the passes of one file, mode and size came to.
struct Measure {
    unsigned frames = 0; // in one pass
    unsigned long long bytes = 0;
    std::size_t most = 0;
    double paint_seconds = 0;
    double decode_seconds = 0;
    long passes = 0;
    std::string error;
};

// The screen the player would show the flic on, open in memory, with the
// flic centred on it.
bool open_screen(Flic *flic, Screen *screen) {
    const ScreenMode mode = screen_mode_holding(flic->head.width, flic->head.height);
    if (screen_open_memory(screen, mode.width, mode.height) < 0) return false;
    screen->shape_x = mode.shape_x;
    screen->shape_y = mode.shape_y;
    flic->xoff = static_cast<Short>((screen->width - static_cast<Short>(flic->head.width)) / 2);
    flic->yoff = static_cast<Short>((screen->height - static_cast<Short>(flic->head.height)) / 2);
    return true;
}

// One pass of the flic through the painter; false with the reason in the
// measure when the flic cannot be played.
bool paint_pass(const char *name, const Mode &mode, const Size &size, Measure *m) {
    Flic flic{};
    if (const ErrCode err = flic_open(&flic, name); err < 0) {
        m->error = flic_err_string(err);
        return false;
    }
    Screen screen{};
    if (!open_screen(&flic, &screen)) {
        m->error = "no screen of the flic's video mode";
        flic_close(&flic);
        return false;
    }
    TerminalSetup setup;
    setup.mode = mode.mode;
    setup.colors = mode.colors;
    setup.size = TerminalSize{size.columns, size.rows, assumed_cell_width, assumed_cell_height};
    setup.layout = terminal_layout(&screen, &setup.size, mode.mode);
    mode.painter->start(&setup);

    FlicWalk walk{};
    flic_walk_begin(&walk, &flic, &screen, true);
    std::string out;
    unsigned frames = 0;
    bool all = true; // the display paints the whole picture first
    ErrCode err = Success;
    for (;;) {
        const double before_decode = process_seconds();
        err = flic_walk_next(&walk);
        const double decoded = process_seconds();
        m->decode_seconds += decoded - before_decode;
        if (err != Success) break;
        ++frames;
        Short top = 0, bottom = 0;
        Boolean colors_changed = 0;
        screen_take_changes(&screen, &top, &bottom, &colors_changed);
        all = all || colors_changed;
        // As the display, no paint when nothing changed.
        if (all || top < bottom) mode.painter->paint(&screen, top, bottom, all, &out);
        m->paint_seconds += process_seconds() - decoded;
        all = false;
        m->bytes += out.size();
        m->most = std::max(m->most, out.size());
        out.clear();
    }
    mode.painter->stop();
    screen_close(&screen);
    flic_close(&flic);
    m->frames = frames;
    ++m->passes;
    if (err < 0) {
        m->error = "stopped after frame " + std::to_string(frames) + ": " + flic_err_string(err);
        return false;
    }
    return true;
}

// Frames a second at the header's pace, or 0 when it asks for none.
double frames_per_second(const char *name) {
    Flic flic{};
    if (flic_open(&flic, name) < 0) return 0;
    const FlicFrameTime time = flic_frame_time(&flic);
    flic_close(&flic);
    if (flic_speed_kind(time) != FlicSpeedFine || time.units <= 0) return 0;
    return static_cast<double>(time.per_second) / time.units;
}

void print_measure(int name_width, const char *name, const std::string &picture, const Mode &mode,
                   const Size &size, const Measure &m, double fps) {
    const std::string terminal = std::to_string(size.columns) + "x" + std::to_string(size.rows);
    if (!m.error.empty()) {
        std::printf("%-*s %-11s %7s  %s\n", name_width, name, mode.name, terminal.c_str(),
                    m.error.c_str());
        return;
    }
    const double frames =
        static_cast<double>(std::max(1U, m.frames)) * static_cast<double>(m.passes);
    const double bytes = static_cast<double>(m.bytes) / frames;
    const double paint_us = m.paint_seconds / frames * 1e6;
    const double decode_us = m.decode_seconds / frames * 1e6;
    std::printf("%-*s %-9s %-11s %7s %6u %10.0f %9zu %9.1f %9.1f", name_width, name,
                picture.c_str(), mode.name, terminal.c_str(), m.frames, bytes, m.most, paint_us,
                decode_us);
    if (fps > 0)
        std::printf(" %6.2f %9.1f %7.2f\n", fps, bytes * fps / 1000,
                    (paint_us + decode_us) * fps / 1e4);
    else
        std::printf(" %6s %9s %7s\n", "-", "-", "-");
}

} // namespace

int main(int argc, char **argv) {
    double least_seconds = 0.2;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--seconds") == 0) {
        least_seconds = std::atof(argv[2]);
        first = 3;
    }
    if (first >= argc) {
        std::fputs("usage: bench_terminal [--seconds S] FILE...\n", stderr);
        return 2;
    }
    int name_width = 4;
    for (int i = first; i < argc; ++i) {
        const char *base = std::strrchr(argv[i], '/');
        name_width = std::max(name_width,
                              static_cast<int>(std::strlen(base != nullptr ? base + 1 : argv[i])));
    }
    std::printf("%-*s %-9s %-11s %7s %6s %10s %9s %9s %9s %6s %9s %7s\n", name_width, "file",
                "picture", "mode", "cells", "frames", "bytes/fr", "most", "paint us", "decode us",
                "fr/s", "KB/s", "% core");
    int status = 0;
    for (int i = first; i < argc; ++i) {
        const char *name = argv[i];
        const char *base = std::strrchr(name, '/');
        base = base != nullptr ? base + 1 : name;
        const double fps = frames_per_second(name);
        std::string picture;
        Flic flic{};
        if (const ErrCode err = flic_open(&flic, name); err < 0) {
            std::printf("%-*s %s\n", name_width, base, flic_err_string(err));
            status = 1;
            continue;
        }
        picture = std::to_string(flic.head.width) + "x" + std::to_string(flic.head.height);
        flic_close(&flic);
        for (const Size &size : sizes) {
            for (const Mode &mode : modes) {
                Measure m;
                while (m.paint_seconds + m.decode_seconds < least_seconds && m.passes < 100000)
                    if (!paint_pass(name, mode, size, &m)) break;
                if (!m.error.empty()) status = 1;
                print_measure(name_width, base, picture, mode, size, m, fps);
            }
        }
    }
    std::printf("\nbytes/fr: bytes a frame's paint writes, on average over one pass with the "
                "ring frame, and at most; paint us, decode us: processor time a frame, in "
                "microseconds; fr/s: the header's pace; KB/s: the bytes a second at that pace; "
                "%% core: decoding and painting at that pace, in %% of one core. Cells of 10 x 20 "
                "pixels.\n");
    return status;
}
