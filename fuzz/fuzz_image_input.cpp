// flicmake's image input: the input is a PNG or GIF file, decoded from
// memory a frame at a time as flicmake decodes a file it has read, each
// frame coded as it comes, and the flic checked through the reader as
// flicmake checks what it writes.
#include "flic.h"
#include "flic_encoder.h"
#include "image_input.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

// Far below flicmake's own budget, so that each input runs quickly: a
// screen of 1024 x 1024 once, or 4096 frames of 16 x 16.
constexpr long long budget = 1LL << 20;

// The flic goes to the file layer's memory under this name.
constexpr char made_name[] = "fuzz-made.flc";

// Reads the frames one at a time, codes each as it comes and checks the
// flic against the frames' digests, as flicmake does. Any difference the
// check finds is a fault of the encoder; in the alloc-fail variant the
// reader may run out of memory, which is not one.
void code_and_check(InputReader *input) {
    const Long speed = input->gif_delay_ms >= 0 ? std::min<Long>(input->gif_delay_ms, 65535) : 70;
    EncodeFrame frame{};
    bool done = false;
    std::string error;
    // Every refusal has its one line.
    if (!input_next_frame(input, &frame, &done, &error)) {
        if (error.empty() || error.find('\n') != std::string::npos) std::abort();
        return;
    }
    if (done || input->width == 0 || input->height == 0) std::abort();
    const EncodeParams params{input->width, input->height, speed, false};
    FlicEncoder enc;
    if (!flic_encoder_begin(&enc, &params, nullptr, &error)) std::abort();
    while (!done) {
        if (!flic_encoder_add(&enc, &frame, &error)) std::abort();
        if (!input_next_frame(input, &frame, &done, &error)) {
            if (error.empty() || error.find('\n') != std::string::npos) std::abort();
            return;
        }
    }
    std::vector<Uchar> bytes;
    if (!flic_encoder_finish(&enc, &bytes, &error)) std::abort();
    if (file_keep_in_memory(made_name, bytes.data(), static_cast<Ulong>(bytes.size())) < 0) return;
    if (flic_encode_check_digests(made_name, &params, &enc.digests, &error)) return;
    if (error.find(flic_err_string(ErrNoMemory)) == std::string::npos) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    InputReader input;
    std::string error;
    if (!input_open_bytes(data, size, "fuzz-input", budget, &input, &error)) {
        if (error.empty() || error.find('\n') != std::string::npos) std::abort();
        return 0;
    }
    try {
        code_and_check(&input);
    } catch (const std::bad_alloc &) {
    }
    input_close(&input);
    return 0;
}
