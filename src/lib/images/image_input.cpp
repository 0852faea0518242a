// flicmake's pictures as a sequence of frames: the inputs opened, the
// budget they must keep to, and each frame read in turn from the PNG
// files or the GIF, or the flic handed on whole.
#include "image_parts.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>

namespace image_parts {

namespace {

// One component of colour c at opacity a laid onto background bg, rounded
// to nearest: (x + 127) / 255 rounds x / 255, whose fraction is never a
// half.
Uchar over_background(unsigned c, unsigned a, unsigned bg) {
    return static_cast<Uchar>((c * a + bg * (255 - a) + 127) / 255);
}

} // namespace

Rgb rgb_over(Rgb c, unsigned a, Rgb bg) {
    return Rgb{over_background(c.r, a, bg.r), over_background(c.g, a, bg.g),
               over_background(c.b, a, bg.b)};
}

std::string picture_problem(Ulong width, Ulong height) {
    FlicHead head{};
    head.width = static_cast<Ushort>(std::min<Ulong>(width, 0xFFFF));
    head.height = static_cast<Ushort>(std::min<Ulong>(height, 0xFFFF));
    return flic_picture_problem(&head);
}

std::string size_text(Ulong w, Ulong h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

std::string budget_problem(Ulong width, Ulong height, std::size_t frames, long long budget) {
    const long long pixels = static_cast<long long>(width) * static_cast<long long>(height);
    if (pixels <= 0 || static_cast<long long>(frames) <= budget / pixels) return {};
    return std::to_string(frames) + " frames of " + size_text(width, height) +
           " are more than flicmake takes (" + std::to_string(budget) + " pixels of frames)";
}

std::size_t source_take(ByteSource *s, Uchar *out, std::size_t n) {
    const std::size_t got = std::min(n, s->size - s->at);
    if (got > 0) std::memcpy(out, s->data + s->at, got);
    s->at += got;
    return got;
}

} // namespace image_parts

using namespace image_parts;

// What the reader holds between frames: the files, the one PNG being
// decoded or the GIF being drawn, and the colour indexer.
struct InputWork {
    std::vector<std::string> files;
    std::size_t next = 0; // the next file to read
    long long budget = InputPixelBudget;
    Indexer ix;
    std::vector<Uchar> pending; // the only input's bytes, read when it opened
    bool has_pending = false;
    GifRead gif;
    bool from_gif = false;
    Rgb background{0, 0, 0}; // under pixels that are not fully opaque
    // Colours reduced: with one table for every frame, the first pass
    // reads them all into the histogram before the first is handed on.
    bool quantizing = false;
    bool table_made = false;
    Quantizer quant;
    std::vector<Uchar> rgb; // the frame being reduced

    ~InputWork() { gif_read_close(&gif); }
};

namespace {

// Reads a PNG of the inputs: the first sets the frames' size, the others
// must keep to it.
bool png_picture(InputReader *r, const std::vector<Uchar> &bytes, Picture *pic,
                 std::string *error) {
    InputWork *w = r->work.get();
    const Kind kind = bytes_kind(bytes);
    if (kind == Kind::Other) {
        *error = "not a PNG, GIF or flic file";
        return false;
    }
    if (kind == Kind::Gif || kind == Kind::Flic) {
        *error =
            kind == Kind::Gif ? "a GIF must be the only input" : "a flic must be the only input";
        return false;
    }
    const bool first = w->next == 1;
    const PngLimits limits{first ? 0u : Ulong{r->width}, first ? 0u : Ulong{r->height},
                           w->files.size(), w->budget, first};
    if (!png_load(bytes, &limits, w->background, pic, error)) return false;
    if (pic->translucent && r->flattened.empty()) r->flattened = w->files[w->next - 1];
    r->width = static_cast<Ushort>(pic->width);
    r->height = static_cast<Ushort>(pic->height);
    if (first && !input_parse_frame_time(pic->frame_time, &r->png_frame_time))
        r->png_frame_time = FlicFrameTime{0, 0};
    return true;
}

// The bytes of the next PNG, or *done. The only input's bytes are read
// once: kept for a second pass when one table is made for every frame.
bool png_bytes(InputReader *r, std::vector<Uchar> *bytes, bool *done, std::string *error) {
    InputWork *w = r->work.get();
    *done = w->next == w->files.size();
    if (*done) return true;
    ++w->next;
    if (w->has_pending) {
        const bool again = w->quantizing && !w->quant.settings.per_frame;
        *bytes = again ? w->pending : std::move(w->pending);
        if (!again) {
            w->has_pending = false;
            w->pending = {};
        }
        return true;
    }
    return read_whole(w->files[w->next - 1], bytes, error);
}

// The next frame as three bytes of colour a pixel, in w->rgb, or *done.
bool next_rgb(InputReader *r, bool *done, std::string *error) {
    InputWork *w = r->work.get();
    if (w->from_gif) {
        bool translucent = false;
        const bool ok = gif_read_next(&w->gif, w->background, &w->rgb, done, &translucent, error);
        if (translucent && r->flattened.empty()) r->flattened = w->files[0];
        return ok;
    }
    std::vector<Uchar> bytes;
    Picture pic;
    if (!png_bytes(r, &bytes, done, error)) return false;
    if (*done) return true;
    if (!png_picture(r, bytes, &pic, error)) return false;
    picture_rgb(&pic, &w->rgb);
    return true;
}

// Whether a second pass can read path again: a file in a list must be a
// regular file (the only input is held in memory).
bool readable_again(const InputWork *w, const std::string &path, std::string *error) {
    if (w->has_pending || w->from_gif) return true;
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return true;
    *error = "not a regular file, which one colour table for every frame would read twice "
             "(--palette-per-frame reads it once)";
    return false;
}

// The first pass: every frame into the histogram, the table made from it,
// and the inputs read again from the first frame.
bool make_one_table(InputReader *r, std::string *error) {
    InputWork *w = r->work.get();
    for (bool done = false;;) {
        if (!w->from_gif && w->next < w->files.size() &&
            !readable_again(w, w->files[w->next], error)) {
            ++w->next; // for the message's path
            return false;
        }
        if (!next_rgb(r, &done, error)) return false;
        if (done) break;
        if (!quantize_add(&w->quant, w->rgb.data(), r->width, r->height, error)) return false;
    }
    if (!quantize_make_table(&w->quant, error)) return false;
    w->table_made = true;
    w->next = 0;
    if (!w->from_gif) return true;
    gif_read_close(&w->gif);
    return gif_read_start(&w->gif, error);
}

bool quantized_next(InputReader *r, EncodeFrame *frame, bool *done, std::string *error) {
    InputWork *w = r->work.get();
    if (w->quant.attr == nullptr && !quantize_start(&w->quant, &w->quant.settings, error))
        return false;
    if (!w->quant.settings.per_frame && !w->table_made && !make_one_table(r, error)) return false;
    if (!next_rgb(r, done, error)) return false;
    if (*done) return true;
    if (!quantize_frame(&w->quant, &w->ix, w->rgb.data(), r->width, r->height, frame, error))
        return false;
    r->quantization_error = w->quant.error;
    return true;
}

bool next_frame(InputReader *r, EncodeFrame *frame, bool *done, std::string *error) {
    InputWork *w = r->work.get();
    *done = false;
    if (r->from_flic) {
        // Its frames come from the flic reader: see input_take_flic.
        *error = "a flic is not read as pictures";
        return false;
    }
    if (w->quantizing) return quantized_next(r, frame, done, error);
    if (w->from_gif) {
        if (!next_rgb(r, done, error)) return false;
        if (*done) return true;
        if (!index_truecolor(&w->ix, w->rgb.data(), w->gif.pixels, frame, error)) return false;
        ++w->ix.frame;
        return true;
    }
    std::vector<Uchar> bytes;
    Picture pic;
    if (!png_bytes(r, &bytes, done, error)) return false;
    if (*done) return true;
    // The frame's size and flattening are said before it is indexed, which
    // the flattening may make fail.
    return png_picture(r, bytes, &pic, error) && picture_frame(&w->ix, &pic, frame, error);
}

// Starts the reader on its files. One file is read now, to see whether it
// is a GIF: then its first pass counts and checks its images and the
// canvas is set up; a PNG's bytes wait for the first frame.
bool reader_start(InputReader *r, std::string *error) {
    InputWork *w = r->work.get();
    if (w->files.size() > 0xFFFF) {
        *error = "more than 65535 frames";
        return false;
    }
    r->frame_count = w->files.size();
    if (w->files.size() != 1) return true;
    if (!w->has_pending && regular_file_is_flic(w->files[0])) {
        r->from_flic = true;
        return true;
    }
    if (!w->has_pending && !read_whole(w->files[0], &w->pending, error)) return false;
    w->has_pending = true;
    if (bytes_kind(w->pending) == Kind::Flic) r->from_flic = true;
    if (bytes_kind(w->pending) != Kind::Gif) return true;
    w->has_pending = false;
    w->gif.bytes = std::move(w->pending);
    w->pending = {};
    ByteSource source{w->gif.bytes.data(), w->gif.bytes.size(), 0};
    if (!gif_survey(&source, w->budget, &r->frame_count, &r->gif_delay_ms, error)) return false;
    if (!gif_read_start(&w->gif, error)) return false;
    w->from_gif = true;
    r->from_gif = true;
    r->width = static_cast<Ushort>(w->gif.canvas.width);
    r->height = static_cast<Ushort>(w->gif.canvas.height);
    return true;
}

// The file being read when the reader failed, for its message.
std::string current_path(const InputReader *r) {
    const InputWork *w = r->work.get();
    if (w->files.empty()) return {};
    if (w->from_gif || w->next == 0) return w->files[0];
    return w->files[w->next - 1];
}

bool open_files(InputReader *r, std::string *error) {
    std::string why;
    try {
        if (reader_start(r, &why)) return true;
    } catch (const std::bad_alloc &) {
        why = "out of memory";
    }
    *error = flic_path_message(current_path(r), why);
    input_close(r);
    return false;
}

} // namespace

bool input_open(const std::vector<std::string> *inputs, InputReader *r, std::string *error) {
    *r = InputReader{};
    r->work = std::make_shared<InputWork>();
    if (!input_files(inputs, &r->work->files, error)) {
        input_close(r);
        return false;
    }
    return open_files(r, error);
}

bool input_open_bytes(const Uchar *data, std::size_t size, const std::string &name,
                      long long budget, InputReader *r, std::string *error) {
    *r = InputReader{};
    try {
        r->work = std::make_shared<InputWork>();
        r->work->files = {name};
        r->work->budget = budget;
        r->work->pending.assign(data, data + size);
        r->work->has_pending = true;
    } catch (const std::bad_alloc &) {
        *error = flic_path_message(name, "out of memory");
        input_close(r);
        return false;
    }
    return open_files(r, error);
}

void input_set_background(InputReader *r, InputColor background) {
    r->work->background = Rgb{background.r, background.g, background.b};
}

void input_set_quantize(InputReader *r, const InputQuantize *q) {
    InputWork *w = r->work.get();
    w->quantizing = q->colors > 0;
    w->quant.settings = *q;
}

bool input_next_frame(InputReader *r, EncodeFrame *frame, bool *done, std::string *error) {
    std::string why;
    bool ok = false;
    try {
        ok = next_frame(r, frame, done, &why);
    } catch (const std::bad_alloc &) {
        why = "out of memory";
    }
    if (!ok) {
        *error = flic_path_message(current_path(r), why);
        return false;
    }
    r->lossy_colors = static_cast<Long>(r->work->ix.lossy_seen.size());
    return true;
}

void input_close(InputReader *r) {
    r->work.reset();
}

void input_take_flic(InputReader *r, std::string *path, std::vector<Uchar> *bytes) {
    InputWork *w = r->work.get();
    *path = w->files[0];
    *bytes = std::move(w->pending);
    w->pending = {};
    w->has_pending = false;
}

namespace {

// Every frame of an open reader, held in *out.
bool load_all(InputReader *r, InputFrames *out, std::string *error) {
    out->from_gif = r->from_gif;
    out->gif_delay_ms = r->gif_delay_ms;
    try {
        for (;;) {
            EncodeFrame frame{};
            bool done = false;
            if (!input_next_frame(r, &frame, &done, error)) return false;
            if (done) break;
            out->frames.push_back(std::move(frame));
        }
    } catch (const std::bad_alloc &) {
        *error = flic_path_message(current_path(r), "out of memory");
        return false;
    }
    out->width = r->width;
    out->height = r->height;
    out->lossy_colors = r->lossy_colors;
    return true;
}

} // namespace

bool input_load_bytes(const Uchar *data, std::size_t size, const std::string &name,
                      long long budget, InputFrames *out, std::string *error) {
    InputReader r;
    const bool ok =
        input_open_bytes(data, size, name, budget, &r, error) && load_all(&r, out, error);
    input_close(&r);
    return ok;
}

bool input_load(const std::vector<std::string> *inputs, InputFrames *out, std::string *error) {
    InputReader r;
    const bool ok = input_open(inputs, &r, error) && load_all(&r, out, error);
    input_close(&r);
    return ok;
}

bool input_parse_frame_time(const std::string &text, FlicFrameTime *time) {
    // Digits, a slash, digits, " s": nothing else, no sign, no spaces.
    const auto number = [&text](std::size_t *at, long long *value) {
        const std::size_t start = *at;
        *value = 0;
        while (*at < text.size() && text[*at] >= '0' && text[*at] <= '9' && *at - start < 10)
            *value = *value * 10 + (text[(*at)++] - '0');
        return *at > start && *value > 0 && *value <= 0x7FFFFFFF;
    };
    std::size_t at = 0;
    long long units = 0, per_second = 0;
    if (!number(&at, &units) || at >= text.size() || text[at++] != '/' ||
        !number(&at, &per_second) || text.compare(at, std::string::npos, " s") != 0)
        return false;
    const FlicFrameTime parsed{static_cast<Long>(units), static_cast<Long>(per_second)};
    if (flic_speed_kind(parsed) != FlicSpeedFine) return false;
    *time = parsed;
    return true;
}

Long input_speed_ms(FlicFrameTime time, bool fli) {
    const long long unit = fli ? 70 : 1000;
    long long units = time.units;
    if (time.per_second != unit)
        units = std::max(1LL, (2 * units * unit + time.per_second) / (2LL * time.per_second));
    if (!fli) return static_cast<Long>(units);
    // The encoder stores an FLI's speed in 1/70 s, rounded to the nearest:
    // these milliseconds, the nearest to the units, come back as them.
    return static_cast<Long>((units * 1000 + 35) / 70);
}

bool input_list_files(const std::vector<std::string> *inputs, std::vector<std::string> *files) {
    for (const std::string &input : *inputs) {
        std::error_code ec;
        if (std::filesystem::is_directory(input, ec)) {
            if (std::string why; !folder_frames(input, files, &why)) return false;
            continue;
        }
        files->push_back(input);
    }
    return true;
}
