// Looking inside a flic: the file's layout read beside the reader, which
// reads the frames as the player does and reports what it tolerated.
#include "flic_inspect.h"
#include "kineshow/reader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Compared with the type word at byte 4 of the chunk right behind the header of an FLC.
constexpr Ushort PrefixType = 0xF100;

// ------------------------------------------------------------ reading

// The file as flicinfo looks at it beside the reader: mapped whole, so that
// looking at a frame header costs no call into the system.
struct FileView {
    // Stays null with size 0 for an empty file, where read_at copies nothing. The view does not
    // own the mapping: inspect unmaps it.
    const Uchar *bytes = nullptr;
    long long size = 0;
};

// Up to size bytes at offset; the count there.
std::size_t read_at(const FileView &file, long long offset, Uchar *out, std::size_t size) {
    // An offset outside the file gives 0, which read_frames takes as the end of the file. Near the
    // end the count is short: 16 bytes asked for at offset 120 of a 130-byte file give 10.
    if (offset < 0 || offset >= file.size) return 0;
    const auto count = static_cast<std::size_t>(
        std::min<long long>(static_cast<long long>(size), file.size - offset));
    std::memcpy(out, file.bytes + offset, count);
    return count;
}

// Frame 0 stands for the header, which place_text and the sort in read_frames rely on; real frames
// count from 1.
void add_problem(std::vector<FlicProblem> *list, Long frame, long long offset, std::string text) {
    list->push_back(FlicProblem{frame, offset, std::move(text)});
}

// The mask holds the value to four digits, so 0xAF gives 0x00AF.
std::string hex16(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFF);
    return text;
}

// The problems that the header shows by itself.
void check_header(const FileInfo &info, std::vector<FlicProblem> *out) {
    // The offsets passed on are those of the fields in the header, such as 6 for the frame count
    // and 12 for the depth, so that a problem points at the bytes it is about.
    const FlicHead &h = info.head;
    if (h.size != info.file_size)
        add_problem(out, 0, 0,
                    "size field says " + std::to_string(h.size) + " bytes, the file holds " +
                        std::to_string(info.file_size));
    if (h.frames == 0)
        add_problem(out, 0, 6, "frame count 0: the player shows frame 1 and waits for a key");
    if (const std::string problem = flic_picture_problem(&h); !problem.empty())
        add_problem(out, 0, 8, problem);
    if (h.depth != 8) add_problem(out, 0, 12, "depth " + std::to_string(h.depth) + ", not 8");
    if (h.speed == 0) add_problem(out, 0, 16, "speed 0: frames follow each other with no wait");
}

// The size of a prefix chunk right behind the header of an FLC, or 0.
long long prefix_size(const FileView &file, const FileInfo &info) {
    // The answer is 0 for a type other than FLC, when fewer than ChunkHeadSize bytes follow the
    // header, and when the chunk there has another type. read_frames adds the result to
    // FlicHeadSize to find where oframe1 should point.
    if (info.head.type != FLC_TYPE) return 0;
    Uchar bytes[ChunkHeadSize];
    if (read_at(file, FlicHeadSize, bytes, sizeof bytes) < sizeof bytes) return 0;
    if (le16(bytes + 4) != PrefixType) return 0;
    return static_cast<Long>(le32(bytes));
}

// Where the reader reads the first frame: an FLC seeks to oframe1, which
// fails for a negative offset and leaves the file behind the header.
long long reader_start(const FileInfo &info) {
    const long long behind_header = std::min<long long>(FlicHeadSize, info.file_size);
    // Only the sign is tested. An oframe1 past the end is returned as it stands; read_at then
    // finds no bytes there, and read_frames reports that the file ends after frame 0 if the header
    // counts any.
    if (info.head.type == FLC_TYPE && info.head.oframe1 >= 0) return info.head.oframe1;
    return behind_header;
}

// The screen as the player left it after the frame before, to measure what
// a frame changed.
struct Picture {
    std::unique_ptr<Pixel[]> pixels; // uninitialised until taken
    // Bytes held in pixels, one for each pixel; 0 for the empty screen that read_frames uses when
    // the picture cannot be decoded.
    std::size_t count = 0;
    Color colors[ColorCount];
};

void take_picture(const Screen *s, Picture *p) {
    const std::size_t count =
        static_cast<std::size_t>(s->width) * static_cast<std::size_t>(s->height);
    // The buffer is replaced only when the size changes, so later pictures of the same size reuse
    // it. A count of 0 on a fresh Picture allocates nothing and leaves pixels null, which
    // same_pixels allows for by testing the count first.
    if (count != p->count) p->pixels.reset(new Pixel[count > 0 ? count : 1]);
    p->count = count;
    if (count > 0) std::memcpy(p->pixels.get(), s->pixels, count);
    std::memcpy(p->colors, s->colors, sizeof p->colors);
}

bool same_pixels(const Screen *s, const Picture &p) {
    return p.count == 0 || std::memcmp(p.pixels.get(), s->pixels, p.count) == 0;
}

bool same_colors(const Screen *s, const Picture &p) {
    return std::memcmp(p.colors, s->colors, sizeof p.colors) == 0;
}

// The first column where two rows differ (width when they do not), and the
// last where rows that do differ; eight pixels at a time where they agree.
std::size_t first_difference(const Pixel *a, const Pixel *b, std::size_t width) {
    // Words that agree are skipped, then single pixels are walked from the first unequal word, or
    // from the tail of fewer than eight. With 20 columns that differ only at 11, x goes from 0 to
    // 8, the word at 8 differs, and the walk ends at 11.
    std::size_t x = 0;
    for (std::uint64_t wa, wb; x + 8 <= width; x += 8) {
        // memcpy reads the word without needing an aligned row; the words are only tested for
        // equality, so byte order does not matter.
        std::memcpy(&wa, a + x, 8);
        std::memcpy(&wb, b + x, 8);
        if (wa != wb) break;
    }
    while (x < width && a[x] == b[x])
        ++x;
    return x;
}

std::size_t last_difference(const Pixel *a, const Pixel *b, std::size_t width) {
    // Needs rows that differ somewhere: on equal rows the walk down would pass column 0 and leave
    // the row. measure_change makes sure of that by calling first_difference first. With 20
    // columns that differ only at 3, end goes 20, 12, 4, the word loop stops as fewer than eight
    // are left, and x starts at 3, where the rows differ.
    std::size_t end = width;
    for (std::uint64_t wa, wb; end >= 8; end -= 8) {
        std::memcpy(&wa, a + end - 8, 8);
        std::memcpy(&wb, b + end - 8, 8);
        if (wa != wb) break;
    }
    std::size_t x = end - 1;
    while (a[x] == b[x])
        --x;
    return x;
}

// What the frame just drawn changed against the picture before, which is
// brought up to date. Only the rows the drawing marked can differ.
void measure_change(Screen *s, Picture *before, FrameInfo *frame) {
    Short top = 0, bottom = 0;
    Boolean colors = 0;
    // The marks only narrow the search. The comparison with the picture before decides, so a frame
    // that draws the same pixels again counts as unchanged.
    screen_take_changes(s, &top, &bottom, &colors);
    // Colours that were written again with the same values leave colors_changed false.
    if (colors && !same_colors(s, *before)) {
        frame->colors_changed = true;
        std::memcpy(before->colors, s->colors, sizeof before->colors);
    }
    const auto width = static_cast<std::size_t>(s->width);
    for (Short y = top; y < bottom; ++y) {
        const Pixel *row = s->pixels + static_cast<std::size_t>(y) * width;
        Pixel *old = before->pixels.get() + static_cast<std::size_t>(y) * width;
        const std::size_t first = first_difference(row, old, width);
        if (first == width) continue;
        const std::size_t last = last_difference(row, old, width);
        const int x0 = static_cast<int>(first), x1 = static_cast<int>(last);
        // The first row that differs starts the rectangle. Later rows widen x0 and x1, while y
        // runs downwards on the screen, so y0 stays and y1 ends at the last row that differs. Both
        // corners are inclusive: changes at 5,2 and 9,4 give 5,2 to 9,4.
        if (!frame->changed) {
            frame->changed = true;
            frame->x0 = x0;
            frame->x1 = x1;
            frame->y0 = y;
        }
        frame->x0 = std::min(frame->x0, x0);
        frame->x1 = std::max(frame->x1, x1);
        frame->y1 = y;
        // Outside this span the rows already agree, so copying it makes the old row equal to the
        // new one, and the next frame is measured against this one.
        std::memcpy(old + first, row + first, last + 1 - first);
    }
}

// Reads the frames as the player's first pass and its ring frame do,
// noting where each lies and what went wrong.
bool read_frames(const FileView &file, Flic *flic, FileInfo *info, std::string *error) {
    // The frames of a picture that cannot be decoded are still walked: the screen is then 0 by 0,
    // and the comparisons of pixels and colours are left out.
    const bool decodable = flic_picture_problem(&info->head).empty();
    Screen screen{};
    const auto width = static_cast<Short>(decodable ? info->head.width : 0);
    const auto height = static_cast<Short>(decodable ? info->head.height : 0);
    if (screen_open_memory(&screen, width, height) < 0) {
        *error = flic_err_string(ErrNoMemory);
        return false;
    }
    FlicReport report{};
    // report is a local, so the pointer to it has to be cleared before this function returns.
    flic->report = &report;
    Picture before, first;
    // Taken before any frame is read, so the change of frame 1 is measured against the screen as
    // it was opened.
    take_picture(&screen, &before);
    const unsigned counted = info->head.frames;
    // A count of 10 allows 11 frames, as the ring frame lies behind the counted ones; a count of 0
    // allows one.
    const unsigned to_read = counted == 0 ? 1 : counted + 1; // the ring frame too
    // The place of each frame is followed here beside the reader, so the step at the end of the
    // loop has to match the way the reader moves on.
    long long offset = reader_start(*info);
    // No more frames than the file has room for headers of.
    info->frames.reserve(
        std::min<std::size_t>(to_read, static_cast<std::size_t>(info->file_size / 16) + 1));
    bool stopped = false; // by a frame that playback cannot get past
    bool ok = true;
    for (unsigned index = 1; index <= to_read; ++index) {
        // Set before the reader runs, and the chunk list is emptied, so that what is copied into
        // the FrameInfo below belongs to this frame alone.
        report.frame = static_cast<Long>(index);
        report.frame_offset = offset;
        report.chunks.clear();
        Uchar bytes[FrameHeadSize];
        const std::size_t got = read_at(file, offset, bytes, sizeof bytes);
        // No bytes at all is the plain end of the file and not a stop: stopped stays false, so the
        // checks after the loop can say which frames are missing.
        if (got == 0) break;
        // err is looked at only after the two header tests. A cut-short header or a wrong type is
        // thus listed as a problem and leaves ok true, whatever the reader returned.
        const ErrCode err = flic_next_frame(flic, &screen);
        if (got < FrameHeadSize) {
            report_problem(flic, offset,
                           "frame header cut short (" + std::to_string(got) +
                               " of 16 bytes): playback stops here");
            stopped = true;
            break;
        }
        const FrameHead head = frame_head_from_bytes(bytes);
        if (head.type != FRAME_TYPE) {
            report_problem(flic, offset,
                           "frame type " + hex16(head.type) + ", not 0xF1FA: playback stops here");
            stopped = true;
            break;
        }
        // The whole frame header was there, so left is at least FrameHeadSize, which keeps the
        // bounds of the clamp below in order.
        const long long left = info->file_size - offset;
        if (head.size > left)
            report_problem(flic, offset,
                           "frame claims " + std::to_string(head.size) + " bytes, the file holds " +
                               std::to_string(left) + " of them");
        // The frame that failed is not listed, but the problems noted so far still reach info, as
        // the code after the loop also runs when ok is false.
        if (err < 0) {
            *error = "frame " + std::to_string(index) + ": " + flic_err_string(err);
            ok = false;
            break;
        }
        FrameInfo frame;
        frame.index = index;
        frame.offset = offset;
        frame.size = head.size;
        frame.chunks = report.chunks;
        if (decodable) measure_change(&screen, &before, &frame);
        // Kept apart from before, which moves on with each frame; the ring frame is compared with
        // this one.
        if (index == 1 && decodable) take_picture(&screen, &first);
        info->frames.push_back(std::move(frame));
        // Moves on by the header at least and to the end of the file at most. With 60 bytes left,
        // a size of 40 steps 40 bytes, a size of 10 steps 16, and a size of 100 steps 60.
        offset += FrameHeadSize +
                  std::clamp<long long>(head.size - FrameHeadSize, 0, left - FrameHeadSize);
    }
    const auto found = static_cast<unsigned>(info->frames.size());
    // Left out after a failed or stopped read, where the number of frames found does not tell
    // where the file ends, and for a count of 0, which gives no ring frame to look for.
    if (ok && !stopped && counted > 0) {
        const auto next = static_cast<Long>(found + 1);
        if (found < counted) {
            // report_problem is given no frame number, so the report's own is set first, here to
            // the frame that should have come next.
            report.frame = next;
            report_problem(flic, offset,
                           "the file ends after frame " + std::to_string(found) + " of " +
                               std::to_string(counted));
        } else if (found == counted) {
            report.frame = next;
            report_problem(flic, offset, "no ring frame: the file ends after the last frame");
        } else {
            // The loop reads no more than counted + 1 frames, so the last one listed is the ring
            // frame and the screen still shows its result.
            info->ring_frame = true;
            report.frame = static_cast<Long>(found);
            if (decodable) {
                info->ring_checked = true;
                const bool pixels = same_pixels(&screen, first);
                const bool colors = same_colors(&screen, first);
                // Both have to match, since equal pixels under other colours make another picture.
                info->ring_restores = pixels && colors;
                const long long ring = info->frames.back().offset;
                if (!pixels)
                    report_problem(flic, ring, "ring frame does not bring back the first picture");
                if (!colors)
                    report_problem(flic, ring,
                                   "ring frame does not bring back the first frame's colours");
            }
            // offset now lies behind the ring frame. A ring frame that claims more than the file
            // holds has left it at file_size, so nothing is reported here for it.
            if (offset < info->file_size)
                report_problem(flic, offset,
                               std::to_string(info->file_size - offset) +
                                   " bytes after the ring frame");
        }
    }
    flic->report = nullptr;
    screen_close(&screen);
    // The header's offsets against the frames as they lie.
    if (info->head.type == FLC_TYPE) {
        // Without a prefix chunk the first frame is expected at 128; a prefix of 100 bytes moves
        // that to 228.
        const long long want = FlicHeadSize + info->prefix_size;
        if (info->head.oframe1 != want)
            add_problem(&info->problems, 0, 80,
                        "oframe1 (" + std::to_string(info->head.oframe1) +
                            ") does not point at the first frame (" + std::to_string(want) + ")");
    }
    // An FLI is checked only when it holds a value there, an FLC in either case. The second frame
    // found may be the ring frame, as it is in a flic that counts one frame.
    if (found >= 2 && (info->head.type == FLC_TYPE || info->head.oframe2 != 0)) {
        const long long second = info->frames[1].offset;
        if (info->head.oframe2 != second)
            add_problem(&info->problems, 0, 84,
                        "oframe2 (" + std::to_string(info->head.oframe2) +
                            ") does not point at the second frame (" + std::to_string(second) +
                            ")");
    }
    info->problems.insert(info->problems.end(), report.problems.begin(), report.problems.end());
    // The header first, then frame by frame, each in file order.
    std::stable_sort(info->problems.begin(), info->problems.end(),
                     [](const FlicProblem &a, const FlicProblem &b) {
                         // Problems with the same frame and offset keep the order in which they
                         // were added, because the sort is stable.
                         return a.frame != b.frame ? a.frame < b.frame : a.offset < b.offset;
                     });
    return ok;
}

// Fills info for one file; false with *error (without the program's name
// and the path) when it cannot be read or is not a flic.
// Reads what the header and the frames say, once the file is mapped.
bool inspect_mapped(const char *path, const FileView &file, FileInfo *info, std::string *error) {
    // Zeroed, so that fields a short file does not reach read as 0. The head is taken from the
    // file's own bytes before flic_open runs, so info has it for a file that is no flic as well.
    Uchar raw[FlicHeadSize] = {};
    read_at(file, 0, raw, sizeof raw);
    info->head = flic_head_from_bytes(raw);
    Flic flic{};
    const ErrCode err = flic_open(&flic, path);
    // This error also becomes a problem in the list, placed at the type field; other failures to
    // open are told through *error alone.
    if (err == ErrBadFile) {
        add_problem(&info->problems, 0, 4, "not a flic (type " + hex16(info->head.type) + ")");
        *error = "not a flic";
        return false;
    }
    if (err < 0) {
        *error = flic_err_string(err);
        return false;
    }
    // From here on print_text and file_json give the full report, even if read_frames fails later.
    info->is_flic = true;
    // This is the speed in the reader's head, while info->head keeps the stored one, which
    // print_text labels as 1/70 s for an FLI.
    info->frame_ms = flic.head.speed;
    // Has to come before read_frames, which uses the prefix size to check oframe1.
    info->prefix_size = prefix_size(file, *info);
    check_header(*info, &info->problems);
    const bool ok = read_frames(file, &flic, info, error);
    flic_close(&flic);
    return ok;
}

bool inspect(const char *path, FileInfo *info, std::string *error) {
    info->file = path;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    const bool known = fstat(fd, &st) == 0;
    // The size from fstat becomes the length of the mapping, hence the demand for a regular file.
    // The message is built before close, which may change errno.
    if (!known || !S_ISREG(st.st_mode)) {
        *error = !known ? std::strerror(errno) : "not a regular file";
        close(fd);
        return false;
    }
    info->file_size = st.st_size;
    FileView file;
    void *map = MAP_FAILED;
    // mmap refuses a length of 0, so an empty file goes on with the empty view and it is left to
    // flic_open to judge it.
    if (st.st_size > 0) {
        map = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (map == MAP_FAILED) {
            *error = std::strerror(errno);
            close(fd);
            return false;
        }
        file.bytes = static_cast<const Uchar *>(map);
        file.size = st.st_size;
    }
    // A mapping outlives its descriptor, and the reader is given the path to open for itself.
    close(fd);
    const bool ok = inspect_mapped(path, file, info, error);
    // Comes after the last use of the view. For an empty file map is still MAP_FAILED and there is
    // nothing to unmap.
    if (map != MAP_FAILED) munmap(map, static_cast<std::size_t>(st.st_size));
    return ok;
}

// ------------------------------------------------------------ printing

const char *kind_of(const FileInfo &info) {
    return info.head.type == FLI_TYPE ? "FLI" : "FLC";
}

long long duration_ms(const FileInfo &info) {
    // The ring frame is not counted. The cast comes first so that the product is formed in long
    // long: 100 frames of 70 ms give 7000.
    return static_cast<long long>(info.head.frames) * info.frame_ms;
}

// A creation or update stamp: MS-DOS date in the high word, time in the
// low. Many writers stored seconds since 1970 instead; that is shown when
// the value is no MS-DOS date.
std::string stamp_text(Ulong value) {
    if (value == 0) return "not set";
    // Worked through, 0x2A6F6000 splits into date 0x2A6F, which is year 21 after 1980, month 3,
    // day 15, and time 0x6000, which is hour 12: 2001-03-15 12:00:00. Seconds are stored halved.
    const unsigned date = value >> 16, time = value & 0xFFFF;
    const unsigned year = 1980 + (date >> 9), month = (date >> 5) & 15, day = date & 31;
    const unsigned hour = time >> 11, minute = (time >> 5) & 63, second = (time & 31) * 2;
    char text[96];
    // The bit fields can hold values that no date has, such as month 15 or second 62. The value
    // 1000000000 is 0x3B9ACA00 and gives hour 25, so it is shown as seconds instead: 2001-09-09
    // 01:46:40 UTC.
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

std::map<std::string, unsigned> chunk_counts(const FileInfo &info) {
    // Counting by type first means that each type is named once and not each chunk; the += below
    // then joins types that share a name. The result is ordered by name.
    std::map<Ushort, unsigned> by_type;
    for (const FrameInfo &f : info.frames)
        for (const FlicChunkSeen &c : f.chunks)
            ++by_type[c.type];
    std::map<std::string, unsigned> counts;
    for (const auto &[type, count] : by_type)
        counts[flic_chunk_name(type)] += count;
    return counts;
}

// Counts frames whose colours came out different, so a frame that stores the colours already in
// use is not among them.
unsigned color_frames(const FileInfo &info) {
    return static_cast<unsigned>(
        std::count_if(info.frames.begin(), info.frames.end(),
                      [](const FrameInfo &f) { return f.colors_changed; }));
}

std::string place_text(const FlicProblem &p) {
    const std::string where = p.frame == 0 ? "header" : "frame " + std::to_string(p.frame);
    return where + ", offset " + std::to_string(p.offset);
}

void append_number(std::string *out, long long value) {
    // A long long takes at most 20 characters with its sign, so to_chars has room enough and its
    // error code is not needed.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out->append(digits, end);
}

// One line per frame, put together by hand: a long flic has many of them.
void print_frame_line(const FrameInfo &f, std::string *line) {
    // assign drops the previous frame's text but can keep its storage, which is why print_text
    // passes the same string for every frame.
    line->assign("  frame ");
    append_number(line, f.index);
    line->append(" at ");
    append_number(line, f.offset);
    line->append(", ");
    append_number(line, f.size);
    line->append(" bytes:");
    if (f.chunks.empty()) line->append(" no chunks");
    for (std::size_t i = 0; i < f.chunks.size(); ++i) {
        line->append(i ? ", " : " ");
        // A type that has a kind is printed by that kind's name; flic_chunk_name names the others.
        if (const ChunkKind *kind = chunk_kind_of(f.chunks[i].type))
            line->append(kind->name);
        else
            line->append(flic_chunk_name(f.chunks[i].type));
        line->push_back(' ');
        append_number(line, f.chunks[i].size);
    }
    if (f.colors_changed) line->append("; colours changed");
    if (f.changed) {
        line->append("; changed ");
        append_number(line, f.x0);
        line->push_back(',');
        append_number(line, f.y0);
        line->append(" to ");
        append_number(line, f.x1);
        line->push_back(',');
        append_number(line, f.y1);
    } else {
        line->append("; pixels unchanged");
    }
    line->push_back('\n');
    std::fwrite(line->data(), 1, line->size(), stdout);
}

void print_text(const FileInfo &info, bool frames) {
    const FlicHead &h = info.head;
    std::printf("%s:\n", flic_printable_name(info.file.c_str()).c_str());
    // For a file that is no flic, the report is its name and the problems.
    if (info.is_flic) {
        std::printf("  kind          %s\n", kind_of(info));
        std::printf("  size field    %ld bytes (the file holds %lld)\n", static_cast<long>(h.size),
                    info.file_size);
        std::printf("  picture       %u x %u, depth %u, flags 0x%04X\n", h.width, h.height, h.depth,
                    h.flags);
        std::printf("  frames        %u\n", h.frames);
        // Guards the division below: 70 ms gives 14.29 frames a second, while a speed of 0 prints
        // no rate.
        if (info.frame_ms > 0)
            std::printf("  speed         %ld%s: %ld ms a frame, %.2f frames a second\n",
                        static_cast<long>(h.speed), h.type == FLI_TYPE ? " (1/70 s)" : " ms",
                        static_cast<long>(info.frame_ms), 1000.0 / info.frame_ms);
        else
            std::printf("  speed         %ld%s: %ld ms a frame\n", static_cast<long>(h.speed),
                        h.type == FLI_TYPE ? " (1/70 s)" : " ms", static_cast<long>(info.frame_ms));
        std::printf("  one pass      %lld ms\n", duration_ms(info));
        if (h.type == FLC_TYPE) {
            std::printf("  created       %s\n", stamp_text(h.created).c_str());
            std::printf("  creator       0x%08X\n", static_cast<unsigned>(h.creator));
            std::printf("  updated       %s\n", stamp_text(h.updated).c_str());
            std::printf("  updater       0x%08X\n", static_cast<unsigned>(h.updater));
            std::printf("  aspect        %u:%u\n", h.aspect_dx, h.aspect_dy);
            std::printf("  oframe1       %ld\n", static_cast<long>(h.oframe1));
            std::printf("  oframe2       %ld\n", static_cast<long>(h.oframe2));
        }
        if (info.prefix_size > 0)
            std::printf("  prefix chunk  %lld bytes at 128\n", info.prefix_size);
        else
            std::printf("  prefix chunk  none\n");
        const auto found = info.frames.size();
        std::string found_text = std::to_string(found);
        // ring_frame is set only when one frame more than the count was found, so found - 1 is the
        // counted number: 11 frames print as 10 counted and the ring frame.
        if (info.ring_frame)
            found_text += ": the " + std::to_string(found - 1) + " counted and the ring frame" +
                          (!info.ring_checked   ? ""
                           : info.ring_restores ? ", which brings back the first picture"
                                                : ", which does not bring back the first picture");
        else if (found >= h.frames)
            found_text += ": no ring frame";
        else
            found_text += " of the " + std::to_string(h.frames) + " counted";
        std::printf("  frames found  %s\n", found_text.c_str());
        const unsigned colors = color_frames(info);
        std::printf("  colours       changed by %u frame%s\n", colors, colors == 1 ? "" : "s");
        std::string kinds;
        for (const auto &[name, count] : chunk_counts(info))
            kinds += (kinds.empty() ? "" : ", ") + name + " " + std::to_string(count);
        std::printf("  chunks        %s\n", kinds.empty() ? "none" : kinds.c_str());
        std::string line;
        if (frames)
            for (const FrameInfo &f : info.frames)
                print_frame_line(f, &line);
    }
    if (info.problems.empty()) {
        std::puts("  No problems found.");
        return;
    }
    std::puts("  problems:");
    for (const FlicProblem &p : info.problems)
        std::printf("    %s: %s\n", place_text(p).c_str(), p.text.c_str());
}

nlohmann::ordered_json frame_json(const FrameInfo &f) {
    // Starts as an array, so that a frame without chunks gives [] and not null.
    nlohmann::ordered_json chunks = nlohmann::ordered_json::array();
    for (const FlicChunkSeen &c : f.chunks)
        chunks.push_back({{"type", c.type},
                          {"name", flic_chunk_name(c.type)},
                          {"offset", c.offset},
                          {"size", c.size}});
    // Stays null when no pixel changed; otherwise it holds the inclusive corners as left, top,
    // right, bottom.
    nlohmann::ordered_json changed = nullptr;
    if (f.changed) changed = {f.x0, f.y0, f.x1, f.y1};
    return {{"index", f.index},
            {"offset", f.offset},
            {"size", f.size},
            {"chunks", chunks},
            {"colors_changed", f.colors_changed},
            {"changed", changed}};
}

nlohmann::ordered_json file_json(const FileInfo &info) {
    nlohmann::ordered_json j;
    j["file"] = info.file;
    j["file_size"] = info.file_size;
    nlohmann::ordered_json frames = nlohmann::ordered_json::array();
    for (const FrameInfo &f : info.frames)
        frames.push_back(frame_json(f));
    nlohmann::ordered_json problems = nlohmann::ordered_json::array();
    // Frame 0 is turned into null, so that users of the JSON need not know that it stands for the
    // header.
    for (const FlicProblem &p : info.problems)
        problems.push_back({{"frame", p.frame == 0 ? nlohmann::ordered_json(nullptr)
                                                   : nlohmann::ordered_json(p.frame)},
                            {"offset", p.offset},
                            {"text", p.text}});
    // The short form keeps file, file_size, frame_list and problems, so these keys are there for
    // each file; the header fields are left out.
    if (!info.is_flic) {
        j["kind"] = nullptr;
        j["frame_list"] = frames;
        j["problems"] = problems;
        return j;
    }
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
    j["frame_ms"] = info.frame_ms;
    // JSON has no number for infinity, so a speed of 0 gives null.
    j["frames_per_second"] = info.frame_ms > 0 ? nlohmann::ordered_json(1000.0 / info.frame_ms)
                                               : nlohmann::ordered_json(nullptr);
    j["duration_ms"] = duration_ms(info);
    j["prefix_size"] = info.prefix_size;
    j["frames_found"] = info.frames.size();
    j["ring_frame"] = info.ring_frame;
    // Three answers are possible: true, false, and null when no comparison was made, for want of a
    // ring frame or of a picture that can be decoded.
    j["ring_restores_first"] = info.ring_checked ? nlohmann::ordered_json(info.ring_restores)
                                                 : nlohmann::ordered_json(nullptr);
    j["colors_changed_frames"] = color_frames(info);
    j["chunk_counts"] = chunk_counts(info);
    j["frame_list"] = frames;
    j["problems"] = problems;
    return j;
}

} // namespace

bool inspect_file(const char *path, FileInfo *info, std::string *error) {
    return inspect(path, info, error);
}

void inspect_print(const FileInfo &info, bool frames) {
    print_text(info, frames);
}

nlohmann::ordered_json inspect_json(const FileInfo &info) {
    return file_json(info);
}
