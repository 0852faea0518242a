// Reading frames and handing their chunks to the decoders.
#include "kineshow/reader.h"

#include <algorithm>
#include <cstring>

FrameHead frame_head_from_bytes(const Uchar bytes[FrameHeadSize]) {
    FrameHead head{};
    head.size = static_cast<Long>(le32(bytes + 0));
    head.type = le16(bytes + 4);
    head.chunks = static_cast<Short>(le16(bytes + 6));
    std::memcpy(head.reserved, bytes + 8, sizeof head.reserved);
    return head;
}

namespace {

ChunkDecoder decoder_for(Ushort type) {
    switch (type) {
    case CHUNK_COLOR_256:
        return decode_color_256;
    case CHUNK_DELTA_FLC:
        return decode_delta_flc;
    case CHUNK_COLOR_64:
        return decode_color_64;
    case CHUNK_DELTA_FLI:
        return decode_delta_fli;
    case CHUNK_BLACK:
        return decode_black;
    case CHUNK_BYTE_RUN:
        return decode_byte_run;
    case CHUNK_LITERAL:
        return decode_literal;
    default:
        return nullptr;
    }
}

// The body's size by the frame header; 0 or less for a header-only frame.
long long body_size(const FrameHead *head) {
    return static_cast<long long>(head->size) - 16;
}

} // namespace

ErrCode decode_frame(const Flic *flic, const FrameHead *frame, Cursor body, Screen *s) {
    const Uchar *const start = body.at;
    const long long size = body_size(frame);
    for (Short i = 0; i < frame->chunks; ++i) {
        // A chunk must lie inside the body its frame header gives; a header
        // that is not all there, or a size that cannot be, ends the walk.
        const Uchar *header = nullptr;
        if (!take_bytes(&body, ChunkHeadSize, &header)) break;
        const ChunkHead chunk{static_cast<Long>(le32(header)), le16(header + 4)};
        const long long chunk_start = header - start;
        if (chunk.size < ChunkHeadSize || chunk.size > size - chunk_start) break;
        // The payload ends with its chunk, or sooner where the file did.
        const std::size_t payload_size = static_cast<std::size_t>(chunk.size) - ChunkHeadSize;
        const Cursor payload{body.at, body.at + std::min(payload_size, cursor_left(&body))};
        body.at = payload.end;
        if (const ChunkDecoder decode = decoder_for(chunk.type)) decode(payload, flic, s);
    }
    return Success;
}

// The header and the body are looked at where the file layer holds them,
// in its window of the file or in memory, and decoded in place: reading a
// frame copies nothing and allocates nothing of its own.
ErrCode flic_next_frame(Flic *flic, Screen *screen) {
    const Uchar *bytes = nullptr;
    Ulong got = 0;
    ErrCode err = file_read_view(flic->handle, FrameHeadSize, &bytes, &got);
    if (err < 0) return err;
    if (got == 0) return EndOfFlic;
    if (got < FrameHeadSize) return ErrBadFrame;
    const FrameHead head = frame_head_from_bytes(bytes);
    if (head.type != FRAME_TYPE) return ErrBadFrame;
    long long size = body_size(&head);
    if (size <= 0) return Success;
    // Never ask for more than the file still holds.
    const long long left = file_bytes_left(flic->handle);
    if (left >= 0 && size > left) size = left;
    if (size == 0) return Success;
    const Uchar *body = nullptr;
    Ulong read = 0;
    err = file_read_view(flic->handle, static_cast<Ulong>(size), &body, &read);
    if (err >= 0) err = decode_frame(flic, &head, Cursor{body, body + read}, screen);
    return err;
}
