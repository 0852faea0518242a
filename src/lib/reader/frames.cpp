// Reading frames and handing their chunks to the decoders.
#include "reader/reader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

FrameHead frame_head_from_bytes(const Uchar bytes[FrameHeadSize]) {
    FrameHead head{};
    head.size = static_cast<Long>(le32(bytes + 0));
    head.type = le16(bytes + 4);
    head.chunks = static_cast<Short>(le16(bytes + 6));
    std::memcpy(head.reserved, bytes + 8, sizeof head.reserved);
    return head;
}

namespace {

// The body's size by the frame header; 0 or less for a header-only frame.
long long body_size(const FrameHead *head) {
    return static_cast<long long>(head->size) - 16;
}

} // namespace

const ChunkKind *chunk_kind_of(Ushort type) {
    for (const ChunkKind &kind : chunk_kinds)
        if (kind.type == type) return &kind;
    return nullptr;
}

std::string flic_chunk_name(Ushort type) {
    if (const ChunkKind *kind = chunk_kind_of(type)) return kind->name;
    return "unknown (type " + std::to_string(type) + ")";
}

void report_problem(const Flic *flic, long long offset, std::string text, FlicProblemKind kind) {
    FlicReport *report = flic->report;
    // A broken chunk may break the same way on every line: once is enough.
    if (!report->problems.empty()) {
        const FlicProblem &last = report->problems.back();
        if (last.frame == report->frame && last.offset == offset && last.text == text) return;
    }
    report->problems.push_back(FlicProblem{report->frame, offset, std::move(text), kind});
}

void report_chunk_problem(const Flic *flic, const char *what, FlicProblemKind kind) {
    const FlicReport *report = flic->report;
    report_problem(flic, report->chunk_offset,
                   flic_chunk_name(report->chunk_type) + " chunk " + what, kind);
}

void report_reach(const Flic *flic, const Reach &reach) {
    if (reach.column_end <= reach.column_min) return; // no run
    flic->report->drawn_lines_partial = true;
    report_drawn(flic, reach.column_min, reach.column_end);
    if (reach.column_min < 0 || reach.row_min < 0 || reach.row_max >= Long{flic->head.height} ||
        reach.column_end > Long{flic->head.width})
        report_chunk_problem(flic, draws_outside_text, FlicProblemKind::Note);
}

namespace {

// Where the walk stopped, for a report: the file offset of that byte of
// the body.
void report_walk(const Flic *flic, long long body_offset, std::string text) {
    if (flic->report == nullptr) return;
    report_problem(flic, flic->report->frame_offset + FrameHeadSize + body_offset, std::move(text));
}

void note_chunk(const Flic *flic, long long body_offset, const ChunkHead &chunk) {
    FlicReport *report = flic->report;
    report->chunk_offset = report->frame_offset + FrameHeadSize + body_offset;
    report->chunk_type = chunk.type;
    report->chunks.push_back(FlicChunkSeen{chunk.type, report->chunk_offset, chunk.size});
}

} // namespace

ErrCode decode_frame(const Flic *flic, const FrameHead *frame, Cursor body, Screen *s) {
    const Uchar *const start = body.at;
    const long long size = body_size(frame);
    for (Short i = 0; i < frame->chunks; ++i) {
        // A chunk must lie inside the body its frame header gives; a header
        // that is not all there, or a size that cannot be, ends the walk.
        const Uchar *header = nullptr;
        const long long chunk_start = body.at - start;
        if (!take_bytes(&body, ChunkHeadSize, &header)) {
            report_walk(flic, chunk_start,
                        "frame holds only " + std::to_string(i) + " of the " +
                            std::to_string(frame->chunks) + " chunks its header counts");
            break;
        }
        const ChunkHead chunk{static_cast<Long>(le32(header)), le16(header + 4)};
        if (chunk.size < ChunkHeadSize) {
            report_walk(flic, chunk_start,
                        "chunk smaller than its header (size " + std::to_string(chunk.size) + ")");
            break;
        }
        if (chunk.size > size - chunk_start) {
            report_walk(flic, chunk_start,
                        "chunk of " + std::to_string(chunk.size) +
                            " bytes reaches past its frame (" + std::to_string(size - chunk_start) +
                            " bytes left in it)");
            break;
        }
        // The payload ends with its chunk, or sooner where the file did.
        const std::size_t payload_size = static_cast<std::size_t>(chunk.size) - ChunkHeadSize;
        const Cursor payload{body.at, body.at + std::min(payload_size, cursor_left(&body))};
        body.at = payload.end;
        if (flic->report != nullptr) note_chunk(flic, chunk_start, chunk);
        const ChunkKind *kind = chunk_kind_of(chunk.type);
        if (kind != nullptr && kind->decode != nullptr) kind->decode(payload, flic, s);
    }
    return Success;
}

namespace {

// Whether the walk over a frame whose body the file holds only in part
// would have needed bytes past what it holds: a chunk header or payload
// that its frame has room for but the file does not. Bytes that no chunk
// takes (padding at the frame's end) are not missed.
bool chunks_cut_short(const FrameHead *frame, Cursor body) {
    const long long size = body_size(frame);
    const auto held = static_cast<long long>(cursor_left(&body));
    long long chunk_start = 0;
    for (Short i = 0; i < frame->chunks; ++i) {
        if (chunk_start + ChunkHeadSize > size) return false; // the walk ends here anyway
        if (chunk_start + ChunkHeadSize > held) return true;
        const auto chunk_size = static_cast<Long>(le32(body.at + chunk_start));
        if (chunk_size < ChunkHeadSize || chunk_size > size - chunk_start) return false;
        if (chunk_start + chunk_size > held) return true;
        chunk_start += chunk_size;
    }
    return false;
}

} // namespace

// The header and the body are looked at where the file layer holds them,
// in its window of the file or in memory, and decoded in place: reading a
// frame copies nothing and allocates nothing of its own.
ErrCode flic_next_frame(Flic *flic, Screen *screen) {
    flic->cut_short = 0;
    const Uchar *bytes = nullptr;
    Ulong got = 0;
    ErrCode err = file_read_view(flic->handle, FrameHeadSize, &bytes, &got);
    if (err < 0) return err;
    if (flic->report != nullptr) {
        flic->report->frame_head_got = got;
        if (got > 0) std::memcpy(flic->report->frame_head, bytes, got);
    }
    if (got == 0) return EndOfFlic;
    if (got < FrameHeadSize) {
        flic->cut_short = 1;
        return ErrBadFrame;
    }
    const FrameHead head = frame_head_from_bytes(bytes);
    if (head.type != FRAME_TYPE) return ErrBadFrame;
    long long size = body_size(&head);
    if (size <= 0) return Success;
    // Never ask for more than the file still holds.
    const long long left = file_bytes_left(flic->handle);
    const bool whole = left < 0 || size <= left;
    if (!whole) size = left;
    const Uchar *body = bytes;
    Ulong read = 0;
    if (size > 0) err = file_read_view(flic->handle, static_cast<Ulong>(size), &body, &read);
    if (err < 0) return err;
    const Cursor held{body, body + read};
    if ((!whole || read < static_cast<Ulong>(size)) && chunks_cut_short(&head, held))
        flic->cut_short = 1;
    if (read == 0) return Success;
    return decode_frame(flic, &head, held, screen);
}
