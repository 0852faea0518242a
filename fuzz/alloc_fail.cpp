// The alloc-fail variant of a fuzz target: allocations of the code under
// test fail at random, so that its ErrNoMemory paths run. The variant is
// linked with malloc, calloc, realloc, the nothrow forms of new and the
// target's entry wrapped (ld's --wrap): while an input runs, each of those
// allocations fails with odds that the input picks, in a sequence seeded
// from the input's bytes, so that a finding replays the same way. The
// throwing forms of new are left alone: the code under test has no answer
// to them but to end.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>

extern "C" {
void *__real_malloc(std::size_t size);
void *__real_calloc(std::size_t count, std::size_t size);
void *__real_realloc(void *block, std::size_t size);
void *__real__ZnwmRKSt9nothrow_t(std::size_t size, const std::nothrow_t &tag);
void *__real__ZnamRKSt9nothrow_t(std::size_t size, const std::nothrow_t &tag);
int __real_LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);
}

namespace {

bool running = false;
std::uint64_t state = 1;
unsigned odds_shift = 1; // one allocation in 2^odds_shift fails

bool allocation_fails() {
    if (!running) return false;
    state ^= state << 13; // xorshift64
    state ^= state >> 7;
    state ^= state << 17;
    if ((state >> 32) % (1u << odds_shift) != 0) return false;
    errno = ENOMEM;
    return true;
}

std::uint64_t seed_of(const std::uint8_t *data, std::size_t size) {
    std::uint64_t hash = 0xCBF29CE484222325; // FNV-1a
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= 0x100000001B3;
    }
    return hash;
}

} // namespace

extern "C" {

void *__wrap_malloc(std::size_t size) {
    return allocation_fails() ? nullptr : __real_malloc(size);
}

void *__wrap_calloc(std::size_t count, std::size_t size) {
    return allocation_fails() ? nullptr : __real_calloc(count, size);
}

void *__wrap_realloc(void *block, std::size_t size) {
    return allocation_fails() ? nullptr : __real_realloc(block, size);
}

void *__wrap__ZnwmRKSt9nothrow_t(std::size_t size, const std::nothrow_t &tag) {
    return allocation_fails() ? nullptr : __real__ZnwmRKSt9nothrow_t(size, tag);
}

void *__wrap__ZnamRKSt9nothrow_t(std::size_t size, const std::nothrow_t &tag) {
    return allocation_fails() ? nullptr : __real__ZnamRKSt9nothrow_t(size, tag);
}

// Odds from one in 2 to one in 32, different from input to input.
int __wrap_LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::uint64_t seed = seed_of(data, size);
    odds_shift = 1 + static_cast<unsigned>((seed >> 59) % 5);
    state = seed | 1;
    running = true;
    const int result = __real_LLVMFuzzerTestOneInput(data, size);
    running = false;
    return result;
}

} // extern "C"
