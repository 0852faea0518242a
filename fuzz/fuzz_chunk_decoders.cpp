// Each chunk decoder on its own: the input's first bytes give the picture's
// size and place, the rest is the payload, handed over in a buffer of
// exactly its size so that any read past it is caught. With a report, the
// problems told on a screen that is the picture and on a larger one around
// it must be the same.
//
// Input layout (little-endian):
//   0  u16 width     4  u16 x offset     8  u8  how to read the fields above
//   2  u16 height    6  u16 y offset     9  u8  which second screen
//  10  u16 chunk count for the whole frame
//  12  u32 frame size for the whole frame (when asked for by byte 8)
//  16  the payload
#include "reader/reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum : std::uint8_t {
    RawSize = 1,       // width and height as given, else modulo 801 and 601
    RawOffsets = 2,    // offsets as given, else centred plus a small shift
    GivenFrameSize = 4 // the frame header's size from bytes 12-15
};

constexpr std::size_t setup_size = 16;

struct Size {
    Short width, height;
};

// The second screen: the usual one's neighbours, degenerate ones, the
// picture's own size and bigger.
Size second_screen(std::uint8_t pick, const FlicHead &head) {
    const auto w = static_cast<Short>(std::min<unsigned>(head.width, 1024));
    const auto h = static_cast<Short>(std::min<unsigned>(head.height, 1024));
    switch (pick % 10) {
    case 0:
        return {0, 0};
    case 1:
        return {1, 1};
    case 2:
        return {319, 199};
    case 3:
        return {321, 201};
    case 4:
        return {800, 600};
    case 5:
        return {w, h};
    case 6:
        return {static_cast<Short>(w + 1), static_cast<Short>(h + 1)};
    case 7:
        return {static_cast<Short>(w > 0 ? w - 1 : 0), static_cast<Short>(h > 0 ? h - 1 : 0)};
    case 8:
        return {1, 600};
    default:
        return {800, 1};
    }
}

// An offset that centres the picture on a 320 x 200 screen, shifted by up
// to 128 pixels either way, or the raw field.
Short offset(Ushort raw, bool as_given, Short screen_size, Ushort picture_size) {
    if (as_given) return static_cast<Short>(raw);
    const auto centred = static_cast<Short>(static_cast<Short>(screen_size - picture_size) / 2);
    return static_cast<Short>(centred + static_cast<Char>(raw & 0xFF));
}

void decode_on(const Flic &flic, const FrameHead &frame, const std::vector<Uchar> &payload,
               Short width, Short height) {
    Screen s;
    if (screen_open_memory(&s, width, height) < 0) return;
    const Cursor data{payload.data(), payload.data() + payload.size()};
    for (const ChunkKind &kind : chunk_kinds)
        if (kind.decode != nullptr) kind.decode(data, &flic, &s);
    decode_frame(&flic, &frame, data, &s);
    screen_close(&s);
}

// The problems told, a line each, with the picture on a screen that is its
// own size and margin pixels bigger on every side, the picture inside the
// margin; false when that screen could not be had.
bool problems_placed(Flic flic, const FrameHead &frame, const std::vector<Uchar> &payload,
                     Short margin, std::string *told) {
    FlicReport report{};
    flic.report = &report;
    flic.xoff = flic.yoff = margin;
    Screen s;
    const auto width = static_cast<Short>(flic.head.width + 2 * margin);
    const auto height = static_cast<Short>(flic.head.height + 2 * margin);
    if (screen_open_memory(&s, width, height) < 0) return false;
    const Cursor data{payload.data(), payload.data() + payload.size()};
    for (const ChunkKind &kind : chunk_kinds)
        if (kind.decode != nullptr) kind.decode(data, &flic, &s);
    decode_frame(&flic, &frame, data, &s);
    screen_close(&s);
    for (const FlicProblem &p : report.problems)
        told->append(std::to_string(p.offset)).append(" ").append(p.text).append("\n");
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < setup_size) return 0;
    const std::uint8_t how = data[8];
    Flic flic{};
    Ushort width = le16(data + 0);
    Ushort height = le16(data + 2);
    if (!(how & RawSize)) {
        width = static_cast<Ushort>(width % 801);
        height = static_cast<Ushort>(height % 601);
    }
    flic.head.type = FLC_TYPE;
    flic.head.width = width;
    flic.head.height = height;
    flic.head.frames = 1;
    flic.handle = -1;
    flic.xoff = offset(le16(data + 4), how & RawOffsets, ScreenWidth, width);
    flic.yoff = offset(le16(data + 6), how & RawOffsets, ScreenHeight, height);

    // A heap copy of exactly the payload's bytes: the end of the buffer is
    // the end of the payload.
    const std::vector<Uchar> payload(data + setup_size, data + size);
    FrameHead frame{};
    frame.type = FRAME_TYPE;
    frame.chunks = static_cast<Short>(le16(data + 10));
    frame.size = (how & GivenFrameSize) ? static_cast<Long>(le32(data + 12))
                                        : static_cast<Long>(payload.size() + FrameHeadSize);

    decode_on(flic, frame, payload, ScreenWidth, ScreenHeight);
    // The second time with a report, as flicinfo reads: the same drawing,
    // and what was tolerated told on the way.
    FlicReport report{};
    flic.report = &report;
    const Size other = second_screen(data[9], flic.head);
    decode_on(flic, frame, payload, other.width, other.height);
    // The reader finds what leaves the picture in one way on a screen that
    // is the picture, at its corner, and in another on any other screen:
    // both must tell the same. Small pictures only, which show every way a
    // run can leave one, so that the fuzzer keeps its pace.
    flic.report = nullptr;
    std::string on_picture, inside;
    const bool small = width <= 1024 && height <= 1024 && Long{width} * height <= 0x10000;
    if (small && problems_placed(flic, frame, payload, 0, &on_picture) &&
        problems_placed(flic, frame, payload, 1, &inside) && on_picture != inside)
        __builtin_trap();
    return 0;
}
