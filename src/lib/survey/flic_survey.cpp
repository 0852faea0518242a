// Looking inside a flic: the file's layout read beside the reader, which
// reads the frames as the player does and reports what it tolerated.
#include "flic_survey.h"
#include "reader/reader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <new>
#include <string_view>
#include <sys/stat.h>

namespace {

constexpr Ushort PrefixType = 0xF100;

// ------------------------------------------------------------ reading

// The first bytes of the file: its header and what may follow it.
struct FileStart {
    Uchar bytes[std::size_t{FlicHeadSize} + ChunkHeadSize] = {};
    std::size_t size = 0;
};

// A problem: the file is damaged.
void add_problem(std::vector<FlicProblem> *list, Long frame, long long offset, std::string text) {
    list->push_back(FlicProblem{frame, offset, std::move(text), FlicProblemKind::Problem});
}

// A note: something odd that the format's rules define, which every player
// handles alike.
void add_note(std::vector<FlicProblem> *list, Long frame, long long offset, std::string text) {
    list->push_back(FlicProblem{frame, offset, std::move(text), FlicProblemKind::Note});
}

std::string hex16(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFF);
    return text;
}

// ------------------------------------------------------------ setting aside

// The most text a spill holds in memory before it goes to its file.
constexpr std::size_t spill_held_most = std::size_t{1} << 20;

// Moves the held text to the spill's file, made on first use.
void spill_flush(Spill *spill) {
    if (spill->held.empty()) return;
    if (spill->error == 0 && !spill->file) {
        spill->file.reset(std::tmpfile());
        if (!spill->file) spill->error = errno;
    }
    if (spill->error == 0 && std::fwrite(spill->held.data(), 1, spill->held.size(),
                                         spill->file.get()) != spill->held.size())
        spill->error = errno != 0 ? errno : EIO;
    spill->held.clear();
}

// Room for at most size more bytes at the end of the held text; the caller
// writes into it and ends the entry with spill_end.
char *spill_room(Spill *spill, std::size_t size) {
    const std::size_t at = spill->held.size();
    spill->held.resize(at + size);
    return spill->held.data() + at;
}

void spill_end(Spill *spill, const char *end) {
    spill->held.resize(static_cast<std::size_t>(end - spill->held.data()));
    ++spill->count;
    if (spill->held.size() >= spill_held_most) spill_flush(spill);
}

void spill_add(Spill *spill, std::string_view text) {
    char *at = spill_room(spill, text.size());
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    spill_end(spill, at + text.size());
}

// Writes out what was set aside, in order, but for its first skip bytes.
bool spill_write(Spill *spill, std::FILE *out, std::size_t skip) {
    auto put = [&](const char *bytes, std::size_t size) {
        const std::size_t passed = std::min(skip, size);
        skip -= passed;
        return std::fwrite(bytes + passed, 1, size - passed, out) == size - passed;
    };
    if (spill->file) {
        std::FILE *file = spill->file.get();
        if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0) return false;
        char block[65536];
        std::size_t got = 0;
        while ((got = std::fread(block, 1, sizeof block, file)) > 0)
            if (!put(block, got)) return false;
        if (std::ferror(file)) return false;
    }
    return put(spill->held.data(), spill->held.size());
}

// A speed field that no player can keep, as the reader reads it. No wait
// at all, and a wait longer than a GIF's delay holds, are times a player
// keeps; only a negative time is no time.
void add_speed_problem(const FileInfo &info, std::vector<FlicProblem> *out) {
    const Long per_second = info.head.type == FLI_TYPE ? 70 : 1000;
    const FlicFrameTime time{info.head.speed, per_second};
    const std::string field =
        "speed " + std::to_string(info.head.speed) + (per_second == 70 ? " (1/70 s)" : " ms");
    switch (flic_speed_kind(time)) {
    case FlicSpeedFine:
        return;
    case FlicSpeedZero:
        add_note(out, 0, 16, "speed 0: frames follow each other with no wait");
        return;
    case FlicSpeedNegative:
        add_problem(out, 0, 16, field + ": a negative time per frame");
        return;
    case FlicSpeedTooLong:
        add_note(out, 0, 16,
                 field + ": " + std::to_string(flic_frame_millis(time)) +
                     " ms a frame, more than " + std::to_string(FlicMaxFrameMillis));
        return;
    }
}

// The problems and notes that the header shows by itself. The reader uses
// neither the depth nor the size field, and plays a frame count of 0 as
// its rules say; a picture that it cannot hold is damage.
void check_header(const FileInfo &info, std::vector<FlicProblem> *out) {
    const FlicHead &h = info.head;
    if (h.frames == 0)
        add_note(out, 0, 6, "frame count 0: the player shows frame 1 and waits for a key");
    if (const std::string problem = flic_picture_problem(&h); !problem.empty())
        add_problem(out, 0, 8, problem);
    if (h.depth != 8) add_note(out, 0, 12, "depth " + std::to_string(h.depth) + ", not 8");
    add_speed_problem(info, out);
}

// The size field against the file, once the frames are read: a file
// shorter than it says is cut short, unless what it lacks is only the pad
// byte of its last frame; bytes beyond what it says are passed over.
void check_size(const FileInfo &info, std::vector<FlicProblem> *out) {
    const FlicHead &h = info.head;
    if (h.size == info.file_size) return;
    const std::string text = "size field says " + std::to_string(h.size) +
                             " bytes, the file holds " + std::to_string(info.file_size);
    if (h.size < info.file_size)
        add_note(out, 0, 0, text);
    else if (info.pad_byte_missing && h.size == info.file_size + 1)
        add_note(out, 0, 0, text + ": only the last frame's pad byte is missing");
    else
        add_problem(out, 0, 0, text);
}

// Whether a frame that the file holds only in part lacks nothing but its
// pad byte: the frame's size is even, one more than the file holds of it,
// and the chunks its header counts were all walked, the last ending where
// the file ends. An encoder rounds a frame of odd size up to even and
// leaves out the byte at the end of the file; the picture is whole.
bool only_pad_byte_missing(const FileInfo &info, const FrameHead &head, long long left,
                           std::span<const FlicChunkSeen> chunks) {
    if (head.size - left != 1 || head.size % 2 != 0 || head.chunks <= 0) return false;
    if (chunks.size() != static_cast<std::size_t>(head.chunks)) return false;
    return chunks.back().offset + chunks.back().size == info.file_size;
}

// The size of a prefix chunk right behind the header of an FLC, or 0.
long long prefix_size(const FileStart &start, const FileInfo &info) {
    if (info.head.type != FLC_TYPE || start.size < sizeof start.bytes) return 0;
    const Uchar *chunk = start.bytes + FlicHeadSize;
    if (le16(chunk + 4) != PrefixType) return 0;
    return static_cast<Long>(le32(chunk));
}

// Where the reader reads the first frame: an FLC seeks to oframe1 as the
// open found it (128 when the header's led nowhere and a frame stood
// there), which fails for a negative offset and leaves the file behind the
// header.
long long reader_start(const Flic &flic, const FileInfo &info) {
    const long long behind_header = std::min<long long>(FlicHeadSize, info.file_size);
    if (info.head.type == FLC_TYPE && flic.head.oframe1 >= 0) return flic.head.oframe1;
    return behind_header;
}

// The screen as the player left it after the frame before, to measure what
// a frame changed.
struct Picture {
    std::unique_ptr<Pixel[]> pixels; // uninitialised until taken
    std::size_t count = 0;
    Color colors[ColorCount];
};

void take_picture(const Screen *s, Picture *p) {
    const std::size_t count =
        static_cast<std::size_t>(s->width) * static_cast<std::size_t>(s->height);
    if (count != p->count) p->pixels.reset(new Pixel[count > 0 ? count : 1]);
    p->count = count;
    if (count > 0) std::memcpy(p->pixels.get(), s->pixels, count);
    std::memcpy(p->colors, s->colors, sizeof p->colors);
}

bool same_pixels(const Screen *s, const Picture &p) {
    return p.count == 0 || std::memcmp(p.pixels.get(), s->pixels, p.count) == 0;
}

bool same_colors(const Screen *s, const Picture &p) {
    return std::memcmp(p.colors, s->colors, sizeof p.colors) == 0;
}

// Sixteen pixels at once, in whatever the machine has for it, and eight.
using Pixels16 = Pixel __attribute__((vector_size(16)));
using Pixels8 = std::uint64_t;

template <typename Block> Block load(const Pixel *p) {
    Block v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename Block> void store(Pixel *p, Block v) {
    std::memcpy(p, &v, sizeof v);
}

bool any_set(Pixels16 v) {
    return load<Pixels8>(reinterpret_cast<const Pixel *>(&v)) != 0 ||
           load<Pixels8>(reinterpret_cast<const Pixel *>(&v) + 8) != 0;
}
bool any_set(Pixels8 v) {
    return v != 0;
}

// One block of a row against the same block before, which is brought up to
// date; the bits that differ go into the columns' and into the row's.
template <typename Block>
void merge_block(const Pixel *now, Pixel *was, Pixel *columns, Block *row) {
    const Block pixels = load<Block>(now);
    const Block differ = pixels ^ load<Block>(was);
    store(columns, load<Block>(columns) | differ);
    *row |= differ;
    store(was, pixels);
}

// Compares a row of width pixels with the same row before and brings that
// one up to date, in one pass, block by block; the bits that differ are
// gathered, column by column, into columns. A last block that does not
// fit is moved back to end at the row's end: the pixels it covers twice
// are the same by then, and add nothing. True when the row differs.
template <typename Block>
bool merge_blocks(const Pixel *now, Pixel *was, Pixel *columns, std::size_t width) {
    Block row{};
    for (std::size_t x = 0; x + sizeof(Block) <= width; x += sizeof(Block))
        merge_block(now + x, was + x, columns + x, &row);
    if (const std::size_t last = width - sizeof(Block); width % sizeof(Block) != 0)
        merge_block(now + last, was + last, columns + last, &row);
    return any_set(row);
}

bool merge_row_16(const Pixel *now, Pixel *was, Pixel *columns, std::size_t width) {
    if (width >= sizeof(Pixels16)) return merge_blocks<Pixels16>(now, was, columns, width);
    if (width >= sizeof(Pixels8)) return merge_blocks<Pixels8>(now, was, columns, width);
    Pixel row = 0;
    for (std::size_t x = 0; x < width; ++x) {
        const auto differ = static_cast<Pixel>(now[x] ^ was[x]);
        columns[x] |= differ;
        row |= differ;
        was[x] = now[x];
    }
    return row != 0;
}

#if defined(__x86_64__)
// The same, thirty-two pixels at a time, for a processor with AVX2: the
// pass over a changed rectangle is most of what measuring costs. Written
// out in the one function built for AVX2, so that no block of 32 bytes is
// handed to a function built without it.
using Pixels32 = Pixel __attribute__((vector_size(32)));

[[gnu::target("avx2")]] bool merge_row_32(const Pixel *now, Pixel *was, Pixel *columns,
                                          std::size_t width) {
    if (width < sizeof(Pixels32)) return merge_row_16(now, was, columns, width);
    Pixels32 row{};
    for (std::size_t x = 0;; x += sizeof(Pixels32)) {
        if (x + sizeof(Pixels32) > width) x = width - sizeof(Pixels32); // the last, moved back
        Pixels32 pixels, before, gathered;
        std::memcpy(&pixels, now + x, sizeof pixels);
        std::memcpy(&before, was + x, sizeof before);
        std::memcpy(&gathered, columns + x, sizeof gathered);
        const Pixels32 differ = pixels ^ before;
        gathered |= differ;
        row |= differ;
        std::memcpy(columns + x, &gathered, sizeof gathered);
        std::memcpy(was + x, &pixels, sizeof pixels);
        if (x + sizeof(Pixels32) >= width) break;
    }
    std::uint64_t words[4];
    std::memcpy(words, &row, sizeof words);
    return (words[0] | words[1] | words[2] | words[3]) != 0;
}

bool merge_row(const Pixel *now, Pixel *was, Pixel *columns, std::size_t width) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? merge_row_32(now, was, columns, width) : merge_row_16(now, was, columns, width);
}
#else
bool merge_row(const Pixel *now, Pixel *was, Pixel *columns, std::size_t width) {
    return merge_row_16(now, was, columns, width);
}
#endif

// The rectangle around the changes read off the columns gathered, from
// column left on, and the first and last rows that differed.
void put_change(const std::vector<Pixel> &columns, Long left, Short first, Short last,
                FrameInfo *frame) {
    if (first < 0) return;
    const auto begin = std::find_if(columns.begin(), columns.end(), [](Pixel c) { return c; });
    const auto end = std::find_if(columns.rbegin(), columns.rend(), [](Pixel c) { return c; });
    frame->changed = true;
    frame->x0 = static_cast<int>(left + (begin - columns.begin()));
    frame->y0 = first;
    frame->x1 = static_cast<int>(left + (columns.rend() - end)) - 1;
    frame->y1 = last;
}

// The same, when every pixel drawn lies on a line that the report holds:
// only those lines are gone over, each once for each time it was drawn on,
// so that the work follows the runs, not the rectangle around them (two
// pixels in opposite corners are two short lines). A part gone over twice
// is the same by then, and adds nothing.
void measure_lines(Screen *s, const FlicReport &report, Picture *before,
                   std::vector<Pixel> *columns, FrameInfo *frame) {
    const Long width = s->width, height = s->height;
    const Long left = std::clamp<Long>(report.drawn_left, 0, width);
    const Long right = std::clamp<Long>(report.drawn_right, 0, width);
    if (left >= right) return; // nothing drawn
    columns->assign(static_cast<std::size_t>(right - left), 0);
    Short first = -1, last = -1;
    for (const FlicDrawnLine &line : report.drawn_lines) {
        const Long from = std::clamp<Long>(line.left, left, right);
        const Long to = std::clamp<Long>(line.right, left, right);
        if (line.row < 0 || line.row >= height || from >= to) continue;
        const std::size_t at =
            static_cast<std::size_t>(line.row) * static_cast<std::size_t>(width) +
            static_cast<std::size_t>(from);
        if (merge_row(s->pixels + at, before->pixels.get() + at, columns->data() + (from - left),
                      static_cast<std::size_t>(to - from))) {
            first = first < 0 ? line.row : std::min(first, line.row);
            last = std::max(last, line.row);
        }
    }
    put_change(*columns, left, first, last, frame);
}

// What the frame just drawn changed against the picture before, which is
// brought up to date. Only the rows the drawing marked can differ, and in
// them only the columns that the report says were drawn on; each is gone
// over once, and the rectangle around all changes is read off the rows
// and the columns that differed.
void measure_change(Screen *s, const FlicReport &report, Picture *before,
                    std::vector<Pixel> *columns, FrameInfo *frame) {
    Short top = 0, bottom = 0;
    Boolean colors = 0;
    screen_take_changes(s, &top, &bottom, &colors);
    if (colors && !same_colors(s, *before)) {
        frame->colors_changed = true;
        std::memcpy(before->colors, s->colors, sizeof before->colors);
    }
    if (top >= bottom) return;
    if (!report.drawn_lines_partial) {
        measure_lines(s, report, before, columns, frame);
        return;
    }
    // The screen is the picture, at its corner: its columns are the picture's.
    const Long width = s->width;
    Long left = std::clamp<Long>(report.drawn_left, 0, width);
    Long right = std::clamp<Long>(report.drawn_right, 0, width);
    if (left >= right) left = 0, right = width; // nothing said: every column
    const auto span = static_cast<std::size_t>(right - left);
    columns->assign(span, 0);
    Short first = -1, last = -1;
    for (Short y = top; y < bottom; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                               static_cast<std::size_t>(left);
        if (merge_row(s->pixels + at, before->pixels.get() + at, columns->data(), span)) {
            if (first < 0) first = y;
            last = y;
        }
    }
    put_change(*columns, left, first, last, frame);
}

// Each frame's entry and each problem as the report's format writes them,
// set aside in file order.
void set_aside_frame(FileInfo *info, const FrameInfo &frame, std::span<const FlicChunkSeen> chunks);
void set_aside_problem(FileInfo *info, const FlicProblem &problem);

// Sets aside the problems of the report of frames before this one, in file
// order, and forgets them; the frame's own may still be joined by more.
void set_aside_problems_before(Long frame, FlicReport *report, FileInfo *info) {
    std::vector<FlicProblem> &problems = report->problems;
    std::stable_sort(problems.begin(), problems.end(),
                     [](const FlicProblem &a, const FlicProblem &b) {
                         return a.frame != b.frame ? a.frame < b.frame : a.offset < b.offset;
                     });
    const auto end = std::find_if(problems.begin(), problems.end(),
                                  [frame](const FlicProblem &p) { return p.frame >= frame; });
    for (auto p = problems.begin(); p != end; ++p)
        set_aside_problem(info, *p);
    problems.erase(problems.begin(), end);
}

// Reads the frames as the player's first pass and its ring frame do,
// noting where each lies and what went wrong. Each frame and the problems
// of each are set aside once read, so that nothing of them is kept.
bool read_frames(Flic *flic, FileInfo *info, std::string *error) {
    const bool decodable = flic_picture_problem(&info->head).empty();
    Screen screen{};
    const auto width = static_cast<Short>(decodable ? info->head.width : 0);
    const auto height = static_cast<Short>(decodable ? info->head.height : 0);
    // Told as any other allocation that fails: the file's report is not shown.
    if (screen_open_memory(&screen, width, height) < 0) throw std::bad_alloc();
    FlicReport report{};
    flic->report = &report;
    Picture before, first;
    take_picture(&screen, &before);
    std::vector<Pixel> columns;
    const unsigned counted = info->head.frames;
    const unsigned to_read = counted == 0 ? 1 : counted + 1; // the ring frame too
    long long offset = reader_start(*flic, *info);
    bool stopped = false; // by a frame that playback cannot get past
    bool ok = true;
    for (unsigned index = 1; index <= to_read; ++index) {
        report.frame = static_cast<Long>(index);
        report.frame_offset = offset;
        report.chunks.clear();
        report.frame_head_got = 0;
        report.drawn_left = screen.width;
        report.drawn_right = 0;
        report.drawn_lines.clear();
        report.drawn_lines_partial = false;
        const ErrCode err = flic_next_frame(flic, &screen);
        if (err == EndOfFlic) break;
        const Ulong got = report.frame_head_got;
        if (err < 0 && got == 0) { // the header could not be read
            *error = "frame " + std::to_string(index) + ": " + flic_err_string(err);
            ok = false;
            break;
        }
        if (got < FrameHeadSize) {
            report_problem(flic, offset,
                           "frame header cut short (" + std::to_string(got) +
                               " of 16 bytes): playback stops here");
            stopped = true;
            break;
        }
        const FrameHead head = frame_head_from_bytes(report.frame_head);
        if (head.type != FRAME_TYPE) {
            report_problem(flic, offset,
                           "frame type " + hex16(head.type) + ", not 0xF1FA: playback stops here");
            stopped = true;
            break;
        }
        const long long left = info->file_size - offset;
        if (head.size > left) {
            const std::string text = "frame claims " + std::to_string(head.size) +
                                     " bytes, the file holds " + std::to_string(left) + " of them";
            info->pad_byte_missing = only_pad_byte_missing(*info, head, left, report.chunks);
            if (info->pad_byte_missing)
                report_problem(flic, offset,
                               text + ": only the pad byte after its chunks is missing",
                               FlicProblemKind::Note);
            else
                report_problem(flic, offset, text);
        }
        if (err < 0) {
            *error = "frame " + std::to_string(index) + ": " + flic_err_string(err);
            ok = false;
            break;
        }
        FrameInfo frame;
        frame.index = index;
        frame.offset = offset;
        frame.size = head.size;
        for (const FlicChunkSeen &c : report.chunks)
            ++info->chunk_types[c.type];
        if (decodable) measure_change(&screen, report, &before, &columns, &frame);
        if (index == 1 && decodable) take_picture(&screen, &first);
        ++info->frames_found;
        if (index == 2) info->second_frame = offset;
        info->last_frame = offset;
        if (frame.colors_changed) ++info->colors_changed_frames;
        set_aside_frame(info, frame, report.chunks);
        set_aside_problems_before(report.frame, &report, info);
        // Widened first: a size of 0x80000000 less 16 does not fit in 32 bits.
        offset +=
            FrameHeadSize + std::clamp<long long>(static_cast<long long>(head.size) - FrameHeadSize,
                                                  0, left - FrameHeadSize);
    }
    const unsigned found = info->frames_found;
    if (ok && !stopped && counted > 0) {
        const auto next = static_cast<Long>(found + 1);
        if (found < counted) {
            report.frame = next;
            report_problem(flic, offset,
                           "the file ends after frame " + std::to_string(found) + " of " +
                               std::to_string(counted));
        } else if (found == counted) {
            report.frame = next;
            report_problem(flic, offset, "no ring frame: the file ends after the last frame",
                           FlicProblemKind::Note);
        } else {
            info->ring_frame = true;
            report.frame = static_cast<Long>(found);
            if (decodable) {
                info->ring_checked = true;
                const bool pixels = same_pixels(&screen, first);
                const bool colors = same_colors(&screen, first);
                info->ring_restores = pixels && colors;
                const long long ring = info->last_frame;
                if (!pixels)
                    report_problem(flic, ring, "ring frame does not bring back the first picture");
                if (!colors)
                    report_problem(flic, ring,
                                   "ring frame does not bring back the first frame's colours");
            }
            if (offset < info->file_size)
                report_problem(flic, offset,
                               std::to_string(info->file_size - offset) +
                                   " bytes after the ring frame",
                               FlicProblemKind::Note);
        }
    }
    set_aside_problems_before(0x7FFFFFFF, &report, info);
    flic->report = nullptr;
    screen_close(&screen);
    // The header's offsets against the frames as they lie.
    if (info->head.type == FLC_TYPE && !flic->first_frame_after_header) {
        const long long want = FlicHeadSize + info->prefix_size;
        if (info->head.oframe1 != want)
            add_problem(&info->header_problems, 0, 80,
                        "oframe1 (" + std::to_string(info->head.oframe1) +
                            ") does not point at the first frame (" + std::to_string(want) + ")");
    }
    if (found >= 2 && (info->head.type == FLC_TYPE || info->head.oframe2 != 0)) {
        const long long second = info->second_frame;
        // 0 is "not given": playback takes the frame after the first.
        if (info->head.oframe2 == 0)
            add_note(&info->header_problems, 0, 84,
                     "oframe2 0 (not given): the second frame is the one after the first (" +
                         std::to_string(second) + ")");
        else if (info->head.oframe2 != second)
            add_problem(&info->header_problems, 0, 84,
                        "oframe2 (" + std::to_string(info->head.oframe2) +
                            ") does not point at the second frame (" + std::to_string(second) +
                            ")");
    }
    // An oframe1 that led nowhere, passed over by the open: the first frame
    // was found right after the header, or after its prefix chunk.
    if (flic->first_frame_after_header)
        add_note(&info->header_problems, 0, 80,
                 "oframe1 " + std::to_string(info->head.oframe1) +
                     " does not lead to a frame: the first frame is read right after the " +
                     (flic->head.oframe1 == FlicHeadSize ? "header" : "prefix chunk") + ", at " +
                     std::to_string(flic->head.oframe1));
    check_size(*info, &info->header_problems);
    // The header's, in offset order; those of the frames follow them.
    std::stable_sort(
        info->header_problems.begin(), info->header_problems.end(),
        [](const FlicProblem &a, const FlicProblem &b) { return a.offset < b.offset; });
    return ok;
}

// Reads the file's first bytes, and its size, through the file layer, which
// still holds a stream that the reader read before; false with *error.
bool read_start(const char *path, FileStart *start, long long *size, std::string *error) {
    FileHandle handle = -1;
    if (file_open_to_read(&handle, path) < 0) {
        *error = std::strerror(errno);
        return false;
    }
    *size = std::max(0LL, file_bytes_left(handle));
    Ushort got = 0;
    const ErrCode err = file_read_block(handle, start->bytes, sizeof start->bytes, &got);
    if (err < 0) *error = std::strerror(errno);
    start->size = got;
    file_close(handle);
    return err >= 0;
}

// The file's first bytes and its size as the reader holds them, its read
// position left where it was; false with *error.
bool view_start(const Flic &flic, FileStart *start, long long *size, std::string *error) {
    const long long at = file_position(flic.handle);
    const Uchar *bytes = nullptr;
    Ulong got = 0;
    const bool ok = file_seek(flic.handle, 0) == 0 &&
                    (*size = std::max(0LL, file_bytes_left(flic.handle)), true) &&
                    file_read_view(flic.handle, sizeof start->bytes, &bytes, &got) >= 0;
    if (!ok) *error = std::strerror(errno);
    if (got > 0) std::memcpy(start->bytes, bytes, got);
    start->size = got;
    file_seek(flic.handle, at);
    return ok;
}

// Fills info for one file; false with *error (without the program's name
// and the path) when it cannot be read or is not a flic. A flic that opens
// is read once, by the reader; the file is read on its own only to tell why
// it would not open.
bool survey(const char *path, SurveyFormat format, FileInfo *info, std::string *error) {
    info->file = path;
    info->format = format;
    // A folder is refused by name; standard input ("-"), a pipe or a
    // device is read whole by the file layer, which then holds it.
    struct stat st {};
    if (std::strcmp(path, "-") != 0 && stat(path, &st) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *error = "not a regular file";
        return false;
    }
    FileStart start;
    Flic flic{};
    const ErrCode err = flic_open_any_picture(&flic, path);
    if (err < 0 && !read_start(path, &start, &info->file_size, error)) return false;
    if (err >= 0 && !view_start(flic, &start, &info->file_size, error)) {
        flic_close(&flic);
        return false;
    }
    info->head = flic_head_from_bytes(start.bytes);
    if (err == ErrBadFile) {
        add_problem(&info->header_problems, 0, 4,
                    "not a flic (type " + hex16(info->head.type) + ")");
        *error = "not a flic";
        return false;
    }
    if (err < 0) {
        *error = flic_err_string(err);
        return false;
    }
    info->is_flic = true;
    info->frame_ms = flic.head.speed;
    info->frame_time = flic_frame_time(&flic);
    bool ok = false;
    try {
        info->prefix_size = prefix_size(start, *info);
        check_header(*info, &info->header_problems);
        ok = read_frames(&flic, info, error);
    } catch (...) {
        flic_close(&flic); // memory ran out: the file is closed all the same
        throw;
    }
    flic_close(&flic);
    for (const Spill *spill : {&info->frames, &info->problems, &info->notes})
        if (ok && spill->error != 0) {
            *error = std::string("cannot set the report aside: ") + std::strerror(spill->error);
            ok = false;
        }
    return ok;
}

// ------------------------------------------------------------ printing

const char *kind_of(const FileInfo &info) {
    return info.head.type == FLI_TYPE ? "FLI" : "FLC";
}

// One pass as the player plays it: its whole milliseconds a frame.
long long player_duration_ms(const FileInfo &info) {
    return static_cast<long long>(info.head.frames) * info.frame_ms;
}

// Milliseconds as the file asks them, exactly: count frames of its time
// per frame, (units / per_second) s each.
double asked_ms(const FileInfo &info, long long count) {
    const FlicFrameTime &t = info.frame_time;
    return static_cast<double>(count * t.units * 1000) / static_cast<double>(t.per_second);
}

// The same as a JSON number: whole when it is, as an FLC's always is.
nlohmann::ordered_json asked_ms_json(const FileInfo &info, long long count) {
    const FlicFrameTime &t = info.frame_time;
    const long long thousandths = count * t.units * 1000;
    if (thousandths % t.per_second == 0) return thousandths / t.per_second;
    return asked_ms(info, count);
}

// A creation or update stamp: MS-DOS date in the high word, time in the
// low. Many writers stored seconds since 1970 instead; that is shown when
// the value is no MS-DOS date.
std::string stamp_text(Ulong value) {
    if (value == 0) return "not set";
    const unsigned date = value >> 16, time = value & 0xFFFF;
    const unsigned year = 1980 + (date >> 9), month = (date >> 5) & 15, day = date & 31;
    const unsigned hour = time >> 11, minute = (time >> 5) & 63, second = (time & 31) * 2;
    char text[96];
    if (month >= 1 && month <= 12 && day >= 1 && hour < 24 && minute < 60 && second < 60) {
        std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", year, month, day, hour,
                      minute, second);
        return text;
    }
    const auto seconds = static_cast<std::time_t>(value);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char unix_time[32];
    std::strftime(unix_time, sizeof unix_time, "%Y-%m-%d %H:%M:%S", &utc);
    std::snprintf(text, sizeof text, "0x%08X, no MS-DOS date (as seconds since 1970: %s UTC)",
                  static_cast<unsigned>(value), unix_time);
    return text;
}

std::map<std::string, unsigned> chunk_counts(const FileInfo &info) {
    std::map<std::string, unsigned> counts;
    for (const auto &[type, count] : info.chunk_types)
        counts[flic_chunk_name(type)] += count;
    return counts;
}

std::string place_text(const FlicProblem &p) {
    const std::string where = p.frame == 0 ? "header" : "frame " + std::to_string(p.frame);
    return where + ", offset " + std::to_string(p.offset);
}

// Appends as printf would print.
[[gnu::format(printf, 2, 3)]] void append_format(std::string *out, const char *format, ...) {
    char text[256];
    std::va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0) return;
    if (static_cast<std::size_t>(length) < sizeof text) {
        out->append(text, static_cast<std::size_t>(length));
        return;
    }
    const std::size_t at = out->size();
    out->resize(at + static_cast<std::size_t>(length) + 1);
    va_start(args, format);
    std::vsnprintf(out->data() + at, static_cast<std::size_t>(length) + 1, format, args);
    va_end(args);
    out->pop_back();
}

// Writes text into room made beforehand, with no checks of its own: a
// long flic has many frame lines, and this is what most of its report is.
struct LineWriter {
    char *at;
    void put(std::string_view text) {
        std::memcpy(at, text.data(), text.size());
        at += text.size();
    }
    void put(char c) { *at++ = c; }
    void put_number(long long value) { at = std::to_chars(at, at + 24, value).ptr; }
};

// The most a frame line takes: its fixed words and numbers, and for each
// chunk a separator, a name and a number.
std::size_t frame_line_room(std::size_t chunks) {
    constexpr std::size_t fixed = 160, per_chunk = 2 + 32 + 1 + 24;
    return fixed + per_chunk * chunks;
}

// One line per frame, in room made for it.
void put_frame_line(const FrameInfo &f, std::span<const FlicChunkSeen> chunks, LineWriter &line) {
    line.put("  frame ");
    line.put_number(f.index);
    line.put(" at ");
    line.put_number(f.offset);
    line.put(", ");
    line.put_number(f.size);
    line.put(" bytes:");
    if (chunks.empty()) line.put(" no chunks");
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        line.put(i ? ", " : " ");
        if (const ChunkKind *kind = chunk_kind_of(chunks[i].type))
            line.put(kind->name);
        else // "unknown (type N)", at most 20 characters
            line.put(flic_chunk_name(chunks[i].type));
        line.put(' ');
        line.put_number(chunks[i].size);
    }
    if (f.colors_changed) line.put("; colours changed");
    if (f.changed) {
        line.put("; changed ");
        line.put_number(f.x0);
        line.put(',');
        line.put_number(f.y0);
        line.put(" to ");
        line.put_number(f.x1);
        line.put(',');
        line.put_number(f.y1);
    } else {
        line.put("; pixels unchanged");
    }
    line.put('\n');
}

// JSON as nlohmann-json's dump(1) writes it, with each line after the
// first depth spaces further in: the form of a value at that depth of a
// document that is written out piece by piece.
std::string json_at(const nlohmann::ordered_json &j, int depth) {
    const std::string text =
        j.dump(1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (const char c : text) {
        out.push_back(c);
        if (c == '\n') out.append(static_cast<std::size_t>(depth), ' ');
    }
    return out;
}

// The depth of the entries of "frame_list", "problems" and "notes": in the
// array of files, in a file's object, in the list.
constexpr int entry_depth = 3;

nlohmann::ordered_json frame_json(const FrameInfo &f, std::span<const FlicChunkSeen> seen) {
    nlohmann::ordered_json chunks = nlohmann::ordered_json::array();
    for (const FlicChunkSeen &c : seen)
        chunks.push_back({{"type", c.type},
                          {"name", flic_chunk_name(c.type)},
                          {"offset", c.offset},
                          {"size", c.size}});
    nlohmann::ordered_json changed = nullptr;
    if (f.changed) changed = {f.x0, f.y0, f.x1, f.y1};
    return {{"index", f.index},
            {"offset", f.offset},
            {"size", f.size},
            {"chunks", chunks},
            {"colors_changed", f.colors_changed},
            {"changed", changed}};
}

nlohmann::ordered_json problem_json(const FlicProblem &p) {
    return {
        {"frame", p.frame == 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(p.frame)},
        {"offset", p.offset},
        {"text", p.text}};
}

// An entry of a list as it is set aside: each after the separator that
// would come before it, which the first has not (see spill_write).
constexpr std::string_view entry_separator = ",\n";

std::string json_entry(const nlohmann::ordered_json &j) {
    return std::string(entry_separator) + std::string(entry_depth, ' ') + json_at(j, entry_depth);
}

std::string problem_line(const FlicProblem &p) {
    return "    " + place_text(p) + ": " + p.text + "\n";
}

void set_aside_frame(FileInfo *info, const FrameInfo &frame,
                     std::span<const FlicChunkSeen> chunks) {
    switch (info->format) {
    case SurveyFormat::Text:
        return;
    case SurveyFormat::TextFrames: {
        LineWriter line{spill_room(&info->frames, frame_line_room(chunks.size()))};
        put_frame_line(frame, chunks, line);
        spill_end(&info->frames, line.at);
        return;
    }
    case SurveyFormat::Json:
        spill_add(&info->frames, json_entry(frame_json(frame, chunks)));
        return;
    }
}

void set_aside_problem(FileInfo *info, const FlicProblem &problem) {
    Spill *spill = problem.kind == FlicProblemKind::Note ? &info->notes : &info->problems;
    if (info->format == SurveyFormat::Json)
        spill_add(spill, json_entry(problem_json(problem)));
    else
        spill_add(spill, problem_line(problem));
}

bool put_text(std::FILE *out, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

// The report as text: the header's lines put together and written at
// once, then the frame lines and the problems set aside.
bool print_text(FileInfo *info_in, std::FILE *to) {
    const FileInfo &info = *info_in;
    const FlicHead &h = info.head;
    std::string text;
    std::string *out = &text;
    out->append(flic_printable_name(info.file.c_str())).append(":\n");
    if (info.is_flic) {
        append_format(out, "  kind          %s\n", kind_of(info));
        append_format(out, "  size field    %ld bytes (the file holds %lld)\n",
                      static_cast<long>(h.size), info.file_size);
        append_format(out, "  picture       %u x %u, depth %u, flags 0x%04X\n", h.width, h.height,
                      h.depth, h.flags);
        append_format(out, "  frames        %u\n", h.frames);
        const FlicFrameTime &t = info.frame_time;
        append_format(
            out,
            "  speed         %ld%s: the file asks %.2f ms a frame (%ld/%ld s); the player "
            "waits %ld ms\n",
            static_cast<long>(h.speed), h.type == FLI_TYPE ? " (1/70 s)" : " ms", asked_ms(info, 1),
            static_cast<long>(t.units), static_cast<long>(t.per_second),
            static_cast<long>(info.frame_ms));
        if (t.units > 0 && info.frame_ms > 0)
            append_format(out, "  frame rate    %.2f frames a second as asked, %.2f as played\n",
                          static_cast<double>(t.per_second) / t.units, 1000.0 / info.frame_ms);
        append_format(out, "  one pass      %.2f ms as asked, %lld ms as played\n",
                      asked_ms(info, h.frames), player_duration_ms(info));
        if (h.type == FLC_TYPE) {
            append_format(out, "  created       %s\n", stamp_text(h.created).c_str());
            append_format(out, "  creator       0x%08X\n", static_cast<unsigned>(h.creator));
            append_format(out, "  updated       %s\n", stamp_text(h.updated).c_str());
            append_format(out, "  updater       0x%08X\n", static_cast<unsigned>(h.updater));
            append_format(out, "  aspect        %u:%u\n", h.aspect_dx, h.aspect_dy);
            append_format(out, "  oframe1       %ld\n", static_cast<long>(h.oframe1));
            append_format(out, "  oframe2       %ld\n", static_cast<long>(h.oframe2));
        }
        if (info.prefix_size > 0)
            append_format(out, "  prefix chunk  %lld bytes at 128\n", info.prefix_size);
        else
            out->append("  prefix chunk  none\n");
        const auto found = info.frames_found;
        std::string found_text = std::to_string(found);
        if (info.ring_frame)
            found_text += ": the " + std::to_string(found - 1) + " counted and the ring frame" +
                          (!info.ring_checked   ? ""
                           : info.ring_restores ? ", which brings back the first picture"
                                                : ", which does not bring back the first picture");
        else if (found >= h.frames)
            found_text += ": no ring frame";
        else
            found_text += " of the " + std::to_string(h.frames) + " counted";
        out->append("  frames found  ").append(found_text).push_back('\n');
        const unsigned colors = info.colors_changed_frames;
        append_format(out, "  colours       changed by %u frame%s\n", colors,
                      colors == 1 ? "" : "s");
        std::string kinds;
        for (const auto &[name, count] : chunk_counts(info))
            kinds += (kinds.empty() ? "" : ", ") + name + " " + std::to_string(count);
        out->append("  chunks        ").append(kinds.empty() ? "none" : kinds).push_back('\n');
        if (!put_text(to, text) || !spill_write(&info_in->frames, to, 0)) return false;
        text.clear();
    }
    if (!survey_has_problems(info)) {
        out->append("  No problems found.\n");
        if (!put_text(to, text)) return false;
    } else {
        out->append("  problems:\n");
        for (const FlicProblem &p : info.header_problems)
            if (p.kind == FlicProblemKind::Problem) out->append(problem_line(p));
        if (!put_text(to, text) || !spill_write(&info_in->problems, to, 0)) return false;
    }
    if (!survey_has_notes(info)) return true;
    text = "  notes:\n";
    for (const FlicProblem &p : info.header_problems)
        if (p.kind == FlicProblemKind::Note) out->append(problem_line(p));
    return put_text(to, text) && spill_write(&info_in->notes, to, 0);
}

// A list of entries set aside, after those given here, at the depth of
// the entries of a file's object.
bool print_json_list(std::FILE *to, const std::string &given, Spill *spill) {
    if (given.empty() && spill->count == 0) return put_text(to, "[]");
    const std::size_t skip = entry_separator.size();
    const std::string_view first = std::string_view(given).substr(std::min(skip, given.size()));
    return put_text(to, "[\n") && put_text(to, first) &&
           spill_write(spill, to, given.empty() ? skip : 0) &&
           put_text(to, "\n" + std::string(entry_depth - 1, ' ') + "]");
}

// The object's fields but its two lists, at the depth of a file in the
// array, without the closing brace.
std::string file_json_head(const FileInfo &info) {
    nlohmann::ordered_json j;
    j["file"] = info.file;
    if (!info.error.empty()) j["error"] = info.error;
    j["file_size"] = info.file_size;
    if (!info.is_flic) {
        j["kind"] = nullptr;
    } else {
        const FlicHead &h = info.head;
        j["kind"] = kind_of(info);
        j["size"] = h.size;
        j["type"] = h.type;
        j["frames"] = h.frames;
        j["width"] = h.width;
        j["height"] = h.height;
        j["depth"] = h.depth;
        j["flags"] = h.flags;
        j["speed"] = h.speed;
        j["created"] = h.created;
        j["creator"] = h.creator;
        j["updated"] = h.updated;
        j["updater"] = h.updater;
        j["aspect_dx"] = h.aspect_dx;
        j["aspect_dy"] = h.aspect_dy;
        j["oframe1"] = h.oframe1;
        j["oframe2"] = h.oframe2;
        const FlicFrameTime &t = info.frame_time;
        j["frame_ms"] = asked_ms_json(info, 1);
        j["frames_per_second"] =
            t.units > 0 ? nlohmann::ordered_json(static_cast<double>(t.per_second) / t.units)
                        : nlohmann::ordered_json(nullptr);
        j["duration_ms"] = asked_ms_json(info, h.frames);
        j["player_frame_ms"] = info.frame_ms;
        j["player_frames_per_second"] = info.frame_ms > 0
                                            ? nlohmann::ordered_json(1000.0 / info.frame_ms)
                                            : nlohmann::ordered_json(nullptr);
        j["player_duration_ms"] = player_duration_ms(info);
        j["prefix_size"] = info.prefix_size;
        j["frames_found"] = info.frames_found;
        j["ring_frame"] = info.ring_frame;
        j["ring_restores_first"] = info.ring_checked ? nlohmann::ordered_json(info.ring_restores)
                                                     : nlohmann::ordered_json(nullptr);
        j["colors_changed_frames"] = info.colors_changed_frames;
        j["chunk_counts"] = chunk_counts(info);
    }
    std::string text = json_at(j, 1);
    text.resize(text.size() - 3); // "\n }"
    return text;
}

bool print_json(FileInfo *info, std::FILE *to) {
    std::string problems, notes;
    for (const FlicProblem &p : info->header_problems)
        (p.kind == FlicProblemKind::Note ? notes : problems) += json_entry(problem_json(p));
    return put_text(to, file_json_head(*info) + ",\n  \"frame_list\": ") &&
           print_json_list(to, "", &info->frames) && put_text(to, ",\n  \"problems\": ") &&
           print_json_list(to, problems, &info->problems) && put_text(to, ",\n  \"notes\": ") &&
           print_json_list(to, notes, &info->notes) && put_text(to, "\n }");
}

} // namespace

bool survey_file(const char *path, SurveyFormat format, FileInfo *info, std::string *error) {
    return survey(path, format, info, error);
}

bool survey_print(FileInfo *info, std::FILE *out) {
    return print_text(info, out);
}

bool survey_print_json(FileInfo *info, std::FILE *out) {
    return print_json(info, out);
}

std::string survey_error_json(const char *path, const std::string &error) {
    return json_at(nlohmann::ordered_json{{"file", path}, {"error", error}}, 1);
}

bool survey_merge_row(const Pixel *now, Pixel *was, Pixel *columns, std::size_t width, bool fast) {
    return fast ? merge_row(now, was, columns, width) : merge_row_16(now, was, columns, width);
}
