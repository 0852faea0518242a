// The GIF driver. Frame 1 is written whole with the global colour table;
// each later frame covers only the rectangle of pixels whose index or
// colour changed, coded both with its unchanged pixels as they are and with
// them transparent, and the shorter of the two is kept. A frame that
// changes nothing is not written: its time goes to the frame before, which
// is why each frame is held back until the next one shows how long it
// lasts.
#include "gif_parts.h"
#include "pixel_shape.h"

#include <gif_lib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace gif_parts {

namespace {

// A warning about the input, for the caller to say; lost only when memory
// runs out.
void warn(const GifState *s, const std::string &text) {
    if (s->options.warnings == nullptr) return;
    try {
        s->options.warnings->push_back(flic_path_message(s->input, text));
    } catch (const std::bad_alloc &) {
    }
}

std::string out_of_memory(const GifState *s) {
    return flic_path_message(s->input, "out of memory");
}

// How the picture's pixels become the GIF's (the shapes shared with the
// PNG driver, in pixel_shape): for each output position, the picture's;
// for each picture position (and one past the end), the first output
// position showing it.
void build_map(int length, PixelStretch stretch, int scale, std::vector<int> *source,
               std::vector<int> *first) {
    *source = pixel_shape_source_map(length, stretch, scale);
    first->resize(static_cast<std::size_t>(length) + 1);
    for (int i = 0; i <= length; ++i)
        (*first)[static_cast<std::size_t>(i)] =
            static_cast<int>(pixel_shape_stretched(i, stretch) * scale);
}

void remember_shown(GifState *s, const Screen *screen, int top, int bottom) {
    const auto w = static_cast<std::size_t>(s->width);
    if (top < bottom)
        std::memcpy(s->shown.data() + static_cast<std::size_t>(top) * w,
                    screen->pixels + static_cast<std::size_t>(top) * w,
                    static_cast<std::size_t>(bottom - top) * w);
    std::memcpy(s->shown_colors, screen->colors, sizeof s->shown_colors);
}

// The same for only these stretches of rows, the rest being the same
// already.
void remember_rows(GifState *s, const Screen *screen, const std::vector<Rect> &rows) {
    const auto w = static_cast<std::size_t>(s->width);
    for (const Rect &r : rows) {
        const std::size_t at =
            static_cast<std::size_t>(r.top) * w + static_cast<std::size_t>(r.left);
        std::memcpy(s->shown.data() + at, screen->pixels + at,
                    static_cast<std::size_t>(r.right - r.left));
    }
    std::memcpy(s->shown_colors, screen->colors, sizeof s->shown_colors);
}

// The time per frame the GIF gives: the header's, except that a negative
// speed field counts as no time at all, and that a frame never lasts longer
// than one GIF delay, so that an absurd speed field cannot make the file
// grow without bound (frames that change nothing still add their time to
// the one before). Either is said once, when the GIF is whole.
void bound_frame_time(GifState *s) {
    const long long units = s->time.units;
    const long long per_second = std::max<long long>(s->time.per_second, 1);
    if (units < 0) {
        s->time_warning =
            "speed field is negative (" + std::to_string(units) + "); frames written with no delay";
        s->time = FlicFrameTime{0, static_cast<Long>(per_second)};
    } else if (units * 100 > GifMaxDelay * per_second) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f",
                      static_cast<double>(units) / static_cast<double>(per_second));
        s->time_warning = "speed field " + std::to_string(units) + " gives " + seconds +
                          " s a frame, more than a GIF delay holds; each frame is given 655.35 s";
        s->time = FlicFrameTime{GifMaxDelay, 100};
    }
}

// The rectangles' copies, each a task for its coding.
std::vector<std::unique_ptr<Task>> copy_rects(const GifState *s, const Screen *screen,
                                              const std::vector<Rect> &rects, bool everything,
                                              const bool *color_changed) {
    std::vector<std::unique_ptr<Task>> tasks;
    for (const Rect &r : rects) {
        const FrameImage f{s, screen, r, everything, color_changed};
        tasks.push_back(std::make_unique<Task>());
        copy_rect(&f, &tasks.back()->copy);
    }
    return tasks;
}

bool write_first(GifState *s, const Screen *screen) {
    bound_frame_time(s);
    choose_global(s, screen);
    make_global_index(s);
    put_head(s);
    add_frame(s, 0, copy_rects(s, screen, {Rect{0, 0, s->width, s->height}}, true, nullptr));
    remember_shown(s, screen, 0, s->height);
    return true;
}

bool write_later(GifState *s, unsigned index, const Screen *screen, const FrameChange *change) {
    bool color_changed[ColorCount]{};
    bool any_color_changed = false;
    if (change->colors_changed) {
        find_changed_colors(s, screen, color_changed);
        any_color_changed = std::find(std::begin(color_changed), std::end(color_changed), true) !=
                            std::end(color_changed);
    }
    const int top = any_color_changed ? 0 : std::max(0, int{change->top});
    const int bottom = any_color_changed ? s->height : std::min(s->height, int{change->bottom});
    const FrameImage changes{s, screen, Rect{0, 0, s->width, s->height}, false, color_changed};
    std::vector<Rect> rows;
    const std::vector<Rect> rects = changed_rects(&changes, top, bottom, any_color_changed, &rows);
    if (!rects.empty()) add_frame(s, index - 1, copy_rects(s, screen, rects, false, color_changed));
    // Without a colour change, only the stretches found differing need
    // copying.
    if (any_color_changed)
        remember_shown(s, screen, top, bottom);
    else
        remember_rows(s, screen, rows);
    return true; // with no rectangle, the frame before goes on showing
}

// The state for the picture: its maps, its copy and the colours of the
// pass. Throws std::bad_alloc with nothing left allocated.
GifState *make_state(const OutputParams *params, const GifOptions &options, PixelStretch columns,
                     PixelStretch rows) {
    auto s = std::make_unique<GifState>();
    s->path = params->path;
    s->input = params->input;
    s->width = params->width;
    s->height = params->height;
    s->options = options;
    s->time = flic_frame_time(params->flic);
    build_map(s->width, columns, options.scale, &s->source_x, &s->first_x);
    build_map(s->height, rows, options.scale, &s->source_y, &s->first_y);
    s->out_width = static_cast<int>(s->source_x.size());
    s->out_height = static_cast<int>(s->source_y.size());
    s->shown.assign(static_cast<std::size_t>(s->width) * static_cast<std::size_t>(s->height), 0);
    s->jobs = options.jobs != 0 ? options.jobs
                                : std::min<unsigned>(gif_processor_count(), GifDefaultJobs);
    count_pass_colors(s.get(), params);
    return s.release();
}

// The scale of --size: the largest that fits the box, or 1 with a warning
// when even 1 does not.
void fit_scale(const OutputParams *params, GifOptions *options) {
    options->scale = pixel_shape_fit(params->width, params->height, options->aspect,
                                     options->fit_width, options->fit_height, GifMaxScale);
    if (options->scale != 0) return;
    options->scale = 1;
    if (options->warnings != nullptr)
        options->warnings->push_back(flic_path_message(
            params->input, pixel_shape_unfit_text(options->fit_width, options->fit_height)));
}

void *gif_open(const OutputParams *params, std::string *error) {
    GifOptions options;
    if (params->options != nullptr) options = *static_cast<const GifOptions *>(params->options);
    if (options.fit_width != 0) fit_scale(params, &options);
    if (options.scale < 1 || options.scale > GifMaxScale) {
        *error = "scale must be 1 to 8";
        return nullptr;
    }
    PixelStretch columns{1, 1}, rows{1, 1};
    if (options.aspect) pixel_shape_square(params->width, params->height, &columns, &rows);
    const long long out_width = pixel_shape_stretched(params->width, columns) * options.scale;
    const long long out_height = pixel_shape_stretched(params->height, rows) * options.scale;
    if (out_width > GifMaxSide || out_height > GifMaxSide ||
        out_width * out_height > GifMaxPixels) {
        *error = flic_path_message(params->input, "picture too large for a GIF (" +
                                                      std::to_string(out_width) + "x" +
                                                      std::to_string(out_height) + ")");
        return nullptr;
    }
    if (std::string input; output_file_is_input(params->path, {params->input}, &input)) {
        *error = flic_path_message(params->path, "is the input file");
        return nullptr;
    }
    // Held here until the output is open, which may run out of memory too;
    // its colour maps are made with frame 1.
    std::unique_ptr<GifState> s(make_state(params, options, columns, rows));
    if (!output_file_open(&s->out, s->path.c_str(), {s->input}, true, error)) return nullptr;
    s->file = s->out.file;
    s->path = s->out.name; // "-" is said as standard output
    start_workers(s.get());
    return s.release();
}

// gif_open, telling a lack of memory as a failure like the others.
void *gif_open_guarded(const OutputParams *params, std::string *error) {
    try {
        return gif_open(params, error);
    } catch (const std::bad_alloc &) {
        *error = flic_path_message(params->input, "out of memory");
        return nullptr;
    }
}

bool gif_write_frame(void *state, unsigned index, const Screen *screen, const FrameChange *change,
                     std::string *error) {
    auto *s = static_cast<GifState *>(state);
    s->frames_seen = index;
    bool ok = false;
    try {
        ok = index == 1 ? write_first(s, screen) : write_later(s, index, screen, change);
    } catch (const std::bad_alloc &) {
        // What was written stays whole up to the frame before; the close
        // that follows removes it.
        *error = out_of_memory(s);
        return false;
    }
    if (ok && s->write_failed) {
        *error = flic_path_message(s->path, std::strerror(s->write_errno));
        return false;
    }
    return ok;
}

bool finish_pass(GifState *s, std::string *error) {
    if (s->frames_seen == 0) {
        *error = flic_path_message(s->input, "no frames to write");
        return false;
    }
    write_all_frames(s, s->frames_seen);
    put_bytes(s, {0x3B});
    if (!s->write_failed && std::fflush(s->file) != 0) {
        s->write_failed = true;
        s->write_errno = errno;
    }
    if (s->write_failed) {
        *error = flic_path_message(s->path, std::strerror(s->write_errno));
        return false;
    }
    if (!s->time_warning.empty()) warn(s, s->time_warning);
    return true;
}

bool finish(GifState *s, std::string *error) {
    try {
        return finish_pass(s, error);
    } catch (const std::bad_alloc &) {
        *error = out_of_memory(s);
        return false;
    }
}

void free_state(GifState *s) {
    stop_workers(s);
    delete s;
}

bool gif_close(void *state, bool keep, std::string *error) {
    auto *s = static_cast<GifState *>(state);
    bool ok = keep && finish(s, error);
    if (ok)
        ok = output_file_commit(&s->out, error);
    else
        output_file_discard(&s->out);
    if (ok && s->images > 1 && s->shortest_delay < 2)
        warn(s, "frames shorter than 2 hundredths of a second; browsers may show them slower");
    free_state(s);
    return ok;
}

} // namespace

} // namespace gif_parts

using namespace gif_parts;

long long gif_frame_start(const FlicFrameTime *time, long long index) {
    const long long units = std::max<long long>(time->units, 0);
    const long long per_second = std::max<long long>(time->per_second, 1);
    // index * units / per_second seconds, in hundredths, rounded half up.
    return (index * units * 200 + per_second) / (2 * per_second);
}

const char *gif_error_text(int code) {
    // giflib has no text for a code it did not set, and some of its
    // failures set none.
    const char *text = GifErrorString(code);
    return text != nullptr ? text : "unknown error";
}

const OutputDriver gif_output_driver = {"gif", gif_open_guarded, gif_write_frame, gif_close};
