// Opening a flic: the 128-byte header, the FLI adjustments, and the file
// positioned at the first frame.
#include "reader/reader.h"

#include <cerrno>
#include <cstring>

FlicHead flic_head_from_bytes(const Uchar bytes[FlicHeadSize]) {
    FlicHead head{};
    head.size = static_cast<Long>(le32(bytes + 0));
    head.type = le16(bytes + 4);
    head.frames = le16(bytes + 6);
    head.width = le16(bytes + 8);
    head.height = le16(bytes + 10);
    head.depth = le16(bytes + 12);
    head.flags = le16(bytes + 14);
    head.speed = static_cast<Long>(le32(bytes + 16));
    head.reserved1 = static_cast<Short>(le16(bytes + 20));
    head.created = le32(bytes + 22);
    head.creator = le32(bytes + 26);
    head.updated = le32(bytes + 30);
    head.updater = le32(bytes + 34);
    head.aspect_dx = le16(bytes + 38);
    head.aspect_dy = le16(bytes + 40);
    std::memcpy(head.reserved2, bytes + 42, sizeof head.reserved2);
    head.oframe1 = static_cast<Long>(le32(bytes + 80));
    head.oframe2 = static_cast<Long>(le32(bytes + 84));
    std::memcpy(head.reserved3, bytes + 88, sizeof head.reserved3);
    return head;
}

namespace {

// An FLI file gives its frame delay in 70ths of a second. In milliseconds
// that is (speed * 1000) / 70, worked in 32 bits: an absurd delay wraps
// around instead of being refused, and the result is rounded toward zero
// (5 gives 71).
Long fli_speed_to_millis(Long speed) {
    const auto product = static_cast<Long>(static_cast<Ulong>(speed) * 1000U);
    return product / 70;
}

// The size and type fields of what lies at offset in the file: a frame
// header or a chunk header starts with them. Type 0 when the file holds no
// such fields there, or they cannot be read.
struct HeadAt {
    Ulong size;
    Ushort type;
};
HeadAt head_at(const Flic *flic, Long offset) {
    if (offset < 0 || file_seek(flic->handle, offset) < 0) return HeadAt{0, 0};
    Uchar bytes[6] = {};
    Ushort got = 0;
    if (file_read_block(flic->handle, bytes, sizeof bytes, &got) < 0 || got < sizeof bytes)
        return HeadAt{0, 0};
    return HeadAt{le32(bytes), le16(bytes + 4)};
}

// Where the first frame stands when it comes right after the header, or
// right after a prefix chunk there; 0 when no frame stands there.
Long frame_after_header(const Flic *flic) {
    const HeadAt at_128 = head_at(flic, FlicHeadSize);
    if (at_128.type == FRAME_TYPE) return FlicHeadSize;
    if (at_128.type != PREFIX_TYPE || at_128.size < 6 || at_128.size > 0x7FFFFFFFUL - 128) return 0;
    const auto after_prefix = static_cast<Long>(FlicHeadSize + at_128.size);
    return head_at(flic, after_prefix).type == FRAME_TYPE ? after_prefix : 0;
}

// Where an FLC's first frame is read. Its oframe1 says; but some encoders
// left it 0, or wrote something else there, and put the first frame right
// after the header (and its prefix chunk, if any). When oframe1 leads to
// neither a frame nor a prefix chunk and a frame stands there, that frame
// is taken instead.
void flc_find_first_frame(Flic *flic, Ushort header_got) {
    const Ushort given = flic->head.oframe1 == 0 ? 0 : head_at(flic, flic->head.oframe1).type;
    const bool leads_nowhere = given != FRAME_TYPE && given != PREFIX_TYPE;
    const Long found = leads_nowhere ? frame_after_header(flic) : 0;
    if (found > 0) {
        flic->head.oframe1 = found;
        flic->first_frame_after_header = 1;
    }
    // A seek to a negative oframe1 fails and leaves the file where the
    // header's read left it, where the first frame is then read.
    if (file_seek(flic->handle, flic->head.oframe1) < 0) file_seek(flic->handle, header_got);
}

} // namespace

ErrCode flic_open_any_picture(Flic *flic, const char *name) {
    *flic = Flic{};
    ErrCode err = file_open_to_read(&flic->handle, name);
    if (err < 0) return err;
    // Header bytes that a short file lacks read as zeros.
    Uchar bytes[FlicHeadSize] = {};
    Ushort got = 0;
    err = file_read_block(flic->handle, bytes, FlicHeadSize, &got);
    if (err < 0) {
        flic_close(flic);
        return err;
    }
    flic->head = flic_head_from_bytes(bytes);
    flic->name = name;
    flic->file_speed = flic->head.speed;
    if (flic->head.type == FLC_TYPE) {
        flc_find_first_frame(flic, got);
        return Success;
    }
    if (flic->head.type == FLI_TYPE) {
        flic->head.oframe1 = FlicHeadSize;
        flic->head.speed = fli_speed_to_millis(flic->head.speed);
        return Success;
    }
    flic_close(flic);
    return ErrBadFile;
}

ErrCode flic_open(Flic *flic, const char *name) {
    const ErrCode err = flic_open_any_picture(flic, name);
    if (err < 0 || flic_picture_problem(&flic->head).empty()) return err;
    const FlicHead head = flic->head;
    flic_close(flic);
    flic->head = head;
    return ErrPicture;
}

void flic_close(Flic *flic) {
    // A failed read is reported from errno after this.
    const int failing_error = errno;
    file_close(flic->handle);
    *flic = Flic{};
    errno = failing_error;
}

FlicFrameTime flic_frame_time(const Flic *flic) {
    const Long per_second = flic->head.type == FLI_TYPE ? 70 : 1000;
    return FlicFrameTime{flic->file_speed, per_second};
}

long long flic_frame_millis(FlicFrameTime time) {
    if (time.per_second <= 0) return 0;
    const long long millis = static_cast<long long>(time.units) * 1000;
    const long long per_second = time.per_second;
    // Rounded down for a negative time too, as a division does not.
    return millis >= 0 ? millis / per_second : -((-millis + per_second - 1) / per_second);
}

FlicSpeedKind flic_speed_kind(FlicFrameTime time) {
    if (time.units == 0) return FlicSpeedZero;
    if (time.units < 0) return FlicSpeedNegative;
    // Exactly: units / per_second seconds against the most, in milliseconds.
    if (static_cast<long long>(time.units) * 1000 >
        static_cast<long long>(FlicMaxFrameMillis) * time.per_second)
        return FlicSpeedTooLong;
    return FlicSpeedFine;
}
