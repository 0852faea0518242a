// The devices behind the machine layer: the window, the time source and the
// key source. The player links the SDL devices (src/platform/sdl); the tests
// link a scripted machine in their place (tests/support).
#pragma once

#include "pcclone.h"

#include <cstdint>

// The window. device_display_open shows a screen of any size, in the shape
// its record gives (shape_x : shape_y), and fails with ErrDisplay when there
// is no display to show it on.
ErrCode device_display_open(const Screen *s);
void device_display_close();
// Sends the rows top .. bottom - 1 of the screen to the window, or the whole
// picture when the colour table changed.
void device_display_show(const Screen *s, Short top, Short bottom, bool all);
// The window's title, taken at once when the window is open and kept for
// it otherwise.
void device_display_set_title(const char *title);
// Whether the window opens on the whole screen, without a frame, rather
// than as a window of its own; set before it opens.
void device_display_set_fullscreen(bool fullscreen);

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
