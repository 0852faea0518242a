// bench_decode FILE...: decodes every frame of one pass through each file
// into a memory screen of the flic's size, as flic2png does but without
// writing pictures, in two ways:
//   file:   the whole path, each frame read from the file (which the page
//           cache holds after the first pass) and decoded;
//   memory: the same frames decoded from the file's bytes held in memory,
//           so that no reading is involved.
// It prints the time per frame of each, their ratio, and the time per
// packet of the memory path (the packets of byte-run and delta chunks,
// counted here from the file), which is the drawing's cost on files made
// mostly of one such chunk kind.
//
// The clock is the thread's processor time (so that a busy machine's other
// work is not counted) and runs only around flic_next_frame; opening the
// file and the screen is left out. The two ways take turns, pass by pass,
// until each has been measured for at least half a second (--seconds S for
// another time); the figure of each is its fastest pass. One thread.
#include "flic.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <time.h>
#include <vector>

namespace {

using Bytes = std::vector<Uchar>;

struct Timing {
    double seconds = 0; // over all passes
    double best = 1e30; // the fastest pass
    long passes = 0;
    unsigned frames = 0; // decoded in one pass
    std::string error;
};

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct FlicFacts {
    unsigned width = 0, height = 0;
    unsigned long long packets = 0; // in one pass of frames 1 to the count
};

// Decodes one pass; false when the flic could not be opened or a frame
// failed, with the reason in the timing.
bool decode_pass(const char *name, Timing *timing) {
    Flic flic{};
    ErrCode err = flic_open(&flic, name);
    if (err < 0) {
        timing->error = flic_err_string(err);
        return false;
    }
    Screen screen{};
    if (const std::string problem = flic_picture_problem(&flic.head); !problem.empty()) {
        timing->error = problem;
        flic_close(&flic);
        return false;
    }
    if (screen_open_memory(&screen, static_cast<Short>(flic.head.width),
                           static_cast<Short>(flic.head.height)) < 0) {
        timing->error = "no screen of the flic's size";
        flic_close(&flic);
        return false;
    }
    unsigned decoded = 0;
    const double start = thread_seconds();
    for (unsigned i = 0; i < flic.head.frames; ++i) {
        err = flic_next_frame(&flic, &screen);
        if (err < 0 || err == EndOfFlic) break;
        ++decoded;
    }
    const double seconds = thread_seconds() - start;
    timing->seconds += seconds;
    timing->best = std::min(timing->best, seconds);
    timing->frames = decoded;
    ++timing->passes;
    if (err < 0)
        timing->error =
            "stopped after frame " + std::to_string(decoded) + ": " + flic_err_string(err);
    screen_close(&screen);
    flic_close(&flic);
    return err >= 0;
}

// ------------------------------------------- packets, counted from the file

unsigned le16(const Bytes &b, std::size_t at) {
    return at + 2 <= b.size() ? b[at] | (b[at + 1] << 8) : 0;
}
unsigned long le32(const Bytes &b, std::size_t at) {
    return at + 4 <= b.size() ? le16(b, at) | (static_cast<unsigned long>(le16(b, at + 2)) << 16)
                              : 0;
}

// The packets of one chunk's payload from..end, by its type; a payload
// that breaks off counts what it holds.
unsigned long long chunk_packets(const Bytes &b, std::size_t at, std::size_t end, unsigned type,
                                 unsigned width, unsigned height) {
    unsigned long long packets = 0;
    auto byte = [&](std::size_t i) { return i < end ? b[i] : 0; };
    if (type == 15) { // byte run: packets until the line is full
        for (unsigned y = 0; y < height && at < end; ++y) {
            ++at; // the line's packet count, unused
            for (unsigned x = 0; x < width && at < end; ++packets) {
                const auto size = static_cast<signed char>(byte(at++));
                x += static_cast<unsigned>(size < 0 ? -size : size);
                at += size < 0 ? static_cast<std::size_t>(-size) : 1;
            }
        }
    } else if (type == 12) { // byte delta
        const unsigned lines = le16(b, at + 2);
        at += 4;
        for (unsigned y = 0; y < lines && at < end; ++y) {
            const unsigned count = byte(at++);
            for (unsigned p = 0; p < count && at < end; ++p, ++packets) {
                const auto size = static_cast<signed char>(byte(at + 1));
                at += 2 + (size < 0 ? 1 : static_cast<std::size_t>(size));
            }
        }
    } else if (type == 7) { // word delta
        unsigned lines = le16(b, at);
        at += 2;
        while (lines > 0 && at + 2 <= end) {
            unsigned op = le16(b, at);
            at += 2;
            if ((op & 0xC000) == 0xC000) continue;
            if ((op & 0xC000) == 0x8000) {
                op = le16(b, at);
                at += 2;
            }
            for (unsigned p = 0; p < op && at < end; ++p, ++packets) {
                const auto size = static_cast<signed char>(byte(at + 1));
                at += 2 + (size < 0 ? 2 : 2 * static_cast<std::size_t>(size));
            }
            --lines;
        }
    }
    return packets;
}

FlicFacts facts_of(const Bytes &b) {
    FlicFacts facts;
    facts.width = le16(b, 8);
    facts.height = le16(b, 10);
    const unsigned frames = le16(b, 6);
    std::size_t at = le16(b, 4) == 0xAF12 ? le32(b, 80) : 128;
    for (unsigned f = 0; f < frames && at + 16 <= b.size(); ++f) {
        const std::size_t frame_end = std::min(b.size(), at + le32(b, at));
        const unsigned chunks = le16(b, at + 6);
        std::size_t chunk = at + 16;
        for (unsigned c = 0; c < chunks && chunk + 6 <= frame_end; ++c) {
            const std::size_t size = le32(b, chunk);
            if (size < 6) break;
            const std::size_t end = std::min(frame_end, chunk + size);
            facts.packets +=
                chunk_packets(b, chunk + 6, end, le16(b, chunk + 4), facts.width, facts.height);
            chunk += size;
        }
        if (le32(b, at) < 16) break;
        at += le32(b, at);
    }
    return facts;
}

bool read_whole(const char *name, Bytes *bytes) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

int main(int argc, char **argv) {
    double least_seconds = 0.5;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--seconds") == 0) {
        least_seconds = std::atof(argv[2]);
        first = 3;
    }
    if (first >= argc) {
        std::fputs("usage: bench_decode [--seconds S] FILE...\n", stderr);
        return 2;
    }
    int name_width = 4;
    for (int i = first; i < argc; ++i)
        name_width = std::max(name_width, static_cast<int>(std::strlen(argv[i])));
    std::printf("%-*s %10s %9s %6s %12s %12s %6s %10s %9s\n", name_width, "file", "bytes",
                "picture", "frames", "file us/fr", "memory us/fr", "ratio", "packets/fr",
                "ns/packet");
    int status = 0;
    for (int i = first; i < argc; ++i) {
        Bytes bytes;
        if (!read_whole(argv[i], &bytes)) {
            std::printf("%-*s  %s\n", name_width, argv[i], std::strerror(errno));
            status = 1;
            continue;
        }
        const std::string in_memory = std::string("memory:") + argv[i];
        if (file_keep_in_memory(in_memory.c_str(), bytes.data(), static_cast<Ulong>(bytes.size())) <
            0) {
            std::printf("%-*s  no memory for its bytes\n", name_width, argv[i]);
            status = 1;
            continue;
        }
        const FlicFacts facts = facts_of(bytes);
        Timing from_file, from_memory;
        while ((from_file.seconds < least_seconds || from_memory.seconds < least_seconds) &&
               from_file.passes < 100000) {
            if (!decode_pass(argv[i], &from_file) || !decode_pass(in_memory.c_str(), &from_memory))
                break;
        }
        const std::string error = !from_file.error.empty() ? from_file.error : from_memory.error;
        if (!error.empty()) {
            std::printf("%-*s  %s\n", name_width, argv[i], error.c_str());
            status = 1;
            continue;
        }
        const std::string picture =
            std::to_string(facts.width) + "x" + std::to_string(facts.height);
        const double frames = std::max(1U, from_file.frames);
        const double file_us = from_file.best / frames * 1e6;
        const double memory_us = from_memory.best / frames * 1e6;
        const double packets = static_cast<double>(facts.packets);
        std::printf("%-*s %10zu %9s %6u %12.2f %12.2f %6.2f %10.0f %9.1f\n", name_width, argv[i],
                    bytes.size(), picture.c_str(), from_file.frames, file_us, memory_us,
                    file_us / std::max(memory_us, 1e-9), packets / frames,
                    packets > 0 ? from_memory.best / packets * 1e9 : 0.0);
    }
    std::printf("\nfile: read and decoded from the file; memory: decoded from its bytes in "
                "memory; us/fr: microseconds a frame, fastest pass; ratio: file / memory; "
                "ns/packet: memory time over the byte-run and delta packets; one thread.\n");
    return status;
}
