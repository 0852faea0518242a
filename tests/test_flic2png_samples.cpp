// flic2png on the sample flics: every frame of the real animations against
// the digests that come with them, and the broken files ending cleanly.
#include "flic.h"
#include "md5.h"
#include "png_reader.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ProgramRun = testing_files::Run;

// Just enough JSON for the digest files: objects, arrays, strings without
// escapes beyond \" and \\, numbers, true, false and null.
struct Json {
    // Null has to be the default: value() sets no kind when it reads null, so it relies on being
    // handed a fresh Json.
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    // Also carries a Bool, as 1 for true and 0 for false.
    double number = 0;
    std::string text;
    std::vector<Json> items;       // array elements, or object values
    // keys[i] names items[i]. An array leaves keys empty, so find() on one gives nullptr.
    std::vector<std::string> keys; // object keys, beside their values

    // Takes the first match when a key comes twice. The pointer leads into items, so it holds only
    // while this object lives and items does not grow.
    const Json *find(const std::string &key) const {
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key) return &items[i];
        return nullptr;
    }
};

// Recursive descent over text_: each reader starts at at_ and, on success, leaves it just past
// what it read. Neither at_, depth_ nor error_ is ever reset, so one parser serves one parse()
// call.
class JsonParser {
  public:
    explicit JsonParser(std::string text) : text_(std::move(text)) {}

    // False, with the offset in error(), when the text is not one value.
    bool parse(Json *out) {
        if (!value(out)) return false;
        space();
        // For "1 2" the value ends at offset 1, space() moves on to 2, and the text is 3 long, so
        // the parse fails.
        return at_ == text_.size() || fail("text after the value");
    }
    std::string error() const { return error_ + " at offset " + std::to_string(at_); }

  private:
    bool fail(const char *why) {
        // The innermost reader fails first and knows the real cause, so a later reason does not
        // replace it. Returning false lets callers write "test || fail(...)".
        if (error_.empty()) error_ = why;
        return false;
    }
    void space() {
        // isspace is undefined for negative values, which a plain char above 127 can have; hence
        // the cast.
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_])))
            ++at_;
    }
    // On a mismatch only whitespace has been passed over, so the caller can go on to try another
    // character at the same place.
    bool take(char c) {
        space();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool word(const char *w) {
        const std::string s = w;
        // When fewer characters are left than the word has, compare sees a shorter piece and
        // reports a difference, so a cut word fails without reading past the end.
        if (text_.compare(at_, s.size(), s) != 0) return fail("unknown word");
        at_ += s.size();
        return true;
    }
    bool string(std::string *out) {
        if (!take('"')) return fail("expected a string");
        while (at_ < text_.size() && text_[at_] != '"') {
            // Steps over the backslash and lets the next line take the character behind it as it
            // is, so an escaped quote does not end the loop. A backslash that ends the text breaks
            // out to the "not closed" failure.
            if (text_[at_] == '\\' && ++at_ == text_.size()) break;
            out->push_back(text_[at_++]);
        }
        // The loop stops on the closing quote or at the end of the text; the increment steps over
        // the quote.
        return at_++ < text_.size() || fail("string not closed");
    }
    bool number(double *out) {
        // strtod finds the end of the number itself and relies on the terminating zero of c_str().
        // For "-2.5e1" it consumes 6 characters and gives -25.
        const char *start = text_.c_str() + at_;
        char *end = nullptr;
        *out = std::strtod(start, &end);
        if (end == start) return fail("expected a value");
        at_ += static_cast<std::size_t>(end - start);
        return true;
    }
    bool value(Json *out) {
        // Bounds the recursion through array() and object(): 64 values deep is accepted, the 65th
        // fails. Failing returns may skip the decrement below because the first failure ends the
        // whole parse.
        if (++depth_ > 64) return fail("nested too deep");
        space();
        if (at_ >= text_.size()) return fail("text ends");
        bool ok = false;
        switch (text_[at_]) {
        case '{':
            ok = object(out);
            break;
        case '[':
            ok = array(out);
            break;
        case '"':
            out->kind = Json::String;
            ok = string(&out->text);
            break;
        case 't':
        case 'f':
            out->kind = Json::Bool;
            // Must come before word(), which moves at_ off the letter being tested.
            out->number = text_[at_] == 't';
            ok = word(text_[at_] == 't' ? "true" : "false");
            break;
        case 'n':
            ok = word("null");
            break;
        // Whatever starts no other kind of value lands here, so the stray brace in {"a": } is
        // refused by number() with "expected a value".
        default:
            out->kind = Json::Number;
            ok = number(&out->number);
        }
        --depth_;
        return ok;
    }
    bool array(Json *out) {
        out->kind = Json::Array;
        // The result can be ignored: value() called this because the bracket is at at_.
        take('[');
        // The empty array needs its own exit, since the loop below demands a value first. For the
        // same reason a comma right before the closing bracket fails.
        if (take(']')) return true;
        do {
            out->items.emplace_back();
            // The element is filled in place. The reference stays good because nested calls grow
            // only the element's own vectors, not this one.
            if (!value(&out->items.back())) return false;
        } while (take(','));
        return take(']') || fail("expected , or ]");
    }
    bool object(Json *out) {
        out->kind = Json::Object;
        take('{');
        if (take('}')) return true;
        do {
            // Key and value slots are added as a pair before either is read, which keeps the two
            // vectors in step.
            out->keys.emplace_back();
            out->items.emplace_back();
            if (!string(&out->keys.back())) return false;
            if (!take(':')) return fail("expected :");
            if (!value(&out->items.back())) return false;
        } while (take(','));
        return take('}') || fail("expected , or }");
    }

    std::string text_;
    std::size_t at_ = 0;
    int depth_ = 0;
    std::string error_;
};

TEST(Flic2pngJson, ParsesTheDigestFilesShape) {
    Json doc;
    JsonParser parser(R"( {"w": 320, "s": "a\"b", "list": [ {"n": 1, "t": true}, [], null ],
                         "neg": -2.5e1, "none": {}} )");
    ASSERT_TRUE(parser.parse(&doc)) << parser.error();
    ASSERT_EQ(doc.kind, Json::Object);
    EXPECT_EQ(doc.find("w")->number, 320);
    EXPECT_EQ(doc.find("s")->text, "a\"b");
    EXPECT_EQ(doc.find("neg")->number, -25);
    const Json *list = doc.find("list");
    ASSERT_EQ(list->items.size(), 3u);
    EXPECT_EQ(list->items[0].find("n")->number, 1);
    EXPECT_EQ(list->items[0].find("t")->kind, Json::Bool);
    EXPECT_EQ(list->items[1].kind, Json::Array);
    EXPECT_EQ(list->items[2].kind, Json::Null);
    EXPECT_EQ(doc.find("missing"), nullptr);
    // Each text breaks a different rule: no value, array not closed, no colon, string not closed,
    // text after the value, unknown word.
    for (const char *bad : {"{\"a\": }", "[1, 2", "{\"a\" 1}", "\"open", "1 2", "[nul]"}) {
        Json ignored;
        EXPECT_FALSE(JsonParser(bad).parse(&ignored)) << bad;
    }
}

// A file that cannot be opened gives an empty string, which the parser then refuses with "text
// ends".
std::string read_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Four digits is a minimum width: 7 gives /frame-0007.png and 12345 keeps all five digits. Even a
// ten-digit number fits the buffer.
std::string frame_path(const std::string &dir, unsigned n) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%04u.png", n);
    return dir + name;
}

// Counts every entry, not just pictures, so a stray file upsets the callers' comparisons. A folder
// that cannot be opened counts as 0.
std::size_t count_entries(const std::string &dir) {
    std::error_code ec;
    std::size_t n = 0;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); ++it)
        ++n;
    return n;
}

// The files of one sample folder with these extensions, sorted.
std::vector<fs::path> samples(const std::string &folder, const std::vector<std::string> &exts) {
    // Extensions are compared with their dot and by case, so callers list both cases. A missing
    // folder yields an empty list, which the callers assert against.
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(testing_files::samples_dir() + "/" + folder, ec))
        if (std::find(exts.begin(), exts.end(), e.path().extension().string()) != exts.end())
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(Flic2pngSamples, RealAnimationsMatchTheirDigestsFrameByFrame) {
    if (testing_files::samples_dir().empty())
        GTEST_SKIP() << "the samples folder " << KINESHOW_SAMPLES << " is missing";
    const std::vector<fs::path> flics = samples("real", {".fli", ".flc", ".FLI", ".FLC"});
    ASSERT_FALSE(flics.empty());
    for (const fs::path &flic : flics) {
        SCOPED_TRACE(flic.string());
        fs::path digests = flic;
        // Only the last extension is replaced: a.fli is checked against a.frames.json.
        digests.replace_extension(".frames.json");
        Json doc;
        JsonParser parser(read_text(digests.string()));
        ASSERT_TRUE(parser.parse(&doc)) << digests << ": " << parser.error();
        const Json *width = doc.find("width");
        const Json *height = doc.find("height");
        const Json *per_frame = doc.find("per_frame");
        ASSERT_TRUE(width && height && per_frame && per_frame->kind == Json::Array);

        const std::string out = testing_files::temp_dir();
        const ProgramRun run = testing_files::run_program({FLIC2PNG_BIN, flic.string(), out});
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        // Counting the entries catches surplus frames, which the loop over the digests would not
        // notice.
        EXPECT_EQ(count_entries(out), per_frame->items.size());

        for (const Json &entry : per_frame->items) {
            const auto n = static_cast<unsigned>(entry.find("frame")->number);
            SCOPED_TRACE("frame " + std::to_string(n));
            const PngImage png = png_read(frame_path(out, n));
            ASSERT_TRUE(png.ok) << png.error;
            ASSERT_EQ(png.width, static_cast<unsigned>(width->number));
            ASSERT_EQ(png.height, static_cast<unsigned>(height->number));
            ASSERT_EQ(png.palette.size(), 768u);
            EXPECT_EQ(md5_hex(png.pixels.data(), png.pixels.size()), entry.find("idx")->text);
            std::vector<std::uint8_t> six(768);
            bool widened = true; // every component is a six-bit value widened
            for (std::size_t i = 0; i < 768; ++i) {
                // The palette digest covers six-bit components, so the PNG's eight-bit ones are
                // narrowed first. Widening repeats the top two bits at the bottom: 32 becomes 128
                // + 2 = 130, and 130 >> 2 is 32 again. A component of 129 also narrows to 32 but
                // fails the check on the next line.
                six[i] = static_cast<std::uint8_t>(png.palette[i] >> 2);
                widened = widened && png.palette[i] == ((six[i] << 2) | (six[i] >> 4));
            }
            EXPECT_TRUE(widened);
            EXPECT_EQ(md5_hex(six.data(), six.size()), entry.find("pal")->text);
        }
    }
}

// A real flic cut inside the last frame its header counts: both
// converters fail, flic2png keeps the frames before it and no GIF is left.
TEST(Flic2pngSamples, ARealFlicCutInsideItsLastFrameFailsTheConversion) {
    if (testing_files::samples_dir().empty())
        GTEST_SKIP() << "the samples folder " << KINESHOW_SAMPLES << " is missing";
    fixture::Bytes bytes =
        testing_files::read_file(testing_files::samples_dir() + "/real/2422.flc");
    // Makes sure that resize shortens the file; on a smaller one it would append zeros instead of
    // cutting.
    ASSERT_GT(bytes.size(), 14448U);
    bytes.resize(14448);
    const std::string dir = testing_files::temp_dir();
    const std::string cut = testing_files::write_temp(bytes, "2422-cut.flc");
    const std::string line = ": " + cut + ": frame 27 is cut short\n";
    const ProgramRun png = testing_files::run_program({FLIC2PNG_BIN, cut, dir + "/frames"});
    EXPECT_TRUE(png.exited);
    EXPECT_EQ(png.status, 1);
    EXPECT_EQ(png.err, "flic2png" + line);
    EXPECT_EQ(count_entries(dir + "/frames"), 26U);
    const ProgramRun gif = testing_files::run_program({FLIC2GIF_BIN, cut, dir + "/cut.gif"});
    EXPECT_TRUE(gif.exited);
    EXPECT_EQ(gif.status, 1);
    EXPECT_EQ(gif.err, "flic2gif" + line);
    // The frames folder from the first run must be the only entry, so neither cut.gif nor a
    // leftover under another name may remain.
    EXPECT_EQ(testing_files::folder_entries(dir), std::vector<std::string>{"frames"});
}

TEST(Flic2pngSamples, MalformedFilesEndCleanly) {
    if (testing_files::samples_dir().empty())
        GTEST_SKIP() << "the samples folder " << KINESHOW_SAMPLES << " is missing";
    const std::vector<fs::path> flics = samples("malformed", {".fli", ".flc", ".FLI", ".FLC"});
    ASSERT_FALSE(flics.empty());
    for (const fs::path &flic : flics) {
        SCOPED_TRACE(flic.string());
        const std::string file = flic.string();
        const std::string out = testing_files::temp_dir();
        testing_files::RunOptions hang_guard;
        // A hang, not a slow run: a sanitizer build on a busy two-core
        // machine takes seconds over a 4096 x 4096 picture.
        hang_guard.timeout_seconds = 20;
        const ProgramRun run = testing_files::run_program({FLIC2PNG_BIN, file, out}, hang_guard);
        // Checked before exited, so that a hang is reported as a hang and not as a death by
        // signal.
        ASSERT_FALSE(run.timed_out);
        ASSERT_TRUE(run.exited) << "ended by signal " << run.signal;
        EXPECT_EQ(run.out, "");
        // Either outcome is accepted for a broken file: success in silence, or status 1 with
        // exactly one line of message.
        if (run.status == 0) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_EQ(run.status, 1);
            const std::string prefix = "flic2png: " + file + ": ";
            // rfind from position 0 can match only at the start, so this asks whether the message
            // begins with the prefix.
            EXPECT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
            // The 1 is the newline: some reason must stand between prefix and line end. The next
            // check wants the first newline to be the last character, hence a single line.
            EXPECT_GT(run.err.size(), prefix.size() + 1) << run.err;
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        }
        // What was written is frames 1 to N of one pass, each a whole picture
        // of the flic's size.
        const std::size_t written = count_entries(out);
        // The flic is opened here with the reader itself to learn its picture size and frame
        // count. If that fails, the converter must have written nothing.
        Flic reader{};
        if (flic_open(&reader, file.c_str()) < 0) {
            EXPECT_EQ(written, 0u);
            continue;
        }
        const FlicHead head = reader.head;
        flic_close(&reader);
        EXPECT_LE(written, head.frames);
        // Opening 1 to written by name also proves the numbering has no gaps: with a frame missing
        // in between, one of these files would not be there.
        for (unsigned n = 1; n <= written; ++n) {
            SCOPED_TRACE("frame " + std::to_string(n));
            const PngImage png = png_read(frame_path(out, n));
            ASSERT_TRUE(png.ok) << png.error;
            EXPECT_EQ(png.width, head.width);
            EXPECT_EQ(png.height, head.height);
        }
    }
}

} // namespace
