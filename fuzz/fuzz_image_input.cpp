// flicmake's image input: the input is a PNG or GIF file, decoded from
// memory as flicmake decodes a file it has read, then coded as a flic and
// checked through the reader as flicmake checks what it writes.
#include "flic_encoder.h"
#include "image_input.h"
#include "kineshow.h"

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

// Codes the frames and checks them. Any difference the check finds is a
// fault of the encoder; in the alloc-fail variant the reader may run out
// of memory, which is not one.
void code_and_check(const InputFrames *input) {
    const Long speed = input->gif_delay_ms >= 0 ? std::min<Long>(input->gif_delay_ms, 65535) : 70;
    const EncodeParams params{input->width, input->height, speed, false};
    std::vector<Uchar> bytes;
    std::string error;
    if (!flic_encode(&params, &input->frames, &bytes, nullptr, &error)) {
        if (input->frames.size() <= 0xFFFF) std::abort();
        return;
    }
    if (file_keep_in_memory(made_name, bytes.data(), static_cast<Ulong>(bytes.size())) < 0) return;
    if (flic_encode_check(made_name, &params, &input->frames, &error)) return;
    if (error.find(flic_err_string(ErrNoMemory)) == std::string::npos) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    InputFrames input;
    std::string error;
    // Every refusal has its one line.
    if (!input_load_bytes(data, size, "fuzz-input", budget, &input, &error)) {
        if (error.empty() || error.find('\n') != std::string::npos) std::abort();
        return 0;
    }
    if (input.frames.empty() || input.width == 0 || input.height == 0) std::abort();
    try {
        code_and_check(&input);
    } catch (const std::bad_alloc &) {
    }
    return 0;
}
