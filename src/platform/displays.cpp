// The display chosen at run time among those the program has, and what is
// asked of a display before it opens.
#include "platform/device.h"

#include <cstring>
#include <string>

namespace {

// Settings made before a display opens are only stored here. Opening walks device_displays, and
// the display that opens becomes open_display, to which later calls are forwarded; with none open
// they do nothing or return false.
DisplayChoice chosen = DisplayAuto;
TerminalMode terminal_mode = TerminalModeAuto;
std::string title = "KINESHOW";
bool fullscreen = false;
const DisplayDevice *open_display = nullptr;

const char *name_of(DisplayChoice choice) {
    return choice == DisplayWindow ? "window" : "terminal";
}

const DisplayDevice *named(const char *name) {
    // The table ends in a null pointer; an unmatched name gives nullptr, which open_on turns into
    // ErrDisplay.
    for (const DisplayDevice *const *d = device_displays; *d != nullptr; ++d)
        if (std::strcmp((*d)->name, name) == 0) return *d;
    return nullptr;
}

ErrCode open_on(const DisplayDevice *display, const Screen *s) {
    if (display == nullptr || display->open(s) < 0) return ErrDisplay;
    // Set only after open succeeds, so device_display_close never closes a display that failed to
    // open.
    open_display = display;
    display->set_title(title.c_str());
    return Success;
}

} // namespace

void device_display_choose(DisplayChoice choice, TerminalMode mode) {
    chosen = choice;
    terminal_mode = mode;
}

TerminalMode device_terminal_mode() {
    return terminal_mode;
}

ErrCode device_display_open(const Screen *s) {
    // Closing first keeps at most one display open; if the new one fails, none is left.
    device_display_close();
    // A display chosen by name has no fallback, and may_choose is not asked.
    if (chosen != DisplayAuto) return open_on(named(name_of(chosen)), s);
    for (const DisplayDevice *const *d = device_displays; *d != nullptr; ++d)
        if ((*d)->may_choose() && open_on(*d, s) >= 0) return Success;
    return ErrDisplay;
}

void device_display_close() {
    if (open_display == nullptr) return;
    open_display->close();
    open_display = nullptr;
}

void device_display_show(const Screen *s, Short top, Short bottom, bool all) {
    if (open_display != nullptr) open_display->show(s, top, bottom, all);
}

void device_display_set_title(const char *text) {
    // The copy is kept so that a display opened later still gets this title.
    title = text;
    if (open_display != nullptr) open_display->set_title(title.c_str());
}

const char *device_display_title() {
    return title.c_str();
}

void device_display_set_fullscreen(bool on) {
    // Read by window_open, so a window already open does not change.
    fullscreen = on;
}

bool device_display_fullscreen() {
    return fullscreen;
}

void device_display_pump() {
    if (open_display != nullptr) open_display->pump();
}

bool device_display_wakes_for_terminal() {
    return open_display != nullptr && open_display->wakes_for_terminal;
}

bool device_display_wait_event(int timeout_millis) {
    return open_display != nullptr && open_display->wait_event(timeout_millis);
}
