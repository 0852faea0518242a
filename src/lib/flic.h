// kineshow: the flic reader.
//
// Turns an FLI or FLC file into pictures: the header is checked on open,
// then each call takes the next frame from the file, and its chunks change
// the screen's pixels and colours. The player's timing between frames is
// its own (src/player/playback.h).
#pragma once

#include "format.h"
#include "pcclone.h"

#include <string>
#include <vector>

// The 128-byte file header, field for field in file order. It is filled by
// decoding each little-endian field from the bytes read.
struct FlicHead {
    Long size;
    Ushort type;
    Ushort frames;
    Ushort width;
    Ushort height;
    Ushort depth;
    Ushort flags;
    Long speed; // milliseconds per frame once the flic is open
    Short reserved1;
    Ulong created;
    Ulong creator;
    Ulong updated;
    Ulong updater;
    Ushort aspect_dx;
    Ushort aspect_dy;
    Uchar reserved2[38];
    Long oframe1; // file offset of the first frame
    Long oframe2; // file offset of the second frame; 0 when not given
    Uchar reserved3[40];
};

// What an entry of a report tells: damage (the file is cut short or
// broken, or the reader cannot show it as it was made), or an oddity that
// the format's rules define and that every player handles alike.
enum class FlicProblemKind { Problem, Note };

// One thing that the reader passed over or worked around in a file that it
// could still read, and where: frame 0 is the file header, frames count
// from 1, and offset is a byte offset in the file.
struct FlicProblem {
    Long frame;
    long long offset;
    std::string text;
    FlicProblemKind kind = FlicProblemKind::Problem;
};

// A chunk as the frame walk found it.
struct FlicChunkSeen {
    Ushort type;
    long long offset; // of its header, in the file
    Long size;
};

// A line that a delta chunk's runs drew on: its row of the picture, and the
// columns from left up to right that they covered.
struct FlicDrawnLine {
    Short row;
    Short left, right;
};

// Where a program that wants to know what the reader tolerated collects it:
// pointed to by Flic.report after flic_open. Playback leaves that null, and
// the reader then only tests the pointer where it meets a problem.
struct FlicReport {
    // Set by the caller before each flic_next_frame: the frame's number and
    // the file offset of its header.
    Long frame;
    long long frame_offset;
    // Set by the reader in each flic_next_frame: the frame header's bytes
    // as read, and how many of the 16 the file still held.
    Uchar frame_head[16];
    Ulong frame_head_got;
    // Added to by the reader: every chunk that the walk handed on, and
    // every problem, in the order met. The caller clears them as it likes.
    std::vector<FlicChunkSeen> chunks;
    std::vector<FlicProblem> problems;
    // Widened by the reader: the picture's columns from drawn_left up to
    // drawn_right that drawing may have reached, edges not yet cut off.
    // The caller resets them (left at or above right means none).
    Long drawn_left;
    Long drawn_right;
    // Added to by the reader for a delta chunk on a screen that is the
    // picture, its runs all on it: every line drawn on. Drawing told only by
    // drawn_left and drawn_right (whole-picture chunks, runs cut by the
    // screen's edges, another screen) sets drawn_lines_partial. The caller
    // clears them.
    std::vector<FlicDrawnLine> drawn_lines;
    bool drawn_lines_partial;
    // The reader's own, while it decodes a chunk: where the chunk starts
    // and its type.
    long long chunk_offset;
    Ushort chunk_type;
};

struct Flic {
    FlicHead head;
    FileHandle handle = -1; // -1 when the flic is not open
    Short frame;
    const char *name;   // borrowed from the caller while the flic is open
    Short xoff;         // screen position of the picture's left column
    Short yoff;         // screen position of the picture's top row
    Long file_speed;    // head.speed as the file gives it, before any conversion
    FlicReport *report; // null, or where to tell what was tolerated
    // 1 when the file ended inside the frame that flic_next_frame read last:
    // its header, or the body its header gives, is not all there. The
    // player shows what there was; a conversion fails.
    Boolean cut_short;
    // 1 when the header's oframe1 did not lead to a frame and flic_open
    // found the first frame right after the header (or after a prefix chunk
    // there) instead, as files from some encoders need; head.oframe1 then
    // holds that offset.
    Boolean first_frame_after_header;
};

// Returned by flic_next_frame, as a success, when the file holds no further
// frame: the header read found the file at its end.
enum : ErrCode { EndOfFlic = 1 };
// Opens the file, reads its header and puts the file at the first frame.
// A failure leaves nothing open. ErrPicture refuses a header whose picture
// fails flic_picture_problem, as no screen of its size can be made; the
// header then stays filled in, so that the caller can say what is wrong.
ErrCode flic_open(Flic *flic, const char *name);
// The same for a picture of any size, even one that fails
// flic_picture_problem: for a caller that never makes a screen of the
// picture's size, as the player, which draws it clipped onto a screen of its
// own, or a look at how the file is laid out, on a screen of no pixels.
ErrCode flic_open_any_picture(Flic *flic, const char *name);
// The header as the file holds it, before flic_open's FLI adjustments.
FlicHead flic_head_from_bytes(const Uchar bytes[FlicHeadSize]);
void flic_close(Flic *flic);
// Reads the frame at the file's position and draws it on the screen.
ErrCode flic_next_frame(Flic *flic, Screen *screen);
// Sets head.oframe2 from the first frame's size, for a file that does not
// give it: the file is read at head.oframe1 and left after that frame's
// header. ErrBadFrame when the file holds no whole frame header there.
ErrCode flic_fill_in_frame2(Flic *flic);
const char *flic_err_string(ErrCode err);

// The one way through a flic's frames that every program takes: frames 1 to
// N of the header's count (frame 1 alone when it counts none, as every
// player shows it), then, when ring is set and N is not 0, the ring frame,
// which turns frame N back into frame 1. A walk starts on an open flic whose
// frames are not yet read and a screen of its picture (pixels 0, colours 0),
// or, for the player, which never rewinds nor seeks, the machine's screen.
struct FlicWalk {
    Flic *flic;
    Screen *screen;
    bool ring;       // hand on the ring frame after frame N
    Ushort last;     // frames in a pass: the header's count, or 1
    Ushort index;    // the frame now on the screen, 1 .. last; 0 before frame 1
    bool ring_frame; // the frame read last was the ring frame (index is then 1)
    bool past_ring;  // the walk is over: the ring frame was read, or found missing
};
// Another status of flic_walk_next, neither a frame nor a failure: the file
// ended before the frame its header counts (the walk's index says how many
// frames there were). A header counting no frame is not short of any.
enum : ErrCode { FlicEndsEarly = 2 };

void flic_walk_begin(FlicWalk *walk, Flic *flic, Screen *screen, bool ring);
// Reads the next frame onto the screen: Success with index (and ring_frame)
// set, EndOfFlic when the pass is done, FlicEndsEarly, or a failure. A frame
// that the file ends inside is drawn as far as it goes and is a Success with
// flic->cut_short set: the caller decides whether to take it.
ErrCode flic_walk_next(FlicWalk *walk);
// Back to before frame 1: the screen's pixels and colours to 0, the file at
// the first frame.
ErrCode flic_walk_rewind(FlicWalk *walk);
// Shows frame n (1 .. last) by decoding from the nearest earlier point: the
// frame now shown when n is ahead of it, frame 1 again after the ring frame,
// else from the start. So it costs up to n frames' decoding; a step to the
// next frame costs one. Success; ErrBadFrame for an n out of range or
// beyond the file's end; or the failure flic_walk_next met on the way.
ErrCode flic_walk_seek(FlicWalk *walk, Ushort n);
// For a player that loops: the next lap, after the ring frame or after a
// lap that the file's end cut short. The file goes to the header's second
// offset as it stands (a seek there that fails leaves the file where it
// is), and the walk counts frame 1 as shown, so that the next frame read is
// frame 2 and the lap ends with the ring frame. Costs only the seek.
void flic_walk_lap(FlicWalk *walk);

// The time per frame without the rounding of head.speed: units / per_second
// seconds (an FLI file counts in 1/70 s, an FLC file in milliseconds).
struct FlicFrameTime {
    Long units;
    Long per_second;
};
FlicFrameTime flic_frame_time(const Flic *flic);

// What the speed field asks of a player, read the same way by every
// program: a time per frame it can keep, none at all (0), a negative time,
// or more than FlicMaxFrameMillis, the most one GIF delay holds. The field
// is taken exactly, units / per_second seconds, without the 32-bit
// arithmetic by which the player turns an FLI's speed into milliseconds.
enum FlicSpeedKind { FlicSpeedFine, FlicSpeedZero, FlicSpeedNegative, FlicSpeedTooLong };
enum : Long { FlicMaxFrameMillis = 65535 };
FlicSpeedKind flic_speed_kind(FlicFrameTime time);
// The time per frame in whole milliseconds, rounded down, without overflow.
long long flic_frame_millis(FlicFrameTime time);

// The largest picture that any program here decodes: each side within the
// screen's signed 16-bit size, and at most this many pixels, as any image
// decoder refuses a decompression bomb.
enum : Long { FlicMaxPixels = 1L << 26 };
// Empty when the header's picture can be decoded; otherwise why not:
// "picture too large (WxH)" or "picture has no pixels (WxH)".
std::string flic_picture_problem(const FlicHead *head);

// A name as it may go into a message: bytes that a terminal would act on
// (newlines, escapes, other control bytes) are written as \n, \033, \xNN.
// A printable name comes back unchanged.
std::string flic_printable_name(const char *name);

// A message about a file: its printable name, ": " and the text.
std::string flic_path_message(const std::string &path, const std::string &text);

// The usual name of a chunk type inside frames: "COLOR_256", "DELTA_FLC",
// "COLOR_64", "DELTA_FLI", "BLACK", "BYTE_RUN", "LITERAL", "PSTAMP" (the
// postage-stamp picture), or "unknown (type N)".
std::string flic_chunk_name(Ushort type);
