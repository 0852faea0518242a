// The survey's reading of the frames: one pass and the ring frame on the
// frame walk, as the player reads them, with a report attached. Where each
// frame lies, what it holds and changed, and what went wrong are set aside
// frame by frame, so that nothing of them is kept.
#include "survey_parts.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace survey_parts {

namespace {

// The fields of a frame's header that the survey looks at, as the reader
// read them.
struct FrameFields {
    Long size; // the whole frame, its 16-byte header included
    Ushort type;
    Short chunks;
};

FrameFields frame_fields(const FlicReport &report) {
    return FrameFields{static_cast<Long>(le32(report.frame_head)), le16(report.frame_head + 4),
                       static_cast<Short>(le16(report.frame_head + 6))};
}

// Adds a problem, or a note, of the frame being read at this file offset,
// once: the same text at the same place is not told twice, as the reader
// does with its own.
void tell(FlicReport *report, long long offset, std::string text,
          FlicProblemKind kind = FlicProblemKind::Problem) {
    if (!report->problems.empty()) {
        const FlicProblem &last = report->problems.back();
        if (last.frame == report->frame && last.offset == offset && last.text == text) return;
    }
    report->problems.push_back(FlicProblem{report->frame, offset, std::move(text), kind});
}

// Whether a frame that the file holds only in part lacks nothing but its
// pad byte: the frame's size is even, one more than the file holds of it,
// and the chunks its header counts were all walked, the last ending where
// the file ends. An encoder rounds a frame of odd size up to even and
// leaves out the byte at the end of the file; the picture is whole.
bool only_pad_byte_missing(const FileInfo &info, const FrameFields &head, long long left,
                           std::span<const FlicChunkSeen> chunks) {
    if (head.size - left != 1 || head.size % 2 != 0 || head.chunks <= 0) return false;
    if (chunks.size() != static_cast<std::size_t>(head.chunks)) return false;
    return chunks.back().offset + chunks.back().size == info.file_size;
}

// Makes the report ready for the frame of this number at this offset.
void begin_frame(FlicReport *report, unsigned index, long long offset, const Screen &screen) {
    report->frame = static_cast<Long>(index);
    report->frame_offset = offset;
    report->chunks.clear();
    report->frame_head_got = 0;
    report->drawn_left = screen.width;
    report->drawn_right = 0;
    report->drawn_lines.clear();
    report->drawn_lines_partial = false;
}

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

// What a read of the frames holds while it goes.
struct FrameRead {
    FileInfo *info = nullptr;
    bool decodable = false; // whether the picture is decoded, and its changes measured
    Screen screen{};
    FlicReport report{};
    Picture before;
    std::vector<Pixel> columns;
    long long offset = 0;       // of the frame to read next
    long long first_offset = 0; // where frame 1 was read
    Flic *flic = nullptr;       // whose report is the one here while it reads
    // Memory running out anywhere in the pass throws: the screen is closed
    // and the flic given back its report on that way out as on the others.
    ~FrameRead() {
        if (flic != nullptr) flic->report = nullptr;
        screen_close(&screen);
    }
};

// How the frame header just read stands: it may be read on (Success), or
// playback stops at it (ErrBadFrame), with its problems told.
ErrCode check_frame_head(FrameRead *r, const FrameFields &head) {
    const Ulong got = r->report.frame_head_got;
    if (got < FrameHeadSize) {
        tell(&r->report, r->offset,
             "frame header cut short (" + std::to_string(got) +
                 " of 16 bytes): playback stops here");
        return ErrBadFrame;
    }
    if (head.type != FRAME_TYPE) {
        tell(&r->report, r->offset,
             "frame type " + hex16(head.type) + ", not 0xF1FA: playback stops here");
        return ErrBadFrame;
    }
    const long long left = r->info->file_size - r->offset;
    if (head.size > left) {
        const std::string text = "frame claims " + std::to_string(head.size) +
                                 " bytes, the file holds " + std::to_string(left) + " of them";
        r->info->pad_byte_missing = only_pad_byte_missing(*r->info, head, left, r->report.chunks);
        if (r->info->pad_byte_missing)
            tell(&r->report, r->offset, text + ": only the pad byte after its chunks is missing",
                 FlicProblemKind::Note);
        else
            tell(&r->report, r->offset, text);
    }
    return Success;
}

// Notes down a frame that was read, and moves on to the next.
void take_frame(FrameRead *r, unsigned index, const FrameFields &head) {
    FileInfo *info = r->info;
    FrameInfo frame;
    frame.index = index;
    frame.offset = r->offset;
    frame.size = head.size;
    for (const FlicChunkSeen &c : r->report.chunks)
        ++info->chunk_types[c.type];
    if (r->decodable) measure_change(&r->screen, r->report, &r->before, &r->columns, &frame);
    ++info->frames_found;
    if (index == 2) info->second_frame = r->offset;
    info->last_frame = r->offset;
    if (frame.colors_changed) ++info->colors_changed_frames;
    set_aside_frame(info, frame, r->report.chunks);
    set_aside_problems_before(r->report.frame, &r->report, info);
    // Widened first: a size of 0x80000000 less 16 does not fit in 32 bits.
    const long long left = info->file_size - r->offset;
    r->offset +=
        FrameHeadSize + std::clamp<long long>(static_cast<long long>(head.size) - FrameHeadSize, 0,
                                              left - FrameHeadSize);
}

// Whether the screen after the ring frame is the first picture, pixels and
// colours: the ring picture is set aside in the picture before (which
// holds it already, but a copy costs less than a doubt) and frame 1 is
// read again from where the pass read it, onto the screen cleared as the
// pass began, without the report. Frame 1 is not kept through the pass: on
// a big picture that would be one more screen of memory held all along.
// False with *error when frame 1 cannot be read again.
bool ring_brings_back_first(FrameRead *r, Flic *flic, bool *pixels, bool *colors,
                            std::string *error) {
    take_picture(&r->screen, &r->before);
    Screen *s = &r->screen;
    std::memset(s->pixels, 0, r->before.count);
    const Color black[ColorCount] = {};
    screen_put_colors_64(s, 0, black, ColorCount);
    s->black_kept = 0;
    FlicReport *const report = flic->report;
    const Boolean cut_short = flic->cut_short;
    flic->report = nullptr;
    const long long position = file_position(flic->handle);
    ErrCode err = ErrRead;
    if (file_seek(flic->handle, r->first_offset) >= 0) err = flic_next_frame(flic, s);
    file_seek(flic->handle, position);
    flic->report = report;
    flic->cut_short = cut_short;
    if (err < 0 || err == EndOfFlic) {
        *error = std::string("frame 1, read again: ") +
                 flic_err_string(err < 0 ? err : ErrCode{ErrBadFrame});
        return false;
    }
    *pixels = same_pixels(s, r->before);
    *colors = same_colors(s, r->before);
    return true;
}

// After a pass that playback got through: how the file ends, and whether
// its ring frame brings back the first picture; false with *error when
// that could not be told.
bool check_pass_end(FrameRead *r, Flic *flic, std::string *error) {
    FileInfo *info = r->info;
    FlicReport *report = &r->report;
    const unsigned counted = info->head.frames;
    const unsigned found = info->frames_found;
    const auto next = static_cast<Long>(found + 1);
    if (found < counted) {
        report->frame = next;
        tell(report, r->offset,
             "the file ends after frame " + std::to_string(found) + " of " +
                 std::to_string(counted));
        return true;
    }
    if (found == counted) {
        report->frame = next;
        tell(report, r->offset, "no ring frame: the file ends after the last frame",
             FlicProblemKind::Note);
        return true;
    }
    info->ring_frame = true;
    report->frame = static_cast<Long>(found);
    if (r->decodable) {
        bool pixels = false, colors = false;
        if (!ring_brings_back_first(r, flic, &pixels, &colors, error)) return false;
        info->ring_checked = true;
        info->ring_restores = pixels && colors;
        const long long ring = info->last_frame;
        if (!pixels) tell(report, ring, "ring frame does not bring back the first picture");
        if (!colors) tell(report, ring, "ring frame does not bring back the first frame's colours");
    }
    if (r->offset < info->file_size)
        tell(report, r->offset,
             std::to_string(info->file_size - r->offset) + " bytes after the ring frame",
             FlicProblemKind::Note);
    return true;
}

// Reads the frames on the walk, with the ring frame; false with *error when
// a frame could not be read. Sets *stopped at a frame that playback cannot
// get past.
bool walk_frames(FrameRead *r, Flic *flic, bool *stopped, std::string *error) {
    FlicWalk walk;
    flic_walk_begin(&walk, flic, &r->screen, true);
    // The frames read, the ring frame counted on after the last.
    for (unsigned index = 1;; ++index) {
        begin_frame(&r->report, index, r->offset, r->screen);
        const ErrCode err = flic_walk_next(&walk);
        if (err == EndOfFlic || err == FlicEndsEarly) return true;
        if (err < 0 && r->report.frame_head_got == 0) { // the header could not be read
            *error = "frame " + std::to_string(index) + ": " + flic_err_string(err);
            return false;
        }
        const FrameFields head = frame_fields(r->report);
        if (check_frame_head(r, head) < 0) {
            *stopped = true;
            return true;
        }
        if (err < 0) {
            *error = "frame " + std::to_string(index) + ": " + flic_err_string(err);
            return false;
        }
        take_frame(r, index, head);
    }
}

} // namespace

bool read_frames(Flic *flic, FileInfo *info, std::string *error) {
    FrameRead r;
    r.info = info;
    r.decodable = flic_picture_problem(&info->head).empty();
    const auto width = static_cast<Short>(r.decodable ? info->head.width : 0);
    const auto height = static_cast<Short>(r.decodable ? info->head.height : 0);
    // Told as any other allocation that fails: the file's report is not shown.
    if (screen_open_memory(&r.screen, width, height) < 0) throw std::bad_alloc();
    flic->report = &r.report;
    r.flic = flic;
    start_picture(&r.screen, &r.before); // the screen's pixels are all 0 as it opens
    r.offset = reader_start(*flic, *info);
    r.first_offset = file_position(flic->handle);
    bool stopped = false; // by a frame that playback cannot get past
    bool ok = walk_frames(&r, flic, &stopped, error);
    if (ok && !stopped && info->head.frames > 0) ok = check_pass_end(&r, flic, error);
    set_aside_problems_before(0x7FFFFFFF, &r.report, info);
    return ok;
}

} // namespace survey_parts
