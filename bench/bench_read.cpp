// bench_read FILE...: what reading a file's bytes costs before any frame is
// decoded, the floor under bench_decode's "file" column: microseconds a
// megabyte, fastest of several passes, for
//   pread:    reads of 256 KiB into one buffer, as the file layer makes them;
//   mapping:  windows of 1 MiB mapped with their pages filled at once
//             (MAP_POPULATE) and unmapped behind, the cheapest mapping
//             whose resident memory stays bounded.
// Each byte is touched once, a cache line at a time, so that both ways
// bring every byte in. The clock is the thread's processor time; the file
// is read once first so that the page cache holds it. One thread.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t read_size = 256 * 1024;
constexpr std::size_t map_size = 1024 * 1024;
constexpr int passes = 5;

volatile unsigned long touched;

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Reads one byte of each cache line, so that the work is not optimised
// away and each line is brought in.
unsigned long touch(const unsigned char *bytes, std::size_t n) {
    unsigned long sum = 0;
    for (std::size_t i = 0; i < n; i += 64)
        sum += bytes[i];
    return sum;
}

// One pass of each way; false when a read or a mapping failed.
bool read_pass(int fd, std::size_t size, std::vector<unsigned char> *buffer, unsigned long *sum) {
    for (std::size_t at = 0; at < size; at += read_size) {
        const std::size_t want = std::min(read_size, size - at);
        const ssize_t got = pread(fd, buffer->data(), want, static_cast<off_t>(at));
        if (got != static_cast<ssize_t>(want)) return false;
        *sum += touch(buffer->data(), want);
    }
    return true;
}

bool map_pass(int fd, std::size_t size, unsigned long *sum) {
    for (std::size_t at = 0; at < size; at += map_size) {
        const std::size_t want = std::min(map_size, size - at);
        void *window =
            mmap(nullptr, want, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, static_cast<off_t>(at));
        if (window == MAP_FAILED) return false;
        *sum += touch(static_cast<const unsigned char *>(window), want);
        munmap(window, want);
    }
    return true;
}

bool measure(const char *name) {
    const int fd = open(name, O_RDONLY);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size <= 0) {
        std::fprintf(stderr, "bench_read: %s: %s\n", name,
                     fd < 0 ? std::strerror(errno) : "empty or unreadable");
        if (fd >= 0) close(fd);
        return false;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    std::vector<unsigned char> buffer(read_size);
    unsigned long sum = 0;
    double best_read = 1e30, best_map = 1e30;
    bool ok = read_pass(fd, size, &buffer, &sum); // fills the page cache
    for (int pass = 0; ok && pass < passes; ++pass) {
        double start = thread_seconds();
        ok = read_pass(fd, size, &buffer, &sum);
        best_read = std::min(best_read, thread_seconds() - start);
        start = thread_seconds();
        ok = ok && map_pass(fd, size, &sum);
        best_map = std::min(best_map, thread_seconds() - start);
    }
    close(fd);
    if (!ok) {
        std::fprintf(stderr, "bench_read: %s: a read or a mapping failed\n", name);
        return false;
    }
    const double megabytes = static_cast<double>(size) / 1e6;
    std::printf("%-50s %12zu %12.1f %12.1f\n", name, size, best_read * 1e6 / megabytes,
                best_map * 1e6 / megabytes);
    touched = sum; // so that the reads are kept
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_read FILE...\n");
        return 2;
    }
    std::printf("%-50s %12s %12s %12s\n", "file", "bytes", "pread us/MB", "mapping us/MB");
    bool ok = true;
    for (int i = 1; i < argc; ++i)
        ok = measure(argv[i]) && ok;
    std::printf("\npread: 256 KiB reads into one buffer; mapping: 1 MiB windows mapped with "
                "MAP_POPULATE and unmapped behind; fastest of %d passes; one thread.\n",
                passes);
    return ok ? 0 : 1;
}
