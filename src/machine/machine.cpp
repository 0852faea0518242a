// The machine: keyboard, clock and screen, opened in that order and closed
// in the reverse one.
#include "pcclone.h"
#include "platform/device.h"

#include <cerrno>

ErrCode machine_open(Machine *machine) {
    return machine_open_sized(machine, &screen_mode_13h);
}

ErrCode machine_open_sized(Machine *machine, const ScreenMode *mode) {
    *machine = Machine{};
    ErrCode err = key_open(&machine->key);
    if (err < 0) return err;
    err = clock_open(&machine->clock);
    if (err < 0) {
        key_close(&machine->key);
        return err;
    }
    err = screen_open_sized(&machine->screen, mode);
    if (err < 0) {
        clock_close(&machine->clock);
        key_close(&machine->key);
        return err;
    }
    return Success;
}

void machine_close(Machine *machine) {
    // The report printed after this names the cause of a failed open or
    // read from errno; closing the window may change it.
    const int failing_error = errno;
    screen_close(&machine->screen);
    clock_close(&machine->clock);
    key_close(&machine->key);
    errno = failing_error;
}

void machine_idle(Machine *machine, Ulong end_time) {
    screen_show(&machine->screen);
    const Ulong now = clock_ticks(&machine->clock);
    const auto units_left = static_cast<Long>(end_time - now);
    if (units_left <= 0) return;
    const std::int64_t nanos =
        (static_cast<std::int64_t>(units_left) * 1'000'000'000 + machine->clock.speed - 1) /
        machine->clock.speed;
    device_wait(nanos);
}

void machine_wait_key(Machine *machine) {
    screen_show(&machine->screen);
    key_read(&machine->key);
}

void machine_set_title(const char *title) {
    device_display_set_title(title);
}

void machine_set_fullscreen(bool fullscreen) {
    device_display_set_fullscreen(fullscreen);
}

void machine_set_display(DisplayChoice choice, TerminalMode mode) {
    device_display_choose(choice, mode);
}
