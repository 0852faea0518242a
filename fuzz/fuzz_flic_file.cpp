// The whole player path: the input is a flic file, opened by its name,
// centred on the 320 x 200 screen, played once and then looped.
#include "flic.h"
#include "front_end.h"
#include "fuzz_devices.h"
#include "playback.h"

#include <algorithm>
#include <cstdint>

namespace {

// However many frames a header claims, one play draws at most this many.
constexpr int most_frames = 48;

// The input goes to the file layer's memory under this name; no file on
// disk is involved.
constexpr char memory_file_name[] = "fuzz-input.flc";

// False for want of memory, in the alloc-fail variant.
bool put_input(const std::uint8_t *data, std::size_t size) {
    return file_keep_in_memory(memory_file_name, data, static_cast<Ulong>(size)) >= 0;
}

// Opens the flic and the machine as the player does; false when either
// fails. The fuzz display always opens: the machine fails only for want of
// memory, in the alloc-fail variant.
bool open_both(Flic *flic, Machine *machine) {
    if (flic_open_any_picture(flic, memory_file_name) < 0) return false;
    if (machine_open(machine) < 0) {
        flic_close(flic);
        return false;
    }
    center_flic(flic, &machine->screen);
    return true;
}

void close_both(Flic *flic, Machine *machine) {
    machine_close(machine);
    flic_close(flic);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (!put_input(data, size)) return 0;
    Flic flic;
    Machine machine;

    // One pass: frames 1 to the header's count, each with its wait; a key
    // ends it once the bound is reached.
    fuzz_devices::reset(most_frames + 1);
    if (!open_both(&flic, &machine)) return 0;
    const int frames = flic.head.frames;
    flic_play_once(&flic, &machine);
    close_both(&flic, &machine);

    // The loop: frame 1, the rest, the ring frame and frame 2 once more
    // after the seek back; the key comes at the wait after that, or at the
    // bound. Each byte of the input is decoded about twice in all.
    fuzz_devices::reset(std::min(frames + 2, most_frames));
    if (!open_both(&flic, &machine)) return 0;
    flic_play_loop(&flic, &machine);
    close_both(&flic, &machine);
    return 0;
}
