// A fixed table of paths, read by the handler: nothing in it allocates or
// locks, so that it stays safe to run whatever the interrupted thread held.
#include "platform/posix/signals.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {

enum : int { SlotFree = 0, SlotWriting = 1, SlotArmed = 2 };
enum : int { SlotCount = 64 };

struct Slot {
    std::atomic<int> state{SlotFree};
    char path[PATH_MAX];
};

Slot slots[SlotCount];

// Other threads go on while the handler runs on one of them. A temporary
// is made inside a count of makings that the handler waits to drop to
// none before it removes what is named, and once it has begun none is
// made: no file made after it looked is left behind.
std::atomic<int> making{0};
std::atomic<bool> stopping{false};
thread_local bool making_here = false; // this thread is inside a making

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

void on_stop_signal(int sig) {
    const int saved_errno = errno;
    stopping.store(true);
    // A making that this handler interrupted on its own thread goes no
    // further: the signal ends the process as soon as the handler returns.
    const int own = making_here ? 1 : 0;
    for (long spins = 0; making.load() > own && spins < 10'000'000; ++spins) {
    }
    for (Slot &slot : slots)
        if (slot.state.load() == SlotArmed) unlink(slot.path);
    // Blocked while this handler runs, the signal raised again is delivered
    // with its default action as soon as the handler returns.
    signal(sig, SIG_DFL);
    raise(sig);
    errno = saved_errno;
}

void install_handlers() {
    for (const int sig : stop_signals) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        sigemptyset(&action.sa_mask);
        // The other stop signals wait too: one handler at a time.
        for (const int other : stop_signals)
            sigaddset(&action.sa_mask, other);
        action.sa_flags = SA_RESTART;
        sigaction(sig, &action, nullptr);
    }
}

struct sigaction saved_actions[NSIG];
bool caught[NSIG];

} // namespace

bool signals_catch(int sig, void (*handler)(int), int also_blocked) {
    if (sig <= 0 || sig >= NSIG) return false;
    struct sigaction &saved = saved_actions[sig];
    if (sigaction(sig, nullptr, &saved) != 0) return false;
    if (!(saved.sa_flags & SA_SIGINFO) && saved.sa_handler == SIG_IGN) return false;
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    if (also_blocked > 0) sigaddset(&action.sa_mask, also_blocked);
    caught[sig] = sigaction(sig, &action, nullptr) == 0;
    return caught[sig];
}

void signals_release(int sig) {
    if (sig <= 0 || sig >= NSIG) return;
    if (caught[sig]) sigaction(sig, &saved_actions[sig], nullptr);
    caught[sig] = false;
}

bool signals_make_begin() {
    making.fetch_add(1);
    making_here = true;
    if (!stopping.load()) return true;
    signals_make_end();
    return false;
}

void signals_make_end() {
    making_here = false;
    making.fetch_sub(1);
}

int signals_remove_on_stop(const char *path) {
    static std::once_flag installed;
    std::call_once(installed, install_handlers);
    if (std::strlen(path) >= PATH_MAX) return -1;
    for (int i = 0; i < SlotCount; ++i) {
        int expected = SlotFree;
        if (!slots[i].state.compare_exchange_strong(expected, SlotWriting)) continue;
        std::strcpy(slots[i].path, path);
        slots[i].state.store(SlotArmed);
        return i;
    }
    return -1;
}

void signals_forget(int slot) {
    if (slot < 0 || slot >= SlotCount) return;
    slots[slot].state.store(SlotFree);
}
