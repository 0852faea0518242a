// The survey's report as text: the header's facts, a line per frame when
// asked, and the problems and notes; and each frame's entry and each
// problem as the report's format sets them aside.
#include "survey_parts.h"

#include <charconv>
#include <cstdarg>
#include <cstring>
#include <ctime>

namespace survey_parts {

// Any type other than FLI_TYPE comes out as "FLC", so the name means something only once is_flic
// is set; both reports ask for it under that check.
const char *kind_of(const FileInfo &info) {
    return info.head.type == FLI_TYPE ? "FLI" : "FLC";
}

// The frame count is widened first, so the product is worked out in long long: 100 frames at a
// frame_ms of 14 give 1400.
long long player_duration_ms(const FileInfo &info) {
    return static_cast<long long>(info.head.frames) * info.frame_ms;
}

// Milliseconds as the file asks them, exactly: count frames of its time
// per frame, (units / per_second) s each.
double asked_ms(const FileInfo &info, long long count) {
    const FlicFrameTime &t = info.frame_time;
    // The product stays in whole numbers and only the one division rounds, so no error builds up
    // over the frames. With units 5 and per_second 70, one frame is 5000 / 70 = 71.43 ms and 14
    // frames are exactly 1000 ms. per_second must not be 0.
    return static_cast<double>(count * t.units * 1000) / static_cast<double>(t.per_second);
}

std::map<std::string, unsigned> chunk_counts(const FileInfo &info) {
    std::map<std::string, unsigned> counts;
    // Counts are kept by type number but added up by name, so types that share a name become one
    // entry. The map also puts the names in sorted order for both reports.
    for (const auto &[type, count] : info.chunk_types)
        counts[flic_chunk_name(type)] += count;
    return counts;
}

bool put_text(std::FILE *out, std::string_view text) {
    // An empty text counts as written. True means that the stream took the bytes; what it still
    // buffers can fail later, at a flush or at the close.
    return std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

namespace {

// A creation or update stamp: MS-DOS date in the high word, time in the
// low. Many writers stored seconds since 1970 instead; that is shown when
// the value is no MS-DOS date.
std::string stamp_text(Ulong value) {
    if (value == 0) return "not set";
    // Seven bits of year from 1980, four of month, five of day, then five of hour, six of minute
    // and five of seconds halved. 0x58B16DAF splits into 0x58B1 and 0x6DAF, which is 2024-05-17
    // 13:45:30.
    const unsigned date = value >> 16, time = value & 0xFFFF;
    const unsigned year = 1980 + (date >> 9), month = (date >> 5) & 15, day = date & 31;
    const unsigned hour = time >> 11, minute = (time >> 5) & 63, second = (time & 31) * 2;
    char text[96];
    // The ranges decide which reading is shown. 800000000 is 0x2FAF0800, whose month field is 13,
    // so it goes on to be shown as seconds, 1995-05-09 06:13:20. A count of seconds whose fields
    // all happen to be in range is shown as an MS-DOS date, and the day is not checked against the
    // length of its month.
    if (month >= 1 && month <= 12 && day >= 1 && hour < 24 && minute < 60 && second < 60) {
        std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", year, month, day, hour,
                      minute, second);
        return text;
    }
    const auto seconds = static_cast<std::time_t>(value);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char unix_time[32];
    std::strftime(unix_time, sizeof unix_time, "%Y-%m-%d %H:%M:%S", &utc);
    std::snprintf(text, sizeof text, "0x%08X, no MS-DOS date (as seconds since 1970: %s UTC)",
                  static_cast<unsigned>(value), unix_time);
    return text;
}

std::string place_text(const FlicProblem &p) {
    // Frame 0 stands for the header, as frames are numbered from 1; the JSON report writes null
    // for it.
    const std::string where = p.frame == 0 ? "header" : "frame " + std::to_string(p.frame);
    return where + ", offset " + std::to_string(p.offset);
}

// Appends as printf would print.
[[gnu::format(printf, 2, 3)]] void append_format(std::string *out, const char *format, ...) {
    // Short texts are formatted here once; a longer one is measured by this first pass and
    // formatted again straight into the string. No argument may point into *out, as the resize can
    // move its bytes.
    char text[256];
    std::va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0) return;
    // vsnprintf returns the length without the closing zero byte, so 255 characters still fit and
    // 256 take the longer way.
    if (static_cast<std::size_t>(length) < sizeof text) {
        out->append(text, static_cast<std::size_t>(length));
        return;
    }
    const std::size_t at = out->size();
    // The extra byte is for the zero that vsnprintf writes at the end; pop_back takes it off
    // again.
    out->resize(at + static_cast<std::size_t>(length) + 1);
    // The first vsnprintf used up args, so the list has to be started afresh.
    va_start(args, format);
    std::vsnprintf(out->data() + at, static_cast<std::size_t>(length) + 1, format, args);
    va_end(args);
    out->pop_back();
}

// Writes text into room made beforehand, with no checks of its own: a
// long flic has many frame lines, and this is what most of its report is.
struct LineWriter {
    // The next byte to be written. After the last put it marks the end of the line, which is how
    // spill_end learns its length.
    char *at;
    void put(std::string_view text) {
        std::memcpy(at, text.data(), text.size());
        at += text.size();
    }
    void put(char c) { *at++ = c; }
    // A 64-bit number takes at most 20 characters with its sign, so to_chars does not run out of
    // its 24. It writes no closing zero.
    void put_number(long long value) { at = std::to_chars(at, at + 24, value).ptr; }
};

// The most a frame line takes: its fixed words and numbers, and for each
// chunk a separator, a name and a number.
std::size_t frame_line_room(std::size_t chunks) {
    // Three chunks ask for 160 + 3 * 59 = 337 bytes. Words added to put_frame_line have to be
    // counted here too, since LineWriter does not notice running past its room.
    constexpr std::size_t fixed = 160, per_chunk = 2 + 32 + 1 + 24;
    return fixed + per_chunk * chunks;
}

// One line per frame, in room made for it.
void put_frame_line(const FrameInfo &f, std::span<const FlicChunkSeen> chunks, LineWriter &line) {
    line.put("  frame ");
    line.put_number(f.index);
    line.put(" at ");
    line.put_number(f.offset);
    line.put(", ");
    line.put_number(f.size);
    line.put(" bytes:");
    if (chunks.empty()) line.put(" no chunks");
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        line.put(i ? ", " : " ");
        line.put(flic_chunk_name(chunks[i].type)); // at most 20 characters
        line.put(' ');
        line.put_number(chunks[i].size);
    }
    if (f.colors_changed) line.put("; colours changed");
    // The corners are read only when changed is set; frame_json likewise gives null in place of
    // the box.
    if (f.changed) {
        line.put("; changed ");
        line.put_number(f.x0);
        line.put(',');
        line.put_number(f.y0);
        line.put(" to ");
        line.put_number(f.x1);
        line.put(',');
        line.put_number(f.y1);
    } else {
        line.put("; pixels unchanged");
    }
    line.put('\n');
}

// Header problems and those set aside from the frames both pass through here, so the two look
// alike in one list.
std::string problem_line(const FlicProblem &p) {
    return "    " + place_text(p) + ": " + p.text + "\n";
}

} // namespace

void set_aside_frame(FileInfo *info, const FrameInfo &frame,
                     std::span<const FlicChunkSeen> chunks) {
    // Frames that are not to be listed are dropped before any room is asked for or JSON is built.
    if (!survey_lists_frame(info, frame.index)) return;
    switch (info->format) {
    case SurveyFormat::Text:
        return;
    case SurveyFormat::TextFrames: {
        // The room is an upper bound; spill_end then cuts the entry to what was really written.
        // Nothing else may be added to this spill between the two calls.
        LineWriter line{spill_room(&info->frames, frame_line_room(chunks.size()))};
        put_frame_line(frame, chunks, line);
        spill_end(&info->frames, line.at);
        return;
    }
    case SurveyFormat::Json:
        spill_add(&info->frames, json_entry(frame_json(frame, chunks)));
        return;
    }
}

void set_aside_problem(FileInfo *info, const FlicProblem &problem) {
    // The entry takes its final form here, so a report has to be printed in the format the file
    // was surveyed with. JSON entries begin with their separator, text lines end with their
    // newline.
    Spill *spill = problem.kind == FlicProblemKind::Note ? &info->notes : &info->problems;
    if (info->format == SurveyFormat::Json)
        spill_add(spill, json_entry(problem_json(problem)));
    else
        spill_add(spill, problem_line(problem));
}

namespace {

// The report as text: the header's lines put together and written at
// once, then the frame lines and the problems set aside.
bool print_text(FileInfo *info_in, std::FILE *to) {
    const FileInfo &info = *info_in;
    const FlicHead &h = info.head;
    std::string text;
    // Another name for text, not a copy: clearing or assigning text below also changes what out
    // appends to.
    std::string *out = &text;
    out->append(flic_printable_name(info.file.c_str())).append(":\n");
    if (info.is_flic) {
        append_format(out, "  kind          %s\n", kind_of(info));
        append_format(out, "  size field    %ld bytes (the file holds %lld)\n",
                      static_cast<long>(h.size), info.file_size);
        append_format(out, "  picture       %u x %u, depth %u, flags 0x%04X\n", h.width, h.height,
                      h.depth, h.flags);
        append_format(out, "  frames        %u\n", h.frames);
        const FlicFrameTime &t = info.frame_time;
        append_format(
            out,
            "  speed         %ld%s: the file asks %.2f ms a frame (%ld/%ld s); the player "
            "waits %ld ms\n",
            static_cast<long>(h.speed), h.type == FLI_TYPE ? " (1/70 s)" : " ms", asked_ms(info, 1),
            static_cast<long>(t.units), static_cast<long>(t.per_second),
            static_cast<long>(info.frame_ms));
        // Both rates divide by these values, so the line is left out when either is zero or
        // negative.
        if (t.units > 0 && info.frame_ms > 0)
            append_format(out, "  frame rate    %.2f frames a second as asked, %.2f as played\n",
                          static_cast<double>(t.per_second) / t.units, 1000.0 / info.frame_ms);
        append_format(out, "  one pass      %.2f ms as asked, %lld ms as played\n",
                      asked_ms(info, h.frames), player_duration_ms(info));
        if (h.type == FLC_TYPE) {
            append_format(out, "  created       %s\n", stamp_text(h.created).c_str());
            append_format(out, "  creator       0x%08X\n", static_cast<unsigned>(h.creator));
            append_format(out, "  updated       %s\n", stamp_text(h.updated).c_str());
            append_format(out, "  updater       0x%08X\n", static_cast<unsigned>(h.updater));
            append_format(out, "  aspect        %u:%u\n", h.aspect_dx, h.aspect_dy);
            append_format(out, "  oframe1       %ld\n", static_cast<long>(h.oframe1));
            append_format(out, "  oframe2       %ld\n", static_cast<long>(h.oframe2));
        }
        if (info.prefix_size > 0)
            append_format(out, "  prefix chunk  %lld bytes at 128\n", info.prefix_size);
        else
            out->append("  prefix chunk  none\n");
        const auto found = info.frames_found;
        std::string found_text = std::to_string(found);
        // frames_found includes the ring frame, hence the one taken off: 11 found with a ring
        // frame reads "11: the 10 counted and the ring frame". Whether it restores the first
        // picture is told only if that was checked.
        if (info.ring_frame)
            found_text += ": the " + std::to_string(found - 1) + " counted and the ring frame" +
                          (!info.ring_checked   ? ""
                           : info.ring_restores ? ", which brings back the first picture"
                                                : ", which does not bring back the first picture");
        else if (found >= h.frames)
            found_text += ": no ring frame";
        else
            found_text += " of the " + std::to_string(h.frames) + " counted";
        out->append("  frames found  ").append(found_text).push_back('\n');
        const unsigned colors = info.colors_changed_frames;
        append_format(out, "  colours       changed by %u frame%s\n", colors,
                      colors == 1 ? "" : "s");
        std::string kinds;
        for (const auto &[name, count] : chunk_counts(info))
            kinds += (kinds.empty() ? "" : ", ") + name + " " + std::to_string(count);
        out->append("  chunks        ").append(kinds.empty() ? "none" : kinds).push_back('\n');
        // The header's lines must go out before the frame lines, which come straight from the
        // spill. The text is then cleared, or it would be written a second time with the problems.
        if (!put_text(to, text) || !spill_write(&info_in->frames, to, 0)) return false;
        text.clear();
    }
    if (!survey_has_problems(info)) {
        out->append("  No problems found.\n");
        if (!put_text(to, text)) return false;
    } else {
        out->append("  problems:\n");
        for (const FlicProblem &p : info.header_problems)
            if (p.kind == FlicProblemKind::Problem) out->append(problem_line(p));
        // The header's problems, already in offset order, come first and the frames' follow from
        // the spill.
        if (!put_text(to, text) || !spill_write(&info_in->problems, to, 0)) return false;
    }
    if (!survey_has_notes(info)) return true;
    // Assigned rather than appended, because the text before it has been written by now.
    text = "  notes:\n";
    for (const FlicProblem &p : info.header_problems)
        if (p.kind == FlicProblemKind::Note) out->append(problem_line(p));
    return put_text(to, text) && spill_write(&info_in->notes, to, 0);
}

} // namespace

} // namespace survey_parts

// False means that a write failed, and part of the report may be out by then. The info should come
// from survey_file with one of the text formats.
bool survey_print(FileInfo *info, std::FILE *out) {
    return survey_parts::print_text(info, out);
}
