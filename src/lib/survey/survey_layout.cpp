// The survey's look at a file's layout: its header, the prefix chunk
// behind it, the offsets of the first and second frames and the size field,
// set against what the file holds, and the one entry that opens a file and
// reads it through.
#include "survey_parts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace survey_parts {

void add_problem(std::vector<FlicProblem> *list, Long frame, long long offset, std::string text) {
    list->push_back(FlicProblem{frame, offset, std::move(text), FlicProblemKind::Problem});
}

void add_note(std::vector<FlicProblem> *list, Long frame, long long offset, std::string text) {
    list->push_back(FlicProblem{frame, offset, std::move(text), FlicProblemKind::Note});
}

std::string hex16(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFF);
    return text;
}

namespace {

// The first bytes of the file: its header and what may follow it.
struct FileStart {
    Uchar bytes[std::size_t{FlicHeadSize} + ChunkHeadSize] = {};
    std::size_t size = 0;
};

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

// The size of a prefix chunk right behind the header of an FLC, or 0.
long long prefix_size(const FileStart &start, const FileInfo &info) {
    if (info.head.type != FLC_TYPE || start.size < sizeof start.bytes) return 0;
    const Uchar *chunk = start.bytes + FlicHeadSize;
    if (le16(chunk + 4) != PREFIX_TYPE) return 0;
    return static_cast<Long>(le32(chunk));
}

} // namespace

// Where the reader reads the first frame: an FLC seeks to oframe1 as the
// open found it (128 when the header's led nowhere and a frame stood
// there), which fails for a negative offset and leaves the file behind the
// header.
long long reader_start(const Flic &flic, const FileInfo &info) {
    const long long behind_header = std::min<long long>(FlicHeadSize, info.file_size);
    if (info.head.type == FLC_TYPE && flic.head.oframe1 >= 0) return flic.head.oframe1;
    return behind_header;
}

void check_layout(const Flic &flic, FileInfo *info) {
    // The header's offsets against the frames as they lie.
    if (info->head.type == FLC_TYPE && !flic.first_frame_after_header) {
        const long long want = FlicHeadSize + info->prefix_size;
        if (info->head.oframe1 != want)
            add_problem(&info->header_problems, 0, 80,
                        "oframe1 (" + std::to_string(info->head.oframe1) +
                            ") does not point at the first frame (" + std::to_string(want) + ")");
    }
    if (info->frames_found >= 2 && (info->head.type == FLC_TYPE || info->head.oframe2 != 0)) {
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
    if (flic.first_frame_after_header)
        add_note(&info->header_problems, 0, 80,
                 "oframe1 " + std::to_string(info->head.oframe1) +
                     " does not lead to a frame: the first frame is read right after the " +
                     (flic.head.oframe1 == FlicHeadSize ? "header" : "prefix chunk") + ", at " +
                     std::to_string(flic.head.oframe1));
    check_size(*info, &info->header_problems);
    // The header's, in offset order; those of the frames follow them.
    std::stable_sort(
        info->header_problems.begin(), info->header_problems.end(),
        [](const FlicProblem &a, const FlicProblem &b) { return a.offset < b.offset; });
}

namespace {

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
        check_layout(flic, info);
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

} // namespace

} // namespace survey_parts

bool survey_file(const char *path, SurveyFormat format, FileInfo *info, std::string *error) {
    return survey_parts::survey(path, format, info, error);
}
