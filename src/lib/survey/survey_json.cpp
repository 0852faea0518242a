// The survey's report as JSON: one object a file, written out piece by
// piece in the form nlohmann-json's dump(1) gives the whole array, its
// lists of frames, problems and notes from what was set aside.
#include "survey_parts.h"

#include <algorithm>

namespace survey_parts {

namespace {

// JSON as nlohmann-json's dump(1) writes it, with each line after the
// first depth spaces further in: the form of a value at that depth of a
// document that is written out piece by piece.
std::string json_at(const nlohmann::ordered_json &j, int depth) {
    const std::string text =
        j.dump(1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (const char c : text) {
        out.push_back(c);
        if (c == '\n') out.append(static_cast<std::size_t>(depth), ' ');
    }
    return out;
}

// The depth of the entries of "frame_list", "problems" and "notes": in the
// array of files, in a file's object, in the list.
constexpr int entry_depth = 3;

// The same as a JSON number: whole when it is, as an FLC's always is.
nlohmann::ordered_json asked_ms_json(const FileInfo &info, long long count) {
    const FlicFrameTime &t = info.frame_time;
    const long long thousandths = count * t.units * 1000;
    if (thousandths % t.per_second == 0) return thousandths / t.per_second;
    return asked_ms(info, count);
}

} // namespace

nlohmann::ordered_json frame_json(const FrameInfo &f, std::span<const FlicChunkSeen> seen) {
    nlohmann::ordered_json chunks = nlohmann::ordered_json::array();
    for (const FlicChunkSeen &c : seen)
        chunks.push_back({{"type", c.type},
                          {"name", flic_chunk_name(c.type)},
                          {"offset", c.offset},
                          {"size", c.size}});
    nlohmann::ordered_json changed = nullptr;
    if (f.changed) changed = {f.x0, f.y0, f.x1, f.y1};
    return {{"index", f.index},
            {"offset", f.offset},
            {"size", f.size},
            {"chunks", chunks},
            {"colors_changed", f.colors_changed},
            {"changed", changed}};
}

nlohmann::ordered_json problem_json(const FlicProblem &p) {
    return {
        {"frame", p.frame == 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(p.frame)},
        {"offset", p.offset},
        {"text", p.text}};
}

std::string json_entry(const nlohmann::ordered_json &j) {
    return std::string(entry_separator) + std::string(entry_depth, ' ') + json_at(j, entry_depth);
}

namespace {

// A list of entries set aside, after those given here, at the depth of
// the entries of a file's object.
bool print_json_list(std::FILE *to, const std::string &given, Spill *spill) {
    if (given.empty() && spill->count == 0) return put_text(to, "[]");
    const std::size_t skip = entry_separator.size();
    const std::string_view first = std::string_view(given).substr(std::min(skip, given.size()));
    return put_text(to, "[\n") && put_text(to, first) &&
           spill_write(spill, to, given.empty() ? skip : 0) &&
           put_text(to, "\n" + std::string(entry_depth - 1, ' ') + "]");
}

// The object's fields but its two lists, at the depth of a file in the
// array, without the closing brace.
std::string file_json_head(const FileInfo &info) {
    nlohmann::ordered_json j;
    j["file"] = info.file;
    if (!info.error.empty()) j["error"] = info.error;
    j["file_size"] = info.file_size;
    if (!info.is_flic) {
        j["kind"] = nullptr;
    } else {
        const FlicHead &h = info.head;
        j["kind"] = kind_of(info);
        j["size"] = h.size;
        j["type"] = h.type;
        j["frames"] = h.frames;
        j["width"] = h.width;
        j["height"] = h.height;
        j["depth"] = h.depth;
        j["flags"] = h.flags;
        j["speed"] = h.speed;
        j["created"] = h.created;
        j["creator"] = h.creator;
        j["updated"] = h.updated;
        j["updater"] = h.updater;
        j["aspect_dx"] = h.aspect_dx;
        j["aspect_dy"] = h.aspect_dy;
        j["oframe1"] = h.oframe1;
        j["oframe2"] = h.oframe2;
        const FlicFrameTime &t = info.frame_time;
        j["frame_ms"] = asked_ms_json(info, 1);
        j["frames_per_second"] =
            t.units > 0 ? nlohmann::ordered_json(static_cast<double>(t.per_second) / t.units)
                        : nlohmann::ordered_json(nullptr);
        j["duration_ms"] = asked_ms_json(info, h.frames);
        j["player_frame_ms"] = info.frame_ms;
        j["player_frames_per_second"] = info.frame_ms > 0
                                            ? nlohmann::ordered_json(1000.0 / info.frame_ms)
                                            : nlohmann::ordered_json(nullptr);
        j["player_duration_ms"] = player_duration_ms(info);
        j["prefix_size"] = info.prefix_size;
        j["frames_found"] = info.frames_found;
        j["ring_frame"] = info.ring_frame;
        j["ring_restores_first"] = info.ring_checked ? nlohmann::ordered_json(info.ring_restores)
                                                     : nlohmann::ordered_json(nullptr);
        j["colors_changed_frames"] = info.colors_changed_frames;
        j["chunk_counts"] = chunk_counts(info);
    }
    std::string text = json_at(j, 1);
    text.resize(text.size() - 3); // "\n }"
    return text;
}

bool print_json(FileInfo *info, std::FILE *to) {
    std::string problems, notes;
    for (const FlicProblem &p : info->header_problems)
        (p.kind == FlicProblemKind::Note ? notes : problems) += json_entry(problem_json(p));
    return put_text(to, file_json_head(*info) + ",\n  \"frame_list\": ") &&
           print_json_list(to, "", &info->frames) && put_text(to, ",\n  \"problems\": ") &&
           print_json_list(to, problems, &info->problems) && put_text(to, ",\n  \"notes\": ") &&
           print_json_list(to, notes, &info->notes) && put_text(to, "\n }");
}

} // namespace

} // namespace survey_parts

bool survey_print_json(FileInfo *info, std::FILE *out) {
    return survey_parts::print_json(info, out);
}

std::string survey_error_json(const char *path, const std::string &error) {
    return survey_parts::json_at(nlohmann::ordered_json{{"file", path}, {"error", error}}, 1);
}
