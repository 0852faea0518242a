// What the SDL devices share among themselves.
#pragma once

#include "pcclone.h"

// The key word given for a request to stop that is not a key: the window
// closed, or SIGINT, SIGTERM or SIGHUP. It reads as Esc.
constexpr Ushort stop_key_word = 0x011B;

// Keys from the window and the terminal wait here until they are taken.
void key_queue_push(Ushort word);

// The window's side: handles every SDL event that has come (keys go to the
// queue, a closed window asks to stop, a resized or uncovered window is
// painted again). Does nothing while no window is open.
void window_pump_events();
// Sleeps at most timeout_millis, or less when an SDL event comes. False
// when no window is open to wait on.
bool window_wait_event(int timeout_millis);

// The window's starting size for the screen s: a whole multiple of the
// picture as its mode shows it (three times for 320-wide modes, twice for
// 640-wide ones, once beyond), made smaller in the same shape when it would
// not fit 90 % of a desktop of the given size (0 x 0: unknown). It never
// gives a screen pixel less than one window pixel in either direction: a
// screen the desktop has no room for at that size gets the smallest size
// of its shape that holds it pixel for pixel, however large.
void window_start_size(const Screen *s, int desktop_width, int desktop_height, int *width,
                       int *height);

// The terminal's side, opened and closed with the keyboard: keys typed on
// it go to the queue; true once a signal asked the player to stop.
ErrCode terminal_open();
void terminal_close();
void terminal_pump_keys();
bool terminal_stop_requested();

// The PC key word for a character typed on a terminal, and for a key
// pressed in the window (0 for a modifier key alone, which is no key).
Ushort key_word_for_char(Uchar c);
struct SDL_Keysym;
Ushort key_word_for_sdl(const SDL_Keysym *key);
