// The loop shared by the converting tools: one pass through the flic, each
// frame with what changed since the one before, to the driver.
#include "frame_output.h"

#include <cstdio>

namespace {

int fail(const char *program, const std::string &line) {
    std::fprintf(stderr, "%s: %s\n", program, line.c_str());
    return 1;
}

std::string about_input(const char *input, const std::string &text) {
    return flic_printable_name(input) + ": " + text;
}

FrameChange take_change(Screen *screen) {
    FrameChange change{};
    screen_take_changes(screen, &change.top, &change.bottom, &change.colors_changed);
    return change;
}

// Hands frames to the driver until the pass is done; false with *error
// set when it could not be done.
bool pass_frames(const char *input, Flic *flic, Screen *screen, const OutputDriver *driver,
                 void *state, std::string *error) {
    const Ushort counted = flic->head.frames;
    // A header that counts no frame still shows its first one.
    const Ushort last = counted == 0 ? 1 : counted;
    for (unsigned index = 1; index <= last; ++index) {
        const ErrCode err = flic_next_frame(flic, screen);
        if (err < 0) {
            *error = about_input(input, flic_err_string(err));
            return false;
        }
        if (err == EndOfFlic) {
            if (counted == 0) return true;
            *error = about_input(input, "file ends after frame " + std::to_string(index - 1) +
                                            " of " + std::to_string(counted));
            return false;
        }
        const FrameChange change = take_change(screen);
        if (!driver->write_frame(state, static_cast<Ushort>(index), screen, &change, error))
            return false;
    }
    return true;
}

int run_open_flic(const char *program, const char *input, const char *path,
                  const OutputDriver *driver, const void *options, Flic *flic) {
    if (const std::string problem = flic_picture_problem(&flic->head); !problem.empty())
        return fail(program, about_input(input, problem));
    const auto width = static_cast<Short>(flic->head.width);
    const auto height = static_cast<Short>(flic->head.height);
    Screen screen{};
    if (screen_open_memory(&screen, width, height) < 0)
        return fail(program, about_input(input, flic_err_string(ErrNoMemory)));
    const OutputParams params{path, input, flic, width, height, options};
    std::string error;
    bool done = false;
    if (void *state = driver->open(&params, &error)) {
        done = pass_frames(input, flic, &screen, driver, state, &error);
        // A failure the driver meets while closing after one of the loop's
        // came first (a frame still being written): that one is said.
        std::string close_error;
        if (!driver->close(state, done, &close_error)) {
            if (done || !close_error.empty()) error = close_error;
            done = false;
        }
    }
    screen_close(&screen);
    return done ? 0 : fail(program, error);
}

} // namespace

int output_run(const char *program, const char *input, const char *path, const OutputDriver *driver,
               const void *options) {
    Flic flic{};
    const ErrCode err = flic_open(&flic, input);
    if (err < 0) return fail(program, about_input(input, flic_err_string(err)));
    const int status = run_open_flic(program, input, path, driver, options, &flic);
    flic_close(&flic);
    return status;
}
