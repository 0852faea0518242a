// The check that every written flic passes before it is kept: decode it
// through the reader, as a player would, and compare each frame.
#include "flic.h"
#include "flic_encoder.h"

#include <cstdint>
#include <cstring>

namespace {

// A 64-bit digest of bytes, eight at a time: each word is mixed into the
// state by multiplication and rotation, the tail and the length are mixed
// in last, and a final avalanche spreads every bit over the whole result.
// A changed byte changes the digest but for a chance of one in 2^64.
std::uint64_t rotate(std::uint64_t v, int by) {
    return (v << by) | (v >> (64 - by));
}

std::uint64_t digest_bytes(const Uchar *data, std::size_t size) {
    const std::uint64_t k1 = 0x9E3779B97F4A7C15u, k2 = 0xC2B2AE3D27D4EB4Fu;
    std::uint64_t h = 0xCBF29CE484222325u; // the FNV-1a 64 offset basis
    std::size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        std::uint64_t w;
        std::memcpy(&w, data + at, 8);
        h = rotate(h ^ (w * k1), 29) * k2;
    }
    std::uint64_t tail = 0;
    for (std::size_t i = at; i < size; ++i)
        tail |= std::uint64_t{data[i]} << (8 * (i - at));
    h = rotate(h ^ (tail * k1), 29) * k2;
    h ^= size;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDu;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53u;
    h ^= h >> 33;
    return h;
}

std::uint64_t digest_colors(const Color *colors) {
    Uchar table[3 * ColorCount];
    for (int i = 0; i < ColorCount; ++i) {
        table[3 * i] = colors[i].r;
        table[3 * i + 1] = colors[i].g;
        table[3 * i + 2] = colors[i].b;
    }
    return digest_bytes(table, sizeof table);
}

// Empty when the screen shows the frame; otherwise what differs.
std::string difference(const Screen *s, std::size_t pixels, const FrameDigest *want) {
    if (digest_bytes(s->pixels, pixels) != want->pixels) return "picture";
    if (digest_colors(s->colors) != want->colors) return "colours";
    return {};
}

bool check_frames(Flic *flic, Screen *screen, std::size_t pixels,
                  const std::vector<FrameDigest> *digests, std::string *error) {
    const std::size_t count = digests->size();
    FlicWalk walk;
    flic_walk_begin(&walk, flic, screen, true);
    // Frames 1 to N, then the ring frame, which must bring back frame 1.
    for (std::size_t i = 0; i <= count; ++i) {
        const FrameDigest *want = &(*digests)[i < count ? i : 0];
        const std::string which = i < count ? "frame " + std::to_string(i + 1) : "the ring frame";
        const ErrCode err = flic_walk_next(&walk);
        if (err != Success) {
            *error = "check failed: " + which + " cannot be read back" +
                     (err < 0 ? std::string(": ") + flic_err_string(err) : std::string());
            return false;
        }
        if (const std::string what = difference(screen, pixels, want); !what.empty()) {
            *error = "check failed: the " + what + " of " + which + " decode differently";
            return false;
        }
    }
    if (file_bytes_left(flic->handle) != 0) {
        *error = "check failed: bytes after the ring frame";
        return false;
    }
    return true;
}

bool check_head(const FlicHead *head, const EncodeParams *params, std::size_t frames,
                std::string *error) {
    const Long speed =
        params->fli ? flic_encode_fli_speed(params->speed_ms) * 1000 / 70 : params->speed_ms;
    if (head->type != (params->fli ? FLI_TYPE : FLC_TYPE) || head->frames != frames ||
        head->width != params->width || head->height != params->height || head->speed != speed) {
        *error = "check failed: the header reads back differently";
        return false;
    }
    return true;
}

} // namespace

FrameDigest flic_frame_digest(const EncodeFrame *frame) {
    return FrameDigest{digest_bytes(frame->pixels.data(), frame->pixels.size()),
                       digest_colors(frame->colors)};
}

bool flic_encode_check_digests(const char *path, const EncodeParams *params,
                               const std::vector<FrameDigest> *digests, std::string *error) {
    Flic flic{};
    const ErrCode err = flic_open(&flic, path);
    if (err < 0) {
        *error = std::string("check failed: ") + flic_err_string(err);
        return false;
    }
    bool ok = check_head(&flic.head, params, digests->size(), error);
    Screen screen{};
    if (ok && screen_open_memory(&screen, static_cast<Short>(params->width),
                                 static_cast<Short>(params->height)) < 0) {
        *error = std::string("check failed: ") + flic_err_string(ErrNoMemory);
        ok = false;
    }
    const std::size_t pixels = static_cast<std::size_t>(params->width) * params->height;
    if (ok) ok = check_frames(&flic, &screen, pixels, digests, error);
    screen_close(&screen);
    flic_close(&flic);
    return ok;
}

bool flic_encode_check(const char *path, const EncodeParams *params,
                       const std::vector<EncodeFrame> *frames, std::string *error) {
    std::vector<FrameDigest> digests;
    digests.reserve(frames->size());
    for (const EncodeFrame &f : *frames)
        digests.push_back(flic_frame_digest(&f));
    return flic_encode_check_digests(path, params, &digests, error);
}
