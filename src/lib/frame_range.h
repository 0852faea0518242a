// A range of frames as the tools' --frames takes it: "A-B", "A-", "-B" or
// "A", counting from 1 as the tools print frames, where A and B are a
// number or "ring", the ring frame that follows the last one. "A-" runs to
// the last frame and leaves the ring frame out; "-ring" is every frame and
// the ring frame.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

// What stands for the ring frame, and for "to the last frame", before the
// flic's count of frames is known; no frame number reaches either.
enum : unsigned { FrameRangeRing = 0x10000u, FrameRangeLast = 0x10001u };

struct FrameRange {
    unsigned first = 1;
    unsigned last = FrameRangeLast;
};

// One end: a number from 1 in decimal, or "ring".
inline bool frame_range_parse_end(const char *text, std::size_t length, unsigned *frame) {
    if (length == 4 && std::strncmp(text, "ring", 4) == 0) {
        *frame = FrameRangeRing;
        return true;
    }
    if (length == 0 || length > 5) return false;
    unsigned value = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    if (value < 1 || value > 0xFFFFu) return false;
    *frame = value;
    return true;
}

// False for a text of any other form, and for a range whose end comes
// before its start.
inline bool frame_range_parse(const char *text, FrameRange *range) {
    if (text == nullptr) return false;
    const char *dash = std::strchr(text, '-');
    const std::size_t length = std::strlen(text);
    FrameRange parsed;
    if (dash == nullptr) {
        if (!frame_range_parse_end(text, length, &parsed.first)) return false;
        parsed.last = parsed.first;
    } else {
        const std::size_t head = static_cast<std::size_t>(dash - text);
        const std::size_t tail = length - head - 1;
        if (head == 0 && tail == 0) return false;
        if (head != 0 && !frame_range_parse_end(text, head, &parsed.first)) return false;
        if (tail != 0 && !frame_range_parse_end(dash + 1, tail, &parsed.last)) return false;
    }
    if (parsed.last == FrameRangeLast ? parsed.first == FrameRangeRing : parsed.last < parsed.first)
        return false;
    *range = parsed;
    return true;
}

// The range for a flic whose pass has frames frames (the ring frame is
// frames + 1): false, with *why one line, when it names a frame the flic
// does not have.
inline bool frame_range_resolve(const FrameRange *range, unsigned frames, unsigned *first,
                                unsigned *last, std::string *why) {
    const auto at = [frames](unsigned end) { return end == FrameRangeRing ? frames + 1 : end; };
    *first = at(range->first);
    *last = range->last == FrameRangeLast ? frames : at(range->last);
    const unsigned beyond =
        range->first != FrameRangeRing && *first > frames                                  ? *first
        : range->last != FrameRangeRing && range->last != FrameRangeLast && *last > frames ? *last
                                                                                           : 0;
    if (beyond == 0 && *first <= *last) return true;
    *why = "no frame " + std::to_string(beyond != 0 ? beyond : *first) + ": the flic has " +
           std::to_string(frames) + (frames == 1 ? " frame" : " frames");
    return false;
}

// The range as it was given, for messages.
inline std::string frame_range_text(const FrameRange *range) {
    const auto end = [](unsigned frame) {
        return frame == FrameRangeRing ? std::string("ring") : std::to_string(frame);
    };
    if (range->first == range->last) return end(range->first);
    return end(range->first) + "-" + (range->last == FrameRangeLast ? "" : end(range->last));
}
