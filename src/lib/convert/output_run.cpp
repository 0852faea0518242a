// The loop shared by the converting tools: one pass through the flic, each
// frame with what changed since the one before, to the driver.
#include "frame_output.h"

#include <cstdio>
#include <new>

namespace {

int fail(const char *program, const std::string &line) {
    std::fprintf(stderr, "%s: %s\n", program, line.c_str());
    return 1;
}

// The reader's text for a failure; running out of memory is said the same
// way wherever it happens.
std::string reader_text(ErrCode err) {
    return err == ErrNoMemory ? std::string("out of memory") : std::string(flic_err_string(err));
}

FrameChange take_change(Screen *screen) {
    FrameChange change{};
    screen_take_changes(screen, &change.top, &change.bottom, &change.colors_changed);
    return change;
}

// The frames of the run, in the flic's own numbers.
struct RunFrames {
    unsigned first, last; // the ring frame is the pass's count + 1
    unsigned pass;        // frames in a pass
    const OutputRunOptions *run;
};

// Hands frames to the driver until the range is done; false with *error
// set when it could not be done.
bool pass_frames(const char *input, Flic *flic, Screen *screen, const OutputDriver *driver,
                 void *state, const RunFrames *frames, std::string *error) {
    FlicWalk walk;
    flic_walk_begin(&walk, flic, screen, frames->last > frames->pass);
    const unsigned total = frames->last - frames->first + 1;
    for (;;) {
        const ErrCode err = flic_walk_next(&walk);
        // What the file held of a frame it ends inside is drawn, but that
        // is not the frame: it is not written, and the conversion fails.
        if (flic->cut_short) {
            // A frame that fails is not counted by the walk.
            const unsigned frame = err < 0 ? walk.index + 1U : walk.index;
            *error = flic_path_message(input, "frame " + std::to_string(frame) + " is cut short");
            return false;
        }
        if (err < 0) {
            *error = flic_path_message(input, reader_text(err));
            return false;
        }
        if (err == EndOfFlic) {
            // The pass is done; only a ring frame asked for can be missing.
            if (frames->last <= frames->pass) return true;
            *error = flic_path_message(input, "has no ring frame");
            return false;
        }
        if (err == FlicEndsEarly) {
            *error =
                flic_path_message(input, "file ends after frame " + std::to_string(walk.index) +
                                             " of " + std::to_string(flic->head.frames));
            return false;
        }
        const FrameChange change = take_change(screen);
        const unsigned number = walk.ring_frame ? frames->pass + 1 : walk.index;
        if (number < frames->first) continue; // drawn, for the frames after it
        const unsigned handed = number - frames->first + 1;
        if (!driver->write_frame(state, handed, screen, &change, error)) return false;
        if (frames->run->progress != nullptr)
            frames->run->progress(frames->run->progress_context, handed, total);
        if (number == frames->last) return true;
    }
}

std::string out_of_memory(const char *input) {
    return flic_path_message(input, reader_text(ErrNoMemory));
}

// A failure the driver meets while closing after one of the loop's came
// first (a frame still being written): that one is said.
void close_driver(const OutputDriver *driver, void *state, const char *input, bool *done,
                  std::string *error) {
    std::string close_error;
    bool closed = false;
    try {
        closed = driver->close(state, *done, &close_error);
    } catch (const std::bad_alloc &) {
        close_error = out_of_memory(input);
    }
    if (!closed) {
        if (*done || !close_error.empty()) *error = close_error;
        *done = false;
    }
}

int run_open_flic(const char *program, const char *input, const char *path,
                  const OutputDriver *driver, const void *options, const OutputRunOptions *run,
                  Flic *flic) {
    RunFrames frames{1, 1, flic->head.frames == 0 ? 1U : flic->head.frames, run};
    if (std::string why;
        !frame_range_resolve(&run->frames, frames.pass, &frames.first, &frames.last, &why)) {
        fail(program, flic_path_message(input, why));
        return 2;
    }
    const auto width = static_cast<Short>(flic->head.width);
    const auto height = static_cast<Short>(flic->head.height);
    Screen screen{};
    if (screen_open_memory(&screen, width, height) < 0)
        return fail(program, flic_path_message(input, reader_text(ErrNoMemory)));
    const OutputParams params{path, input, flic, width, height, options, frames.first};
    std::string error;
    bool done = false;
    void *state = nullptr;
    try {
        state = driver->open(&params, &error);
        if (state != nullptr)
            done = pass_frames(input, flic, &screen, driver, state, &frames, &error);
    } catch (const std::bad_alloc &) {
        done = false;
        error = out_of_memory(input);
    }
    if (state != nullptr) close_driver(driver, state, input, &done, &error);
    if (run->progress_done != nullptr) run->progress_done(run->progress_context);
    screen_close(&screen);
    return done ? 0 : fail(program, error);
}

} // namespace

int output_run(const char *program, const char *input, const char *path, const OutputDriver *driver,
               const void *options) {
    const OutputRunOptions whole;
    return output_run_with(program, input, path, driver, options, &whole);
}

int output_run_with(const char *program, const char *input, const char *path,
                    const OutputDriver *driver, const void *options, const OutputRunOptions *run) {
    Flic flic{};
    ErrCode err = ErrNoMemory;
    try {
        err = flic_open(&flic, input);
    } catch (const std::bad_alloc &) {
        flic_close(&flic);
        return fail(program, out_of_memory(input));
    }
    // A picture too large to hold, or without pixels, is refused at open.
    if (err == ErrPicture)
        return fail(program, flic_path_message(input, flic_picture_problem(&flic.head)));
    if (err < 0) return fail(program, flic_path_message(input, reader_text(err)));
    const int status = run_open_flic(program, input, path, driver, options, run, &flic);
    flic_close(&flic);
    return status;
}
