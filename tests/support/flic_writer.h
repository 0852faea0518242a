// Builds flic files and chunk payloads from readable tables, so that a test
// shows the bytes it is about.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace fixture {

using Bytes = std::vector<std::uint8_t>;

// Appends little-endian numbers and raw bytes.
class ByteWriter {
  public:
    ByteWriter &u8(unsigned v);
    ByteWriter &s8(int v) { return u8(static_cast<unsigned>(v) & 0xFF); }
    ByteWriter &u16(unsigned v);
    ByteWriter &u32(std::uint32_t v);
    ByteWriter &bytes(const Bytes &b);
    ByteWriter &bytes(std::initializer_list<unsigned> b);
    ByteWriter &repeat(unsigned value, std::size_t count);
    const Bytes &data() const { return data_; }
    operator Bytes() const { return data_; }

  private:
    Bytes data_;
};

enum ChunkType : unsigned {
    Color256 = 4,
    DeltaFlc = 7,
    Color64 = 11,
    DeltaFli = 12,
    Black = 13,
    ByteRun = 15,
    Literal = 16,
    Thumbnail = 18,
};

struct Chunk {
    unsigned type = 0;
    Bytes payload;
    long size = -1; // the size field; -1 writes the true size, 6 + payload
};

struct Frame {
    std::vector<Chunk> chunks;
    long size = -1;  // -1 writes the true size
    long count = -1; // the chunk count; -1 writes chunks.size()
    unsigned type = 0xF1FA;
};

struct Header {
    unsigned type = 0xAF12; // FLC; 0xAF11 for FLI
    long frames = -1;       // -1 writes frames.size() - 1 (the last frame is the ring frame)
    unsigned width = 320;
    unsigned height = 200;
    std::int32_t speed = 70;
    long oframe1 = -1; // -1: 128 (behind the header) for FLC, what follows for FLI
    long oframe2 = -1; // -1: where the second frame lies; set 0 to leave it out
    Bytes prefix;      // bytes between the header and the first frame (FLC)
};

// A whole flic: the 128-byte header, then the frames back to back.
Bytes flic_bytes(const Header &header, const std::vector<Frame> &frames);
Bytes frame_bytes(const Frame &frame);
Bytes chunk_bytes(const Chunk &chunk);

// Payload builders.
struct ColorPacket {
    unsigned skip;
    unsigned count; // the count byte: 0 means 256
    std::vector<std::uint8_t> rgb;
};
Bytes color_payload(const std::vector<ColorPacket> &packets);

// One line of a byte-run chunk: its packets as written, after the line's
// packet-count byte.
struct ByteRunLine {
    unsigned packet_count; // written, never used by the reader
    Bytes packets;
};
Bytes byte_run_payload(const std::vector<ByteRunLine> &lines);
// A whole picture, byte-run coded as runs of one colour and literal runs.
Bytes byte_run_encode(const Bytes &pixels, unsigned width, unsigned height);

// Delta payloads. FLI: first line, then one record per line (a packet count
// and packets). FLC: the line count, then the op words and packets as given.
struct FliLine {
    unsigned packet_count;
    Bytes packets;
};
Bytes delta_fli_payload(int first_line, const std::vector<FliLine> &lines);
Bytes delta_flc_payload(int line_count, const Bytes &lines);
// Codes the change from before to after as a word delta, line by line.
Bytes delta_flc_encode(const Bytes &before, const Bytes &after, unsigned width, unsigned height);
// Codes the change from before to after as a byte delta.
Bytes delta_fli_encode(const Bytes &before, const Bytes &after, unsigned width, unsigned height);

// An FLC as some games' cut-scenes were written: oframe1 and oframe2 left
// 0, the first frame right after the header, the speed in milliseconds,
// and frames made of the FLI chunk kinds. Frame 1 loads colours with
// COLOR_64 and draws with BYTE_RUN, frame 2 is a DELTA_FLI, frame 3 loads
// a colour and draws a LITERAL picture, and the ring frame brings back the
// first picture and colours. Each picture comes with the six-bit colours
// in force when it is shown.
struct FliChunksFlc {
    Bytes bytes;
    unsigned width, height;
    std::int32_t speed;          // ms
    std::vector<Bytes> pictures; // frames 1 to 3
    std::vector<Bytes> colors;   // r, g, b triples from entry 0, for each picture
};
FliChunksFlc fli_chunks_flc();

// A GIF89a file for flicmake's input: a screen with a two-colour table
// (black, white) and images whose descriptors say what is given here. Each
// image's data draws one black pixel, whatever its descriptor claims; pad
// bytes of data follow it in sub-blocks, so that a file can be as large as
// its claim is unlikely.
struct GifImageDesc {
    unsigned left = 0, top = 0, width = 1, height = 1;
};
Bytes gif_bytes(unsigned width, unsigned height, const std::vector<GifImageDesc> &images,
                std::size_t pad = 0);

bool write_file(const std::string &path, const Bytes &bytes);

} // namespace fixture
