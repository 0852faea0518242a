// What the player's devices share among themselves: the window
// (src/platform/sdl), the terminal (src/platform/terminal) and the key queue
// (src/platform/keys.cpp).
#pragma once

#include "platform/device.h"

// The player's two displays, in the order an automatic choice tries them.
extern const DisplayDevice window_display;
extern const DisplayDevice terminal_display;

// The key word given for a request to stop that is not a key: the window
// closed, or SIGINT, SIGTERM or SIGHUP. It reads as Esc.
constexpr Ushort stop_key_word = 0x011B;

// Keys from the window and the terminal wait here until they are taken.
void key_queue_push(Ushort word);

// The window's starting size for the screen s: a whole multiple of the
// picture as its mode shows it (three times for 320-wide modes, twice for
// 640-wide ones, once beyond), made smaller in the same shape when it would
// not fit 90 % of a desktop of the given size (0 x 0: unknown). It never
// gives a screen pixel less than one window pixel in either direction: a
// screen the desktop has no room for at that size gets the smallest size
// of its shape that holds it pixel for pixel, however large.
void window_start_size(const Screen *s, int desktop_width, int desktop_height, int *width,
                       int *height);

// The terminal's input side, opened and closed with the keyboard: keys
// typed on it go to the queue; true once a signal asked the player to stop.
ErrCode terminal_open();
void terminal_close();
void terminal_pump_keys();
bool terminal_stop_requested();
// Whether keys typed on the terminal are read now: the keyboard is open on
// a terminal and the player is in its foreground.
bool terminal_keys_readable();

// The terminal display's hold on standard output. While it is held, every
// way the terminal is given back (the release, exit, a signal that ends the
// process, Ctrl+Z, the player sent to the background) first writes restore
// (at most 128 bytes), and the hold ends: terminal_output_held is then
// false, and the display takes the terminal again (in the foreground) and
// draws anew. A resize (SIGWINCH) is reported once by terminal_take_resize.
void terminal_hold_output(const char *restore);
void terminal_release_output();
bool terminal_output_held();
bool terminal_output_in_foreground();
bool terminal_take_resize();

// The PC key word for a character typed on a terminal, and for a key
// pressed in the window (0 for a modifier key alone, which is no key).
Ushort key_word_for_char(Uchar c);
struct SDL_Keysym;
Ushort key_word_for_sdl(const SDL_Keysym *key);
