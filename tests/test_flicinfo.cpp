// flicinfo run end to end: every problem it knows on a small flic made to
// show it, well-formed flics with none, the sample flics' headers and
// frames, the broken samples, the JSON field by field, and its command line.
#include "flic.h"
#include "flic_survey.h"
#include "flic_writer.h"
#include "test_files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using fixture::Bytes;
using fixture::ByteWriter;
using fixture::Chunk;
using fixture::Frame;
using fixture::Header;
using nlohmann::json;
using ProgramRun = testing_files::Run;

constexpr unsigned W = 8, H = 4;

ProgramRun flicinfo(const std::vector<std::string> &args) {
    return testing_files::run_tool(FLICINFO_BIN, args);
}

// The first picture: no pixel of colour 0, so all of it changes from black.
Bytes picture_a() {
    Bytes p(W * H);
    for (unsigned y = 0; y < H; ++y)
        for (unsigned x = 0; x < W; ++x)
            p[y * W + x] = static_cast<std::uint8_t>(1 + (x + y) % 5);
    return p;
}

// The second: columns 2 to 5 of rows 1 and 2 changed.
Bytes picture_b() {
    Bytes p = picture_a();
    for (unsigned y = 1; y <= 2; ++y)
        for (unsigned x = 2; x <= 5; ++x)
            p[y * W + x] = 40;
    return p;
}

Chunk palette() {
    return {fixture::Color256, fixture::color_payload({{0, 2, {255, 0, 0, 0, 255, 0}}})};
}
Chunk delta(const Bytes &before, const Bytes &after) {
    return {fixture::DeltaFlc, fixture::delta_flc_encode(before, after, W, H)};
}

// A well-formed FLC of two frames and the ring frame.
struct TestFlic {
    Header header;
    std::vector<Frame> frames;
    Bytes bytes() const { return fixture::flic_bytes(header, frames); }
    long long offset(std::size_t index) const { // of frame index (from 1); one past the end too
        long long at = 128 + static_cast<long long>(header.prefix.size());
        for (std::size_t i = 1; i < index; ++i)
            at += static_cast<long long>(fixture::frame_bytes(frames[i - 1]).size());
        return at;
    }
    long long frame_size(std::size_t index) const {
        return static_cast<long long>(fixture::frame_bytes(frames[index - 1]).size());
    }
};

TestFlic well_formed() {
    TestFlic f;
    f.header.width = W;
    f.header.height = H;
    const Chunk first{fixture::ByteRun, fixture::byte_run_encode(picture_a(), W, H)};
    f.frames = {Frame{{palette(), first}}, Frame{{delta(picture_a(), picture_b())}},
                Frame{{delta(picture_b(), picture_a())}}};
    return f;
}

Bytes with_u16(Bytes b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    return b;
}
Bytes with_u32(Bytes b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
}

struct JsonRun {
    ProgramRun run;
    json files; // the parsed document; null when it did not parse
};

JsonRun flicinfo_json(const std::vector<std::string> &args) {
    JsonRun r;
    std::vector<std::string> all{"--json"};
    all.insert(all.end(), args.begin(), args.end());
    r.run = flicinfo(all);
    r.files = json::parse(r.run.out, nullptr, false);
    if (r.files.is_discarded()) r.files = nullptr;
    return r;
}

std::string problem_list(const json &file) {
    std::string out;
    for (const char *list : {"problems", "notes"})
        for (const json &p : file[list])
            out += std::string("  ") + list + ": " + p.dump() + "\n";
    return out;
}

// ---------------------------------------------------------------- problems

// What an entry is, and so the exit status: a problem (3), a note (0, or 3
// with --strict), or the one problem of a file that is no flic (1).
enum class Kind { Problem, Note, NotAFlic };

struct ProblemCase {
    const char *name;
    std::function<Bytes(TestFlic &)> make; // may change the flic whose offsets the case names
    std::function<std::string(const TestFlic &, const Bytes &)> text;
    long frame; // 0: the header (null in the JSON)
    std::function<long long(const TestFlic &)> offset;
    Kind kind = Kind::Problem;
};

// The ring frame, made to hold an odd number of bytes by a thumbnail at its
// end, its size field rounded up to even, and the file without that pad
// byte, as one encoder writes its last frame; the size field counts the pad.
Bytes without_pad_byte(TestFlic &f, long pad) {
    Frame &ring = f.frames[2];
    const long size = static_cast<long>(fixture::frame_bytes(ring).size());
    ring.chunks.push_back({fixture::Thumbnail, Bytes(size % 2 == 0 ? 1 : 2, 7)});
    ring.size = static_cast<long>(fixture::frame_bytes(ring).size()) + pad;
    const Bytes b = f.bytes();
    return with_u32(b, 0, static_cast<std::uint32_t>(b.size() + static_cast<std::size_t>(pad)));
}

long long at(long long v) {
    return v;
}

// An entry's text as the manual's table of problems and notes gives it: in
// bold, the names in italics standing for any text, with its kind.
struct ManualEntry {
    Kind kind;
    std::string shown;
    std::vector<std::string> pieces; // the text between the names, which stand for text
    bool met = false;
};

// Whether text is the pieces with at least one character of any text
// between each two, as a name of the manual's stands for a number or a
// word. Each piece is taken where it first comes, which is right for a
// pattern whose only wildcards are these.
bool matches_entry(const std::string &text, const std::vector<std::string> &pieces) {
    if (text.compare(0, pieces.front().size(), pieces.front()) != 0) return false;
    std::size_t at = pieces.front().size();
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
        at = text.find(pieces[i], at + 1);
        if (at == std::string::npos) return false;
        at += pieces[i].size();
    }
    if (pieces.size() == 1) return at == text.size();
    const std::string &last = pieces.back();
    return text.size() >= at + 1 + last.size() &&
           text.compare(text.size() - last.size(), last.size(), last) == 0;
}

// The bold texts of the table's rows, each row a kind and a text block.
std::vector<ManualEntry> manual_entries() {
    std::ifstream page(FLICINFO_MANUAL);
    std::vector<ManualEntry> entries;
    std::string line, row;
    Kind kind = Kind::Problem;
    bool in_row = false;
    auto add_row = [&] {
        for (std::size_t at = row.find("\\fB"); at != std::string::npos;
             at = row.find("\\fB", at)) {
            const std::size_t end = row.find("\\fR", at);
            if (end == std::string::npos) break;
            const std::string bold = row.substr(at + 3, end - at - 3);
            at = end;
            std::string shown;
            std::vector<std::string> pieces{""};
            for (std::size_t i = 0; i < bold.size();) {
                if (bold.compare(i, 3, "\\fI") == 0) { // a name, up to the bold again
                    const std::size_t back = bold.find("\\fB", i);
                    shown += bold.substr(i + 3, back - i - 3);
                    pieces.emplace_back();
                    i = back + 3;
                    continue;
                }
                pieces.back() += bold[i];
                shown += bold[i++];
            }
            entries.push_back({kind, shown, pieces});
        }
    };
    while (std::getline(page, line)) {
        if (!in_row && (line == "problem\tT{" || line == "note\tT{")) {
            kind = line[0] == 'n' ? Kind::Note : Kind::Problem;
            in_row = true;
            row.clear();
        } else if (in_row && line == "T}") {
            add_row();
            in_row = false;
        } else if (in_row) {
            row += (row.empty() ? "" : " ") + line;
        }
    }
    return entries;
}

TEST(Flicinfo, FindsEachProblemWithItsPlace) {
    const Chunk outside_fli{fixture::DeltaFli, fixture::delta_fli_payload(H, {{1, {0, 1, 7}}})};
    // The notes' chunks leave the picture as it was, so that the ring frame
    // still brings back the first: the note is the file's only entry. Two
    // pixels of row 0 as they are, and two past the right edge, clipped.
    const Chunk past_width{
        fixture::DeltaFlc,
        fixture::delta_flc_payload(1, ByteWriter().u16(1).u8(6).s8(2).bytes({2, 3, 9, 9}))};
    const Chunk cut_palette{fixture::Color256,
                            ByteWriter().u16(2).u8(0).u8(1).bytes({1, 2, 3}).data()};
    const Chunk cut_delta{fixture::DeltaFlc, fixture::delta_flc_payload(3, ByteWriter().u16(0))};
    // Entry 255 as black and entry 0 as the palette's red, as they were.
    const Chunk past_255{fixture::Color256,
                         fixture::color_payload({{255, 2, {0, 0, 0, 255, 0, 0}}})};
    // The first picture, each line one literal run of 9 pixels: one past
    // the right edge, clipped.
    std::vector<fixture::ByteRunLine> lines;
    for (unsigned y = 0; y < H; ++y) {
        const Bytes a = picture_a();
        Bytes packets{static_cast<std::uint8_t>(-9 & 0xFF)};
        packets.insert(packets.end(), a.begin() + y * W, a.begin() + (y + 1) * W);
        packets.push_back(9);
        lines.push_back({1, packets});
    }
    const Chunk run_past_width{fixture::ByteRun, fixture::byte_run_payload(lines)};
    auto in_frame_2 = [](const Chunk &c) {
        return [c](TestFlic &f) {
            f.frames[1].chunks.insert(f.frames[1].chunks.begin(), c);
            return f.bytes();
        };
    };
    auto fixed = [](std::string t) { return [t](const TestFlic &, const Bytes &) { return t; }; };
    auto frame_2_body = [](const TestFlic &f) { return f.offset(2) + 16; };
    const std::vector<ProblemCase> cases = {
        {"not a flic", [](TestFlic &f) { return with_u16(f.bytes(), 4, 0x1234); },
         fixed("not a flic (type 0x1234)"), 0, [](const TestFlic &) { return at(4); },
         Kind::NotAFlic},
        {"size field",
         [](TestFlic &f) {
             const Bytes b = f.bytes();
             return with_u32(b, 0, static_cast<std::uint32_t>(b.size() + 5));
         },
         [](const TestFlic &, const Bytes &b) {
             return "size field says " + std::to_string(b.size() + 5) + " bytes, the file holds " +
                    std::to_string(b.size());
         },
         0, [](const TestFlic &) { return at(0); }},
        {"size field short of the file",
         [](TestFlic &f) {
             const Bytes b = f.bytes();
             return with_u32(b, 0, static_cast<std::uint32_t>(b.size() - 5));
         },
         [](const TestFlic &, const Bytes &b) {
             return "size field says " + std::to_string(b.size() - 5) + " bytes, the file holds " +
                    std::to_string(b.size());
         },
         0, [](const TestFlic &) { return at(0); }, Kind::Note},
        {"depth", [](TestFlic &f) { return with_u16(f.bytes(), 12, 16); }, fixed("depth 16, not 8"),
         0, [](const TestFlic &) { return at(12); }, Kind::Note},
        {"speed 0",
         [](TestFlic &f) {
             f.header.speed = 0;
             return f.bytes();
         },
         fixed("speed 0: frames follow each other with no wait"), 0,
         [](const TestFlic &) { return at(16); }, Kind::Note},
        {"negative speed",
         [](TestFlic &f) {
             f.header.speed = -40;
             return f.bytes();
         },
         fixed("speed -40 ms: a negative time per frame"), 0,
         [](const TestFlic &) { return at(16); }},
        {"speed beyond a GIF's delay",
         [](TestFlic &f) {
             f.header.speed = 70000;
             return f.bytes();
         },
         fixed("speed 70000 ms: 70000 ms a frame, more than 65535"), 0,
         [](const TestFlic &) { return at(16); }, Kind::Note},
        {"no pixels",
         [](TestFlic &f) {
             f.header.width = 0;
             return f.bytes();
         },
         fixed("picture has no pixels (0x4)"), 0, [](const TestFlic &) { return at(8); }},
        {"too large",
         [](TestFlic &f) {
             f.header.width = 9000;
             f.header.height = 9000;
             return f.bytes();
         },
         fixed("picture too large (9000x9000)"), 0, [](const TestFlic &) { return at(8); }},
        {"frame count 0",
         [](TestFlic &f) {
             f.header.frames = 0;
             return f.bytes();
         },
         fixed("frame count 0: the player shows frame 1 and waits for a key"), 0,
         [](const TestFlic &) { return at(6); }, Kind::Note},
        {"oframe1",
         [](TestFlic &f) {
             f.header.oframe1 = f.offset(2);
             return f.bytes();
         },
         [](const TestFlic &f, const Bytes &) {
             return "oframe1 (" + std::to_string(f.offset(2)) +
                    ") does not point at the first frame (128)";
         },
         0, [](const TestFlic &) { return at(80); }},
        {"oframe1 leads nowhere",
         [](TestFlic &f) {
             f.header.oframe1 = 0;
             return f.bytes();
         },
         fixed("oframe1 0 does not lead to a frame: the first frame is read right after the "
               "header, at 128"),
         0, [](const TestFlic &) { return at(80); }, Kind::Note},
        {"oframe1 leads nowhere, a prefix chunk behind the header",
         [](TestFlic &f) {
             f.header.oframe1 = 0;
             f.header.prefix = fixture::chunk_bytes({0xF100, Bytes(10, 0)});
             return f.bytes();
         },
         fixed("oframe1 0 does not lead to a frame: the first frame is read right after the "
               "prefix chunk, at 144"),
         0, [](const TestFlic &) { return at(80); }, Kind::Note},
        {"oframe2",
         [](TestFlic &f) {
             f.header.oframe2 = 128;
             return f.bytes();
         },
         [](const TestFlic &f, const Bytes &) {
             return "oframe2 (128) does not point at the second frame (" +
                    std::to_string(f.offset(2)) + ")";
         },
         0, [](const TestFlic &) { return at(84); }},
        {"oframe2 not given",
         [](TestFlic &f) {
             f.header.oframe2 = 0;
             return f.bytes();
         },
         [](const TestFlic &f, const Bytes &) {
             return "oframe2 0 (not given): the second frame is the one after the first (" +
                    std::to_string(f.offset(2)) + ")";
         },
         0, [](const TestFlic &) { return at(84); }, Kind::Note},
        {"frame header cut short",
         [](TestFlic &f) {
             Bytes b = f.bytes();
             b.resize(static_cast<std::size_t>(f.offset(3)) + 10);
             return b;
         },
         fixed("frame header cut short (10 of 16 bytes): playback stops here"), 3,
         [](const TestFlic &f) { return f.offset(3); }},
        {"frame type",
         [](TestFlic &f) {
             f.frames[2].type = 0xF1FB;
             return f.bytes();
         },
         fixed("frame type 0xF1FB, not 0xF1FA: playback stops here"), 3,
         [](const TestFlic &f) { return f.offset(3); }},
        {"frame past the file",
         [](TestFlic &f) {
             f.frames[2].size = f.frame_size(3) + 50;
             return f.bytes();
         },
         [](const TestFlic &f, const Bytes &) {
             return "frame claims " + std::to_string(f.frame_size(3) + 50) +
                    " bytes, the file holds " + std::to_string(f.frame_size(3)) + " of them";
         },
         3, [](const TestFlic &f) { return f.offset(3); }},
        {"only the last frame's pad byte missing",
         [](TestFlic &f) { return without_pad_byte(f, 1); },
         [](const TestFlic &f, const Bytes &) {
             return "frame claims " + std::to_string(f.frames[2].size) + " bytes, the file holds " +
                    std::to_string(f.frames[2].size - 1) +
                    " of them: only the pad byte after its chunks is missing";
         },
         3, [](const TestFlic &f) { return f.offset(3); }, Kind::Note},
        {"size field counting the missing pad byte",
         [](TestFlic &f) { return without_pad_byte(f, 1); },
         [](const TestFlic &, const Bytes &b) {
             return "size field says " + std::to_string(b.size() + 1) + " bytes, the file holds " +
                    std::to_string(b.size()) + ": only the last frame's pad byte is missing";
         },
         0, [](const TestFlic &) { return at(0); }, Kind::Note},
        {"two bytes missing after the chunks", [](TestFlic &f) { return without_pad_byte(f, 2); },
         [](const TestFlic &f, const Bytes &) {
             return "frame claims " + std::to_string(f.frames[2].size) + " bytes, the file holds " +
                    std::to_string(f.frames[2].size - 2) + " of them";
         },
         3, [](const TestFlic &f) { return f.offset(3); }},
        {"size field counting two missing bytes",
         [](TestFlic &f) { return without_pad_byte(f, 2); },
         [](const TestFlic &, const Bytes &b) {
             return "size field says " + std::to_string(b.size() + 2) + " bytes, the file holds " +
                    std::to_string(b.size());
         },
         0, [](const TestFlic &) { return at(0); }},
        {"last byte of a chunk missing",
         [](TestFlic &f) {
             Bytes b = without_pad_byte(f, 1);
             f.frames[2].size -= 1; // the frame as its chunks fill it, without its pad
             b = with_u32(b, static_cast<std::size_t>(f.offset(3)),
                          static_cast<std::uint32_t>(f.frames[2].size));
             b.pop_back();
             return b;
         },
         [](const TestFlic &f, const Bytes &) {
             return "frame claims " + std::to_string(f.frames[2].size) + " bytes, the file holds " +
                    std::to_string(f.frames[2].size - 1) + " of them";
         },
         3, [](const TestFlic &f) { return f.offset(3); }},
        {"chunk smaller than its header", in_frame_2(Chunk{fixture::Thumbnail, {}, 3}),
         fixed("chunk smaller than its header (size 3)"), 2, frame_2_body},
        {"chunk past its frame",
         [](TestFlic &f) {
             f.frames[1].chunks[0].size = 5000;
             return f.bytes();
         },
         [](const TestFlic &f, const Bytes &) {
             return "chunk of 5000 bytes reaches past its frame (" +
                    std::to_string(f.frame_size(2) - 16) + " bytes left in it)";
         },
         2, frame_2_body},
        {"fewer chunks",
         [](TestFlic &f) {
             f.frames[1].count = 3;
             return f.bytes();
         },
         fixed("frame holds only 1 of the 3 chunks its header counts"), 2,
         [](const TestFlic &f) { return f.offset(3); }},
        {"palette cut short", in_frame_2(cut_palette),
         fixed("COLOR_256 chunk cut short: its packets go on past its end"), 2, frame_2_body},
        {"delta cut short", in_frame_2(cut_delta),
         fixed("DELTA_FLC chunk cut short: its packets go on past its end"), 2, frame_2_body},
        {"below the picture", in_frame_2(outside_fli),
         fixed("DELTA_FLI chunk draws outside the picture"), 2, frame_2_body, Kind::Note},
        {"past the right edge", in_frame_2(past_width),
         fixed("DELTA_FLC chunk draws outside the picture"), 2, frame_2_body, Kind::Note},
        {"a byte run past the right edge", in_frame_2(run_past_width),
         fixed("BYTE_RUN chunk draws outside the picture"), 2, frame_2_body, Kind::Note},
        {"palette past 255", in_frame_2(past_255),
         fixed("COLOR_256 chunk has a packet that runs past entry 255"), 2, frame_2_body,
         Kind::Note},
        {"fewer frames",
         [](TestFlic &f) {
             f.header.frames = 5;
             return f.bytes();
         },
         fixed("the file ends after frame 3 of 5"), 4,
         [](const TestFlic &f) { return f.offset(4); }},
        {"bytes after the ring frame",
         [](TestFlic &f) {
             Bytes b = f.bytes();
             b.insert(b.end(), 7, 0xEE);
             return b;
         },
         fixed("7 bytes after the ring frame"), 3, [](const TestFlic &f) { return f.offset(4); },
         Kind::Note},
        {"no ring frame",
         [](TestFlic &f) {
             f.frames.pop_back();
             f.header.frames = 2;
             return f.bytes();
         },
         fixed("no ring frame: the file ends after the last frame"), 3,
         [](const TestFlic &f) { return f.offset(3); }, Kind::Note},
        {"ring frame with another picture",
         [](TestFlic &f) {
             f.frames[2] = Frame{};
             return f.bytes();
         },
         fixed("ring frame does not bring back the first picture"), 3,
         [](const TestFlic &f) { return f.offset(3); }},
        {"ring frame with other colours",
         [](TestFlic &f) {
             f.frames[2].chunks.push_back(
                 {fixture::Color64, fixture::color_payload({{0, 1, {9, 9, 9}}})});
             return f.bytes();
         },
         fixed("ring frame does not bring back the first frame's colours"), 3,
         [](const TestFlic &f) { return f.offset(3); }},
    };
    std::vector<ManualEntry> manual = manual_entries();
    ASSERT_FALSE(manual.empty()) << "no table in " << FLICINFO_MANUAL;
    for (const ProblemCase &c : cases) {
        SCOPED_TRACE(c.name);
        TestFlic flic = well_formed();
        const Bytes bytes = c.make(flic);
        // The manual lists the text with its kind (a file that is no flic
        // has a problem).
        const std::string text = c.text(flic, bytes);
        const Kind listed = c.kind == Kind::NotAFlic ? Kind::Problem : c.kind;
        bool in_manual = false;
        for (ManualEntry &m : manual)
            if (m.kind == listed && matches_entry(text, m.pieces)) in_manual = m.met = true;
        EXPECT_TRUE(in_manual) << text << ": not in the manual's table as a "
                               << (listed == Kind::Note ? "note" : "problem");
        const std::string path = testing_files::write_temp(bytes);
        const JsonRun r = flicinfo_json({path});
        const ProgramRun strict = flicinfo({"--strict", path});
        switch (c.kind) {
        case Kind::Problem:
            EXPECT_EQ(r.run.status, 3) << r.run.err;
            EXPECT_EQ(strict.status, 3) << strict.err;
            break;
        case Kind::Note:
            EXPECT_EQ(r.run.status, 0) << r.run.err;
            EXPECT_EQ(strict.status, 3) << strict.err;
            break;
        case Kind::NotAFlic:
            EXPECT_EQ(r.run.status, 1) << r.run.err;
            EXPECT_EQ(strict.status, 1) << strict.err;
            break;
        }
        ASSERT_TRUE(r.files.is_array() && r.files.size() == 1) << r.run.out;
        const json &file = r.files[0];
        const bool note = c.kind == Kind::Note;
        const auto &entries = file[note ? "notes" : "problems"];
        const auto &others = file[note ? "problems" : "notes"];
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&](const json &p) { return p["text"] == text; });
        ASSERT_NE(found, entries.end()) << "want: " << text << "\ngot:\n" << problem_list(file);
        EXPECT_TRUE(std::none_of(others.begin(), others.end(), [&](const json &p) {
            return p["text"] == text;
        })) << problem_list(file);
        if (c.frame == 0)
            EXPECT_TRUE((*found)["frame"].is_null());
        else
            EXPECT_EQ((*found)["frame"], c.frame);
        EXPECT_EQ((*found)["offset"], c.offset(flic));
    }
    // And the manual lists nothing that flicinfo does not say.
    for (const ManualEntry &m : manual)
        EXPECT_TRUE(m.met) << "the manual's \"" << m.shown << "\" is met by no case";
}

// ------------------------------------------------------------ well-formed

TEST(Flicinfo, WellFormedFlicsHaveNoProblems) {
    TestFlic fli = well_formed();
    fli.header.type = 0xAF11;
    fli.header.speed = 5;
    fli.frames[1].chunks = {
        {fixture::DeltaFli, fixture::delta_fli_encode(picture_a(), picture_b(), W, H)}};
    fli.frames[2].chunks = {
        {fixture::DeltaFli, fixture::delta_fli_encode(picture_b(), picture_a(), W, H)}};
    TestFlic prefixed = well_formed();
    prefixed.header.prefix = fixture::chunk_bytes({0xF100, Bytes(20, 0)});
    TestFlic black_then_literal = well_formed();
    black_then_literal.frames[0].chunks = {palette(),
                                           {fixture::Black, {}},
                                           {fixture::Literal, picture_a()},
                                           {fixture::Thumbnail, Bytes(10, 3)}};
    const std::vector<std::pair<const char *, Bytes>> cases = {
        {"FLC", well_formed().bytes()},
        {"FLI", fli.bytes()},
        {"FLC with a prefix chunk", prefixed.bytes()},
        {"black, literal and a thumbnail", black_then_literal.bytes()},
    };
    std::vector<std::string> files;
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        const std::string file = testing_files::write_temp(bytes);
        files.push_back(file);
        const ProgramRun run = flicinfo({file});
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("  No problems found.\n"), std::string::npos) << run.out;
    }
    if (std::filesystem::exists(DEMO_FLC)) {
        const ProgramRun demo = flicinfo({DEMO_FLC});
        EXPECT_EQ(demo.status, 0) << demo.out;
    }
    // What the encoder writes, as FLC and as FLI (which holds 320 x 200).
    const std::string gif = testing_files::write_temp(
        fixture::gif_bytes(320, 200, {{}, {1, 1, 1, 1}, {2, 0, 1, 1}}), "in.gif");
    for (const char *kind : {"--flc", "--fli"}) {
        SCOPED_TRACE(kind);
        // The name's extension agrees with the kind asked for.
        const std::string made = testing_files::temp_dir() + "/made." + (kind + 2);
        std::vector<std::string> args{"--speed", "50", "-o", made, gif};
        if (std::string(kind) == "--fli") args.insert(args.begin(), kind);
        const ProgramRun make = testing_files::run_tool(FLICMAKE_BIN, args);
        ASSERT_EQ(make.status, 0) << make.err;
        files.push_back(made);
        const ProgramRun run = flicinfo({"--strict", made});
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_TRUE(run.out.ends_with("\n  No problems found.\n")) << run.out;
    }
    // All at once, as JSON: none has a problem.
    const JsonRun all = flicinfo_json(files);
    EXPECT_EQ(all.run.status, 0);
    ASSERT_TRUE(all.files.is_array() && all.files.size() == files.size()) << all.run.out;
    for (const json &file : all.files) {
        EXPECT_EQ(file["problems"], json::array()) << file["file"];
        EXPECT_EQ(file["notes"], json::array()) << file["file"];
    }
}

// Files that play as the format's rules say, with oddities that every
// player handles: each is noted, and flicinfo exits 0, or 3 with --strict.
TEST(Flicinfo, WellFormedFlicsWithNotesHaveNoProblems) {
    // One pass, as some encoders write it: no ring frame, no second
    // frame's offset, no wait between frames.
    TestFlic one_pass = well_formed();
    one_pass.frames.pop_back();
    one_pass.header.frames = 2;
    one_pass.header.oframe2 = 0;
    one_pass.header.speed = 0;
    // Frame 1's colours in two packets, the second wrapping from entry 255
    // to entry 0, which the table takes as its low 8 bits.
    TestFlic wrapping = well_formed();
    wrapping.frames[0].chunks[0] = {
        fixture::Color256,
        fixture::color_payload({{1, 1, {0, 255, 0}}, {253, 2, {0, 0, 0, 255, 0, 0}}})};
    // Frame 1's byte run with its last run of each line one pixel past the
    // right edge, as one encoder writes it; the drawing clips it.
    TestFlic past_edge = well_formed();
    std::vector<fixture::ByteRunLine> lines;
    const Bytes a = picture_a();
    for (unsigned y = 0; y < H; ++y) {
        Bytes packets{static_cast<std::uint8_t>(-(W - 1) & 0xFF)};
        packets.insert(packets.end(), a.begin() + y * W, a.begin() + y * W + W - 1);
        packets.insert(packets.end(), {2, a[y * W + W - 1]}); // 2 pixels where 1 is left
        lines.push_back({2, packets});
    }
    past_edge.frames[0].chunks[1] = {fixture::ByteRun, fixture::byte_run_payload(lines)};
    struct Case {
        const char *name;
        Bytes bytes;
        std::vector<std::string> notes;
    };
    const std::vector<Case> cases = {
        {"one pass",
         one_pass.bytes(),
         {"speed 0: frames follow each other with no wait",
          "oframe2 0 (not given): the second frame is the one after the first (" +
              std::to_string(one_pass.offset(2)) + ")",
          "no ring frame: the file ends after the last frame"}},
        {"colours past entry 255",
         wrapping.bytes(),
         {"COLOR_256 chunk has a packet that runs past entry 255"}},
        {"one pixel past the right edge",
         past_edge.bytes(),
         {"BYTE_RUN chunk draws outside the picture"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = testing_files::write_temp(c.bytes);
        const JsonRun r = flicinfo_json({path});
        EXPECT_EQ(r.run.status, 0) << r.run.err;
        ASSERT_TRUE(r.files.is_array() && r.files.size() == 1) << r.run.out;
        EXPECT_EQ(r.files[0]["problems"], json::array()) << problem_list(r.files[0]);
        std::vector<std::string> texts;
        for (const json &n : r.files[0]["notes"])
            texts.push_back(n["text"]);
        EXPECT_EQ(texts, c.notes) << problem_list(r.files[0]);
        const ProgramRun text = flicinfo({path});
        EXPECT_EQ(text.status, 0);
        EXPECT_NE(text.out.find("\n  No problems found.\n  notes:\n"), std::string::npos)
            << text.out;
        const ProgramRun strict = flicinfo({"--strict", path});
        EXPECT_EQ(strict.status, 3);
        EXPECT_EQ(strict.out, text.out); // the same report, another status
    }
}

// A frame whose size field is 0x80000000 reads as a negative size: a frame
// of its header only, as the reader takes it, and the next frame right
// behind that header. The size less the header's 16 bytes does not fit in
// 32 bits.
TEST(Flicinfo, FrameSizeOf0x80000000IsAHeaderOnlyFrame) {
    Frame huge;
    huge.size = 0x80000000L;
    TestFlic f;
    f.header.width = W;
    f.header.height = H;
    f.frames = {huge, huge};
    const JsonRun r = flicinfo_json({testing_files::write_temp(f.bytes())});
    EXPECT_EQ(r.run.status, 0) << r.run.err;
    ASSERT_TRUE(r.files.is_array() && r.files.size() == 1) << r.run.out;
    const json &file = r.files[0];
    EXPECT_EQ(file["problems"], json::array()) << problem_list(file);
    ASSERT_EQ(file["frame_list"].size(), 2U);
    EXPECT_EQ(file["frame_list"][0]["offset"], 128);
    EXPECT_EQ(file["frame_list"][1]["offset"], 128 + 16);
    EXPECT_EQ(file["frame_list"][1]["size"], -0x7FFFFFFF - 1);
    EXPECT_EQ(file["ring_frame"], true);
}

// The well-formed flic as an FLI or an FLC with this speed field; an FLI
// carries its changes in FLI's own delta chunks.
TestFlic well_formed_at(unsigned type, std::int32_t speed) {
    TestFlic f = well_formed();
    f.header.type = type;
    f.header.speed = speed;
    if (type == FLI_TYPE) {
        f.frames[1].chunks = {
            {fixture::DeltaFli, fixture::delta_fli_encode(picture_a(), picture_b(), W, H)}};
        f.frames[2].chunks = {
            {fixture::DeltaFli, fixture::delta_fli_encode(picture_b(), picture_a(), W, H)}};
    }
    return f;
}

// The speed field as every program reads it, in FLI's 1/70 s as in FLC's
// milliseconds: a negative time is a problem of the header; none at all,
// or beyond 65535 ms a frame, a time a player keeps, is a note. The
// player's own reading of it is shown as before.
TEST(Flicinfo, NamesASpeedNoPlayerCanKeep) {
    struct Case {
        unsigned type;
        std::int32_t speed;
        std::string problem; // "" for none
        Kind kind = Kind::Note;
    };
    const unsigned fli = 0xAF11, flc = 0xAF12;
    const std::vector<Case> cases = {
        {flc, 0, "speed 0: frames follow each other with no wait"},
        {fli, 0, "speed 0: frames follow each other with no wait"},
        {flc, -1, "speed -1 ms: a negative time per frame", Kind::Problem},
        {fli, -70, "speed -70 (1/70 s): a negative time per frame", Kind::Problem},
        {flc, 0x7FFFFFFF, "speed 2147483647 ms: 2147483647 ms a frame, more than 65535"},
        {fli, 0x7FFFFFFF, "speed 2147483647 (1/70 s): 30678337814 ms a frame, more than 65535"},
        {flc, 65535, ""},
        {flc, 65536, "speed 65536 ms: 65536 ms a frame, more than 65535"},
        {fli, 4587, ""}, // 65528.6 ms
        {fli, 4588, "speed 4588 (1/70 s): 65542 ms a frame, more than 65535"},
        {fli, 65536, "speed 65536 (1/70 s): 936228 ms a frame, more than 65535"},
        {flc, 1, ""},
        {fli, 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " speed " + std::to_string(c.speed));
        const std::string file = testing_files::write_temp(well_formed_at(c.type, c.speed).bytes());
        const JsonRun r = flicinfo_json({file});
        ASSERT_TRUE(r.files.is_array() && r.files.size() == 1) << r.run.out;
        EXPECT_EQ(r.files[0]["speed"], c.speed);
        const ProgramRun text = flicinfo({file});
        if (c.problem.empty()) {
            EXPECT_EQ(r.run.status, 0);
            EXPECT_EQ(r.files[0]["problems"], json::array()) << problem_list(r.files[0]);
            EXPECT_EQ(r.files[0]["notes"], json::array()) << problem_list(r.files[0]);
            EXPECT_EQ(text.status, 0);
            EXPECT_TRUE(text.out.ends_with("\n  No problems found.\n")) << text.out;
            continue;
        }
        const bool note = c.kind == Kind::Note;
        EXPECT_EQ(r.run.status, note ? 0 : 3);
        EXPECT_EQ(flicinfo({"--strict", file}).status, 3);
        const json want = {{"frame", nullptr}, {"offset", 16}, {"text", c.problem}};
        EXPECT_EQ(r.files[0][note ? "notes" : "problems"], json::array({want}))
            << problem_list(r.files[0]);
        EXPECT_EQ(r.files[0][note ? "problems" : "notes"], json::array())
            << problem_list(r.files[0]);
        EXPECT_EQ(text.status, note ? 0 : 3);
        const std::string listed = note ? "  No problems found.\n  notes:\n" : "  problems:\n";
        EXPECT_NE(text.out.find(listed + "    header, offset 16: " + c.problem + "\n"),
                  std::string::npos)
            << text.out;
    }
}

// ------------------------------------------------------------------ JSON

TEST(Flicinfo, JsonHoldsEveryFieldOfTheHeaderAndEachFrame) {
    TestFlic f = well_formed();
    f.header.prefix = fixture::chunk_bytes({0xF100, Bytes(20, 0)});
    f.header.speed = 40;
    const Bytes bytes = f.bytes();
    const std::string path = testing_files::write_temp(bytes);
    const JsonRun r = flicinfo_json({"--frames", path});
    EXPECT_EQ(r.run.status, 0) << r.run.err;
    ASSERT_TRUE(r.files.is_array() && r.files.size() == 1) << r.run.out;
    const json &j = r.files[0];
    const long long size = static_cast<long long>(bytes.size());
    const std::vector<std::pair<const char *, json>> fields = {
        {"file", path},
        {"kind", "FLC"},
        {"size", size},
        {"type", 0xAF12},
        {"frames", 2},
        {"width", W},
        {"height", H},
        {"depth", 8},
        {"flags", 3},
        {"speed", 40},
        {"created", 0},
        {"creator", 0},
        {"updated", 0},
        {"updater", 0},
        {"aspect_dx", 0},
        {"aspect_dy", 0},
        {"oframe1", 154},
        {"oframe2", f.offset(2)},
        {"file_size", size},
        {"frame_ms", 40},
        {"duration_ms", 80},
        {"player_frame_ms", 40},
        {"player_duration_ms", 80},
        {"frames_per_second", 25.0},
        {"player_frames_per_second", 25.0},
        {"prefix_size", 26},
        {"ring_frame", true},
        {"problems", json::array()},
    };
    for (const auto &[name, want] : fields)
        EXPECT_EQ(j[name], want) << name;
    ASSERT_EQ(j["frame_list"].size(), 3u);
    const json changed_all = {0, 0, W - 1, H - 1};
    const json changed_middle = {2, 1, 5, 2};
    const json changes[] = {changed_all, changed_middle, changed_middle};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        const json &frame = j["frame_list"][i];
        EXPECT_EQ(frame["index"], i + 1);
        EXPECT_EQ(frame["offset"], f.offset(i + 1));
        EXPECT_EQ(frame["size"], f.frame_size(i + 1));
        EXPECT_EQ(frame["colors_changed"], i == 0);
        EXPECT_EQ(frame["changed"], changes[i]);
        const auto &want = f.frames[i].chunks;
        ASSERT_EQ(frame["chunks"].size(), want.size());
        long long at_chunk = f.offset(i + 1) + 16;
        for (std::size_t k = 0; k < want.size(); ++k) {
            const json &chunk = frame["chunks"][k];
            const long long chunk_size = 6 + static_cast<long long>(want[k].payload.size());
            EXPECT_EQ(chunk["type"], want[k].type);
            EXPECT_EQ(chunk["name"], want[k].type == fixture::ByteRun    ? "BYTE_RUN"
                                     : want[k].type == fixture::Color256 ? "COLOR_256"
                                                                         : "DELTA_FLC");
            EXPECT_EQ(chunk["offset"], at_chunk);
            EXPECT_EQ(chunk["size"], chunk_size);
            at_chunk += chunk_size;
        }
    }
}

// The time a frame asks for, as the file gives it, and the whole
// milliseconds that the player waits, each named, in the text and in the
// JSON: the one pass and the frame rate follow each of them.
TEST(Flicinfo, TellsTheFilesFrameTimeAndThePlayers) {
    struct Case {
        const char *name;
        unsigned type;
        std::int32_t speed;
        std::vector<std::string> lines; // "" for a line that must not be there
        json frame_ms, frames_per_second, duration_ms;
        json player_frame_ms, player_frames_per_second, player_duration_ms;
    };
    const unsigned fli = 0xAF11, flc = 0xAF12;
    const std::vector<Case> cases = {
        {"FLI, 5/70 s",
         fli,
         5,
         {"  speed         5 (1/70 s): the file asks 71.43 ms a frame (5/70 s); the player waits "
          "71 ms\n",
          "  frame rate    14.00 frames a second as asked, 14.08 as played\n",
          "  one pass      142.86 ms as asked, 142 ms as played\n"},
         5000 / 70.0,
         14.0,
         10000 / 70.0,
         71,
         1000 / 71.0,
         142},
        {"FLI, 7/70 s",
         fli,
         7,
         {"  speed         7 (1/70 s): the file asks 100.00 ms a frame (7/70 s); the player "
          "waits 100 ms\n"},
         100,
         10.0,
         200,
         100,
         10.0,
         200},
        {"FLC, 171 ms",
         flc,
         171,
         {"  speed         171 ms: the file asks 171.00 ms a frame (171/1000 s); the player waits "
          "171 ms\n",
          "  frame rate    5.85 frames a second as asked, 5.85 as played\n",
          "  one pass      342.00 ms as asked, 342 ms as played\n"},
         171,
         1000 / 171.0,
         342,
         171,
         1000 / 171.0,
         342},
        {"FLC, speed 0",
         flc,
         0,
         {"  speed         0 ms: the file asks 0.00 ms a frame (0/1000 s); the player waits 0 "
          "ms\n",
          "  one pass      0.00 ms as asked, 0 ms as played\n", "frame rate"},
         0,
         nullptr,
         0,
         0,
         nullptr,
         0},
        // The player works an FLI's speed out in 32 bits: 2147484000 wraps.
        {"FLI, a speed whose milliseconds wrap",
         fli,
         2147484,
         {"  speed         2147484 (1/70 s): the file asks 30678342.86 ms a frame (2147484/70 s); "
          "the player waits -30678332 ms\n",
          "  one pass      61356685.71 ms as asked, -61356664 ms as played\n", "frame rate"},
         2147484000 / 70.0,
         70 / 2147484.0,
         2 * 2147484000 / 70.0,
         -30678332,
         nullptr,
         -61356664},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = testing_files::write_temp(well_formed_at(c.type, c.speed).bytes());
        const ProgramRun text = flicinfo({file});
        for (const std::string &line : c.lines) {
            if (line == "frame rate")
                EXPECT_EQ(text.out.find("  frame rate"), std::string::npos) << text.out;
            else
                EXPECT_NE(text.out.find(line), std::string::npos) << "want: " << line << text.out;
        }
        const JsonRun r = flicinfo_json({file});
        ASSERT_TRUE(r.files.is_array() && r.files.size() == 1) << r.run.out;
        const json &j = r.files[0];
        EXPECT_EQ(j["speed"], c.speed);
        EXPECT_EQ(j["frame_ms"], c.frame_ms);
        EXPECT_EQ(j["frame_ms"].is_number_integer(), c.frame_ms.is_number_integer())
            << "a whole number of milliseconds is written whole";
        EXPECT_EQ(j["frames_per_second"], c.frames_per_second);
        EXPECT_EQ(j["duration_ms"], c.duration_ms);
        EXPECT_EQ(j["player_frame_ms"], c.player_frame_ms);
        EXPECT_TRUE(j["player_frame_ms"].is_number_integer());
        EXPECT_EQ(j["player_frames_per_second"], c.player_frames_per_second);
        EXPECT_EQ(j["player_duration_ms"], c.player_duration_ms);
    }
}

TEST(Flicinfo, TextShowsTheHeaderFramesAndProblems) {
    TestFlic f = well_formed();
    const std::string good = testing_files::write_temp(f.bytes());
    f.frames[1].count = 3;
    const std::string bad = testing_files::write_temp(f.bytes(), "bad.flc");
    const ProgramRun run = flicinfo({"--frames", good, bad});
    EXPECT_EQ(run.status, 3);
    const std::vector<std::string> lines = {
        good + ":\n",
        "  kind          FLC\n",
        "  picture       8 x 4, depth 8, flags 0x0003\n",
        "  speed         70 ms: the file asks 70.00 ms a frame (70/1000 s); the player waits 70 "
        "ms\n",
        "  frame rate    14.29 frames a second as asked, 14.29 as played\n",
        "  one pass      140.00 ms as asked, 140 ms as played\n",
        "  frames found  3: the 2 counted and the ring frame, which brings back the first "
        "picture\n",
        "  chunks        BYTE_RUN 1, COLOR_256 1, DELTA_FLC 2\n",
        "  frame 1 at 128, " + std::to_string(f.frame_size(1)) + " bytes: COLOR_256 16, BYTE_RUN " +
            std::to_string(6 + f.frames[0].chunks[1].payload.size()) +
            "; colours changed; changed 0,0 to 7,3\n",
        "  No problems found.\n\n" + bad + ":\n",
        "  problems:\n    frame 2, offset " + std::to_string(f.offset(3)) +
            ": frame holds only 1 of the 3 chunks its header counts\n",
    };
    for (const std::string &line : lines)
        EXPECT_NE(run.out.find(line), std::string::npos) << "want: " << line << "in:\n" << run.out;
    // Problems first, then the notes, each list the header's then the
    // frames' in file order.
    f.header.speed = 0;
    Bytes mixed_bytes = f.bytes();
    mixed_bytes.insert(mixed_bytes.end(), 7, 0xEE);
    const std::string mixed = testing_files::write_temp(mixed_bytes, "mixed.flc");
    const ProgramRun both = flicinfo({mixed});
    EXPECT_EQ(both.status, 3);
    EXPECT_TRUE(both.out.ends_with(
        "  problems:\n    frame 2, offset " + std::to_string(f.offset(3)) +
        ": frame holds only 1 of the 3 chunks its header counts\n"
        "  notes:\n    header, offset 0: size field says " +
        std::to_string(mixed_bytes.size() - 7) + " bytes, the file holds " +
        std::to_string(mixed_bytes.size()) +
        "\n    header, offset 16: speed 0: frames follow each other with no wait\n"
        "    frame 3, offset " +
        std::to_string(f.offset(4)) + ": 7 bytes after the ring frame\n"))
        << both.out;
}

// The rectangle of each frame is exactly what differs from the picture
// before, found here by comparing the pictures: on a width that is no
// multiple of 16, for runs that only draw what was there, and for a run
// that is cut at the right edge.
TEST(Flicinfo, ChangedRectangleIsWhatDiffersFromTheFrameBefore) {
    constexpr unsigned Wide = 37, Tall = 5;
    Bytes p0(Wide * Tall);
    for (std::size_t i = 0; i < p0.size(); ++i)
        p0[i] = static_cast<std::uint8_t>(1 + i % 7);
    auto with = [](Bytes p, std::initializer_list<std::pair<unsigned, unsigned>> at,
                   std::uint8_t color = 200) {
        for (const auto &[x, y] : at)
            p[y * Wide + x] = color;
        return p;
    };
    const auto fli_delta = [](const Bytes &a, const Bytes &b) {
        return Chunk{fixture::DeltaFli, fixture::delta_fli_encode(a, b, Wide, Tall)};
    };
    const auto byte_run = [](const Bytes &p) {
        return Chunk{fixture::ByteRun, fixture::byte_run_encode(p, Wide, Tall)};
    };
    const Bytes p1 = with(p0, {{36, 2}});
    const Bytes p2 = with(p1, {{15, 1}, {16, 3}});
    const Bytes p2b = with(p2, {{20, 0}, {30, 0}}); // eleven columns apart
    // Four pixels of row 0 drawn as they already are.
    Bytes same{3, 4};
    same.insert(same.end(), p2b.begin() + 3, p2b.begin() + 7);
    const Chunk redraw{fixture::DeltaFli, fixture::delta_fli_payload(0, {{1, same}})};
    // Five pixels from column 34 of row 4: two already there, one new, two
    // past the edge.
    const Bytes p3 = with(p2b, {{36, 4}});
    const Bytes cut{34, 5, p2b[4 * Wide + 34], p2b[4 * Wide + 35], 200, 9, 9};
    const Chunk past_edge{fixture::DeltaFli, fixture::delta_fli_payload(4, {{1, cut}})};
    // Rows whose changes reach further out than the first changed row's,
    // by a long way and by a little, to the left and to the right, with
    // unchanged rows between them.
    const Bytes p4 = with(p3, {{36, 1}, {0, 2}, {20, 3}});
    const Bytes p5 = with(p4, {{0, 0}, {36, 4}}, 100);
    const Bytes p6 = with(p5, {{10, 1}, {2, 2}, {35, 2}, {12, 3}}, 100);
    const Bytes p7 = with(p6, {{5, 1}, {3, 3}}, 50);
    // One pixel near the left of row 1 changed; row 4, drawn last, drawn as
    // it is.
    const Bytes p8 = with(p7, {{1, 1}}, 60);
    Bytes row_4{0, 11};
    row_4.insert(row_4.end(), p7.begin() + 4 * Wide, p7.begin() + 4 * Wide + 11);
    const Chunk change_then_redraw{
        fixture::DeltaFli,
        fixture::delta_fli_payload(1, {{1, {1, 1, 60}}, {0, {}}, {0, {}}, {1, row_4}})};
    const std::vector<std::pair<Chunk, Bytes>> frames = {
        {byte_run(p0), p0},        {fli_delta(p0, p1), p1}, {fli_delta(p1, p2), p2},
        {fli_delta(p2, p2b), p2b}, {redraw, p2b},           {byte_run(p2b), p2b},
        {past_edge, p3},           {fli_delta(p3, p4), p4}, {fli_delta(p4, p5), p5},
        {fli_delta(p5, p6), p6},   {fli_delta(p6, p7), p7}, {change_then_redraw, p8},
        {byte_run(p0), p0}, // the ring frame
    };
    TestFlic f;
    f.header.type = 0xAF11;
    f.header.width = Wide;
    f.header.height = Tall;
    f.header.speed = 5;
    for (const auto &[chunk, picture] : frames)
        f.frames.push_back(Frame{{chunk}});
    const JsonRun r = flicinfo_json({"--frames", testing_files::write_temp(f.bytes(), "r.fli")});
    ASSERT_TRUE(r.files.is_array() && r.files.size() == 1) << r.run.out;
    const json &list = r.files[0]["frame_list"];
    ASSERT_EQ(list.size(), frames.size());
    Bytes before(Wide * Tall, 0);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Bytes &after = frames[i].second;
        int x0 = Wide, y0 = Tall, x1 = -1, y1 = -1;
        for (unsigned y = 0; y < Tall; ++y)
            for (unsigned x = 0; x < Wide; ++x)
                if (before[y * Wide + x] != after[y * Wide + x]) {
                    x0 = std::min<int>(x0, x), y0 = std::min<int>(y0, y);
                    x1 = std::max<int>(x1, x), y1 = std::max<int>(y1, y);
                }
        const json want = x1 < 0 ? json(nullptr) : json{x0, y0, x1, y1};
        EXPECT_EQ(list[i]["changed"], want) << "frame " << i + 1;
        before = after;
    }
    EXPECT_EQ(r.files[0]["problems"], json::array());
    const json &notes = r.files[0]["notes"];
    ASSERT_EQ(notes.size(), 1u) << notes;
    EXPECT_EQ(notes[0]["frame"], 7);
    EXPECT_EQ(notes[0]["text"], "DELTA_FLI chunk draws outside the picture");
}

// The rectangle of change against the pictures themselves: every frame of
// the file decoded with no report, each compared pixel by pixel with the
// one before (black before the first), as flicinfo's frame list must tell.
void expect_changes_as_decoded(const std::string &file) {
    SCOPED_TRACE(file);
    const JsonRun r = flicinfo_json({file});
    ASSERT_TRUE(r.files.is_array() && r.files.size() == 1) << r.run.err;
    const json &list = r.files[0]["frame_list"];
    Flic flic{};
    ASSERT_EQ(flic_open(&flic, file.c_str()), Success);
    const unsigned w = flic.head.width, h = flic.head.height;
    Screen s{};
    ASSERT_EQ(screen_open_memory(&s, static_cast<Short>(w), static_cast<Short>(h)), Success);
    std::vector<Pixel> before(std::size_t{w} * h, 0);
    std::size_t index = 0;
    for (; index < list.size(); ++index) {
        if (flic_next_frame(&flic, &s) != Success) break;
        int x0 = static_cast<int>(w), y0 = static_cast<int>(h), x1 = -1, y1 = -1;
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x)
                if (before[std::size_t{y} * w + x] != s.pixels[std::size_t{y} * w + x]) {
                    x0 = std::min<int>(x0, static_cast<int>(x));
                    y0 = std::min<int>(y0, static_cast<int>(y));
                    x1 = std::max<int>(x1, static_cast<int>(x));
                    y1 = std::max<int>(y1, static_cast<int>(y));
                }
        const json want = x1 < 0 ? json(nullptr) : json{x0, y0, x1, y1};
        EXPECT_EQ(list[index]["changed"], want) << "frame " << index + 1;
        before.assign(s.pixels, s.pixels + before.size());
    }
    EXPECT_EQ(index, list.size());
    screen_close(&s);
    flic_close(&flic);
}

// A delta coded as FLC lines: each line its row, and its packets as given.
Bytes flc_lines(const std::vector<std::pair<int, Bytes>> &lines) {
    ByteWriter w;
    int row = 0;
    for (const auto &[y, packets] : lines) {
        if (y != row) w.u16(static_cast<unsigned>(-(y - row)) & 0xFFFF); // skip, back or on
        w.bytes(packets);
        row = y + 1;
    }
    return fixture::delta_flc_payload(static_cast<int>(lines.size()), w);
}

// Frames that change two pixels in opposite corners of a big picture are
// measured along the two lines drawn; what they changed is the rectangle
// between the corners all the same. Lines drawn over each other, lines
// drawn out of order, and a whole-picture chunk among deltas tell the same
// as the pictures do.
TEST(Flicinfo, ChangeFollowsTheLinesDrawn) {
    constexpr unsigned Side = 1024;
    Header h;
    h.width = Side;
    h.height = Side;
    std::vector<Frame> frames;
    for (unsigned k = 0; k < 12; ++k) {
        const auto c = static_cast<std::uint8_t>(k + 1);
        // Two pixels at the top left; the last pixel of the bottom row.
        const Bytes corners = flc_lines({{0, ByteWriter().u16(1).u8(0).s8(1).u8(c).u8(c)},
                                         {Side - 1, ByteWriter().u16(0x8000 | c).u16(0)}});
        frames.push_back(Frame{{{fixture::DeltaFlc, corners}}});
    }
    frames.push_back(Frame{}); // the ring frame
    const std::string big = testing_files::write_temp(fixture::flic_bytes(h, frames), "big.flc");
    const JsonRun r = flicinfo_json({big});
    ASSERT_TRUE(r.files.is_array() && r.files.size() == 1) << r.run.err;
    EXPECT_EQ(r.files[0]["frame_list"][0]["changed"], json({0, 0, Side - 1, Side - 1}));
    EXPECT_EQ(r.files[0]["frame_list"][5]["changed"], json({0, 0, Side - 1, Side - 1}));
    expect_changes_as_decoded(big);

    // Runs far apart on one line, each one changing: what changed spans
    // them all, though the line is gone over only near them.
    frames.clear();
    for (unsigned k = 0; k < 4; ++k) {
        const auto c = static_cast<std::uint8_t>(k + 1);
        ByteWriter far;
        far.u16(5).u8(3).s8(1).u8(c).u8(c); // a pair at 3
        for (int i = 0; i < 3; ++i)
            far.u8(255).s8(0);         // on to 770
        far.u8(200).s8(1).u8(c).u8(c); // a pair at 970
        frames.push_back(Frame{{{fixture::DeltaFlc, flc_lines({{static_cast<int>(k), far}})}}});
    }
    frames.push_back(Frame{});
    const std::string apart =
        testing_files::write_temp(fixture::flic_bytes(h, frames), "apart.flc");
    const JsonRun far_run = flicinfo_json({apart});
    ASSERT_TRUE(far_run.files.is_array() && far_run.files.size() == 1) << far_run.run.err;
    EXPECT_EQ(far_run.files[0]["frame_list"][2]["changed"], json({3, 2, 971, 2}));
    expect_changes_as_decoded(apart);

    // Small: lines drawn twice, out of order, partly as they were.
    h.width = 40;
    h.height = 9;
    frames.clear();
    for (unsigned k = 0; k < 30; ++k) {
        const auto c = static_cast<std::uint8_t>(k % 4 + 1);
        const Bytes first =
            flc_lines({{static_cast<int>(k % 9), ByteWriter().u16(1).u8(k % 30).s8(-3).u8(c).u8(5)},
                       {8, ByteWriter().u16(2).u8(1).s8(1).u8(1).u8(c).u8(3).s8(-2).u8(c).u8(c)}});
        const Bytes again = flc_lines(
            {{static_cast<int>(k % 9), ByteWriter().u16(1).u8(k % 30 + 2).s8(1).u8(9).u8(c)},
             {2, ByteWriter().u16(1).u8(0).s8(2).u8(c).u8(c).u8(c).u8(c)}});
        Frame f{{{fixture::DeltaFlc, first}, {fixture::DeltaFlc, again}}};
        if (k % 7 == 3) f.chunks.push_back({fixture::Black, {}});
        frames.push_back(f);
    }
    frames.push_back(Frame{});
    expect_changes_as_decoded(
        testing_files::write_temp(fixture::flic_bytes(h, frames), "small.flc"));
    // And the fixtures above, as FLI.
    TestFlic fli = well_formed();
    fli.header.type = 0xAF11;
    fli.frames[1].chunks = {
        {fixture::DeltaFli, fixture::delta_fli_encode(picture_a(), picture_b(), W, H)}};
    expect_changes_as_decoded(testing_files::write_temp(fli.bytes(), "a.fli"));
    expect_changes_as_decoded(testing_files::write_temp(well_formed().bytes()));
}

// The same on the samples that read whole.
TEST(FlicinfoSamples, ChangeIsWhatTheDecodedPicturesShow) {
    const std::string dir = testing_files::samples_dir();
    if (dir.empty()) GTEST_SKIP() << "the samples folder " << KINESHOW_SAMPLES << " is missing";
    for (const char *name : {"a.fli", "2422.flc", "hopper.fli", "hopper_palette_chunk_second.fli"})
        expect_changes_as_decoded(dir + "/real/" + name);
}

// ---------------------------------------------------------------- samples

struct Sample {
    const char *name;
    json fields;
    unsigned frames_found;
    std::vector<std::string> notes; // and no problem
};

TEST(FlicinfoSamples, HeaderFieldsFrameCountsAndChunks) {
    const std::string dir = testing_files::samples_dir();
    if (dir.empty()) GTEST_SKIP() << "the samples folder " << KINESHOW_SAMPLES << " is missing";
    // The hopper files lack the pad byte that makes their one frame's size
    // even, and that the size field counts: their picture is whole.
    const std::vector<std::string> hopper_notes = {
        "size field says 16910 bytes, the file holds 16909: only the last frame's pad byte is "
        "missing",
        "frame claims 16782 bytes, the file holds 16781 of them: only the pad byte after its "
        "chunks is missing",
        "no ring frame: the file ends after the last frame"};
    const std::vector<Sample> samples = {
        {"2422.flc",
         {{"kind", "FLC"},
          {"frames", 27},
          {"width", 320},
          {"height", 200},
          {"depth", 8},
          {"speed", 171},
          {"frame_ms", 171},
          {"player_frame_ms", 171},
          {"oframe1", 2906},
          {"oframe2", 6508},
          {"prefix_size", 2778},
          {"aspect_dx", 6},
          {"aspect_dy", 5},
          {"created", 771191054},
          {"file_size", 14572},
          {"ring_frame", true}},
         28,
         {}},
        {"a.fli",
         {{"kind", "FLI"},
          {"frames", 384},
          {"width", 320},
          {"height", 200},
          {"depth", 8},
          {"speed", 5},
          {"frame_ms", 5000 / 70.0},
          {"player_frame_ms", 71},
          {"duration_ms", 384 * 5000 / 70.0},
          {"player_duration_ms", 384 * 71},
          {"prefix_size", 0},
          {"file_size", 102180},
          {"ring_frame", true}},
         385,
         {}},
        {"hopper.fli",
         {{"kind", "FLC"},
          {"frames", 1},
          {"width", 128},
          {"height", 128},
          {"speed", 40},
          {"oframe1", 128},
          {"size", 16910},
          {"file_size", 16909},
          {"ring_frame", false}},
         1,
         hopper_notes},
        {"hopper_palette_chunk_second.fli",
         {{"kind", "FLC"}, {"frames", 1}, {"width", 128}, {"height", 128}, {"ring_frame", false}},
         1,
         hopper_notes},
    };
    for (const Sample &s : samples) {
        SCOPED_TRACE(s.name);
        const std::string path = dir + "/real/" + s.name;
        const JsonRun r = flicinfo_json({path});
        EXPECT_EQ(r.run.status, 0);
        EXPECT_EQ(flicinfo({"--strict", path}).status, s.notes.empty() ? 0 : 3);
        ASSERT_TRUE(r.files.is_array() && r.files.size() == 1) << r.run.out;
        const json &j = r.files[0];
        for (const auto &[name, want] : s.fields.items())
            EXPECT_EQ(j[name], want) << name;
        EXPECT_EQ(j["frame_list"].size(), s.frames_found);
        EXPECT_EQ(j["problems"], json::array());
        std::vector<std::string> texts;
        for (const json &p : j["notes"])
            texts.push_back(p["text"]);
        EXPECT_EQ(texts, s.notes);
        // Beside each sample, its frame count and whether it has a ring frame.
        std::ifstream digests(dir + "/real/" +
                              std::string(s.name).substr(0, std::string(s.name).rfind('.')) +
                              ".frames.json");
        const json known = json::parse(digests, nullptr, false);
        if (!known.is_discarded()) {
            EXPECT_EQ(j["frames"], known["frames"]);
            EXPECT_EQ(j["ring_frame"], known.contains("ring"));
        }
        // The frames lie back to back, and each one's chunks fill it from
        // its header on.
        long long next = j["frame_list"][0]["offset"];
        for (const json &frame : j["frame_list"]) {
            EXPECT_EQ(frame["offset"], next) << "frame " << frame["index"];
            long long chunk_at = next + 16;
            for (const json &chunk : frame["chunks"]) {
                EXPECT_EQ(chunk["offset"], chunk_at) << "frame " << frame["index"];
                chunk_at += chunk["size"].get<long long>();
            }
            next += std::max<long long>(16, frame["size"].get<long long>());
        }
    }
    // The first frame of 2422.flc, chunk by chunk.
    const JsonRun r = flicinfo_json({dir + "/real/2422.flc"});
    ASSERT_TRUE(r.files.is_array());
    const json want = json::parse(R"([
        {"type": 18, "name": "PSTAMP", "offset": 2922, "size": 512},
        {"type": 4, "name": "COLOR_256", "offset": 3434, "size": 778},
        {"type": 15, "name": "BYTE_RUN", "offset": 4212, "size": 2296}])");
    EXPECT_EQ(r.files[0]["frame_list"][0]["chunks"], want);
}

// Every broken sample: read to the end, at least one problem, no crash.
TEST(FlicinfoSamples, EveryBrokenSampleHasAProblem) {
    const std::string dir = testing_files::samples_dir();
    if (dir.empty()) GTEST_SKIP() << "the samples folder " << KINESHOW_SAMPLES << " is missing";
    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(dir + "/malformed"))
        files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        const JsonRun r = flicinfo_json({"--frames", file});
        ASSERT_TRUE(r.run.exited) << "signal " << r.run.signal;
        EXPECT_TRUE(r.run.status == 3 || r.run.status == 1) << r.run.status;
        ASSERT_TRUE(r.files.is_array() && r.files.size() == 1) << r.run.out;
        EXPECT_FALSE(r.files[0]["problems"].empty());
    }
}

// ------------------------------------------------------- memory and streams

// A flic of many small chunks: frames of empty thumbnail chunks, 6 bytes
// each, which a report of every chunk once held many times over.
Bytes many_chunks(unsigned frames, unsigned chunks) {
    Header h;
    h.width = W;
    h.height = H;
    Frame f;
    f.chunks.assign(chunks, Chunk{fixture::Thumbnail, {}});
    return fixture::flic_bytes(h, std::vector<Frame>(frames + 1, f));
}

// Runs flicinfo with its address space limited to kilobytes, as the shell's
// ulimit -v sets it (setrlimit RLIMIT_AS in the child).
ProgramRun flicinfo_within(long kilobytes, const std::vector<std::string> &args) {
    std::vector<std::string> argv = {
        "/bin/sh", "-c", "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\" \"$@\"",
        FLICINFO_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_files::run_program(argv);
}

// AddressSanitizer reserves far more address space than any limit here.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool limits_address_space = false;
#elif defined(__has_feature)
constexpr bool limits_address_space = !__has_feature(address_sanitizer);
#else
constexpr bool limits_address_space = true;
#endif

// The document is written piece by piece, file by file, as nlohmann-json
// writes it whole: parsed and written again it is the same bytes.
TEST(Flicinfo, JsonWrittenInPiecesIsOneDocument) {
    TestFlic broken = well_formed();
    broken.header.oframe2 = 128;
    broken.frames[1].chunks.insert(broken.frames[1].chunks.begin(),
                                   Chunk{fixture::Thumbnail, {}, 3});
    const std::vector<std::string> files = {
        testing_files::write_temp(well_formed().bytes()),
        testing_files::write_temp(broken.bytes()),
        testing_files::write_temp(Bytes(200, 'x'), "notes.txt"),
        testing_files::write_temp(many_chunks(300, 200)),
    };
    const std::string missing = testing_files::temp_dir() + "/missing.flc";
    std::vector<std::string> with_missing = files;
    with_missing.insert(with_missing.begin() + 1, missing);
    with_missing.push_back(missing);
    for (const std::vector<std::string> &args : {std::vector<std::string>{files[0]},
                                                 {files[1]},
                                                 {files[2]},
                                                 {files[3]},
                                                 {missing},
                                                 files,
                                                 with_missing}) {
        SCOPED_TRACE(args.back());
        std::vector<std::string> all = {"--json"};
        all.insert(all.end(), args.begin(), args.end());
        const ProgramRun run = flicinfo(all);
        const auto doc = nlohmann::ordered_json::parse(run.out, nullptr, false);
        ASSERT_FALSE(doc.is_discarded()) << run.out.substr(0, 2000);
        EXPECT_EQ(doc.dump(1) + "\n", run.out);
        EXPECT_EQ(doc.size(), args.size());
    }
}

// Every file named has its element in the array, in the order named: one
// that cannot be read, or is no flic, says why in "error", with the text
// of its message on standard error; the exit status is as without --json.
TEST(Flicinfo, JsonKeepsTheFilesItCannotRead) {
    const std::string good = testing_files::write_temp(well_formed().bytes());
    const std::string missing = testing_files::temp_dir() + "/missing.fli";
    const std::string folder = testing_files::temp_dir();
    const std::string not_flic = testing_files::write_temp(Bytes(200, 'x'), "notes.txt");
    TestFlic cut = well_formed();
    Bytes cut_bytes = cut.bytes();
    cut_bytes.resize(static_cast<std::size_t>(cut.offset(2)) + 20);
    const std::string cut_file = testing_files::write_temp(cut_bytes, "cut.flc");
    struct Case {
        const char *name;
        std::vector<std::string> files;
        int status;
    };
    const std::vector<Case> cases = {
        {"good, missing, not a flic", {good, missing, not_flic}, 1},
        {"the last fails", {good, folder}, 1},
        {"the first fails", {missing, good}, 1},
        {"only failures", {folder, missing}, 1},
        {"a file with problems, then one that fails", {cut_file, missing}, 1},
        {"a file with problems", {good, cut_file}, 3},
    };
    const std::map<std::string, std::string> errors = {
        {missing, "No such file or directory"},
        {folder, "not a regular file"},
        {not_flic, "not a flic"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const JsonRun r = flicinfo_json(c.files);
        EXPECT_EQ(r.run.status, c.status);
        ASSERT_TRUE(r.files.is_array()) << r.run.out;
        ASSERT_EQ(r.files.size(), c.files.size()) << r.run.out;
        std::string stderr_lines;
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            const json &file = r.files[i];
            EXPECT_EQ(file["file"], c.files[i]);
            const auto error = errors.find(c.files[i]);
            if (error == errors.end()) {
                EXPECT_FALSE(file.contains("error")) << file.dump();
                EXPECT_EQ(file["kind"], "FLC");
                continue;
            }
            stderr_lines += "flicinfo: " + c.files[i] + ": " + error->second + "\n";
            EXPECT_EQ(file["error"], error->second);
            if (c.files[i] == not_flic) {
                EXPECT_TRUE(file["kind"].is_null());
                EXPECT_EQ(file["problems"][0]["text"], "not a flic (type 0x7878)");
            } else {
                EXPECT_EQ(file, (json{{"file", c.files[i]}, {"error", error->second}}));
            }
        }
        EXPECT_EQ(r.run.err, stderr_lines);
    }
}

// The report of a file of 180,000 chunks, as JSON and as frame lines, in a
// few megabytes of memory: neither is held whole before it is written.
TEST(Flicinfo, ReportOfManyChunksStaysWithinAMemoryLimit) {
    if (!limits_address_space) GTEST_SKIP() << "no address space limit under AddressSanitizer";
    const unsigned frames = 1200, chunks = 150;
    const std::string file = testing_files::write_temp(many_chunks(frames, chunks));
    const ProgramRun json_run = flicinfo_within(48 << 10, {"--json", file});
    ASSERT_EQ(json_run.status, 0) << json_run.err;
    const json doc = json::parse(json_run.out, nullptr, false);
    ASSERT_TRUE(doc.is_array() && doc.size() == 1);
    EXPECT_EQ(doc[0]["frames_found"], frames + 1);
    EXPECT_EQ(doc[0]["chunk_counts"]["PSTAMP"], (frames + 1) * chunks);
    ASSERT_EQ(doc[0]["frame_list"].size(), frames + 1);
    EXPECT_EQ(doc[0]["frame_list"][frames]["chunks"].size(), chunks);
    const ProgramRun text_run = flicinfo_within(48 << 10, {"--frames", file});
    ASSERT_EQ(text_run.status, 0) << text_run.err;
    EXPECT_EQ(std::count(text_run.out.begin(), text_run.out.end(), '\n'),
              19 + (frames + 1) + 1); // the header, the frames, no problem
}

// Out of memory, flicinfo says so for the file and goes on with the next;
// in the JSON array the file has only its error.
TEST(Flicinfo, OutOfMemoryIsToldForTheFile) {
    if (!limits_address_space) GTEST_SKIP() << "no address space limit under AddressSanitizer";
    TestFlic big = well_formed();
    big.header.width = 8192;
    big.header.height = 8192;
    const std::string big_file = testing_files::write_temp(big.bytes(), "big.flc");
    const std::string good = testing_files::write_temp(well_formed().bytes());
    for (const char *format : {"--json", "--frames"}) {
        SCOPED_TRACE(format);
        const ProgramRun run = flicinfo_within(48 << 10, {format, big_file, good});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "flicinfo: " + big_file + ": out of memory\n");
        if (std::string(format) == "--json") {
            const json doc = json::parse(run.out, nullptr, false);
            ASSERT_TRUE(doc.is_array() && doc.size() == 2) << run.out;
            EXPECT_EQ(doc[0], (json{{"file", big_file}, {"error", "out of memory"}}));
            EXPECT_EQ(doc[1]["file"], good);
        } else {
            EXPECT_EQ(run.out.rfind(good + ":\n", 0), 0U) << run.out;
        }
    }
}

// The entries of both of a file's lists, problems and notes, with the list
// that each is in.
std::vector<std::pair<std::string, json>> entries_of(const json &file) {
    std::vector<std::pair<std::string, json>> all;
    for (const char *list : {"problems", "notes"})
        if (file.contains(list))
            for (const json &entry : file[list])
                all.emplace_back(list, entry);
    return all;
}

// An FLC whose oframe1 leads nowhere and that has a frame right after its
// header is read from there, and says so once, at the header's oframe1;
// the oframe1 is not also called a wrong pointer. Where 128 holds no
// frame either, the file is reported as before.
TEST(Flicinfo, TellsThatTheFirstFrameWasFoundBehindTheHeader) {
    const fixture::FliChunksFlc cut = fixture::fli_chunks_flc();
    TestFlic inside = well_formed();
    inside.header.oframe1 = 132;
    TestFlic garbage = well_formed();
    garbage.header.oframe1 = 0;
    garbage.header.prefix = Bytes(20, 0xEE);
    struct Case {
        const char *name;
        Bytes bytes;
        std::string note; // "" for none
        unsigned frames_found;
        std::string problem; // "" for none wanted
    };
    const std::string after = " does not lead to a frame: the first frame is read right after "
                              "the header, at 128";
    const std::vector<Case> cases = {
        {"oframe1 0, FLI chunk kinds", cut.bytes, "oframe1 0" + after, 4, ""},
        {"oframe1 inside the first frame", inside.bytes(), "oframe1 132" + after, 3, ""},
        {"oframe1 0, garbage at 128", garbage.bytes(), "", 0,
         "oframe1 (0) does not point at the first frame (128)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = testing_files::write_temp(c.bytes);
        const JsonRun r = flicinfo_json({file});
        ASSERT_TRUE(r.files.is_array() && r.files.size() == 1) << r.run.out;
        const json &info = r.files[0];
        EXPECT_EQ(info["frames_found"], c.frames_found);
        int notes = 0;
        bool problem_found = false;
        for (const auto &[list, entry] : entries_of(info)) {
            const std::string text = entry["text"];
            if (c.problem.empty()) {
                EXPECT_EQ(text.find("does not point at the first frame"), std::string::npos);
            }
            if (text.find("does not lead to a frame") != std::string::npos) {
                ++notes;
                EXPECT_EQ(text, c.note);
                EXPECT_TRUE(entry["frame"].is_null());
                EXPECT_EQ(entry["offset"], 80);
            }
            if (text == c.problem) {
                problem_found = true;
                EXPECT_EQ(list, "problems");
            }
        }
        EXPECT_EQ(notes, c.note.empty() ? 0 : 1) << problem_list(info);
        EXPECT_EQ(problem_found, !c.problem.empty()) << problem_list(info);
        if (!c.note.empty()) {
            EXPECT_EQ(info["oframe1"], c.bytes[80]) << "the header as the file holds it";
            EXPECT_EQ(info["ring_restores_first"], true);
            const ProgramRun text = flicinfo({file});
            EXPECT_NE(text.out.find("    header, offset 80: " + c.note + "\n"), std::string::npos)
                << text.out;
        }
    }
}

// A flic from a pipe is read whole and reported as the same file on disk
// is, its size and first bytes included; a pipe that holds no flic is
// told as one, with its type.
TEST(Flicinfo, ReadsAPipe) {
    const Bytes bytes = well_formed().bytes();
    const std::string file = testing_files::write_temp(bytes);
    for (const char *format : {"--json", "--frames"}) {
        SCOPED_TRACE(format);
        const testing_files::FifoWriter pipe(bytes, false);
        const ProgramRun from_pipe = flicinfo({format, pipe.path()});
        const ProgramRun from_file = flicinfo({format, file});
        EXPECT_EQ(from_pipe.status, 0) << from_pipe.err;
        std::string want = from_file.out, got = from_pipe.out;
        for (std::string *text : {&want, &got})
            text->erase(
                0, text->find(
                       '\n', text->find(std::string(format) == "--json" ? "\"file\"" : ":\n") + 1));
        EXPECT_EQ(got, want);
    }
    const testing_files::FifoWriter notes(Bytes(200, 'x'), false);
    const ProgramRun not_flic = flicinfo({notes.path()});
    EXPECT_EQ(not_flic.status, 1);
    EXPECT_NE(not_flic.out.find("not a flic (type 0x7878)"), std::string::npos) << not_flic.out;
    EXPECT_EQ(not_flic.err, "flicinfo: " + notes.path() + ": not a flic\n");
}

// ----------------------------------------------------------- command line

TEST(Flicinfo, CommandLine) {
    const std::string good = testing_files::write_temp(well_formed().bytes());
    const std::string not_flic = testing_files::write_temp(Bytes(200, 'x'), "notes.txt");
    const std::string missing = testing_files::temp_dir() + "/missing.flc";
    const std::string empty = testing_files::write_temp(Bytes{}, "empty.flc");
    const std::string folder = testing_files::temp_dir();
    const std::string try_help = "Try 'flicinfo --help' for more information.\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out_has; // "" for none expected
        std::string err;     // exactly
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, "usage: flicinfo [--frames[=RANGE]] [--json] [--strict] FILE...\n", ""},
        {{"-h"}, 0, "--frames", ""},
        {{"--version"}, 0, "flicinfo 1.0.0\n", ""},
        {{"-V"}, 0, "flicinfo 1.0.0\n", ""},
        {{}, 2, "", "usage: flicinfo [--frames[=RANGE]] [--json] [--strict] FILE...\n" + try_help},
        {{"--frames"},
         2,
         "",
         "usage: flicinfo [--frames[=RANGE]] [--json] [--strict] FILE...\n" + try_help},
        {{"--strict"},
         2,
         "",
         "usage: flicinfo [--frames[=RANGE]] [--json] [--strict] FILE...\n" + try_help},
        {{"--strict", good}, 0, "No problems found.", ""},
        {{"--colour", good}, 2, "", "flicinfo: unknown option '--colour'\n" + try_help},
        {{missing}, 1, "", "flicinfo: " + missing + ": No such file or directory\n"},
        {{not_flic}, 1, "not a flic (type 0x7878)", "flicinfo: " + not_flic + ": not a flic\n"},
        {{empty}, 1, "not a flic (type 0x0000)", "flicinfo: " + empty + ": not a flic\n"},
        {{folder}, 1, "", "flicinfo: " + folder + ": not a regular file\n"},
        {{good, missing},
         1,
         "No problems found.",
         "flicinfo: " + missing + ": No such file or directory\n"},
        {{"--", good}, 0, "No problems found.", ""},
    };
    for (const Case &c : cases) {
        std::string shown;
        for (const std::string &a : c.args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        const ProgramRun run = flicinfo(c.args);
        EXPECT_EQ(run.status, c.status);
        if (c.out_has.empty())
            EXPECT_EQ(run.out, "");
        else
            EXPECT_NE(run.out.find(c.out_has), std::string::npos) << run.out;
        EXPECT_EQ(run.err, c.err);
    }
}

} // namespace

// ------------------------------------------------------------ the reader

// A report attached to the flic changes nothing that the reader draws: every
// frame of every sample, broken ones included, and of the fixtures above,
// decodes to the same pixels and colours with one and without.
TEST(ReaderReport, ChangesNothingThatIsDrawn) {
    std::vector<std::string> files = {testing_files::write_temp(well_formed().bytes())};
    TestFlic outside = well_formed();
    outside.frames[1].chunks.push_back(
        {fixture::DeltaFli, fixture::delta_fli_payload(-2, {{1, {0, 1, 7}}, {1, {250, 0xFD, 9}}})});
    files.push_back(testing_files::write_temp(outside.bytes(), "outside.flc"));
    const std::string dir = testing_files::samples_dir();
    if (!dir.empty())
        for (const char *sub : {"/real", "/malformed"})
            for (const auto &entry : std::filesystem::directory_iterator(dir + sub))
                if (entry.path().extension() != ".json") files.push_back(entry.path().string());
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        Flic plain{}, reported{};
        // On a screen of its own, as the player reads it, whatever its size.
        ASSERT_EQ(flic_open_any_picture(&plain, file.c_str()), Success);
        ASSERT_EQ(flic_open_any_picture(&reported, file.c_str()), Success);
        FlicReport report{};
        reported.report = &report;
        Screen a{}, b{};
        ASSERT_EQ(screen_open_memory(&a, ScreenWidth, ScreenHeight), Success);
        ASSERT_EQ(screen_open_memory(&b, ScreenWidth, ScreenHeight), Success);
        for (int frame = 1; frame <= 64; ++frame) {
            const ErrCode ea = flic_next_frame(&plain, &a);
            const ErrCode eb = flic_next_frame(&reported, &b);
            ASSERT_EQ(ea, eb) << "frame " << frame;
            ASSERT_TRUE(std::equal(a.pixels, a.pixels + ScreenWidth * ScreenHeight, b.pixels))
                << "frame " << frame;
            ASSERT_EQ(std::memcmp(a.colors, b.colors, sizeof a.colors), 0) << "frame " << frame;
            if (ea < 0 || ea == EndOfFlic) break;
        }
        screen_close(&a);
        screen_close(&b);
        flic_close(&plain);
        flic_close(&reported);
    }
}

// Whether a delta chunk draws outside the picture is told the same on a
// screen that is the picture, at its corner, as on a larger screen that
// holds the picture with room around it, and on a screen of the picture's
// size with the picture moved off its corner.
TEST(ReaderReport, DrawingOutsideIsToldTheSameOnEveryScreen) {
    const auto fli = [](int first_line, const std::vector<fixture::FliLine> &lines) {
        return Chunk{fixture::DeltaFli, fixture::delta_fli_payload(first_line, lines)};
    };
    const auto flc = [](int line_count, const Bytes &lines) {
        return Chunk{fixture::DeltaFlc, fixture::delta_flc_payload(line_count, lines)};
    };
    // 129 packets that skip 255 and draw nothing carry x past 32767, round
    // to the left of the picture; the last draws a pixel there.
    ByteWriter wrapped;
    for (int i = 0; i < 129; ++i)
        wrapped.u8(255).u8(0);
    wrapped.u8(0).s8(1).u8(7);
    struct Case {
        const char *name;
        Chunk chunk;
        bool outside;
    };
    const Case cases[] = {
        {"runs inside", fli(1, {{2, {0, 2, 7, 7, 3, 0xFE, 9}}}), false},
        {"a line below", fli(H, {{1, {0, 1, 7}}}), true},
        {"a line above", fli(-1, {{1, {0, 1, 7}}}), true},
        {"a copy past the right edge", fli(0, {{1, {6, 3, 1, 2, 3}}}), true},
        {"a fill past the right edge", fli(2, {{1, {7, 0xFE, 9}}}), true},
        {"an empty run far past the edge", fli(1, {{2, {200, 0, 200, 0}}}), false},
        {"a run wrapped round to the left", fli(0, {{130, wrapped}}), true},
        {"the last pixel of a line", flc(1, ByteWriter().u16(0x8005).u16(0)), false},
        {"the last pixel of a line below", flc(1, ByteWriter().u16(0x10000 - H).u16(0x8005).u16(0)),
         true},
        {"a pair past the right edge", flc(1, ByteWriter().u16(1).u8(6).s8(-2).bytes({1, 2})),
         true},
    };
    struct Place {
        Short width, height, xoff, yoff;
    };
    const Place places[] = {{W, H, 0, 0}, {W + 20, H + 20, 10, 10}, {W, H, 1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestFlic f = well_formed();
        f.frames[1].chunks = {c.chunk};
        const std::string file = testing_files::write_temp(f.bytes(), "place.flc");
        std::vector<std::string> told; // by each screen: the problems, a line each
        for (const Place &place : places) {
            Flic flic{};
            ASSERT_EQ(flic_open(&flic, file.c_str()), Success);
            flic.xoff = place.xoff;
            flic.yoff = place.yoff;
            FlicReport report{};
            flic.report = &report;
            Screen screen{};
            ASSERT_EQ(screen_open_memory(&screen, place.width, place.height), Success);
            for (Long frame = 1; frame <= 3; ++frame) {
                report.frame = frame;
                ASSERT_EQ(flic_next_frame(&flic, &screen), Success);
            }
            std::string lines;
            for (const FlicProblem &p : report.problems)
                lines +=
                    std::to_string(p.frame) + " " + std::to_string(p.offset) + " " + p.text + "\n";
            told.push_back(lines);
            screen_close(&screen);
            flic_close(&flic);
        }
        EXPECT_EQ(told[0].find("draws outside the picture") != std::string::npos, c.outside)
            << told[0];
        EXPECT_EQ(told[1], told[0]);
        EXPECT_EQ(told[2], told[0]);
    }
}

// The lines that a delta chunk drew on, told to the report when the screen
// is the picture and its runs stay on it; any other drawing is told as
// not all in lines.
TEST(ReaderReport, TellsTheLinesDrawn) {
    const auto flc = [](int line_count, const Bytes &lines) {
        return Chunk{fixture::DeltaFlc, fixture::delta_flc_payload(line_count, lines)};
    };
    struct Line {
        Short row, left, right;
        bool operator==(const Line &) const = default;
    };
    struct Case {
        const char *name;
        std::vector<Chunk> chunks;
        std::vector<Line> lines; // when all the drawing is in them
        bool partial;
    };
    const std::vector<Case> cases = {
        {"two corners",
         {flc(2, ByteWriter()
                     .u16(1)
                     .u8(0)
                     .s8(1)
                     .bytes({1, 2})
                     .u16(0x10000 - (H - 2))
                     .u16(0x8005)
                     .u16(0))},
         {{0, 0, 2}, {H - 1, W - 1, W}},
         false},
        {"a line with two runs, one empty",
         {flc(1, ByteWriter().u16(3).u8(1).s8(1).bytes({1, 2}).u8(2).s8(0).u8(1).s8(-1).bytes(
                     {4, 4}))},
         {{0, 1, 8}},
         false},
        {"a line of nothing but an empty run",
         {flc(1, ByteWriter().u16(1).u8(3).s8(0))},
         {},
         false},
        {"a pair past the right edge",
         {flc(1, ByteWriter().u16(1).u8(6).s8(-2).bytes({1, 2}))},
         {},
         true},
        {"a black chunk after a delta",
         {flc(1, ByteWriter().u16(1).u8(0).s8(1).bytes({1, 2})), Chunk{fixture::Black, {}}},
         {{0, 0, 2}},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestFlic f = well_formed();
        f.frames[1].chunks = c.chunks;
        Flic flic{};
        ASSERT_EQ(testing_files::open_flic(&flic, f.bytes()), Success);
        FlicReport report{};
        flic.report = &report;
        Screen screen{};
        ASSERT_EQ(screen_open_memory(&screen, W, H), Success);
        ASSERT_EQ(flic_next_frame(&flic, &screen), Success);
        report.drawn_lines.clear();
        report.drawn_lines_partial = false;
        ASSERT_EQ(flic_next_frame(&flic, &screen), Success);
        std::vector<Line> lines;
        for (const FlicDrawnLine &l : report.drawn_lines)
            lines.push_back(Line{l.row, l.left, l.right});
        // Drawing not all in lines leaves the lines of no use.
        if (!c.partial) {
            EXPECT_EQ(lines, c.lines);
        }
        EXPECT_EQ(report.drawn_lines_partial, c.partial);
        screen_close(&screen);
        flic_close(&flic);
    }
}

// The row merge (16, then 8 pixels at a time) against a loop over single
// pixels: rows of every width up to a few blocks of each size, at
// every start in a block, with changes anywhere, the last block moved back
// over the row's end included.
TEST(FlicinfoMeasure, RowMergeIsALoopOverPixels) {
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245U + 12345U;
        return static_cast<Pixel>(seed >> 16);
    };
    for (std::size_t width = 0; width <= 130; ++width)
        for (std::size_t start = 0; start < 4; ++start)
            for (int trial = 0; trial < 4; ++trial) {
                SCOPED_TRACE(std::to_string(width) + " from " + std::to_string(start));
                std::vector<Pixel> now(start + width + 1), was(now.size()), columns(now.size());
                for (std::size_t i = 0; i < now.size(); ++i) {
                    was[i] = next();
                    now[i] = trial == 0 || next() % 5 == 0 ? was[i] : next();
                    columns[i] = next() % 3 == 0 ? next() : 0;
                }
                // A change in the last pixel only, where a block moved back
                // must still see it.
                if (trial == 1 && width > 0) {
                    for (std::size_t i = start; i + 1 < start + width; ++i)
                        now[i] = was[i];
                    now[start + width - 1] = static_cast<Pixel>(was[start + width - 1] ^ 0x80);
                }
                std::vector<Pixel> was_one = was, columns_one = columns;
                bool differs = false;
                for (std::size_t i = start; i < start + width; ++i) {
                    const auto differ = static_cast<Pixel>(now[i] ^ was_one[i]);
                    columns_one[i] |= differ;
                    differs = differs || differ != 0;
                    was_one[i] = now[i];
                }
                std::vector<Pixel> was_merged = was, columns_merged = columns;
                EXPECT_EQ(survey_merge_row(now.data() + start, was_merged.data() + start,
                                           columns_merged.data() + start, width),
                          differs);
                EXPECT_EQ(was_merged, was_one);
                EXPECT_EQ(columns_merged, columns_one);
            }
}
