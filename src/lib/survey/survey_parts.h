// Inside the survey: what its parts share. The layout (survey_layout.cpp)
// reads the header and checks the offsets, the frames (survey_frames.cpp)
// are read on the frame walk, what they changed is measured in
// survey_change.cpp, and what is found is set aside (survey_spill.cpp) and
// printed as text (survey_report.cpp) or JSON (survey_json.cpp).
#pragma once

#include "flic_survey.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace survey_parts {

// ------------------------------------------------------------ the layout

// A problem: the file is damaged.
void add_problem(std::vector<FlicProblem> *list, Long frame, long long offset, std::string text);
// A note: something odd that the format's rules define, which every player
// handles alike.
void add_note(std::vector<FlicProblem> *list, Long frame, long long offset, std::string text);
std::string hex16(unsigned value);

// Once the frames are read: the header's frame offsets and its size field
// against the file as it lies, the header's problems then put in offset
// order.
void check_layout(const Flic &flic, FileInfo *info);
// Where the reader reads the first frame.
long long reader_start(const Flic &flic, const FileInfo &info);

// ------------------------------------------------------------ the frames

// Reads the frames as the player's first pass and its ring frame do,
// noting where each lies and what went wrong; false with *error.
bool read_frames(Flic *flic, FileInfo *info, std::string *error);

// ------------------------------------------------------ what frames change

// The screen as the player left it after the frame before, to measure what
// a frame changed.
struct PixelsFree {
    void operator()(Pixel *p) const { std::free(p); }
};
struct Picture {
    std::unique_ptr<Pixel[], PixelsFree> pixels; // uninitialised until taken or started
    std::size_t count = 0;
    Color colors[ColorCount];
};

void take_picture(const Screen *s, Picture *p);
// The picture of a screen just opened: all pixels 0, without a copy of it.
void start_picture(const Screen *s, Picture *p);
bool same_pixels(const Screen *s, const Picture &p);
bool same_colors(const Screen *s, const Picture &p);
// What the frame just drawn changed against the picture before, which is
// brought up to date; columns is room the measuring reuses.
void measure_change(Screen *s, const FlicReport &report, Picture *before,
                    std::vector<Pixel> *columns, FrameInfo *frame);

// ------------------------------------------------------------ setting aside

// Room for at most size more bytes at the end of the held text; the caller
// writes into it and ends the entry with spill_end.
char *spill_room(Spill *spill, std::size_t size);
void spill_end(Spill *spill, const char *end);
void spill_add(Spill *spill, std::string_view text);
// Writes out what was set aside, in order, but for its first skip bytes.
bool spill_write(Spill *spill, std::FILE *out, std::size_t skip);

// Each frame's entry and each problem as the report's format writes them,
// set aside in file order.
void set_aside_frame(FileInfo *info, const FrameInfo &frame, std::span<const FlicChunkSeen> chunks);
void set_aside_problem(FileInfo *info, const FlicProblem &problem);

// ------------------------------------------------------------ printing

const char *kind_of(const FileInfo &info);
// One pass as the player plays it: its whole milliseconds a frame.
long long player_duration_ms(const FileInfo &info);
// Milliseconds as the file asks them, exactly, for count frames.
double asked_ms(const FileInfo &info, long long count);
// The chunks counted in all frames, by name.
std::map<std::string, unsigned> chunk_counts(const FileInfo &info);
bool put_text(std::FILE *out, std::string_view text);

// An entry of a JSON list as it is set aside: each after the separator
// that would come before it, which the first has not (see spill_write).
inline constexpr std::string_view entry_separator = ",\n";
nlohmann::ordered_json frame_json(const FrameInfo &f, std::span<const FlicChunkSeen> seen);
nlohmann::ordered_json problem_json(const FlicProblem &p);
std::string json_entry(const nlohmann::ordered_json &j);

} // namespace survey_parts
