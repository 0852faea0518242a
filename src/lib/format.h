// The FLIC format as stored: the magics of the file, frame and prefix
// headers, the sizes of the headers, the chunk kinds inside frames,
// little-endian fields. Everything that reads or writes flic bytes takes
// these from here; the widening of six-bit colour components to eight,
// which the screen's colour table does too, is widen_component in pcclone.h.
#pragma once

#include "pcclone.h"

#include <cstddef>
#include <vector>

// The type field of each header, which tells what it heads.
enum : Ushort {
    FLI_TYPE = 0xAF11,    // a file of 320 x 200 pictures, speed in 1/70 s
    FLC_TYPE = 0xAF12,    // a file of any size, speed in milliseconds
    FRAME_TYPE = 0xF1FA,  // a frame
    PREFIX_TYPE = 0xF100, // a prefix chunk before the first frame
};

enum : Ushort { FlicHeadSize = 128, FrameHeadSize = 16, ChunkHeadSize = 6 };

// The chunk kinds inside frames.
enum : Ushort {
    CHUNK_COLOR_256 = 4,
    CHUNK_DELTA_FLC = 7,
    CHUNK_COLOR_64 = 11,
    CHUNK_DELTA_FLI = 12,
    CHUNK_BLACK = 13,
    CHUNK_BYTE_RUN = 15,
    CHUNK_LITERAL = 16,
    CHUNK_PSTAMP = 18,
};

// Little-endian fields at any offset.
inline Ushort le16(const Uchar *p) {
    return static_cast<Ushort>(p[0] | (p[1] << 8));
}
inline Ulong le32(const Uchar *p) {
    return Ulong{p[0]} | (Ulong{p[1]} << 8) | (Ulong{p[2]} << 16) | (Ulong{p[3]} << 24);
}

// The same, appended to bytes being written, or set at an offset in them.
inline void put_le16(std::vector<Uchar> *out, unsigned v) {
    out->push_back(static_cast<Uchar>(v & 0xFF));
    out->push_back(static_cast<Uchar>((v >> 8) & 0xFF));
}
inline void put_le32(std::vector<Uchar> *out, Ulong v) {
    put_le16(out, v & 0xFFFF);
    put_le16(out, v >> 16);
}
inline void set_le16(std::vector<Uchar> *out, std::size_t at, unsigned v) {
    (*out)[at] = static_cast<Uchar>(v & 0xFF);
    (*out)[at + 1] = static_cast<Uchar>((v >> 8) & 0xFF);
}
inline void set_le32(std::vector<Uchar> *out, std::size_t at, Ulong v) {
    set_le16(out, at, v & 0xFFFF);
    set_le16(out, at + 2, v >> 16);
}
