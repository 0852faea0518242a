// Frames as PNG files. Decoding stays on the caller's thread, in order;
// each frame's picture is copied and encoded on one of a few threads, which
// also write the files. An unchanged frame is written from the bytes of the
// frame before, without encoding it again.
#include "png_output.h"

#include "output_file.h"
#include "pixel_shape.h"
#include "png_writer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <sched.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The bytes of one encoded frame, shared by the frames after it that change
// nothing.
struct Encoded {
    std::vector<Uchar> bytes;
    bool ready = false;
    bool ok = false;
};

struct PngJob {
    unsigned index = 0;
    std::shared_ptr<Encoded> encoded;
    bool encode = false;       // false: write the bytes of an earlier frame
    std::vector<Pixel> pixels; // the picture, when it is to be encoded
    Color colors[ColorCount] = {};
};

struct PngOutput {
    std::string folder;
    int folder_fd = -1; // open for the run, holding the folder's lock
    Ushort frames = 0;
    unsigned first = 1;                   // the flic's number of the frame handed on as 1
    const PngNamePattern *name = nullptr; // null for png_frame_name's
    Short width = 0;                      // the PNG's, after --aspect and --scale
    Short height = 0;
    Short source_width = 0; // the flic's
    Short source_height = 0;
    std::vector<int> source_x, source_y; // for each PNG column and row, the flic's
    PixelShape shape{1, 1};
    std::string frame_time; // frame 1's text of the flic's pace; empty for none
    unsigned jobs = 1;
    unsigned workers_limit = 1;    // threads to start at most, fitted to the budget
    std::shared_ptr<Encoded> last; // the frame before, once there is one
    PngEncoder *encoder = nullptr; // the caller's, when there are no threads

    std::mutex lock;
    // Files are made one at a time: threads that make files in one folder
    // at once spend their time waiting on the folder in the kernel.
    std::mutex write_lock;
    std::condition_variable work_ready; // a job was queued, or the run closes
    std::condition_variable room;       // a job was finished
    std::condition_variable encoded;    // some frame's bytes are ready
    std::deque<PngJob> queue;
    unsigned in_flight = 0; // queued or being worked on
    unsigned in_flight_limit = 1;
    unsigned idle = 0; // workers waiting for a job
    bool closing = false;
    std::vector<std::thread> workers;

    // Buffers of pictures and of encoded frames done with, for the next
    // frames: each has the size they need.
    std::vector<std::vector<Pixel>> spare_pictures;
    std::vector<std::vector<Uchar>> spare_bytes;

    unsigned failed_index = 0; // the earliest frame that failed; 0 for none
    std::string failure;
    std::vector<unsigned> written;

    PngOutput() = default;
    PngOutput(const PngOutput &) = delete;
    PngOutput &operator=(const PngOutput &) = delete;
    ~PngOutput() {
        if (folder_fd >= 0) close(folder_fd);
    }
};

// A frame's file keeps the frame's own number in the flic.
std::string frame_file_name(const PngOutput *out, unsigned index) {
    const unsigned number = index + out->first - 1U;
    if (out->name != nullptr) return png_name_format(out->name, number);
    return png_frame_name(number, out->frames);
}

std::string frame_path(const PngOutput *out, unsigned index) {
    return out->folder + "/" + frame_file_name(out, index);
}

// The system's text for an error, but for memory running out, which every
// program of the package names the same way.
std::string error_text(int error) {
    return error == ENOMEM ? std::string("out of memory") : std::string(std::strerror(error));
}

// Keeps the earliest failure: the one a run frame by frame would have met.
void record_failure(PngOutput *out, unsigned index, const std::string &line) {
    if (out->failed_index != 0 && out->failed_index < index) return;
    out->failed_index = index;
    out->failure = line;
}

void run_job(PngOutput *out, PngJob *job, PngEncoder *encoder) {
    Encoded *encoded = job->encoded.get();
    if (job->encode) {
        const char *frame_time =
            job->index == 1 && !out->frame_time.empty() ? out->frame_time.c_str() : nullptr;
        const PngPicture picture{job->pixels.data(), out->width,        out->height, job->colors,
                                 out->shape.width,   out->shape.height, frame_time};
        bool ok = false;
        try {
            ok = encoder != nullptr && png_encode(encoder, &picture, &encoded->bytes);
        } catch (const std::bad_alloc &) {
            encoded->bytes = std::vector<Uchar>{};
        }
        std::lock_guard<std::mutex> hold(out->lock);
        out->spare_pictures.push_back(std::move(job->pixels));
        encoded->ok = ok;
        encoded->ready = true;
        out->encoded.notify_all();
    } else {
        std::unique_lock<std::mutex> hold(out->lock);
        out->encoded.wait(hold, [encoded] { return encoded->ready; });
    }
    const std::string name = frame_file_name(out, job->index);
    const std::string path = out->folder + "/" + name;
    {
        std::lock_guard<std::mutex> hold(out->lock);
        // A frame after one that failed is not written, as in a run that
        // stopped there.
        if (out->failed_index != 0 && job->index > out->failed_index) return;
    }
    int error = ENOMEM;
    if (encoded->ok) {
        std::lock_guard<std::mutex> writing(out->write_lock);
        error = output_file_write_in_folder(out->folder, name, encoded->bytes);
    }
    std::lock_guard<std::mutex> hold(out->lock);
    if (error != 0)
        record_failure(out, job->index, flic_path_message(path, error_text(error)));
    else
        out->written.push_back(job->index);
}

void work(PngOutput *out) {
    PngEncoder *encoder = png_encoder_new();
    for (;;) {
        PngJob job;
        {
            std::unique_lock<std::mutex> hold(out->lock);
            ++out->idle;
            out->work_ready.wait(hold, [out] { return !out->queue.empty() || out->closing; });
            --out->idle;
            if (out->queue.empty()) break;
            job = std::move(out->queue.front());
            out->queue.pop_front();
        }
        run_job(out, &job, encoder);
        std::lock_guard<std::mutex> hold(out->lock);
        --out->in_flight;
        out->room.notify_one();
    }
    png_encoder_free(encoder);
}

unsigned processor_count() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

bool is_default_frame_name(const char *name) {
    constexpr char prefix[] = "frame-";
    constexpr char suffix[] = ".png";
    const std::size_t length = std::strlen(name);
    const std::size_t fixed = sizeof prefix - 1 + sizeof suffix - 1;
    if (length < fixed + 4) return false;
    if (std::strncmp(name, prefix, sizeof prefix - 1) != 0) return false;
    if (std::strcmp(name + length - (sizeof suffix - 1), suffix) != 0) return false;
    for (std::size_t i = sizeof prefix - 1; i < length - (sizeof suffix - 1); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

bool is_frame_name(const PngOutput *out, const char *name) {
    return out->name != nullptr ? png_name_matches(out->name, name) : is_default_frame_name(name);
}

// A frame's temporary: the frame's name, a dot and six letters or digits.
// One left in the folder is from a run that was killed while it wrote.
bool is_frame_temporary(const PngOutput *out, const char *name) {
    const std::size_t length = std::strlen(name);
    constexpr std::size_t tail = 7;
    if (length <= tail || name[length - tail] != '.') return false;
    for (std::size_t i = length - tail + 1; i < length; ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return is_frame_name(out, std::string(name, length - tail).c_str());
}

// The frame files (and their temporaries) an earlier run left in the
// folder; false when the folder cannot be read.
bool list_frame_files(const PngOutput *out, std::vector<std::string> *names, std::string *error) {
    const std::string &folder = out->folder;
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) {
        *error = flic_path_message(folder, std::strerror(errno));
        return false;
    }
    while (const dirent *entry = readdir(dir))
        if (is_frame_name(out, entry->d_name) || is_frame_temporary(out, entry->d_name))
            names->push_back(entry->d_name);
    closedir(dir);
    return true;
}

// Takes the folder for this run alone: a second run into it at once would
// mix its frames with these. The lock goes with the descriptor, when the
// run ends however it ends.
bool lock_folder(PngOutput *out, std::string *error) {
    out->folder_fd = open(out->folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (out->folder_fd < 0) {
        *error = flic_path_message(out->folder, std::strerror(errno));
        return false;
    }
    if (flock(out->folder_fd, LOCK_EX | LOCK_NB) == 0) return true;
    *error = flic_path_message(out->folder, errno == EWOULDBLOCK ? "in use by another flic2png run"
                                                                 : std::strerror(errno));
    return false;
}

// Makes the folder ready: there, taken for this run, and holding no frame
// of an earlier run. Refuses when one of those frames is the input itself,
// before anything is removed or written.
bool prepare_folder(PngOutput *out, const char *input, std::string *error) {
    std::error_code made;
    std::filesystem::create_directories(out->folder, made);
    struct stat st {};
    if (made || stat(out->folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        const int code = made ? made.value() : (errno != 0 && !S_ISREG(st.st_mode) ? errno : 0);
        *error = flic_path_message(out->folder, std::strerror(code != 0 ? code : ENOTDIR));
        return false;
    }
    if (!lock_folder(out, error)) return false;
    std::vector<std::string> stale;
    if (!list_frame_files(out, &stale, error)) return false;
    for (const std::string &name : stale) {
        const std::string path = out->folder + "/" + name;
        if (std::string match; output_file_is_input(path.c_str(), {input}, &match)) {
            *error = flic_path_message(path, "is the input file");
            return false;
        }
    }
    for (const std::string &name : stale) {
        const std::string path = out->folder + "/" + name;
        // A folder of that name is no frame; writing the frame will fail.
        if (unlink(path.c_str()) != 0 && errno != ENOENT && errno != EISDIR) {
            *error = flic_path_message(path, std::strerror(errno));
            return false;
        }
    }
    return true;
}

// Workers start as the frames come, up to the number the plan allows: a
// short flic does not pay for threads it has no work for.
void plan_workers(PngOutput *out) {
    const PngPlan plan = png_plan(out->width, out->height, out->jobs);
    out->in_flight_limit = plan.in_flight;
    out->workers_limit = plan.workers;
}

// False when no thread could be made; the ones there go on with the work.
bool start_worker(PngOutput *out) {
    try {
        out->workers.emplace_back(work, out);
        return true;
    } catch (const std::system_error &) {
        return false;
    }
}

// The PNG's size from --aspect, --scale and --size; false with *error when
// it is too large.
bool plan_size(PngOutput *out, const OutputParams *params, std::string *error) {
    PngOptions options{0};
    if (params->options != nullptr) options = *static_cast<const PngOptions *>(params->options);
    if (options.fit_width != 0) {
        options.scale = pixel_shape_fit(params->width, params->height, options.aspect,
                                        options.fit_width, options.fit_height, PngMaxScale);
        if (options.scale == 0) {
            options.scale = 1;
            if (options.warnings != nullptr)
                options.warnings->push_back(flic_path_message(
                    params->input, pixel_shape_unfit_text(options.fit_width, options.fit_height)));
        }
    }
    PixelStretch columns{1, 1}, rows{1, 1};
    if (options.aspect) pixel_shape_square(params->width, params->height, &columns, &rows);
    const int scale = std::clamp(options.scale, 1, int{PngMaxScale});
    const long long width = pixel_shape_stretched(params->width, columns) * scale;
    const long long height = pixel_shape_stretched(params->height, rows) * scale;
    if (width > 0x7FFF || height > 0x7FFF || width * height > FlicMaxPixels) {
        *error = flic_path_message(params->input, "picture too large for a PNG (" +
                                                      std::to_string(width) + "x" +
                                                      std::to_string(height) + ")");
        return false;
    }
    out->width = static_cast<Short>(width);
    out->height = static_cast<Short>(height);
    out->source_x = pixel_shape_source_map(params->width, columns, scale);
    out->source_y = pixel_shape_source_map(params->height, rows, scale);
    // Made square, the pixels are square; only repeated, they keep the mode's shape.
    out->shape = options.aspect ? PixelShape{1, 1} : pixel_shape_for(params->width, params->height);
    return true;
}

void *png_open(const OutputParams *params, std::string *error) {
    auto out = std::make_unique<PngOutput>();
    out->folder = params->path;
    // "out/" and "out" name the same frames.
    while (out->folder.size() > 1 && out->folder.back() == '/')
        out->folder.pop_back();
    out->frames = params->flic->head.frames;
    out->first = params->first;
    out->source_width = params->width;
    out->source_height = params->height;
    if (!plan_size(out.get(), params, error)) return nullptr;
    out->frame_time = png_frame_time_text(flic_frame_time(params->flic));
    const auto *options = static_cast<const PngOptions *>(params->options);
    out->jobs = options != nullptr && options->jobs != 0 ? options->jobs : processor_count();
    out->name = options != nullptr ? options->name : nullptr;
    if (!prepare_folder(out.get(), params->input, error)) return nullptr;
    if (out->jobs == 1) {
        out->encoder = png_encoder_new();
        if (out->encoder == nullptr) {
            *error = flic_path_message(out->folder, error_text(ENOMEM));
            return nullptr;
        }
        return out.release();
    }
    plan_workers(out.get());
    // One worker from the start, so that there is always one for the work.
    if (!start_worker(out.get())) {
        *error = flic_path_message(out->folder, std::strerror(EAGAIN));
        return nullptr;
    }
    return out.release();
}

// The bytes of an encoded frame go back to the spares when no frame needs
// them any more.
std::shared_ptr<Encoded> new_encoded(PngOutput *out) {
    std::shared_ptr<Encoded> encoded(new Encoded, [out](Encoded *done) {
        std::lock_guard<std::mutex> hold(out->lock);
        out->spare_bytes.push_back(std::move(done->bytes));
        delete done;
    });
    std::lock_guard<std::mutex> hold(out->lock);
    if (!out->spare_bytes.empty()) {
        encoded->bytes = std::move(out->spare_bytes.back());
        out->spare_bytes.pop_back();
    }
    return encoded;
}

// The screen's picture as the PNG has it: repeated to its size.
void copy_picture(const PngOutput *out, const Screen *screen, std::vector<Pixel> *pixels) {
    const auto width = std::size_t(out->width);
    if (out->width == screen->width && out->height == screen->height) {
        pixels->assign(screen->pixels, screen->pixels + width * std::size_t(out->height));
        return;
    }
    pixels->resize(width * std::size_t(out->height));
    for (std::size_t y = 0; y < std::size_t(out->height); ++y) {
        Pixel *row = pixels->data() + y * width;
        const int from = out->source_y[y];
        if (y > 0 && from == out->source_y[y - 1]) {
            std::memcpy(row, row - width, width);
            continue;
        }
        const Pixel *source = screen->pixels + std::size_t(from) * std::size_t(screen->width);
        for (std::size_t x = 0; x < width; ++x)
            row[x] = source[out->source_x[x]];
    }
}

PngJob make_job(PngOutput *out, unsigned index, const Screen *screen, const FrameChange *change) {
    PngJob job;
    job.index = index;
    // Frame 1's bytes alone carry the pace: frame 2 is encoded even when it
    // changes nothing.
    const bool same = out->last && change->top >= change->bottom && !change->colors_changed &&
                      (index != 2 || out->frame_time.empty());
    if (same) {
        job.encoded = out->last;
        return job;
    }
    job.encode = true;
    job.encoded = new_encoded(out);
    {
        std::lock_guard<std::mutex> hold(out->lock);
        if (!out->spare_pictures.empty()) {
            job.pixels = std::move(out->spare_pictures.back());
            out->spare_pictures.pop_back();
        }
    }
    copy_picture(out, screen, &job.pixels);
    std::memcpy(job.colors, screen->colors, sizeof job.colors);
    out->last = job.encoded;
    return job;
}

bool png_write_frame(void *state, unsigned index, const Screen *screen, const FrameChange *change,
                     std::string *error) {
    auto *out = static_cast<PngOutput *>(state);
    PngJob job;
    try {
        job = make_job(out, index, screen, change);
    } catch (const std::bad_alloc &) {
        *error = flic_path_message(frame_path(out, index), error_text(ENOMEM));
        return false;
    }
    std::unique_lock<std::mutex> hold(out->lock);
    if (out->encoder != nullptr) {
        hold.unlock();
        run_job(out, &job, out->encoder);
        hold.lock();
    } else {
        out->room.wait(hold, [out] {
            return out->in_flight < out->in_flight_limit || out->failed_index != 0;
        });
        if (out->failed_index == 0) {
            out->queue.push_back(std::move(job));
            ++out->in_flight;
            if (out->idle == 0 && out->workers.size() < out->workers_limit) start_worker(out);
            out->work_ready.notify_one();
        }
    }
    if (out->failed_index == 0) return true;
    *error = out->failure;
    return false;
}

bool png_close(void *state, bool, std::string *error) {
    std::unique_ptr<PngOutput> out(static_cast<PngOutput *>(state));
    {
        std::lock_guard<std::mutex> hold(out->lock);
        out->closing = true;
        out->work_ready.notify_all();
    }
    for (std::thread &worker : out->workers)
        worker.join();
    png_encoder_free(out->encoder);
    out->last.reset(); // while the spares it goes back to are there
    if (out->failed_index == 0) return true;
    // Frames after the one that failed were written while it was being
    // encoded; a run that stops at a failure leaves none of them.
    for (const unsigned index : out->written)
        if (index > out->failed_index) unlink(frame_path(out.get(), index).c_str());
    *error = out->failure;
    return false;
}

} // namespace

std::size_t png_plan_bytes(Short width, Short height, unsigned in_flight, unsigned workers) {
    const std::size_t picture = std::size_t(width) * std::size_t(height);
    // An encoded frame of pixels that do not compress is as large as its
    // picture, and a little: its filter bytes, deflate's blocks, the PNG
    // chunks.
    const std::size_t encoded = picture + std::size_t(height) + picture / 64 + 4096;
    // Each picture in flight is a copy of the screen and its encoded bytes;
    // one more of each is held while the caller copies the next frame with
    // every place taken, and by the frame before kept for frames that
    // change nothing. A buffer done with waits in the spares for the next
    // frame, so these are also all the spares there are.
    const std::size_t per_picture = picture + encoded;
    // A worker's encoder keeps the rows behind their filter bytes, room for
    // their compressed bytes, and the compressor itself.
    constexpr std::size_t compressor = std::size_t{2} << 20;
    const std::size_t per_worker = picture + std::size_t(height) + encoded + compressor;
    return (std::size_t{in_flight} + 1) * per_picture + std::size_t{workers} * per_worker;
}

PngPlan png_plan(Short width, Short height, unsigned jobs) {
    // At most two pictures in flight for each thread asked for, and no more
    // threads than pictures in flight; then as many as fit the budget.
    PngPlan plan{1, 1};
    for (unsigned in_flight = 2; in_flight <= 2 * std::max(jobs, 1u); ++in_flight) {
        const unsigned workers = std::min(jobs, in_flight);
        if (png_plan_bytes(width, height, in_flight, workers) > png_memory_budget) break;
        plan = PngPlan{in_flight, workers};
    }
    return plan;
}

std::string png_frame_time_text(FlicFrameTime time) {
    if (flic_speed_kind(time) != FlicSpeedFine) return {};
    return std::to_string(time.units) + "/" + std::to_string(time.per_second) + " s";
}

std::string png_frame_name(unsigned index, Ushort frames) {
    std::size_t digits = 4;
    for (unsigned rest = frames / 10000u; rest != 0; rest /= 10)
        ++digits;
    std::string number = std::to_string(index);
    if (number.size() < digits) number.insert(0, digits - number.size(), '0');
    return "frame-" + number + ".png";
}

bool png_name_pattern_parse(const char *text, PngNamePattern *pattern, std::string *why) {
    PngNamePattern parsed;
    bool found = false;
    std::string *text_part = &parsed.prefix;
    for (const char *at = text; *at != '\0'; ++at) {
        if (*at == '/') {
            *why = "a name has no '/'";
            return false;
        }
        if (*at != '%') {
            text_part->push_back(*at);
            continue;
        }
        if (at[1] == '%') {
            text_part->push_back('%');
            ++at;
            continue;
        }
        ++at;
        for (; *at == '0' || *at == '-'; ++at)
            (*at == '0' ? parsed.zeros : parsed.left) = true;
        for (; *at >= '0' && *at <= '9' && parsed.width < 100; ++at)
            parsed.width = parsed.width * 10 + static_cast<unsigned>(*at - '0');
        if (*at != 'd' || parsed.width > 32) {
            *why = "only %d, %Nd, %0Nd, %-Nd and %% are allowed";
            return false;
        }
        if (found) {
            *why = "more than one %d";
            return false;
        }
        found = true;
        text_part = &parsed.suffix;
    }
    if (!found) {
        *why = "no %d for the frame's number";
        return false;
    }
    if (parsed.prefix.size() + parsed.suffix.size() + std::max(parsed.width, 5u) > 255) {
        *why = "too long for a file name";
        return false;
    }
    *pattern = parsed;
    return true;
}

std::string png_name_format(const PngNamePattern *pattern, unsigned number) {
    std::string digits = std::to_string(number);
    if (digits.size() < pattern->width) {
        const std::size_t pad = pattern->width - digits.size();
        if (pattern->left)
            digits.append(pad, ' ');
        else
            digits.insert(0, pad, pattern->zeros ? '0' : ' ');
    }
    return pattern->prefix + digits + pattern->suffix;
}

bool png_name_matches(const PngNamePattern *pattern, const char *name) {
    const std::string_view whole(name);
    const std::size_t fixed = pattern->prefix.size() + pattern->suffix.size();
    if (whole.size() <= fixed || !whole.starts_with(pattern->prefix) ||
        !whole.ends_with(pattern->suffix))
        return false;
    const std::string_view number = whole.substr(pattern->prefix.size(), whole.size() - fixed);
    bool digit = false;
    for (const char c : number) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c != ' ')
            return false;
    }
    return digit;
}

const OutputDriver png_output = {"png", png_open, png_write_frame, png_close};
