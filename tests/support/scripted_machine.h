// A scripted machine in place of the devices: a clock that the test
// advances, keys that arrive at set times or polls, and a record of what
// the window was asked to show.
#pragma once

#include "pcclone.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace scripted {

// What one show of the window carried.
struct Show {
    std::int64_t at; // the clock, in nanoseconds
    Short top, bottom;
    bool all;
    Short width, height;       // the screen's size
    std::vector<Pixel> pixels; // the whole screen at that moment
    std::array<Color, ColorCount> colors;
};

// Back to the start: the clock at 0, no keys, a display that opens, no
// shows recorded.
void reset();

void set_display_fails(bool fails);
bool display_is_open();

std::int64_t now();
void advance(std::int64_t nanos);
// Each read of the clock moves it on by this much, as if the work between
// two reads took time.
void set_nanos_per_clock_read(std::int64_t nanos);

// A key that is pressed when the clock reaches at_nanos.
void key_at(std::int64_t at_nanos, Ushort word);
// A key that is pressed when the keyboard has been asked this many times
// in all (counting from 1).
void key_at_poll(int poll, Ushort word);
int polls();
// Keys pressed and not yet taken.
int keys_waiting();
// A stop that the machine reports from this look for one on (counting
// from 1); 0: never. And how often it was asked.
void stop_at_check(int check);
int stop_checks();

const std::vector<Show> &shows();
// How often the machine slept, and how long it slept in all.
int sleeps();
std::int64_t slept_nanos();
// Every title the window was given, in order, and whether it opened on the
// whole screen.
const std::vector<std::string> &titles();
bool opened_fullscreen();
// The shape the display's screen was shown in (shape_x, shape_y) when it
// opened last.
std::pair<int, int> opened_shape();

} // namespace scripted
