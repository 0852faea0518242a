// Looking inside a flic for flicinfo: the header, where each frame lies and
// what it holds and changed, and what is wrong, found by reading the file
// through the reader with a report attached and by looking at its layout.
//
// A report's frames and problems are written out as they are met, into
// room set aside for them, and its summary, which needs the whole file,
// is put before them at the end: what a file holds costs no memory.
#pragma once

#include "frame_range.h"

#include "flic.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// How a report is written: as text, as text with a line per frame, or as
// a JSON object.
enum class SurveyFormat { Text, TextFrames, Json };

// One frame as read: where it lies, what it changed.
struct FrameInfo {
    unsigned index = 0;
    long long offset = 0;
    Long size = 0; // as its header says
    bool colors_changed = false;
    bool changed = false; // the rectangle below is the pixels that changed
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Text set aside while a file is read, to go out after what needs the whole
// file: held in memory up to a bound, the rest in an unnamed temporary file
// that goes when it is closed.
struct SpillCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
struct Spill {
    std::string held;
    std::unique_ptr<std::FILE, SpillCloser> file;
    std::size_t count = 0; // entries set aside
    int error = 0;         // errno of a failed write, once one failed
};

// One file: its header as stored, what its frames add up to, and the
// problems and notes, the header's kept here, those of the frames set aside
// in file order, each entry already written in the report's format.
struct FileInfo {
    std::string file;
    SurveyFormat format = SurveyFormat::Text;
    // The frames whose lines or objects are set aside, when listed_range
    // is set; otherwise every frame the file holds.
    FrameRange listed;
    bool listed_range = false;
    bool is_flic = false;
    long long file_size = 0;
    FlicHead head{};                   // as the file holds it
    Long frame_ms = 0;                 // what the player waits per frame, in whole milliseconds
    FlicFrameTime frame_time{0, 1000}; // what the file asks per frame, exactly
    long long prefix_size = 0;
    unsigned frames_found = 0;
    long long second_frame = 0; // the offset of frame 2, once found
    long long last_frame = 0;   // the offset of the last frame found
    unsigned colors_changed_frames = 0;
    std::map<Ushort, unsigned> chunk_types; // chunks of each type, in all frames
    bool ring_frame = false;
    bool ring_checked = false; // whether the ring frame could be compared
    bool ring_restores = false;
    std::string error; // why the file could not be read, when it could not; shown in the JSON
    // The file ends one byte short of its last frame, and that byte is the
    // pad that rounds the frame to an even size: its chunks are all there.
    bool pad_byte_missing = false;
    std::vector<FlicProblem> header_problems; // frame 0, problems and notes, in offset order
    Spill frames;                             // each frame's line or object; only when listed
    Spill problems;                           // the frames' problems
    Spill notes;                              // the frames' notes
};

// Whether any problem was found: the file is damaged.
inline bool survey_has_problems(const FileInfo &info) {
    for (const FlicProblem &p : info.header_problems)
        if (p.kind == FlicProblemKind::Problem) return true;
    return info.problems.count > 0;
}

// Whether any note was made: an oddity that the format's rules define.
// Whether frame index (the ring frame is the header's count + 1) is in
// the range listed; none is when the range names a frame the flic lacks.
inline bool survey_lists_frame(const FileInfo *info, unsigned index) {
    if (!info->listed_range) return true;
    unsigned first = 0, last = 0;
    std::string why;
    const unsigned pass = info->head.frames == 0 ? 1U : info->head.frames;
    return frame_range_resolve(&info->listed, pass, &first, &last, &why) && index >= first &&
           index <= last;
}

inline bool survey_has_notes(const FileInfo &info) {
    for (const FlicProblem &p : info.header_problems)
        if (p.kind == FlicProblemKind::Note) return true;
    return info.notes.count > 0;
}

// Reads the file and fills info, for a report in the format. False, with
// the reason in *error (without the program's name and the path), when it
// cannot be read or is not a flic; info then holds what was found, a "not a
// flic" problem included. "-" reads standard input.
bool survey_file(const char *path, SurveyFormat format, FileInfo *info, std::string *error);
// The report as text in the file's format; false when out cannot take it.
bool survey_print(FileInfo *info, std::FILE *out);
// The report as one JSON object, written as the element of a JSON array
// that nlohmann-json's dump(1) writes: first its opening brace, each line
// after it one space further in. False when out cannot take it.
bool survey_print_json(FileInfo *info, std::FILE *out);
// The element of the same array for a file of which nothing could be shown:
// {"file": path, "error": error}, in the same form.
std::string survey_error_json(const char *path, const std::string &error);

// For the tests: how what changed is measured, one row against the same row
// before, which is brought up to date, the bits that differ gathered column
// by column into columns; true when the row differs. It works 16 or 8
// pixels at a time, the last block moved back over the row's end.
bool survey_merge_row(const Pixel *now, Pixel *was, Pixel *columns, std::size_t width);
