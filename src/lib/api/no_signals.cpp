// The library's stand-in for the programs' signal owner
// (platform/posix/signals.cpp): a library leaves the signal dispositions
// of the process that loads it alone, so the output layer's temporaries
// are not named to any handler. A temporary is still removed on every
// failure; only a signal that ends the process can leave one behind.
#include "platform/posix/signals.h"

bool signals_make_begin() {
    return true;
}

void signals_make_end() {}

int signals_remove_on_stop(const char *) {
    return -1;
}

void signals_forget(int) {}

bool signals_catch(int, void (*)(int), int) {
    return false;
}

void signals_release(int) {}
