// The encoder: pictures and colour tables in, an FLC or an FLI out, into a
// file through the output layer or into memory.
#include "api/api.h"
#include "output_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The name under which a flic just made is kept while the check reads it.
const char check_name[] = "\x01kineshow encoded\x01";

// Frees a half-built encoder when new_encoder returns early or throws. kineshow_encoder_free takes
// the library lock again while api_run holds it, which works only because that lock is recursive;
// it sets no failure text, so the one api_fail has just recorded stays.
struct EncoderFreer {
    void operator()(kineshow_encoder *enc) const { kineshow_encoder_free(enc); }
};

kineshow_status new_encoder(const kineshow_encode_params *p, kineshow_encoder **out) {
    // Both sides are held to 1..32767 before anything narrows them, so the casts to Ushort below
    // lose nothing; the area then has a bound of its own.
    if (p->width < 1 || p->height < 1 || p->width > 0x7FFF || p->height > 0x7FFF ||
        static_cast<long long>(p->width) * p->height > FlicMaxPixels)
        return api_fail(KINESHOW_CANNOT_ENCODE, "picture size " + std::to_string(p->width) + "x" +
                                                    std::to_string(p->height));
    std::unique_ptr<kineshow_encoder, EncoderFreer> enc(new kineshow_encoder{});
    EncodeParams &params = enc->params;
    params.width = static_cast<Ushort>(p->width);
    params.height = static_cast<Ushort>(p->height);
    params.speed_ms = p->speed_ms;
    params.fli = p->fli != 0;
    params.aspect_given = p->aspect_given != 0;
    params.aspect_dx = p->aspect_dx;
    params.aspect_dy = p->aspect_dy;
    enc->check = p->check != 0;
    std::string error;
    if (!flic_encoder_begin(&enc->enc, &params, nullptr, &error))
        return api_fail(KINESHOW_CANNOT_ENCODE, error);
    *out = enc.release();
    return KINESHOW_OK;
}

// Every check comes before the copying, so a refused argument leaves enc->frame as it was. The
// caller's last row needs only width bytes, not a full stride: at 320x200 with stride 384, 199 *
// 384 + 320 = 76736 bytes are read and 64000 kept.
kineshow_status add_frame(kineshow_encoder *enc, const std::uint8_t *pixels, std::size_t stride,
                          const std::uint8_t colors6[768]) {
    const std::size_t width = enc->params.width, height = enc->params.height;
    if (enc->finished) return api_fail(KINESHOW_INVALID, "the encoder is finished");
    if (stride < width) return api_fail(KINESHOW_INVALID, "stride less than the width");
    for (std::size_t i = 0; i < 3 * ColorCount; ++i)
        if (colors6[i] > 63)
            return api_fail(KINESHOW_INVALID,
                            "colour component " + std::to_string(colors6[i]) + " over 63");
    EncodeFrame &frame = enc->frame;
    frame.pixels.resize(width * height);
    // Closes the rows up, dropping whatever lies between width and stride.
    for (std::size_t y = 0; y < height; ++y)
        std::memcpy(frame.pixels.data() + y * width, pixels + y * stride, width);
    // Copying the table whole relies on Color being three packed bytes in the order r, g, b, as in
    // colors6.
    std::memcpy(frame.colors, colors6, sizeof frame.colors);
    std::string error;
    if (!flic_encoder_add(&enc->enc, &frame, &error))
        return api_fail(KINESHOW_CANNOT_ENCODE, error);
    return KINESHOW_OK;
}

// Codes the ring frame and completes the flic into *bytes; with the check,
// decodes it and compares every frame with what was added.
kineshow_status finish(kineshow_encoder *enc, std::vector<Uchar> *bytes) {
    if (enc->finished) return api_fail(KINESHOW_INVALID, "the encoder is finished");
    if (enc->enc.frames == 0) return api_fail(KINESHOW_INVALID, "no frame was added");
    // Set before the coding starts, so a failure there, in the check or in the later writing is
    // final: the encoder then refuses both adding and finishing. The refusal for having no frames
    // comes earlier and leaves it open for more.
    enc->finished = true;
    std::string error;
    if (!flic_encoder_finish(&enc->enc, bytes, &error))
        return api_fail(KINESHOW_CANNOT_ENCODE, error);
    if (!enc->check) return KINESHOW_OK;
    // The check opens the flic by name, so the bytes are lent to the files layer under check_name.
    // One fixed name is enough, as api_run lets one call through at a time.
    const ErrCode kept =
        file_keep_in_memory(check_name, bytes->data(), static_cast<Ulong>(bytes->size()));
    if (kept < 0) return api_fail_err(kept);
    const bool same =
        flic_encode_check_digests(check_name, &enc->params, &enc->enc.digests, &error);
    // Dropped whatever the comparison said, before its result is looked at.
    file_keep_in_memory(check_name, nullptr, 0);
    if (!same) return api_fail(KINESHOW_CHECK_FAILED, error);
    return KINESHOW_OK;
}

// The flic is complete in memory, and checked if that was asked for, before the output is opened,
// so a failure to encode never touches path.
kineshow_status finish_to_file(kineshow_encoder *enc, const char *path) {
    std::vector<Uchar> bytes;
    const kineshow_status status = finish(enc, &bytes);
    if (status < 0) return status;
    OutputFile out;
    std::string error;
    if (!output_file_open(&out, path, {}, false, &error)) return api_fail(KINESHOW_WRITE, error);
    if (!output_file_write(&out, bytes.data(), bytes.size())) {
        // Taken before the discard, whose own calls may change errno.
        const int write_error = errno;
        output_file_discard(&out);
        return api_fail(KINESHOW_WRITE,
                        flic_printable_name(path) + ": " + std::strerror(write_error));
    }
    if (!output_file_commit(&out, &error)) return api_fail(KINESHOW_WRITE, error);
    return KINESHOW_OK;
}

kineshow_status finish_to_memory(kineshow_encoder *enc, void **out, std::size_t *size) {
    std::vector<Uchar> bytes;
    const kineshow_status status = finish(enc, &bytes);
    if (status < 0) return status;
    // malloc(0) may return null, which would pass for a lack of memory, so an empty result asks
    // for one byte. The copy is needed because the caller releases it with kineshow_free, which
    // calls free, and a vector's storage cannot be given away.
    void *copy = std::malloc(bytes.empty() ? 1 : bytes.size());
    // api_run turns this into KINESHOW_NO_MEMORY.
    if (copy == nullptr) throw std::bad_alloc();
    std::memcpy(copy, bytes.data(), bytes.size());
    *out = copy;
    *size = bytes.size();
    return KINESHOW_OK;
}

} // namespace

extern "C" {

KINESHOW_API kineshow_status kineshow_encoder_new(const kineshow_encode_params *params,
                                                  kineshow_encoder **out) {
    // Cleared before the arguments are judged, so that a failed call leaves null in *out.
    if (out != nullptr) *out = nullptr;
    if (params == nullptr || out == nullptr) return api_fail(KINESHOW_INVALID);
    return api_run([&] { return new_encoder(params, out); });
}

KINESHOW_API kineshow_status kineshow_encoder_add(kineshow_encoder *enc, const uint8_t *pixels,
                                                  size_t stride, const uint8_t colors6[768]) {
    if (enc == nullptr || pixels == nullptr || colors6 == nullptr)
        return api_fail(KINESHOW_INVALID);
    return api_run([&] { return add_frame(enc, pixels, stride, colors6); });
}

// Finishing, whether it succeeds or not, does not free the encoder; the caller still owes it a
// kineshow_encoder_free.
KINESHOW_API kineshow_status kineshow_encoder_finish(kineshow_encoder *enc, const char *path) {
    if (enc == nullptr || path == nullptr) return api_fail(KINESHOW_INVALID);
    return api_run([&] { return finish_to_file(enc, path); });
}

KINESHOW_API kineshow_status kineshow_encoder_finish_memory(kineshow_encoder *enc, void **bytes,
                                                            size_t *size) {
    if (bytes != nullptr) *bytes = nullptr;
    if (size != nullptr) *size = 0;
    if (enc == nullptr || bytes == nullptr || size == nullptr) return api_fail(KINESHOW_INVALID);
    return api_run([&] { return finish_to_memory(enc, bytes, size); });
}

KINESHOW_API void kineshow_encoder_free(kineshow_encoder *enc) {
    // A null enc needs no test, as deleting null does nothing.
    api_run([&] {
        delete enc;
        return KINESHOW_OK;
    });
}

} // extern "C"
