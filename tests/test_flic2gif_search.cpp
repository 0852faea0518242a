// The GIF driver's search for changed bytes: the word-at-a-time forms find
// the same first and last difference, and mark the same bytes, as the
// byte-by-byte ones, over a table of lengths, places and patterns of
// differences; and its note of the indices a rectangle uses, eight pixels
// at a time, against the one made pixel by pixel.
#include "gif_parts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using gif_parts::Bytes;

struct SearchCase {
    const char *name;
    std::size_t length;
    std::vector<std::size_t> differences; // offsets where b differs from a
};

void expect_same_search(const Bytes &a, const Bytes &b, std::size_t n) {
    Bytes marks(n + 1, 7), plain_marks(n + 1, 7);
    EXPECT_EQ(gif_parts::gif_mark_differences(a.data(), b.data(), n, marks.data()),
              gif_parts::gif_mark_differences_plain(a.data(), b.data(), n, plain_marks.data()));
    EXPECT_EQ(marks, plain_marks); // and nothing written past n
    EXPECT_EQ(bytes_first_difference(a.data(), b.data(), n),
              bytes_first_difference_plain(a.data(), b.data(), n));
    EXPECT_EQ(bytes_difference_end(a.data(), b.data(), n),
              bytes_difference_end_plain(a.data(), b.data(), n));
}

TEST(Flic2gifSearch, WordSearchFindsWhatTheByteSearchFinds) {
    const std::vector<SearchCase> cases = {
        {"empty", 0, {}},
        {"one same", 1, {}},
        {"one differing", 1, {0}},
        {"no difference", 100, {}},
        {"first byte", 40, {0}},
        {"last byte", 40, {39}},
        {"both ends", 33, {0, 32}},
        {"inside one word", 16, {3, 5}},
        {"across words", 48, {7, 8, 23, 24}},
        {"tail after the words", 37, {35}},
        {"every byte", 21, {0,  1,  2,  3,  4,  5,  6,  7,  8,  9, 10,
                            11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
        {"a picture's row", 640, {100, 101, 300, 555}},
    };
    for (const SearchCase &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes a(c.length + 8), b;
        for (std::size_t i = 0; i < a.size(); ++i)
            a[i] = static_cast<Uchar>(i * 7 + 3);
        b = a;
        // A difference past the length must not be seen.
        b[c.length] = static_cast<Uchar>(b[c.length] ^ 0x80);
        for (const std::size_t at : c.differences)
            b[at] = static_cast<Uchar>(b[at] ^ 1);
        expect_same_search(a, b, c.length);
        // And every single difference, at every place and length.
        for (std::size_t at = 0; at < c.length; ++at) {
            Bytes one = a;
            one[at] = static_cast<Uchar>(one[at] ^ 0x40);
            SCOPED_TRACE("one difference at " + std::to_string(at));
            expect_same_search(a, one, c.length);
            EXPECT_EQ(bytes_first_difference(a.data(), one.data(), c.length), at);
            EXPECT_EQ(bytes_difference_end(a.data(), one.data(), c.length), at + 1);
        }
    }
}

struct UsesCase {
    const char *name;
    Bytes indices;
    Bytes changed;
};

// Pixels of one index in runs, for the eight-at-a-time step.
Bytes runs_of(std::size_t length, std::size_t run) {
    Bytes out(length);
    for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<Uchar>(i / run * 37);
    return out;
}

TEST(Flic2gifSearch, NoteOfUsesEightAtATimeIsTheOnePixelByPixel) {
    const std::vector<UsesCase> cases = {
        {"none", {}, {}},
        {"one changed", {9}, {1}},
        {"one unchanged", {9}, {0}},
        {"eight alike, changed", Bytes(8, 200), Bytes(8, 1)},
        {"eight alike, one unchanged", Bytes(8, 200), {1, 1, 1, 1, 1, 1, 1, 0}},
        {"eight alike but one index", {4, 4, 4, 4, 5, 4, 4, 4}, Bytes(8, 1)},
        {"index 255 and 0", {255, 0, 255, 0, 255, 0, 255, 0, 255}, {0, 1, 0, 1, 0, 1, 0, 1, 0}},
        {"a tail after the words", runs_of(21, 8), Bytes(21, 1)},
        {"runs across words, marks in runs", runs_of(300, 5), runs_of(300, 11)},
        {"runs of eight, all unchanged", runs_of(256, 8), Bytes(256, 0)},
    };
    for (UsesCase c : cases) {
        SCOPED_TRACE(c.name);
        for (Uchar &mark : c.changed)
            mark = mark != 0 ? 1 : 0;
        bool changed[256], all[256], plain_changed[256], plain_all[256];
        gif_parts::gif_note_uses(c.indices.data(), c.changed.data(), c.indices.size(), changed,
                                 all);
        gif_parts::gif_note_uses_plain(c.indices.data(), c.changed.data(), c.indices.size(),
                                       plain_changed, plain_all);
        for (int index = 0; index < 256; ++index) {
            EXPECT_EQ(changed[index], plain_changed[index]) << index;
            EXPECT_EQ(all[index], plain_all[index]) << index;
        }
    }
}

} // namespace
