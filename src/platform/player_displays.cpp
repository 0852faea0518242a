// The player's displays: the window when one opens, else the terminal.
#include "platform/player_devices.h"

const DisplayDevice *const device_displays[] = {&window_display, &terminal_display, nullptr};
