// Opening a flic from a path, a descriptor or bytes in memory, within the
// caller's limits, and the facts of its header.
#include "api/api.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What is held in memory (a stream read to its end, bytes given) is at most
// what the files layer holds of a stream, unless the caller asks for less.
// A regular file is read through a window, so its size costs no memory and
// is limited only when the caller gives a limit.
constexpr std::uint64_t held_max_bytes = FileStreamLimit;

// The name under which bytes given in memory are kept while they are opened.
// The files layer finds kept bytes by name before it looks for a file, so it
// is one that no caller would give as a path; the bytes are dropped again as
// soon as the flic holds them.
const char memory_name[] = "\x01kineshow memory\x01";

struct Limits {
    std::uint64_t pixels;
    std::uint64_t bytes;      // of a file; 0 for none
    std::uint64_t held_bytes; // of what is held in memory
};

Limits limits_of(const kineshow_limits *given) {
    Limits limits{FlicMaxPixels, 0, held_max_bytes};
    if (given == nullptr) return limits;
    if (given->max_pixels != 0 && given->max_pixels < limits.pixels)
        limits.pixels = given->max_pixels;
    if (given->max_bytes != 0) {
        limits.bytes = given->max_bytes;
        limits.held_bytes = std::min(given->max_bytes, held_max_bytes);
    }
    return limits;
}

struct FlicCloser {
    void operator()(kineshow_flic *flic) const { kineshow_close(flic); }
};
using OwnedFlic = std::unique_ptr<kineshow_flic, FlicCloser>;

// Checks the open flic against the limits and sets up its screen, report
// and walk.
kineshow_status finish_open(kineshow_flic *f, const Limits &limits) {
    const FlicHead &head = f->flic.head;
    const long long size = file_bytes_left(f->flic.handle);
    const long long at = file_position(f->flic.handle);
    if (limits.bytes != 0 && size >= 0 && at >= 0 &&
        static_cast<std::uint64_t>(size + at) > limits.bytes)
        return api_fail(KINESHOW_TOO_LARGE, std::to_string(size + at) + " bytes");
    if (const std::string problem = flic_picture_problem(&head); !problem.empty())
        return api_fail(KINESHOW_PICTURE_TOO_LARGE, problem);
    const std::uint64_t pixels = std::uint64_t{head.width} * head.height;
    if (pixels > limits.pixels)
        return api_fail(KINESHOW_PICTURE_TOO_LARGE, "picture too large (" +
                                                        std::to_string(head.width) + "x" +
                                                        std::to_string(head.height) + ")");
    const ErrCode err = screen_open_memory(&f->screen, static_cast<Short>(head.width),
                                           static_cast<Short>(head.height));
    if (err < 0) return api_fail_err(err);
    f->flic.report = &f->report;
    flic_walk_begin(&f->walk, &f->flic, &f->screen, true);
    return KINESHOW_OK;
}

// Opens the flic of that name, as the files layer finds it.
kineshow_status open_named(const char *name, const std::string &shown, const Limits &limits,
                           kineshow_flic **out) {
    OwnedFlic f(new kineshow_flic{});
    f->name = shown;
    errno = 0;
    const ErrCode err = flic_open(&f->flic, name);
    if (err == ErrPicture)
        return api_fail(KINESHOW_PICTURE_TOO_LARGE, flic_picture_problem(&f->flic.head));
    if (err < 0) return api_fail_err(err);
    f->opened = true;
    f->flic.name = f->name.c_str();
    const kineshow_status status = finish_open(f.get(), limits);
    if (status < 0) return status;
    *out = f.release();
    return KINESHOW_OK;
}

// Opens bytes in memory, copied into the files layer while they are open.
kineshow_status open_bytes(const void *bytes, std::size_t size, const Limits &limits,
                           kineshow_flic **out) {
    if (size > limits.held_bytes)
        return api_fail(KINESHOW_TOO_LARGE, std::to_string(size) + " bytes");
    const ErrCode kept = file_keep_in_memory(memory_name, bytes, static_cast<Ulong>(size));
    if (kept < 0) return api_fail_err(kept);
    const kineshow_status status = open_named(memory_name, "(memory)", limits, out);
    file_keep_in_memory(memory_name, nullptr, 0); // the open flic holds its own
    return status;
}

// Reads a stream to its end, allowing it max bytes.
kineshow_status read_stream(int fd, std::uint64_t max, std::vector<Uchar> *bytes) {
    Uchar block[64 * 1024];
    for (;;) {
        const ssize_t n = read(fd, block, sizeof block);
        if (n == 0) return KINESHOW_OK;
        if (n < 0) {
            if (errno == EINTR) continue;
            return api_fail(KINESHOW_READ, std::strerror(errno));
        }
        if (bytes->size() + static_cast<std::size_t>(n) > max)
            return api_fail(KINESHOW_TOO_LARGE, "more than " + std::to_string(max) + " bytes");
        bytes->insert(bytes->end(), block, block + n);
    }
}

} // namespace

extern "C" {

KINESHOW_API kineshow_status kineshow_open_path(const char *path, const kineshow_limits *limits,
                                                kineshow_flic **out) {
    if (out != nullptr) *out = nullptr;
    if (path == nullptr || out == nullptr) return api_fail(KINESHOW_INVALID);
    return api_run([&] {
        // Standard input is a name of the files layer, not a path.
        if (std::strcmp(path, "-") == 0) return open_named("./-", path, limits_of(limits), out);
        return open_named(path, path, limits_of(limits), out);
    });
}

KINESHOW_API kineshow_status kineshow_open_fd(int fd, const kineshow_limits *limits,
                                              kineshow_flic **out) {
    if (out != nullptr) *out = nullptr;
    if (fd < 0 || out == nullptr) return api_fail(KINESHOW_INVALID);
    return api_run([&] {
        struct stat st {};
        if (fstat(fd, &st) != 0) return api_fail(KINESHOW_OPEN, std::strerror(errno));
        const std::string shown = "(descriptor " + std::to_string(fd) + ")";
        // A regular file is opened again, with a read position of its own.
        if (S_ISREG(st.st_mode)) {
            const std::string name = "/proc/self/fd/" + std::to_string(fd);
            return open_named(name.c_str(), shown, limits_of(limits), out);
        }
        std::vector<Uchar> bytes;
        const kineshow_status status = read_stream(fd, limits_of(limits).held_bytes, &bytes);
        if (status < 0) return status;
        return open_bytes(bytes.data(), bytes.size(), limits_of(limits), out);
    });
}

KINESHOW_API kineshow_status kineshow_open_memory(const void *bytes, size_t size,
                                                  const kineshow_limits *limits,
                                                  kineshow_flic **out) {
    if (out != nullptr) *out = nullptr;
    if ((bytes == nullptr && size > 0) || out == nullptr) return api_fail(KINESHOW_INVALID);
    return api_run([&] { return open_bytes(bytes, size, limits_of(limits), out); });
}

KINESHOW_API void kineshow_close(kineshow_flic *flic) {
    if (flic == nullptr) return;
    api_run([&] {
        if (flic->opened) flic_close(&flic->flic);
        screen_close(&flic->screen);
        delete flic;
        return KINESHOW_OK;
    });
}

KINESHOW_API kineshow_status kineshow_get_info(const kineshow_flic *flic, kineshow_info *info) {
    if (flic == nullptr || info == nullptr) return api_fail(KINESHOW_INVALID);
    const Flic &f = flic->flic;
    const FlicHead &head = f.head;
    const FlicFrameTime time = flic_frame_time(&f);
    *info = kineshow_info{};
    info->kind = head.type == FLI_TYPE ? KINESHOW_FLI : KINESHOW_FLC;
    info->type = head.type;
    info->width = head.width;
    info->height = head.height;
    info->frames = head.frames;
    info->depth = head.depth;
    info->flags = head.flags;
    info->frame_units = time.units;
    info->units_per_second = time.per_second;
    info->frame_ms = head.speed;
    info->aspect_dx = head.aspect_dx;
    info->aspect_dy = head.aspect_dy;
    info->creator = head.creator;
    info->created = head.created;
    info->updater = head.updater;
    info->updated = head.updated;
    info->first_frame_offset = head.oframe1;
    info->second_frame_offset = head.oframe2;
    info->first_frame_after_header = f.first_frame_after_header ? 1 : 0;
    return KINESHOW_OK;
}

} // extern "C"
