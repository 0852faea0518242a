/*
 * Assembles flic files as byte vectors from the inside out: payload builders and encoders make
 * chunk contents, which are wrapped into chunks, then frames, then a file behind a 128-byte
 * header. Inner parts are built first because each header states the size of what follows it.
 * Size, count and offset fields left negative are computed, while other values are written as
 * given, even if they contradict the data. The encoders compare or scan pictures line by line and
 * share the run and skip helpers. A small GIF builder and a file writer complete the set.
 */
#include "flic_writer.h"

#include <algorithm>
#include <cstdio>

namespace fixture {

ByteWriter &ByteWriter::u8(unsigned v) {
    // Only the low eight bits are kept, so 256 is written as 0.
    data_.push_back(static_cast<std::uint8_t>(v));
    return *this;
}

ByteWriter &ByteWriter::u16(unsigned v) {
    // The low byte goes first: 0x1234 becomes 34 12. Bits above the sixteenth are dropped.
    return u8(v & 0xFF).u8((v >> 8) & 0xFF);
}

ByteWriter &ByteWriter::u32(std::uint32_t v) {
    return u16(v & 0xFFFF).u16(v >> 16);
}

ByteWriter &ByteWriter::bytes(const Bytes &b) {
    // b must not be this writer's own data(), since a vector cannot insert a range of itself.
    data_.insert(data_.end(), b.begin(), b.end());
    return *this;
}

ByteWriter &ByteWriter::bytes(std::initializer_list<unsigned> b) {
    for (unsigned v : b)
        u8(v);
    return *this;
}

ByteWriter &ByteWriter::repeat(unsigned value, std::size_t count) {
    // The value comes before the count: repeat(0, 8) writes eight zeros, while the swapped call
    // would write nothing.
    data_.insert(data_.end(), count, static_cast<std::uint8_t>(value));
    return *this;
}

Bytes chunk_bytes(const Chunk &chunk) {
    // The size covers the chunk's own 6-byte header, so a 10-byte payload gives 16. An odd payload
    // gets no pad byte. A given size changes only the field, and the payload is still written
    // whole.
    const long size = chunk.size >= 0 ? chunk.size : static_cast<long>(6 + chunk.payload.size());
    return ByteWriter().u32(static_cast<std::uint32_t>(size)).u16(chunk.type).bytes(chunk.payload);
}

Bytes frame_bytes(const Frame &frame) {
    ByteWriter body;
    for (const Chunk &chunk : frame.chunks)
        body.bytes(chunk_bytes(chunk));
    // The 16 is the frame header written below: 4 bytes of size, 2 of type, 2 of count and 8
    // zeros. A frame without chunks is therefore 16 bytes long.
    const long size = frame.size >= 0 ? frame.size : static_cast<long>(16 + body.data().size());
    const long count = frame.count >= 0 ? frame.count : static_cast<long>(frame.chunks.size());
    return ByteWriter()
        .u32(static_cast<std::uint32_t>(size))
        .u16(frame.type)
        .u16(static_cast<unsigned>(count))
        .repeat(0, 8)
        .bytes(body.data());
}

Bytes flic_bytes(const Header &header, const std::vector<Frame> &frames) {
    const bool fli = header.type == 0xAF11;
    // An FLI gets no prefix, so its first frame always follows the header directly.
    const Bytes prefix = fli ? Bytes{} : header.prefix;
    ByteWriter all_frames;
    long second = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Taken just before the second frame is appended, so it equals the length of the first.
        if (i == 1) second = static_cast<long>(all_frames.data().size());
        all_frames.bytes(frame_bytes(frames[i]));
    }
    const long first_at = 128 + static_cast<long>(prefix.size());
    // Without a prefix and with a first frame of 100 bytes, the computed offsets are 128 and 228.
    // A given offset alters the field only; the frames stay where they are.
    const long oframe1 = header.oframe1 >= 0 ? header.oframe1 : (fli ? 0 : first_at);
    long oframe2 = header.oframe2;
    if (oframe2 < 0) oframe2 = fli || frames.size() < 2 ? 0 : first_at + second;
    // The ring frame is not counted: four frames give 3. The lower bound keeps an empty list at 0
    // instead of -1.
    const long count = header.frames >= 0 ? header.frames
                                          : std::max<long>(0, static_cast<long>(frames.size()) - 1);
    const long file_size = first_at + static_cast<long>(all_frames.data().size());
    ByteWriter out;
    // The fields up to speed take 20 bytes, and the zeros after them bring the offsets to bytes 80
    // and 84. The 40 zeros behind those complete the 128 bytes that first_at relies on.
    out.u32(static_cast<std::uint32_t>(file_size))
        .u16(header.type)
        .u16(static_cast<unsigned>(count))
        .u16(header.width)
        .u16(header.height)
        .u16(8) // depth
        .u16(3) // flags
        .u32(static_cast<std::uint32_t>(header.speed))
        .repeat(0, 80 - 20)
        .u32(static_cast<std::uint32_t>(oframe1))
        .u32(static_cast<std::uint32_t>(oframe2))
        .repeat(0, 40)
        .bytes(prefix)
        .bytes(all_frames.data());
    return out;
}

Bytes color_payload(const std::vector<ColorPacket> &packets) {
    ByteWriter out;
    out.u16(static_cast<unsigned>(packets.size()));
    // The count is not checked against the length of rgb. A count of 256 is cut to the byte 0,
    // which stands for 256.
    for (const ColorPacket &p : packets)
        out.u8(p.skip).u8(p.count).bytes(p.rgb);
    return out;
}

Bytes byte_run_payload(const std::vector<ByteRunLine> &lines) {
    ByteWriter out;
    for (const ByteRunLine &line : lines)
        out.u8(line.packet_count).bytes(line.packets);
    return out;
}

namespace {

// The length of the run of equal pixels that starts at line[x].
std::size_t run_length(const std::uint8_t *line, std::size_t x, std::size_t width,
                       std::size_t most) {
    // The pixel at x counts itself, so x must be below width and the result is at least 1.
    std::size_t n = 1;
    while (x + n < width && n < most && line[x + n] == line[x])
        ++n;
    return n;
}

void byte_run_line(ByteWriter *out, const std::uint8_t *line, std::size_t width) {
    ByteWriter packets;
    unsigned count = 0;
    for (std::size_t x = 0; x < width; ++count) {
        const std::size_t run = run_length(line, x, width, 127);
        if (run >= 3) {
            packets.u8(static_cast<unsigned>(run)).u8(line[x]);
            x += run;
            continue;
        }
        std::size_t n = 0; // literal pixels up to the next run of three
        // A literal may hold 128 pixels because -128 fits a signed byte, while a run stops at 127.
        while (x + n < width && n < 128 && run_length(line, x + n, width, 3) < 3)
            ++n;
        n = std::max<std::size_t>(n, 1);
        packets.s8(-static_cast<int>(n));
        for (std::size_t i = 0; i < n; ++i)
            packets.u8(line[x + i]);
        x += n;
    }
    // The count byte stops at 255, but all packets are written; the line's end is found by its
    // width.
    out->u8(std::min(count, 255u)).bytes(packets.data());
}

// Moves x right by skip pixels within the packets of a delta line: a skip
// of more than 255 takes empty packets that only move.
template <typename EmitEmpty>
unsigned skip_to(std::size_t *x, std::size_t target, EmitEmpty emit_empty) {
    unsigned packets = 0;
    // Stops short of the target and leaves at most 255 for the caller's own packet. From 0 to 600
    // it emits two empty packets, leaves x at 510 and returns 2, and the caller then skips 90. The
    // target must not lie left of x, or the unsigned difference would wrap.
    while (target - *x > 255) {
        emit_empty(255u);
        *x += 255;
        ++packets;
    }
    return packets;
}

} // namespace

Bytes byte_run_encode(const Bytes &pixels, unsigned width, unsigned height) {
    ByteWriter out;
    for (unsigned y = 0; y < height; ++y)
        byte_run_line(&out, pixels.data() + y * width, width);
    return out;
}

Bytes delta_fli_payload(int first_line, const std::vector<FliLine> &lines) {
    ByteWriter out;
    out.u16(static_cast<unsigned>(first_line) & 0xFFFF).u16(static_cast<unsigned>(lines.size()));
    for (const FliLine &line : lines)
        out.u8(line.packet_count).bytes(line.packets);
    return out;
}

Bytes delta_flc_payload(int line_count, const Bytes &lines) {
    return ByteWriter().u16(static_cast<unsigned>(line_count) & 0xFFFF).bytes(lines);
}

namespace {

// One line of a byte delta: its packets and their count, which may pass
// the 255 that a line can hold.
unsigned delta_fli_line(const std::uint8_t *was, const std::uint8_t *now, std::size_t width,
                        ByteWriter *packets) {
    unsigned count = 0;
    std::size_t x = 0;
    // at scans the line, while x is where the reader's cursor stands after the packets so far.
    // With only columns 2 to 4 changed, all to 7, the line becomes the single packet 02 FD 07.
    // Unchanged pixels at the end need no packet.
    for (std::size_t at = 0; at < width;) {
        if (was[at] == now[at]) {
            ++at;
            continue;
        }
        count += skip_to(&x, at, [&](unsigned skip) { packets->u8(skip).u8(0); });
        std::size_t end = at;
        while (end < width && end - at < 127 && was[end] != now[end])
            ++end;
        // Passing end as the width keeps the run inside the changed stretch. Only a run at its
        // very start is looked for; one further in is copied as literals.
        const std::size_t run = run_length(now, at, end, 128);
        packets->u8(static_cast<unsigned>(at - x));
        if (run >= 3) {
            packets->s8(-static_cast<int>(run)).u8(now[at]);
            // Changed pixels behind the run are left to the next packet, which then skips 0.
            end = at + run;
        } else {
            packets->u8(static_cast<unsigned>(end - at));
            for (std::size_t i = at; i < end; ++i)
                packets->u8(now[i]);
        }
        ++count;
        x = at = end;
    }
    return count;
}

// The whole line copied, 127 pixels a packet: for a line whose changes
// would take more packets than a line can hold.
unsigned delta_fli_line_whole(const std::uint8_t *now, std::size_t width, ByteWriter *packets) {
    unsigned count = 0;
    // A line of 320 pixels takes packets of 127, 127 and 66. Copying unchanged pixels does no
    // harm, as they equal what is already there. The count fits its byte for widths up to 255 *
    // 127 = 32385.
    for (std::size_t at = 0; at < width; at += 127, ++count) {
        const std::size_t n = std::min<std::size_t>(127, width - at);
        packets->u8(0).u8(static_cast<unsigned>(n));
        for (std::size_t i = at; i < at + n; ++i)
            packets->u8(now[i]);
    }
    return count;
}

} // namespace

Bytes delta_fli_encode(const Bytes &before, const Bytes &after, unsigned width, unsigned height) {
    auto changed = [&](unsigned y) {
        return !std::equal(before.begin() + y * width, before.begin() + (y + 1) * width,
                           after.begin() + y * width);
    };
    unsigned first = 0;
    while (first < height && !changed(first))
        ++first;
    unsigned last = height;
    while (last > first && !changed(last - 1))
        --last;
    ByteWriter out;
    out.u16(first).u16(last - first);
    for (unsigned y = first; y < last; ++y) {
        const std::uint8_t *was = before.data() + y * width;
        const std::uint8_t *now = after.data() + y * width;
        ByteWriter packets;
        unsigned count = delta_fli_line(was, now, width, &packets);
        // If every second pixel of a 640-pixel line changes, that takes 320 packets; the whole
        // line takes 6.
        if (count > 255) {
            packets = ByteWriter();
            count = delta_fli_line_whole(now, width, &packets);
        }
        out.u8(count).bytes(packets.data());
    }
    return out;
}

Bytes delta_flc_encode(const Bytes &before, const Bytes &after, unsigned width, unsigned height) {
    ByteWriter lines;
    unsigned line_count = 0;
    unsigned skipped = 0;
    for (unsigned y = 0; y < height; ++y) {
        const std::uint8_t *was = before.data() + y * width;
        const std::uint8_t *now = after.data() + y * width;
        // Pairs cover columns 0 .. even_width - 1; an odd width's last
        // column goes in a last-pixel word.
        const std::size_t even_width = width & ~1u;
        const bool last_changed = (width & 1) && was[width - 1] != now[width - 1];
        bool any = last_changed;
        for (std::size_t x = 0; x < even_width && !any; ++x)
            any = was[x] != now[x];
        if (!any) {
            ++skipped;
            continue;
        }
        // Three unchanged lines give the word 0xFFFD, which is -3. Up to 16384 lines keep both top
        // bits set, the mark of a line skip. Unchanged lines at the bottom write nothing.
        if (skipped > 0) lines.u16((0x10000 - skipped) & 0xFFFF);
        skipped = 0;
        // This word must come before the line's packet count, which ends its op words. If no other
        // column changed, a count of 0 still follows.
        if (last_changed) lines.u16(0x8000 | now[width - 1]);
        ByteWriter packets;
        unsigned count = 0;
        std::size_t x = 0;
        for (std::size_t at = 0; at < even_width; at += 2) {
            // at stays even, so at + 1 is always inside even_width.
            if (was[at] == now[at] && was[at + 1] == now[at + 1]) continue;
            count += skip_to(&x, at, [&](unsigned skip) { packets.u8(skip).u8(0); });
            std::size_t end = at; // pairs that change, up to 127 of them
            while (end < even_width && (end - at) / 2 < 127 &&
                   (was[end] != now[end] || was[end + 1] != now[end + 1]))
                end += 2;
            std::size_t same = 1; // pairs equal to the first one
            while (at + 2 * same < end && now[at + 2 * same] == now[at] &&
                   now[at + 2 * same + 1] == now[at + 1])
                ++same;
            packets.u8(static_cast<unsigned>(at - x));
            // Two equal pairs already pay off: 4 bytes as a run against 6 as literals. Six columns
            // changing from zeros to 0 0 4 4 4 4 give the packet 02 FE 04 04.
            if (same >= 2) {
                packets.s8(-static_cast<int>(same)).u8(now[at]).u8(now[at + 1]);
                end = at + 2 * same;
            } else {
                // The skip counts pixels but this count is in pairs, so twice as many bytes
                // follow.
                packets.u8(static_cast<unsigned>((end - at) / 2));
                for (std::size_t i = at; i < end; ++i)
                    packets.u8(now[i]);
            }
            ++count;
            x = end;
            // The loop's own step of 2 then lands on end. As end is at least at + 2, the
            // subtraction cannot wrap.
            at = end - 2;
        }
        lines.u16(count).bytes(packets.data());
        ++line_count;
    }
    return delta_flc_payload(static_cast<int>(line_count), lines);
}

FliChunksFlc fli_chunks_flc() {
    FliChunksFlc f;
    f.width = 7; // odd, so that rows are not word-aligned
    f.height = 4;
    f.speed = 90;
    Bytes first(f.width * f.height);
    for (std::size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<std::uint8_t>(1 + i % 3);
    Bytes second = first;
    for (unsigned x = 1; x < 5; ++x)
        second[2 * f.width + x] = 4;
    Bytes third = second;
    third[0] = 5;
    third[f.width * f.height - 1] = 5;
    const Bytes colors{0, 0, 0, 63, 0, 0, 0, 63, 0, 0, 0, 63, 63, 63, 0, 10, 20, 30};
    Bytes changed = colors;
    // Byte 15 is the red of entry 5, which frame 3 loads as (50, 20, 30) and the ring frame sets
    // back to 10.
    changed[15] = 50;
    auto colors_64 = [](unsigned first_entry, const Bytes &rgb) {
        // The entry number serves as the packet's skip, and the count comes from the triples: 18
        // bytes are 6 colours.
        return Chunk{Color64,
                     color_payload({{first_entry, static_cast<unsigned>(rgb.size() / 3), rgb}})};
    };
    const std::vector<Frame> frames = {
        {{colors_64(0, colors), {ByteRun, byte_run_encode(first, f.width, f.height)}}},
        {{{DeltaFli, delta_fli_encode(first, second, f.width, f.height)}}},
        {{colors_64(5, {50, 20, 30}), {Literal, third}}},
        {{colors_64(5, {10, 20, 30}),
          {DeltaFli, delta_fli_encode(third, first, f.width, f.height)}}},
    };
    Header header;
    header.width = f.width;
    header.height = f.height;
    header.speed = f.speed;
    // A 0 counts as given, so it is written in place of the computed offset, which a -1 would ask
    // for.
    header.oframe1 = 0;
    header.oframe2 = 0;
    f.bytes = flic_bytes(header, frames);
    f.pictures = {first, second, third};
    f.colors = {colors, colors, changed};
    return f;
}

Bytes gif_bytes(unsigned width, unsigned height, const std::vector<GifImageDesc> &images,
                std::size_t pad) {
    ByteWriter w;
    w.bytes({'G', 'I', 'F', '8', '9', 'a'});
    w.u16(width).u16(height).u8(0x80).u8(0).u8(0); // a global table of two colours
    w.bytes({0, 0, 0, 255, 255, 255});
    for (const GifImageDesc &d : images) {
        w.u8(0x2C).u16(d.left).u16(d.top).u16(d.width).u16(d.height).u8(0);
        // Codes of 3 bits, first bit lowest: clear (4), index 0, end (5).
        w.u8(2).u8(2).u8(0x44).u8(0x01);
        // A sub-block's length is one byte, so a pad of 600 is split into 255, 255 and 90. The
        // padding lies behind the end code and draws nothing.
        for (std::size_t left = pad; left > 0; left -= std::min<std::size_t>(left, 255)) {
            const std::size_t n = std::min<std::size_t>(left, 255);
            w.u8(static_cast<unsigned>(n)).repeat(0xFF, n);
        }
        // A sub-block of length 0 ends the image data.
        w.u8(0);
    }
    w.u8(0x3B);
    return w;
}

bool write_file(const std::string &path, const Bytes &bytes) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    // An empty vector may have a null data pointer, so fwrite is skipped and an empty file
    // results.
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed after a failed write too. Its result counts
    // because buffered bytes may only reach the disk here.
    return std::fclose(f) == 0 && ok;
}

} // namespace fixture
