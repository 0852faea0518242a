// Inside the GIF driver: the state of a run and what its parts share. The
// driver (gif_output.cpp) opens, takes frames and closes; each frame's
// changes are found in gif_changes.cpp, its colour tables chosen in
// gif_colors.cpp, its images coded in gif_coding.cpp (the LZW data in
// gif_lzw.cpp), and the coding handed to threads and the frames written in
// order in gif_work.cpp.
#pragma once

#include "gif_output.h"
#include "output_file.h"

#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gif_parts {

using Bytes = std::vector<Uchar>;

enum : int { GifMaxSide = 0xFFFF, GifMaxDelay = 0xFFFF, DisposeLeaveInPlace = 1 };

// Changes are found in tiles of TileSide x TileSide pixels. A frame is coded
// as several images, one per group of changed tiles, when the rectangle
// around all its changes has more than SplitMinArea pixels of the GIF's and
// more of them than the groups' own plus ImageCost for each image: coding
// the unchanged pixels between far changes is what would cost. Smaller
// pictures always get one image a frame, as browsers wait a tenth of a
// second after an image of no delay. A rectangle with less than
// 1 / UnchangedForOpaque of its pixels unchanged is coded as it is; any
// other both ways, with the unchanged pixels transparent and as they are,
// and the shorter kept. The plain form always codes both.
enum : int { TileSide = 64, UnchangedForOpaque = 10 };

enum : long long { SplitMinArea = 1 << 16, ImageCost = 1 << 12 };

// Frames coded on threads wait in order to be written: at most
// FramesPerJob for each thread, and no more than about CopyBudget bytes of
// their pictures (always at least one frame).
enum : long long { FramesPerJob = 4, CopyBudget = 64LL << 20 };

// A rectangle of the flic's picture: columns left .. right - 1, rows top ..
// bottom - 1.
struct Rect {
    int left, top, right, bottom;
};

struct Table {
    int size; // a power of two, 2 to 256
    Color colors[ColorCount];
};

// One GIF image of a frame.
struct Part {
    Bytes image; // image descriptor, colour table and LZW data
    bool transparent = false;
    Uchar transparent_index = 0;
};

// A rectangle of a frame as its coding needs it, copied so that it can be
// coded on another thread while the caller goes on decoding.
struct RectCopy {
    Rect rect{};                // in the flic's picture
    bool everything = false;    // frame 1: every pixel counts as changed
    Bytes now, was;             // its indices, row after row: the frame's and the shown
    Color colors[ColorCount]{}; // the frame's
    Color shown_colors[ColorCount]{};
    bool color_changed[ColorCount]{}; // per index: its colour differs from the shown one
};

// The coding of one rectangle: given to a thread, or done at once.
struct Task {
    RectCopy copy;
    Part part;
    bool done = false;
    bool out_of_memory = false;
};

// One frame coded, or being coded, and waiting for its delay: one image,
// or several when its changes lie far apart, each image after the one
// before with no delay between them.
struct FrameWork {
    long long first_frame = 0; // 0-based index of the flic frame it starts
    long long copy_bytes = 0;
    std::vector<std::unique_ptr<Task>> tasks;
};

// The threads that code, and the tasks waiting for them.
struct Workers {
    std::mutex lock;
    std::condition_variable wake, finished;
    std::deque<Task *> queue;
    bool stop = false;
    std::vector<std::thread> threads;
};

struct GifState {
    std::string path;
    OutputFile out; // OUT, written through file
    std::string input;
    FILE *file = nullptr;
    int width = 0, height = 0;         // the flic's picture
    int out_width = 0, out_height = 0; // the GIF's, after --aspect and --scale
    GifOptions options;
    std::vector<int> source_x, source_y; // per output column and row
    std::vector<int> first_x, first_y;   // per picture column and row
    FlicFrameTime time{};
    // The picture as the GIF shows it after the frames given so far: the
    // last frame's indices and colours.
    std::vector<Pixel> shown;
    Color shown_colors[ColorCount]{};
    // An image whose pixels all lie low in the global table codes with
    // shorter codes: the LZW code size follows the highest entry it uses.
    Table global{};
    std::vector<Color> pass_colors;  // every colour the pass shows, most used first
    std::vector<int> first_colors;   // the keys of those that frame 1 shows
    std::vector<Short> global_index; // per colour key: its entry in the global table, or -1
    // The frames coded or being coded, in order, not yet written; the last
    // waits for the next frame to show how long it lasts.
    std::deque<std::unique_ptr<FrameWork>> frames;
    long long copy_bytes = 0; // of the frames' copies
    unsigned jobs = 1;
    std::unique_ptr<Workers> workers; // none: each rectangle coded at once
    Bytes filler;                     // a 1 x 1 transparent image that only carries time
    long long frames_seen = 0;
    long long images = 0;
    long long shortest_delay = LLONG_MAX;
    std::string time_warning; // about an odd speed field, said at the end
    bool write_failed = false;
    int write_errno = 0;
};

struct FrameImage {
    const GifState *state;
    const Screen *screen;
    Rect rect;                 // in the flic's picture
    bool everything;           // frame 1: every pixel counts as changed
    const bool *color_changed; // per index: its colour differs from the shown one
};

// The colour table an image is coded with, and how the flic's indices map
// into it.
struct Palette {
    bool local = false;
    Table table{};           // when local
    Uchar map[ColorCount]{}; // flic index to GIF index, for the indices used
    int transparent = -1;    // GIF index of unchanged pixels, or -1: none
    int global_bits = 1;     // with the global table: the bits its indices need
};

bool same_color(const Color &a, const Color &b);
// The smallest table size, a power of two from 2 up, that holds the index.
int table_size_for(int highest_index);
// The bits of an index into a table of this size.
int table_bits(int size);

// Writes to the GIF. A failed write is kept in the state, and nothing more
// is written.
void put_bytes(GifState *s, const void *data, std::size_t size);
void put_bytes(GifState *s, std::initializer_list<Uchar> bytes);
// The GIF's head: its screen, the global table, and the loop extension
// unless it plays once.
void put_head(GifState *s);

// Marks with 1 each of n bytes where a and b differ, and 0 the others; the
// number marked. Eight bytes at a time; the _plain form one by one.
std::size_t gif_mark_differences(const Uchar *a, const Uchar *b, std::size_t n, Uchar *marks);
std::size_t gif_mark_differences_plain(const Uchar *a, const Uchar *b, std::size_t n, Uchar *marks);

// Notes which of the ColorCount indices count pixels use: in all_uses any
// of them, in changed_uses those whose mark (0 or 1) in changed is 1. The
// _plain form a pixel at a time.
void gif_note_uses(const Uchar *indices, const Uchar *changed, std::size_t count,
                   bool *changed_uses, bool *all_uses);
void gif_note_uses_plain(const Uchar *indices, const Uchar *changed, std::size_t count,
                         bool *changed_uses, bool *all_uses);

// Whether the pixel at this offset in the picture shows another colour
// than the GIF does.
bool pixel_changed(const FrameImage *f, std::size_t at);

// The number of the GIF's pixels that show the rectangle.
long long out_area(const GifState *s, const Rect &r);

// The rows that may differ from what is shown, and per index whether its
// colour did.
void find_changed_colors(const GifState *s, const Screen *screen, bool changed[ColorCount]);

// The rectangles a later frame is coded in: the one around every changed
// pixel of rows top .. bottom - 1, or, when its changes lie far apart on a
// big picture, one around the changes of each group of tiles. None when
// nothing changed. Without a colour change, the stretch of each row from
// its first index that differs to its last is added to *rows.
std::vector<Rect> changed_rects(const FrameImage *f, int top, int bottom, bool colors,
                                std::vector<Rect> *rows);

// The global table when it shows every index used, else a table of the
// image's own; false when neither has an entry left for transparency.
bool choose_palette(const GifState *s, const Color colors[ColorCount], const bool used[ColorCount],
                    bool transparent, Palette *p);

// The global table: every colour of the pass when they fit, else frame 1's
// and the most used of the rest; most used first. Without the colours of
// the pass, frame 1's own.
void choose_global(GifState *s, const Screen *screen);

// Each colour's entry in the global table.
void make_global_index(GifState *s);

// Reads the pass once ahead, on a flic and screen of its own, for the
// colours it shows and how much: one global table can then serve every
// frame. Only what changed is counted again: in each row, the stretch from
// its first change to its last, against the frame before's row, kept
// here. Empty when the flic cannot
// be read again; a frame that fails ends the count.
void count_pass_colors(GifState *s, const OutputParams *params);

// Copies the frame's rectangle for its coding.
void copy_rect(const FrameImage *f, RectCopy *copy);

// Codes the rectangle opaque, or both opaque and with its unchanged pixels
// transparent to keep the shorter, as the share of unchanged pixels says
// (above).
// Reads only what the state does
// not change after frame 1, so threads may code at once. Throws
// std::bad_alloc when memory runs out.
void code_rect(const GifState *s, const RectCopy *copy, Part *part);

// The threads that code, as many as the jobs asked for (none for one job,
// or when none can be started), and their end.
void start_workers(GifState *s);
void stop_workers(GifState *s);

// Hands the frame's rectangles to the threads (or codes them at once) as
// the frame that starts at flic frame first_frame, then writes the frames
// before it that are done, while too many wait. Throws std::bad_alloc when
// memory runs out, here or in a thread.
void add_frame(GifState *s, long long first_frame, std::vector<std::unique_ptr<Task>> tasks);

// Writes every frame that waits, the last lasting until flic frame
// end_frame starts.
void write_all_frames(GifState *s, long long end_frame);

// Writes one frame, which lasts until flic frame next_frame starts. A
// delay longer than a GIF can hold goes on in transparent 1 x 1 images.
void write_frame(GifState *s, const FrameWork *frame, long long next_frame);

} // namespace gif_parts
