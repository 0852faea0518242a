// The devices behind the machine layer: the displays, the time source and
// the key source. A display is an entry of a small table of operations;
// which entries a program has is set by the devices it links (the player's
// window and terminal, none for the tools, the tests' scripted screen), and
// which one shows the screen is chosen when it opens.
#pragma once

#include "pcclone.h"

#include <cstdint>

// One display. open shows a screen of any size, in the shape its record
// gives (shape_x : shape_y), or fails with ErrDisplay; show sends the rows
// top .. bottom - 1 of the screen, or the whole picture when all is set (the
// colour table changed); pump handles what has come from the display since
// the last look (keys go to the key queue, a resize repaints); wait_event
// sleeps at most timeout_millis or until something comes, and is false when
// the display has nothing to wait on.
struct DisplayDevice {
    const char *name;
    // Whether an automatic choice may take it (before it is tried).
    bool (*may_choose)();
    ErrCode (*open)(const Screen *s);
    void (*close)();
    void (*show)(const Screen *s, Short top, Short bottom, bool all);
    void (*set_title)(const char *title);
    void (*pump)();
    bool (*wait_event)(int timeout_millis);
    // Whether wait_event also ends when a key is typed on the terminal or
    // a signal comes, so that a wait need not be cut into short slices to
    // look for them.
    bool wakes_for_terminal;
};

// The displays the program has, in the order an automatic choice tries
// them, ending with nullptr; defined by the device set it links.
extern const DisplayDevice *const device_displays[];

// Which display opens next, and how a terminal draws (src/platform/displays.cpp).
void device_display_choose(DisplayChoice choice, TerminalMode mode);
TerminalMode device_terminal_mode();
// Opens the chosen display, or under DisplayAuto the first that may be
// chosen and opens. ErrDisplay when none does.
ErrCode device_display_open(const Screen *s);
void device_display_close();
void device_display_show(const Screen *s, Short top, Short bottom, bool all);
// The title, taken at once when a display is open and kept for it otherwise.
void device_display_set_title(const char *title);
const char *device_display_title();
// Whether the window opens on the whole screen, without a frame, rather
// than as a window of its own; set before it opens.
void device_display_set_fullscreen(bool fullscreen);
bool device_display_fullscreen();
// The open display's pump and wait (nothing, and false, when none is open).
void device_display_pump();
bool device_display_wait_event(int timeout_millis);
bool device_display_wakes_for_terminal();

// The time source: nanoseconds on a clock that never goes back.
std::int64_t device_clock_nanos();

// Keys. A key is a 16-bit PC key word; device_key_peek reports the first key
// waiting without taking it, device_key_take removes it.
ErrCode device_keys_open();
void device_keys_close();
bool device_key_peek(Ushort *word);
void device_key_take();
// Whether a stop has been asked for (a key, the window closed, a signal),
// looking at what has come without taking it. Long waits for input ask this
// between slices.
bool device_stop_requested();

// Sleeps until an input event or until timeout_nanos have passed; a negative
// timeout waits for an event alone.
void device_wait(std::int64_t timeout_nanos);
