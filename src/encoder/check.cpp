// The check that every written flic passes before it is kept: decode it
// through the reader, as a player would, and compare each frame.
#include "flic_encoder.h"
#include "kineshow.h"

#include <cstring>

namespace {

// Empty when the screen shows the frame; otherwise what differs.
std::string difference(const Screen *s, const EncodeFrame *frame) {
    // The compare takes both pictures as unbroken rows with no padding, and its length comes from
    // the frame alone. The header check has to match width and height first, or the two buffers
    // could differ in size.
    if (std::memcmp(s->pixels, frame->pixels.data(), frame->pixels.size()) != 0) return "picture";
    for (int i = 0; i < ColorCount; ++i) {
        const Color &a = s->colors[i];
        const Color &b = frame->colors[i];
        if (a.r != b.r || a.g != b.g || a.b != b.b) return "colours";
    }
    return {};
}

// Reads one frame more than the list holds, then expects the end. The screen is carried from frame
// to frame, so each one is decoded over the picture before it. The list must not be empty, as the
// ring frame is compared with its first entry.
bool check_frames(Flic *flic, Screen *screen, const std::vector<EncodeFrame> *frames,
                  std::string *error) {
    const std::size_t count = frames->size();
    // Frames 1 to N, then the ring frame, which must bring back frame 1.
    for (std::size_t i = 0; i <= count; ++i) {
        // With 3 frames, i = 0 to 2 picks frames 1 to 3, and i = 3 wraps to the first again.
        const EncodeFrame *want = &(*frames)[i < count ? i : 0];
        const std::string which = i < count ? "frame " + std::to_string(i + 1) : "the ring frame";
        const ErrCode err = flic_next_frame(flic, screen);
        // An early end is not a negative status, so it is tested by itself and adds no error text.
        if (err < 0 || err == EndOfFlic) {
            *error = "check failed: " + which + " cannot be read back" +
                     (err < 0 ? std::string(": ") + flic_err_string(err) : std::string());
            return false;
        }
        if (const std::string what = difference(screen, want); !what.empty()) {
            *error = "check failed: the " + what + " of " + which + " decode differently";
            return false;
        }
    }
    if (flic_next_frame(flic, screen) != EndOfFlic) {
        *error = "check failed: bytes after the ring frame";
        return false;
    }
    return true;
}

bool check_head(const FlicHead *head, const EncodeParams *params, std::size_t frames,
                std::string *error) {
    // An FLI keeps its time in 1/70 s, so the expected value takes the same rounding: 5 units come
    // back as 5 * 1000 / 70 = 71 ms.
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

bool flic_encode_check(const char *path, const EncodeParams *params,
                       const std::vector<EncodeFrame> *frames, std::string *error) {
    Flic flic{};
    const ErrCode err = flic_open(&flic, path);
    if (err < 0) {
        *error = std::string("check failed: ") + flic_err_string(err);
        return false;
    }
    // From here failures only clear ok, so that both closes below are reached and error keeps the
    // first message.
    bool ok = check_head(&flic.head, params, frames->size(), error);
    Screen screen{};
    if (ok && screen_open_memory(&screen, static_cast<Short>(params->width),
                                 static_cast<Short>(params->height)) < 0) {
        *error = std::string("check failed: ") + flic_err_string(ErrNoMemory);
        ok = false;
    }
    if (ok) ok = check_frames(&flic, &screen, frames, error);
    screen_close(&screen);
    flic_close(&flic);
    return ok;
}
