// Looking inside a flic for flicinfo: the header, where each frame lies and
// what it holds and changed, and what is wrong, found by reading the file
// through the reader with a report attached and by looking at its layout.
#pragma once

#include "kineshow.h"

#include <nlohmann/json.hpp>

#include <span>
#include <string>
#include <vector>

// One frame as read: where it lies, its chunks, what it changed.
struct FrameInfo {
    unsigned index = 0;
    long long offset = 0;
    Long size = 0;                                // as its header says
    std::size_t first_chunk = 0, chunk_count = 0; // its chunks in FileInfo::chunks
    bool colors_changed = false;
    bool changed = false; // the rectangle below is the pixels that changed
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// One file: its header as stored, its frames, and every problem found, the
// header's first, then frame by frame in file order.
struct FileInfo {
    std::string file;
    bool is_flic = false;
    long long file_size = 0;
    FlicHead head{};   // as the file holds it
    Long frame_ms = 0; // what the player waits per frame
    long long prefix_size = 0;
    std::vector<FrameInfo> frames;
    std::vector<FlicChunkSeen> chunks; // of every frame, in file order
    bool ring_frame = false;
    bool ring_checked = false; // whether the ring frame could be compared
    bool ring_restores = false;
    std::vector<FlicProblem> problems;
};

// The chunks of one frame of info.
std::span<const FlicChunkSeen> frame_chunks(const FileInfo &info, const FrameInfo &frame);

// Reads the file and fills info. False, with the reason in *error (without
// the program's name and the path), when it cannot be read or is not a flic;
// info then holds what was found, a "not a flic" problem included.
bool survey_file(const char *path, FileInfo *info, std::string *error);
// The report as text on standard output; with frames, a line per frame.
void survey_print(const FileInfo &info, bool frames);
// The report as one JSON object.
nlohmann::ordered_json survey_json(const FileInfo &info);
