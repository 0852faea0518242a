// pcclone: the machine layer.
//
// Everything the player needs of the machine lives behind this header: the
// screen (mode 13h's 320 x 200, or a bigger video mode) with its 256-entry
// colour table, clipped drawing into it,
// the clock, the keyboard and files. The portable half is
// plain C++; the devices (window, clock source, keys) sit behind the small
// seam in pcclone/device.h.
#pragma once

#include <cstdint>

using Uchar = std::uint8_t;
using Char = std::int8_t;
using Ushort = std::uint16_t;
using Short = std::int16_t;
using Ulong = std::uint32_t;
using Long = std::int32_t;
using Pixel = Uchar;
using Boolean = Short;
using ErrCode = Short;
using FileHandle = Short;

// Results of every operation that can fail. Zero and positive values are
// success; failures are negative.
enum : ErrCode {
    Success = 0,
    ErrUnspecified = -1,
    ErrNoMemory = -2,
    ErrBadFile = -3,
    ErrBadFrame = -4,
    ErrOpen = -5,
    ErrRead = -6,
    ErrDisplay = -7,
    ErrKeyboard = -8,
    ErrCancel = -9,
    ErrAbort = -10,
    ErrTooLarge = -11, // input that cannot seek holds more than FileStreamLimit
    ErrChanged = -12,  // the file was cut or rewritten while it was open
    ErrPicture = -13,  // a flic's picture too large to hold, or without pixels
};

// ---------------------------------------------------------------- screen

// Red, green and blue of one colour, three bytes in a row. A palette chunk
// stores its colours the same way, so the decoders pass pointers into the
// chunk itself instead of copying.
struct Color {
    Uchar r, g, b;
};
static_assert(sizeof(Color) == 3, "Color must match the file's triples");

// A six-bit colour component (0 to 63) widened to eight bits as the VGA's
// converter shows it: the top bits repeated below, so 63 becomes 255.
inline Uchar widen_component(Uchar six) {
    return static_cast<Uchar>((six << 2) | (six >> 4));
}

enum : Short { ScreenWidth = 320, ScreenHeight = 200, ColorCount = 256 };

// The largest screen the player opens, on each side: a picture bigger than
// this is centred and clipped on a screen of this size.
enum : Short { ScreenMaxSide = 4096 };

// A video mode: the screen's size in pixels and the shape of the picture a
// monitor shows it in, shape_x wide to shape_y tall (4:3 for mode 13h, whose
// pixels are taller than wide; width:height for square pixels).
struct ScreenMode {
    Short width;
    Short height;
    Short shape_x;
    Short shape_y;
};

// Mode 13h: 320 x 200 shown as 4:3.
extern const ScreenMode screen_mode_13h;
// The first video mode, from the smallest up, whose screen holds a picture
// of width x height: 13h, X, then the VESA modes up to 1280 x 1024. A
// bigger picture gets a screen of its own size with square pixels, each
// side at most ScreenMaxSide.
ScreenMode screen_mode_holding(Long width, Long height);

struct Screen {
    Pixel *pixels;            // pixel (x, y) is pixels[y * width + x]; null when closed
    Short width;              // pixels per row and row stride; 0 when closed
    Short height;             // rows; 0 when closed
    Short shape_x;            // the picture is shown shape_x wide to shape_y tall;
    Short shape_y;            // both 0 when closed
    Short old_mode;           // the mode found at open; 0x03, text mode, on Linux
    Boolean is_open;          // 1 while the fields above are valid
    Color colors[ColorCount]; // the colour table, six bits per component
    Boolean on_display;       // 1 when a window shows this screen
    // What changed since the window was last brought up to date: the rows
    // dirty_top .. dirty_bottom - 1, and whether the colour table changed.
    Short dirty_top;
    Short dirty_bottom;
    Boolean colors_changed;
    // A rectangle known to hold colour 0 only, but for the rows
    // black_drawn_top .. black_drawn_bottom - 1 that the drawing routines
    // have marked since (none when top >= bottom): black_kept is 1 from
    // screen_keep_black on. Whoever writes pixels in any other way sets
    // black_kept to 0.
    Boolean black_kept;
    Short black_x, black_y, black_width, black_height;
    Short black_drawn_top, black_drawn_bottom;
    // Runs and dots of one pixel or more that did not lie wholly on the
    // screen, since it was opened: the edges cut them, or they missed it.
    Ulong cut_runs;
};

// Opens the machine's screen in mode 13h: a 320 x 200 picture shown in a
// window, pixels 0 and the standard VGA palette. ErrDisplay when no window
// can be opened.
ErrCode screen_open(Screen *s);
// The same in the given video mode: a screen of its size, shown in its
// shape. ErrDisplay also for a size outside 1 .. ScreenMaxSide.
ErrCode screen_open_sized(Screen *s, const ScreenMode *mode);
// Opens a screen of any size kept only in memory, with square pixels:
// pixels 0, colours 0.
ErrCode screen_open_memory(Screen *s, Short width, Short height);
void screen_close(Screen *s);
Short screen_width(const Screen *s);
Short screen_height(const Screen *s);
// Loads count entries from start on (index modulo 256); 8-bit components.
void screen_put_colors(Screen *s, Short start, const Color *colors, Short count);
// The same with 6-bit components, stored unchanged.
void screen_put_colors_64(Screen *s, Short start, const Color *colors, Short count);
// Brings the window up to date with what changed; nothing for a memory screen.
void screen_show(Screen *s);
// For a screen that no window shows: what changed since the last take (or
// since it was opened), the rows *top .. *bottom - 1 (none when *top >=
// *bottom) and whether the colour table changed; then counts it all clean.
void screen_take_changes(Screen *s, Short *top, Short *bottom, Boolean *colors_changed);

// Notes that the caller has just cleared this rectangle to colour 0; the
// drawing routines note each row they draw on after that.
void screen_keep_black(Screen *s, Short x, Short y, Short width, Short height);
// 1 when that same rectangle was cleared and is black still but for the
// rows *top .. *bottom - 1 (none when *top >= *bottom), drawn on since.
Boolean screen_kept_black(const Screen *s, Short x, Short y, Short width, Short height, Short *top,
                          Short *bottom);

// ---------------------------------------------------------- clipped drawing

// A pair of pixels: pixels[0] drawn at the lower x.
struct Pixels2 {
    Pixel pixels[2];
};

// screen_put_dot, screen_copy_seg, screen_repeat_one, screen_repeat_two:
// inline, with the clipped routines behind them.
#include "drawing_runs.h"

// ------------------------------------------------------------ byte search

// The first of n bytes where a and b differ (n when none), and one past the
// last (0 when none), compared a word at a time; the _plain forms compare
// byte by byte.
std::size_t bytes_first_difference(const Uchar *a, const Uchar *b, std::size_t n);
std::size_t bytes_difference_end(const Uchar *a, const Uchar *b, std::size_t n);
std::size_t bytes_first_difference_plain(const Uchar *a, const Uchar *b, std::size_t n);
std::size_t bytes_difference_end_plain(const Uchar *a, const Uchar *b, std::size_t n);

// ------------------------------------------------------------------- clock

struct Clock {
    Ulong speed; // units of clock_ticks per second: 4608
};

ErrCode clock_open(Clock *c);
void clock_close(Clock *c);
// Units since clock_open; rises steadily and never goes back.
Ulong clock_ticks(Clock *c);

// ---------------------------------------------------------------- keyboard

// The last key seen: character code in the low byte of scancode, PC scan
// code in its high byte where the key has one.
struct Key {
    Uchar ascii;
    Ushort scancode;
};

ErrCode key_open(Key *key);
void key_close(Key *key);
// Whether a key waits, without taking it and without waiting.
Boolean key_ready(Key *key);
// Takes the next key, waiting for one if none is there.
Uchar key_read(Key *key);

// ------------------------------------------------------------------- files

// Input that cannot seek (a pipe, a FIFO, a terminal) is read whole into
// memory when it is opened, up to this many bytes (ErrTooLarge past them).
// It is kept by its name from then on: the same name opened again reads the
// same bytes. A stop asked for while the open waits on such input ends it
// with ErrAbort.
enum : Ulong { FileStreamLimit = 256UL << 20 };
// Opens the file of that name, or standard input for "-". A regular file
// is read as it was at open: once a read finds it cut short, or another
// size or modification time than at open, every read of the handle fails
// with ErrChanged.
// A handle is -1 when it is empty (a failed open leaves that); a handle
// that is empty or closed makes every call below fail (ErrRead, -1) or do
// nothing, never reaching the system's descriptor of its number.
ErrCode file_open_to_read(FileHandle *phandle, const char *name);
// From now on, opening name reads these bytes (copied) from memory.
ErrCode file_keep_in_memory(const char *name, const void *bytes, Ulong size);
// Reads up to size bytes; *got tells how many came. Meeting the end of the
// file is not a failure: *got is then less than size.
ErrCode file_read_block(FileHandle handle, void *block, Ushort size, Ushort *got);
// Reads up to size bytes without copying them: *at points to them and
// stays valid until the next call on the handle; *got as above.
ErrCode file_read_view(FileHandle handle, Ulong size, const Uchar **at, Ulong *got);
// The bytes between the read position and the end of a file whose size is
// known, or -1 when it is not known.
long long file_bytes_left(FileHandle handle);
// Moves the read position to offset bytes from the start; the new position,
// or -1 when it cannot be moved there.
long long file_seek(FileHandle handle, long long offset);
long long file_position(FileHandle handle);
void file_close(FileHandle handle);

// ----------------------------------------------------------------- machine

struct Machine {
    Screen screen;
    Clock clock;
    Key key;
};

// Opens the keyboard, the clock and the screen in mode 13h.
ErrCode machine_open(Machine *machine);
// The same with the screen in the given video mode.
ErrCode machine_open_sized(Machine *machine, const ScreenMode *mode);
void machine_close(Machine *machine);
// Shows what changed, then sleeps until the next input event or until the
// clock reaches end_time, whichever comes first.
void machine_idle(Machine *machine, Ulong end_time);
// Shows what changed, then sleeps until a key comes and takes it.
void machine_wait_key(Machine *machine);
// The window's title: taken at once when the window is open, and kept for
// it otherwise.
void machine_set_title(const char *title);
// Whether the window opens on the whole screen, without a frame, rather
// than as a window of its own; set before the machine opens.
void machine_set_fullscreen(bool fullscreen);

// Where the screen is shown: in a window, on the terminal, or (auto) in a
// window when one opens and else on the terminal that standard output is.
enum DisplayChoice : Uchar { DisplayAuto, DisplayWindow, DisplayTerminal };
// How the terminal draws the picture: with the image protocol the terminal
// says it has (auto), or with the one named; symbols (coloured half blocks)
// work on every terminal.
enum TerminalMode : Uchar {
    TerminalModeAuto,
    TerminalModeKitty,
    TerminalModeSixel,
    TerminalModeIterm,
    TerminalModeSymbols
};
// Set before the machine opens.
void machine_set_display(DisplayChoice choice, TerminalMode mode);
