// What the web module's JavaScript calls: the C API with its records laid
// out as arrays of doubles, which JavaScript reads without knowing the
// layout of a C struct, and the picture widened to RGBA for a canvas.
#include <kineshow/kineshow.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct WebFlic {
    kineshow_flic *flic = nullptr;
    kineshow_frame frame{};
    // The picture in RGBA, kept from frame to frame so that only what
    // changed is widened again.
    std::vector<uint8_t> rgba;
    bool rgba_whole = true; // the next widening must cover the whole picture
    // What frames decoded without RGBA changed since the last widening,
    // which the next one covers too: [x0, x1) x [y0, y1), empty when x0 >= x1.
    int behind_x0 = 0, behind_y0 = 0, behind_x1 = 0, behind_y1 = 0;
    // The colour table as the RGBA words of each index, made again with
    // every widening of the whole picture (the colours can differ only then).
    uint32_t words[256] = {};
};

// The places of a frame's facts in the array web_next fills; decoder.js
// reads them by these numbers.
enum FrameFact {
    FactNumber,
    FactIsRing,
    FactCutShort,
    FactChangedX,
    FactChangedY,
    FactChangedWidth,
    FactChangedHeight,
    FactColorsChanged,
    FactOffset,
    FactChunkCount,
    FactProblemCount,
    FactPixels,
    FactStride,
    FactColors6,
    FactColors8,
    FactRgba,
    FrameFactCount
};

double address(const void *p) {
    return static_cast<double>(reinterpret_cast<uintptr_t>(p));
}

// The RGBA words of the frame's colours: red, green, blue and an opaque
// alpha in memory order (WebAssembly is little-endian).
void make_words(WebFlic *w) {
    const uint8_t *c = w->frame.colors8;
    for (int i = 0; i < 256; ++i, c += 3)
        w->words[i] = uint32_t{c[0]} | uint32_t{c[1]} << 8 | uint32_t{c[2]} << 16 | 0xff000000U;
}

// Widens the rows and columns in [x0, x1) x [y0, y1) to RGBA, a word a
// pixel through the table.
void widen_rect(WebFlic *w, int x0, int y0, int x1, int y1) {
    const kineshow_frame &f = w->frame;
    const uint32_t *words = w->words;
    for (int y = y0; y < y1; ++y) {
        const uint8_t *from = f.pixels + static_cast<size_t>(y) * f.stride;
        uint8_t *to = w->rgba.data() + (static_cast<size_t>(y) * static_cast<size_t>(f.width)) * 4;
        for (int x = x0; x < x1; ++x)
            std::memcpy(to + 4 * static_cast<size_t>(x), &words[from[x]], 4);
    }
}

// Adds the frame's changed rectangle to what the RGBA picture is behind
// by; a change of colours puts all of it behind.
void note_behind(WebFlic *w) {
    const kineshow_frame &f = w->frame;
    if (f.colors_changed) w->rgba_whole = true;
    if (f.changed_width <= 0 || f.changed_height <= 0) return;
    const int x1 = f.changed_x + f.changed_width, y1 = f.changed_y + f.changed_height;
    if (w->behind_x0 >= w->behind_x1) {
        w->behind_x0 = f.changed_x, w->behind_y0 = f.changed_y;
        w->behind_x1 = x1, w->behind_y1 = y1;
        return;
    }
    w->behind_x0 = std::min(w->behind_x0, f.changed_x);
    w->behind_y0 = std::min(w->behind_y0, f.changed_y);
    w->behind_x1 = std::max(w->behind_x1, x1);
    w->behind_y1 = std::max(w->behind_y1, y1);
}

// Brings the RGBA picture up to the frame: the changed rectangles alone,
// unless the colours changed or the picture was never widened.
bool widen_frame(WebFlic *w) {
    const kineshow_frame &f = w->frame;
    const size_t size = static_cast<size_t>(f.width) * static_cast<size_t>(f.height) * 4;
    if (w->rgba.size() != size) {
        try {
            w->rgba.assign(size, 0);
        } catch (const std::bad_alloc &) {
            return false;
        }
        w->rgba_whole = true;
    }
    if (w->rgba_whole || f.colors_changed) {
        make_words(w);
        widen_rect(w, 0, 0, f.width, f.height);
        w->rgba_whole = false;
    } else {
        note_behind(w);
        if (w->behind_x0 < w->behind_x1)
            widen_rect(w, w->behind_x0, w->behind_y0, w->behind_x1, w->behind_y1);
    }
    w->behind_x0 = w->behind_x1 = 0;
    return true;
}

void fill_frame_facts(const WebFlic *w, double *facts) {
    const kineshow_frame &f = w->frame;
    facts[FactNumber] = f.number;
    facts[FactIsRing] = f.is_ring;
    facts[FactCutShort] = f.cut_short;
    facts[FactChangedX] = f.changed_x;
    facts[FactChangedY] = f.changed_y;
    facts[FactChangedWidth] = f.changed_width;
    facts[FactChangedHeight] = f.changed_height;
    facts[FactColorsChanged] = f.colors_changed;
    facts[FactOffset] = static_cast<double>(f.offset);
    facts[FactChunkCount] = static_cast<double>(f.chunk_count);
    facts[FactProblemCount] = static_cast<double>(f.problem_count);
    facts[FactPixels] = address(f.pixels);
    facts[FactStride] = static_cast<double>(f.stride);
    facts[FactColors6] = address(f.colors6);
    facts[FactColors8] = address(f.colors8);
    facts[FactRgba] = w->rgba.empty() ? 0 : address(w->rgba.data());
}

// rgba: 1 to widen the frame's changes onto the last RGBA picture, 0 to
// leave it behind.
int finish_frame(WebFlic *w, int status, int rgba, double *facts) {
    if (status != KINESHOW_OK) return status;
    // A frame not widened leaves the RGBA picture behind by its changes,
    // which the next widening covers.
    if (rgba == 0) note_behind(w);
    if (rgba != 0 && !widen_frame(w)) return KINESHOW_NO_MEMORY;
    fill_frame_facts(w, facts);
    return status;
}

} // namespace

extern "C" {

// Opens size bytes (copied: the caller frees them). max_pixels 0 is the default.
int web_open(const void *bytes, size_t size, double max_pixels, WebFlic **out) {
    *out = nullptr;
    auto *w = new (std::nothrow) WebFlic;
    if (w == nullptr) return KINESHOW_NO_MEMORY;
    kineshow_limits limits{};
    limits.max_pixels = static_cast<uint64_t>(max_pixels);
    const kineshow_status status = kineshow_open_memory(bytes, size, &limits, &w->flic);
    if (status != KINESHOW_OK) {
        delete w;
        return status;
    }
    *out = w;
    return status;
}

void web_close(WebFlic *w) {
    if (w == nullptr) return;
    kineshow_close(w->flic);
    delete w;
}

// The header's facts, in kineshow_info's order.
int web_info(const WebFlic *w, double *facts) {
    kineshow_info i{};
    const kineshow_status status = kineshow_get_info(w->flic, &i);
    if (status != KINESHOW_OK) return status;
    const double values[] = {
        static_cast<double>(i.kind),
        static_cast<double>(i.type),
        static_cast<double>(i.width),
        static_cast<double>(i.height),
        static_cast<double>(i.frames),
        static_cast<double>(i.depth),
        static_cast<double>(i.flags),
        static_cast<double>(i.frame_units),
        static_cast<double>(i.units_per_second),
        static_cast<double>(i.frame_ms),
        static_cast<double>(i.aspect_dx),
        static_cast<double>(i.aspect_dy),
        static_cast<double>(i.creator),
        static_cast<double>(i.created),
        static_cast<double>(i.updater),
        static_cast<double>(i.updated),
        static_cast<double>(i.first_frame_offset),
        static_cast<double>(i.second_frame_offset),
        static_cast<double>(i.first_frame_after_header),
    };
    std::memcpy(facts, values, sizeof values);
    return status;
}

int web_set_ring(WebFlic *w, int ring) {
    return kineshow_set_ring(w->flic, ring);
}

int web_next(WebFlic *w, int rgba, double *facts) {
    return finish_frame(w, kineshow_next_frame(w->flic, &w->frame), rgba, facts);
}

int web_rewind(WebFlic *w) {
    w->rgba_whole = true;
    return kineshow_rewind(w->flic);
}

int web_seek(WebFlic *w, unsigned n, int rgba, double *facts) {
    w->rgba_whole = true;
    return finish_frame(w, kineshow_seek(w->flic, n, &w->frame), rgba, facts);
}

// The chunk or problem i of the frame last handed on: its facts (type or
// kind, offset, size) and, for a problem, its text.
void web_chunk(const WebFlic *w, size_t i, double *facts) {
    const kineshow_chunk &c = w->frame.chunks[i];
    facts[0] = c.type;
    facts[1] = static_cast<double>(c.offset);
    facts[2] = c.size;
}

const char *web_problem(const WebFlic *w, size_t i, double *facts) {
    const kineshow_problem &p = w->frame.problems[i];
    facts[0] = p.kind;
    facts[1] = static_cast<double>(p.offset);
    return p.text;
}

// flicinfo's report of size bytes named name, as JSON in *json (free it
// with kineshow_free). The survey reads a path, so the bytes are written to
// the module's own memory-backed file system for the while.
int web_survey(const void *bytes, size_t size, const char *name, char **json) {
    *json = nullptr;
    // The report names the file as it was given; a name is one file here.
    std::string file_name = name[0] != '\0' ? name : "flic";
    for (char &c : file_name)
        if (c == '/') c = '_';
    mkdir("/survey", 0700);
    if (chdir("/survey") != 0) return KINESHOW_NO_MEMORY;
    std::FILE *file = std::fopen(file_name.c_str(), "wb");
    if (file == nullptr) return KINESHOW_NO_MEMORY;
    const bool written = std::fwrite(bytes, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written) {
        unlink(file_name.c_str());
        return KINESHOW_NO_MEMORY;
    }
    const kineshow_status status = kineshow_survey_json(file_name.c_str(), json, nullptr);
    unlink(file_name.c_str());
    return status;
}

} // extern "C"
