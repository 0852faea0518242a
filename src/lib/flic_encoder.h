// flic_encoder: writes flics.
//
// Takes an animation as indexed frames with six-bit colour tables and codes
// it as an FLC (or, for 320 x 200, an FLI): the header, frame 1, the frames
// after it and the ring frame that turns the last frame back into the
// first. Each frame gets the smallest chunk that expresses it and each line
// the cheapest packets; nothing is written that other players are known to
// misread. flic_encode_check then decodes the result through the reader.
#pragma once

#include "pcclone.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// One frame: width x height indices, row-major, and the colour table after
// the frame, six bits per component (0 to 63).
struct EncodeFrame {
    std::vector<Pixel> pixels;
    Color colors[ColorCount];
};

struct EncodeParams {
    Ushort width;
    Ushort height;
    Long speed_ms; // milliseconds per frame; an FLI stores it in 1/70 s
    bool fli;      // an FLI file (320 x 200 only) instead of an FLC
    // An FLC's aspect_dx and aspect_dy as given, when aspect_given (a flic
    // made again keeps its own); otherwise the encoder writes the shape of
    // the pixels of the mode the size was made for. An FLI has no such
    // fields.
    bool aspect_given = false;
    Ushort aspect_dx = 0;
    Ushort aspect_dy = 0;
    // Codes every line of every candidate chunk in full, with the plain
    // line planner: the same bytes, slower; what the tests hold the
    // shortcuts to.
    bool plain = false;
};

// How the frames were coded: frames whose pixels went into each kind of
// chunk, the ring frame included.
struct EncodeStats {
    Long no_pixels;
    Long black;
    Long byte_run;
    Long literal;
    Long delta_fli;
    Long delta_flc;
};

// What the check compares a decoded frame with: a 64-bit digest of its
// pixels and one of its colour table.
struct FrameDigest {
    std::uint64_t pixels;
    std::uint64_t colors;
};

FrameDigest flic_frame_digest(const EncodeFrame *frame);

struct FlicCoder; // the chunk candidates and the line planner's work space

// Codes an animation a frame at a time, holding only the first frame (for
// the ring frame), the one before and the digest of each frame. The
// header's frame count, the file's size and the offsets are set at the end.
struct FlicEncoder {
    EncodeParams params{};
    EncodeStats *stats = nullptr;
    std::shared_ptr<FlicCoder> coder;
    EncodeFrame first;
    EncodeFrame before;
    std::size_t frames = 0;
    std::size_t second = 0; // where frame 2 starts
    std::vector<FrameDigest> digests;
    std::vector<Uchar> bytes; // the flic so far, or with a sink what it has not taken yet
    // With a sink, each frame is written to it as it is coded, so that the
    // flic is never held whole; the header is written again at the end,
    // which is why the sink must be able to seek.
    std::FILE *sink = nullptr;
    std::size_t written = 0; // bytes in the sink
};

// Starts a flic. False with *error set when the params cannot be coded (an
// FLI that is not 320 x 200). stats may be null.
bool flic_encoder_begin(FlicEncoder *enc, const EncodeParams *params, EncodeStats *stats,
                        std::string *error);
// Sends the flic to a stream that can seek (a file), frame by frame, from
// the frame after this call on; called after flic_encoder_begin.
void flic_encoder_write_to(FlicEncoder *enc, std::FILE *sink);
// Codes the next frame. False with *error set when it cannot be coded (a
// size that does not match, more frames than a header counts, a flic over
// the 32-bit size of its header).
bool flic_encoder_add(FlicEncoder *enc, const EncodeFrame *frame, std::string *error);
// Codes the ring frame and completes the header; the flic is moved to
// *out (with a sink: written to it, flushed, and *out left empty) and
// enc->digests keeps what the check needs. A failed write to the sink is
// an error that names the system's reason.
bool flic_encoder_finish(FlicEncoder *enc, std::vector<Uchar> *out, std::string *error);

// Codes the frames into *out. False with *error set to one line when they
// cannot be coded (sizes that do not match, an FLI that is not 320 x 200,
// more frames than a header counts). stats may be null.
bool flic_encode(const EncodeParams *params, const std::vector<EncodeFrame> *frames,
                 std::vector<Uchar> *out, EncodeStats *stats, std::string *error);

// Decodes the flic at path through the reader, frame by frame and then the
// ring frame, and compares every picture and colour table with the frames.
// False with *error set to one line naming what differs.
bool flic_encode_check(const char *path, const EncodeParams *params,
                       const std::vector<EncodeFrame> *frames, std::string *error);
// The same against the frames' digests (the ring frame against frame 1's).
bool flic_encode_check_digests(const char *path, const EncodeParams *params,
                               const std::vector<FrameDigest> *digests, std::string *error);

// The FLI speed for a time per frame: 1/70 s units, rounded to nearest,
// and at least 1 for a time that is not 0.
Long flic_encode_fli_speed(Long speed_ms);
