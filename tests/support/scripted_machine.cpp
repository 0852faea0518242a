/*
 * Stands in for the platform's display, keyboard and clock, so that tests run on scripted time
 * without real waiting. The scripted functions set up keys, failures and stops in one shared
 * state, the device functions act on it, and the tests read back what was recorded. Time moves
 * only through advance, clock reads with a set cost, and device_wait. Keys start in pending and
 * move to pressed when device_key_peek finds them due. Call reset before each script, since the
 * state outlives a test.
 */
#include "scripted_machine.h"
#include "platform/device.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <gtest/gtest.h>

namespace scripted {
namespace {

struct PendingKey {
    std::int64_t at; // -1 when it comes by poll count
    int poll;
    Ushort word;
};

struct State {
    std::int64_t clock = 0;
    std::int64_t per_read = 0;
    bool display_fails = false;
    bool display_open = false;
    std::vector<PendingKey> pending;
    std::deque<Ushort> pressed;
    int polls = 0;
    std::vector<Show> shows;
    int sleeps = 0;
    std::int64_t slept = 0;
    std::vector<std::string> titles;
    bool opened_fullscreen = false;
    int shape_x = 0, shape_y = 0; // of the screen the display opened last
    int stop_at = 0;
    int stop_checks = 0;
};

State state;

// Moves keys whose time or poll has come into the pressed queue.
void press_due_keys() {
    // A key goes by time when at is 0 or more, otherwise by poll count. Keys found due in the same
    // poll are pressed in the order they were scripted, even if their times differ.
    auto due = [](const PendingKey &k) {
        return (k.at >= 0 && k.at <= state.clock) || (k.at < 0 && k.poll <= state.polls);
    };
    for (const PendingKey &k : state.pending)
        if (due(k)) state.pressed.push_back(k.word);
    state.pending.erase(std::remove_if(state.pending.begin(), state.pending.end(), due),
                        state.pending.end());
}

std::int64_t next_key_time() {
    std::int64_t next = -1;
    for (const PendingKey &k : state.pending)
        if (k.at >= 0 && (next < 0 || k.at < next)) next = k.at;
    return next;
}

} // namespace

void reset() {
    // Clears the script and the records; the calls below put back the display settings, which
    // State does not hold.
    state = State{};
    device_display_close();
    device_display_choose(DisplayAuto, TerminalModeAuto);
    device_display_set_fullscreen(false);
    device_display_set_title("KINESHOW");
}
void set_display_fails(bool fails) {
    state.display_fails = fails;
}
bool display_is_open() {
    return state.display_open;
}
// Unlike device_clock_nanos, this does not move the clock, so a test can look without changing the
// timing.
std::int64_t now() {
    return state.clock;
}
void advance(std::int64_t nanos) {
    state.clock += nanos;
}
void set_nanos_per_clock_read(std::int64_t nanos) {
    state.per_read = nanos;
}
// at_nanos must be 0 or more: a negative time would be taken for a key by poll count, due at the
// first poll.
void key_at(std::int64_t at_nanos, Ushort word) {
    state.pending.push_back({at_nanos, 0, word});
}
// Polls count from 1, because device_key_peek adds to the count before it looks for due keys.
void key_at_poll(int poll, Ushort word) {
    state.pending.push_back({-1, poll, word});
}
int polls() {
    return state.polls;
}
// Counts keys that were pressed but not yet taken, not those still pending.
int keys_waiting() {
    return static_cast<int>(state.pressed.size());
}
// From this check on, each one asks to stop; 0 turns that off.
void stop_at_check(int check) {
    state.stop_at = check;
}
int stop_checks() {
    return state.stop_checks;
}
const std::vector<Show> &shows() {
    return state.shows;
}
int sleeps() {
    return state.sleeps;
}
std::int64_t slept_nanos() {
    return state.slept;
}
const std::vector<std::string> &titles() {
    return state.titles;
}
bool opened_fullscreen() {
    return state.opened_fullscreen;
}
std::pair<int, int> opened_shape() {
    return {state.shape_x, state.shape_y};
}

} // namespace scripted

using scripted::state;

namespace {

bool scripted_may_choose() {
    return true;
}

ErrCode scripted_open(const Screen *s) {
    if (state.display_fails) return ErrDisplay;
    state.display_open = true;
    state.shape_x = s->shape_x;
    state.shape_y = s->shape_y;
    state.opened_fullscreen = device_display_fullscreen();
    return Success;
}

void scripted_close() {
    state.display_open = false;
    errno = EAGAIN; // as a window system may, while it closes
}

void scripted_set_title(const char *title) {
    state.titles.emplace_back(title);
}

// Pixels and colours are copied, so a recorded show keeps its picture when the screen is drawn on
// again.
void scripted_show(const Screen *s, Short top, Short bottom, bool all) {
    scripted::Show show{state.clock, top, bottom, all, s->width, s->height, {}, {}};
    show.pixels.assign(s->pixels, s->pixels + static_cast<long>(s->width) * s->height);
    std::copy(s->colors, s->colors + ColorCount, show.colors.begin());
    state.shows.push_back(std::move(show));
}

void scripted_pump() {}

bool scripted_wait_event(int) {
    return false;
}

// The scripted screen, the one display of the tests' machine.
const DisplayDevice scripted_display = {"scripted",     scripted_may_choose, scripted_open,
                                        scripted_close, scripted_show,       scripted_set_title,
                                        scripted_pump,  scripted_wait_event, false};

} // namespace

const DisplayDevice *const device_displays[] = {&scripted_display, nullptr};

// Returns the time before adding the cost of the read: at 5 ns a read, calls from 0 give 0, 5, 10.
std::int64_t device_clock_nanos() {
    const std::int64_t t = state.clock;
    state.clock += state.per_read;
    return t;
}

ErrCode device_keys_open() {
    return Success;
}
void device_keys_close() {}

// The key stays at the front until device_key_take removes it, so repeated peeks give the same
// word, yet each counts as a poll.
bool device_key_peek(Ushort *word) {
    ++state.polls;
    scripted::press_due_keys();
    if (state.pressed.empty()) return false;
    *word = state.pressed.front();
    return true;
}

bool device_stop_requested() {
    ++state.stop_checks;
    return state.stop_at > 0 && state.stop_checks >= state.stop_at;
}

void device_key_take() {
    if (!state.pressed.empty()) state.pressed.pop_front();
}

// Sleeping moves the clock: to the deadline, or to the next key if that
// comes sooner.
void device_wait(std::int64_t timeout_nanos) {
    ++state.sleeps;
    // A negative timeout means no deadline, kept as -1. With the clock at 100, a timeout of 50
    // gives 150; a key at 120 shortens that to 120, and 20 is added to slept.
    std::int64_t until = timeout_nanos >= 0 ? state.clock + timeout_nanos : -1;
    const std::int64_t key = scripted::next_key_time();
    // max keeps the clock from running backwards when a key's time has passed but no poll has
    // pressed it yet.
    if (key >= 0 && (until < 0 || key < until)) until = std::max(key, state.clock);
    const bool poll_key_pending =
        std::any_of(state.pending.begin(), state.pending.end(),
                    [](const scripted::PendingKey &k) { return k.at < 0; });
    if (until < 0 && poll_key_pending) return; // a later poll presses it
    if (until < 0) {
        // Nothing would ever end this wait: fail the test rather than hang.
        ADD_FAILURE() << "the machine waits for a key that the script never presses";
        // Gives the caller a key, so that a loop waiting for one can go on after the failure is
        // recorded.
        state.pressed.push_back(0x011B);
        return;
    }
    // Must come before the clock moves, or the difference would be 0. The key itself is pressed
    // only at the next peek.
    state.slept += until - state.clock;
    state.clock = until;
}
