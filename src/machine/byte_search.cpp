// Where two blocks of bytes first and last differ, a word at a time, and
// the plain forms, a byte at a time.
#include "pcclone.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

std::uint64_t load_word(const Uchar *at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// The byte of a word, in memory order, that is its first or last non-zero
// one.
std::size_t first_byte(std::uint64_t word) {
    const int zeros = std::endian::native == std::endian::little ? std::countr_zero(word)
                                                                 : std::countl_zero(word);
    return static_cast<std::size_t>(zeros / 8);
}

std::size_t last_byte(std::uint64_t word) {
    const int zeros = std::endian::native == std::endian::little ? std::countl_zero(word)
                                                                 : std::countr_zero(word);
    return static_cast<std::size_t>(7 - zeros / 8);
}

} // namespace

std::size_t bytes_first_difference(const Uchar *a, const Uchar *b, std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const std::uint64_t low = load_word(a + i) ^ load_word(b + i);
        const std::uint64_t high = load_word(a + i + 8) ^ load_word(b + i + 8);
        if ((low | high) == 0) continue;
        return low != 0 ? i + first_byte(low) : i + 8 + first_byte(high);
    }
    for (; i < n; ++i)
        if (a[i] != b[i]) return i;
    return n;
}

std::size_t bytes_difference_end(const Uchar *a, const Uchar *b, std::size_t n) {
    std::size_t end = n;
    for (; end >= 16; end -= 16) {
        const std::uint64_t high = load_word(a + end - 8) ^ load_word(b + end - 8);
        const std::uint64_t low = load_word(a + end - 16) ^ load_word(b + end - 16);
        if ((low | high) == 0) continue;
        return high != 0 ? end - 8 + last_byte(high) + 1 : end - 16 + last_byte(low) + 1;
    }
    for (; end > 0; --end)
        if (a[end - 1] != b[end - 1]) return end;
    return 0;
}

std::size_t bytes_first_difference_plain(const Uchar *a, const Uchar *b, std::size_t n) {
    std::size_t i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

std::size_t bytes_difference_end_plain(const Uchar *a, const Uchar *b, std::size_t n) {
    std::size_t end = n;
    while (end > 0 && a[end - 1] == b[end - 1])
        --end;
    return end;
}
