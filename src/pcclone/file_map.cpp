// Mapped files, and the SIGBUS handler that keeps a read of a file cut
// short under the mapping from ending the process.
#include "pcclone/file_map.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Mappings the handler knows; more at once are read instead of mapped.
constexpr int Slots = 64;

struct Slot {
    std::atomic<std::uintptr_t> begin{0}; // 0: free
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> cut{false};
};

Slot slots[Slots];
std::mutex slots_lock; // taken to claim or free a slot; never by the handler
std::uintptr_t page_size = 4096;
struct sigaction previous_action {};

void pass_on(int signal, siginfo_t *info, void *context) {
    if ((previous_action.sa_flags & SA_SIGINFO) != 0 && previous_action.sa_sigaction != nullptr) {
        previous_action.sa_sigaction(signal, info, context);
        return;
    }
    if (previous_action.sa_handler != SIG_DFL && previous_action.sa_handler != SIG_IGN) {
        previous_action.sa_handler(signal);
        return;
    }
    // With the default action back, the read faults again and ends the
    // process as it would have without this handler.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
}

void on_bus_error(int signal, siginfo_t *info, void *context) {
    const int saved_errno = errno;
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Slot &slot : slots) {
        const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        if (begin == 0 || address < begin || address >= slot.end.load(std::memory_order_acquire))
            continue;
        void *page = reinterpret_cast<void *>(address & ~(page_size - 1));
        if (mmap(page, page_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
            MAP_FAILED) {
            slot.cut.store(true, std::memory_order_release);
            errno = saved_errno;
            return;
        }
        break;
    }
    errno = saved_errno;
    pass_on(signal, info, context);
}

// Puts the handler in place unless it is there already. Checked at every
// mapping: a program that set its own handler since is kept behind it.
bool hold_bus_errors() {
    struct sigaction current {};
    if (sigaction(SIGBUS, nullptr, &current) != 0) return false;
    if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == on_bus_error) return true;
    struct sigaction ours {};
    ours.sa_sigaction = on_bus_error;
    ours.sa_flags = SA_SIGINFO | SA_RESTART;
    sigfillset(&ours.sa_mask);
    previous_action = current;
    return sigaction(SIGBUS, &ours, nullptr) == 0;
}

} // namespace

bool file_map_open(int fd, std::size_t size, FileMap *map) {
    *map = FileMap{};
    if (size == 0) return false;
    std::lock_guard<std::mutex> hold(slots_lock);
    int free_slot = -1;
    for (int i = 0; i < Slots && free_slot < 0; ++i)
        if (slots[i].begin.load(std::memory_order_relaxed) == 0) free_slot = i;
    if (free_slot < 0) return false;
    if (const long page = sysconf(_SC_PAGESIZE); page > 0)
        page_size = static_cast<std::uintptr_t>(page);
    if (!hold_bus_errors()) return false;
    void *bytes = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (bytes == MAP_FAILED) return false;
    Slot &slot = slots[free_slot];
    slot.cut.store(false, std::memory_order_relaxed);
    slot.end.store(reinterpret_cast<std::uintptr_t>(bytes) + size, std::memory_order_release);
    slot.begin.store(reinterpret_cast<std::uintptr_t>(bytes), std::memory_order_release);
    *map = FileMap{static_cast<const unsigned char *>(bytes), size, free_slot};
    return true;
}

bool file_map_was_cut(const FileMap *map) {
    return map->slot >= 0 && slots[map->slot].cut.load(std::memory_order_acquire);
}

void file_map_close(FileMap *map) {
    if (map->slot < 0) return;
    {
        std::lock_guard<std::mutex> hold(slots_lock);
        slots[map->slot].begin.store(0, std::memory_order_release);
    }
    munmap(const_cast<unsigned char *>(map->bytes), map->size);
    *map = FileMap{};
}
