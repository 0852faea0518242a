// Opening a flic: the header fields, the FLI adjustments, where the file
// stands afterwards, and what a failed open or a close leaves behind.
#include "reader_checks.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

using fixture::Bytes;
using fixture::ByteWriter;
using reader_checks::OpenFlic;
using reader_checks::TestScreen;

namespace {

// A header of the given type and speed, the rest zero, and nothing behind it.
Bytes bare_header(unsigned type, std::uint32_t speed, std::uint32_t oframe1 = 0) {
    return ByteWriter()
        .u32(128)
        .u16(type)
        .repeat(0, 10)
        .u32(speed)
        .repeat(0, 80 - 20)
        .u32(oframe1)
        .repeat(0, 44);
}

// A one-frame flic whose frame paints its 2 x 1 picture with colour.
Bytes painting_flic(const fixture::Header &header, unsigned color) {
    fixture::Header h = header;
    h.width = 2;
    h.height = 1;
    const fixture::Frame frame{{{fixture::Literal, Bytes(2, static_cast<std::uint8_t>(color))}}};
    return fixture::flic_bytes(h, {frame});
}

// A closed record: every field 0, the handle the empty one.
void expect_cleared(const Flic &flic) {
    const FlicHead &h = flic.head;
    EXPECT_EQ(h.size, 0);
    EXPECT_EQ(h.type, 0);
    EXPECT_EQ(h.frames, 0);
    EXPECT_EQ(h.width, 0);
    EXPECT_EQ(h.height, 0);
    EXPECT_EQ(h.depth, 0);
    EXPECT_EQ(h.flags, 0);
    EXPECT_EQ(h.speed, 0);
    EXPECT_EQ(h.reserved1, 0);
    EXPECT_EQ(h.created, 0u);
    EXPECT_EQ(h.creator, 0u);
    EXPECT_EQ(h.updated, 0u);
    EXPECT_EQ(h.updater, 0u);
    EXPECT_EQ(h.aspect_dx, 0);
    EXPECT_EQ(h.aspect_dy, 0);
    EXPECT_EQ(h.oframe1, 0);
    EXPECT_EQ(h.oframe2, 0);
    for (Uchar b : h.reserved2)
        EXPECT_EQ(b, 0);
    for (Uchar b : h.reserved3)
        EXPECT_EQ(b, 0);
    EXPECT_EQ(flic.handle, -1);
    EXPECT_EQ(flic.frame, 0);
    EXPECT_EQ(flic.name, nullptr);
    EXPECT_EQ(flic.xoff, 0);
    EXPECT_EQ(flic.yoff, 0);
}

TEST(FlicOpen, ReadsEveryHeaderFieldFromItsOffset) {
    ByteWriter w;
    w.u32(0x11223344)    // 0 size
        .u16(0xAF12)     // 4 type: FLC
        .u16(0x0102)     // 6 frames
        .u16(0x0304)     // 8 width
        .u16(0x0506)     // 10 height
        .u16(0x0708)     // 12 depth
        .u16(0x090A)     // 14 flags
        .u32(40)         // 16 speed
        .u16(0x8F10)     // 20 reserved1, negative
        .u32(0xA1A2A3A4) // 22 created, at an offset that is not a multiple of 4
        .u32(0xB1B2B3B4) // 26 creator
        .u32(0xC1C2C3C4) // 30 updated
        .u32(0xD1D2D3D4) // 34 updater
        .u16(0xE1E2)     // 38 aspect_dx
        .u16(0xF1F2);    // 40 aspect_dy
    for (unsigned i = 0; i < 38; ++i)
        w.u8(0x40 + i);   // 42 reserved2
    w.u32(130)            // 80 oframe1
        .u32(0x55667788); // 84 oframe2
    for (unsigned i = 0; i < 40; ++i)
        w.u8(0x80 + i); // 88 reserved3
    w.bytes({0xEE, 0xEE});
    ASSERT_EQ(w.data().size(), 130u);

    OpenFlic flic(w.data());
    ASSERT_EQ(flic.result(), Success);
    const FlicHead &h = flic->head;
    EXPECT_EQ(h.size, 0x11223344);
    EXPECT_EQ(h.type, 0xAF12);
    EXPECT_EQ(h.frames, 0x0102);
    EXPECT_EQ(h.width, 0x0304);
    EXPECT_EQ(h.height, 0x0506);
    EXPECT_EQ(h.depth, 0x0708);
    EXPECT_EQ(h.flags, 0x090A);
    EXPECT_EQ(h.speed, 40);
    EXPECT_EQ(h.reserved1, static_cast<Short>(0x8F10));
    EXPECT_EQ(h.created, 0xA1A2A3A4u);
    EXPECT_EQ(h.creator, 0xB1B2B3B4u);
    EXPECT_EQ(h.updated, 0xC1C2C3C4u);
    EXPECT_EQ(h.updater, 0xD1D2D3D4u);
    EXPECT_EQ(h.aspect_dx, 0xE1E2);
    EXPECT_EQ(h.aspect_dy, 0xF1F2);
    for (unsigned i = 0; i < 38; ++i)
        EXPECT_EQ(h.reserved2[i], 0x40 + i) << "reserved2[" << i << "]";
    EXPECT_EQ(h.oframe1, 130);
    EXPECT_EQ(h.oframe2, 0x55667788);
    for (unsigned i = 0; i < 40; ++i)
        EXPECT_EQ(h.reserved3[i], 0x80 + i) << "reserved3[" << i << "]";
    EXPECT_EQ(flic.position(), 130);
    EXPECT_EQ(flic->frame, 0);
    EXPECT_EQ(flic->xoff, 0);
    EXPECT_EQ(flic->yoff, 0);
}

TEST(FlicOpen, KeepsTheCallersNamePointer) {
    const std::string path = testing_files::write_temp(painting_flic(fixture::Header{}, 1));
    Flic flic{};
    ASSERT_EQ(flic_open(&flic, path.c_str()), Success);
    EXPECT_EQ(flic.name, path.c_str());
    flic_close(&flic);
}

struct FliSpeed {
    std::int32_t in_file; // 1/70 s
    Long millis;
};

class FliSpeedConversion : public ::testing::TestWithParam<FliSpeed> {};

TEST_P(FliSpeedConversion, BecomesMillisecondsTruncatedTowardZero) {
    fixture::Header header;
    header.type = FLI_TYPE;
    header.speed = GetParam().in_file;
    header.oframe1 = 999; // replaced: an FLI's first frame follows its header
    header.oframe2 = 0x1234;
    OpenFlic flic(painting_flic(header, 5));
    ASSERT_EQ(flic.result(), Success);
    EXPECT_EQ(flic->head.speed, GetParam().millis);
    EXPECT_EQ(flic->head.oframe1, 128);
    EXPECT_EQ(flic->head.oframe2, 0x1234) << "oframe2 is left as read";
    EXPECT_EQ(flic.position(), 128);
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, FliSpeedConversion,
    ::testing::Values(FliSpeed{5, 71}, FliSpeed{4, 57}, FliSpeed{1, 14}, FliSpeed{70, 1000},
                      FliSpeed{0, 0}, FliSpeed{-1, -14}, FliSpeed{-7, -100},
                      // The product keeps its low 32 bits: 4294968000 - 2^32 = 704.
                      FliSpeed{4294968, 10},
                      // 2147484000 wraps to -2147483296, and -2147483296 / 70 truncates.
                      FliSpeed{2147484, -30678332}));

TEST(FlicOpen, FlcStandsAtItsFirstFrameWithItsSpeedUnchanged) {
    fixture::Header header;
    header.speed = 40;
    header.prefix = Bytes(128, 0xFF); // first frame at 256
    OpenFlic flic(painting_flic(header, 9));
    ASSERT_EQ(flic.result(), Success);
    EXPECT_EQ(flic->head.oframe1, 256);
    EXPECT_EQ(flic->head.speed, 40);
    EXPECT_EQ(flic.position(), 256);

    TestScreen screen(4, 1);
    EXPECT_EQ(flic_next_frame(flic.get(), screen.get()), Success);
    EXPECT_EQ(screen.row(0), (std::vector<Pixel>{9, 9, 0, 0}));
}

TEST(FlicOpen, FliFirstFrameIsReadFromBehindTheHeader) {
    fixture::Header header;
    header.type = FLI_TYPE;
    OpenFlic flic(painting_flic(header, 3));
    ASSERT_EQ(flic.result(), Success);
    TestScreen screen(2, 1);
    EXPECT_EQ(flic_next_frame(flic.get(), screen.get()), Success);
    EXPECT_EQ(screen.row(0), (std::vector<Pixel>{3, 3}));
}

// Where an FLC's first frame is read: at oframe1 when a frame or a prefix
// chunk stands there; right after the header when oframe1 leads nowhere
// else and a frame stands at 128; and otherwise where oframe1 says, which
// fails on the first frame as it always did.
TEST(FlicOpen, FlcFirstFrameIsFoundWhereAFrameStands) {
    // A painting flic whose header's oframe1 is given, and what follows it.
    auto flc = [](long oframe1, const Bytes &prefix = {}, const Bytes &after = {}) {
        fixture::Header header;
        header.oframe1 = oframe1;
        header.prefix = prefix;
        Bytes bytes = painting_flic(header, 9);
        bytes.insert(bytes.end(), after.begin(), after.end());
        return bytes;
    };
    const auto end = static_cast<Long>(flc(0).size()); // of a file without a prefix
    const Bytes prefix_chunk = fixture::chunk_bytes({0xF100, Bytes(20, 0)});
    const Bytes padding(20, 0);
    const Bytes garbage(20, 0xEE);
    const auto after_prefix = static_cast<Long>(128 + prefix_chunk.size());
    Bytes prefix_then_garbage = prefix_chunk;
    prefix_then_garbage.insert(prefix_then_garbage.end(), garbage.begin(), garbage.end());
    struct Case {
        const char *name;
        Bytes bytes;
        Long oframe1;      // head.oframe1 once open
        bool after_header; // the first frame found behind the header instead
        long position;
        ErrCode first_frame;
        std::vector<Pixel> row;
    };
    const std::vector<Pixel> painted{9, 9}, untouched{0, 0};
    const std::vector<Case> cases = {
        {"oframe1 0, a frame at 128", flc(0), 128, true, 128, Success, painted},
        {"oframe1 128", flc(128), 128, false, 128, Success, painted},
        {"oframe1 after a padding gap", flc(148, padding), 148, false, 148, Success, painted},
        {"oframe1 at a prefix chunk", flc(end, {}, prefix_chunk), end, false, end, ErrBadFrame,
         untouched},
        {"oframe1 inside the frame, a frame at 128", flc(132), 128, true, 128, Success, painted},
        {"oframe1 past the end, a frame at 128", flc(100000), 128, true, 128, Success, painted},
        {"oframe1 negative, a frame at 128", flc(0xFFFFFFFF), 128, true, 128, Success, painted},
        {"oframe1 0, garbage at 128", flc(0, garbage), 0, false, 0, ErrBadFrame, untouched},
        {"oframe1 inside garbage, garbage at 128", flc(133, garbage), 133, false, 133, ErrBadFrame,
         untouched},
        {"oframe1 negative, garbage at 128", flc(0xFFFFFFFF, garbage), -1, false, 128, ErrBadFrame,
         untouched},
        // A prefix chunk at 128 is passed over to the frame behind it.
        {"oframe1 0, a prefix chunk at 128", flc(0, prefix_chunk), after_prefix, true, after_prefix,
         Success, painted},
        {"oframe1 0, a prefix chunk at 128 and garbage behind it", flc(0, prefix_then_garbage), 0,
         false, 0, ErrBadFrame, untouched},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OpenFlic flic(c.bytes);
        ASSERT_EQ(flic.result(), Success);
        EXPECT_EQ(flic->head.oframe1, c.oframe1);
        EXPECT_EQ(flic->first_frame_after_header, c.after_header ? 1 : 0);
        EXPECT_EQ(flic.position(), c.position);
        TestScreen screen(2, 1);
        EXPECT_EQ(flic_next_frame(flic.get(), screen.get()), c.first_frame);
        EXPECT_EQ(screen.row(0), c.row);
    }
}

// An FLI's first frame always follows its header, whatever oframe1 holds.
TEST(FlicOpen, FliIsNeverSaidToFallBack) {
    fixture::Header header;
    header.type = FLI_TYPE;
    header.oframe1 = 0;
    OpenFlic flic(painting_flic(header, 3));
    ASSERT_EQ(flic.result(), Success);
    EXPECT_EQ(flic->head.oframe1, 128);
    EXPECT_EQ(flic->first_frame_after_header, 0);
}

// Standard input and pipes are held in memory, where the open looks at
// oframe1 and at 128 as in a file.
TEST(FlicOpen, FlcFromAPipeFallsBackToTheFrameAt128) {
    fixture::Header header;
    header.oframe1 = 0;
    const testing_files::FifoWriter fifo(painting_flic(header, 9), false);
    Flic flic{};
    ASSERT_EQ(flic_open(&flic, fifo.path().c_str()), Success);
    EXPECT_EQ(flic.head.oframe1, 128);
    EXPECT_EQ(flic.first_frame_after_header, 1);
    TestScreen screen(2, 1);
    EXPECT_EQ(flic_next_frame(&flic, screen.get()), Success);
    EXPECT_EQ(screen.row(0), (std::vector<Pixel>{9, 9}));
    flic_close(&flic);
}

TEST(FlicOpen, ShortHeaderReadsTheMissingBytesAsZeros) {
    // Size and type only: 6 bytes of an FLC header. Its picture has no
    // pixels, and the open refuses it with the header read.
    OpenFlic flc(ByteWriter().u32(6).u16(FLC_TYPE).data());
    ASSERT_EQ(flc.result(), ErrPicture);
    EXPECT_EQ(flc->head.width, 0);
    EXPECT_EQ(flc->head.speed, 0);
    EXPECT_EQ(flc->head.oframe1, 0);
    EXPECT_EQ(flc->head.oframe2, 0);

    // An FLI header cut inside its speed: the speed's missing bytes are 0.
    OpenFlic fli(ByteWriter().u32(0).u16(FLI_TYPE).u16(1).u16(320).u16(200).u32(0).u16(7).data());
    ASSERT_EQ(fli.result(), Success);
    EXPECT_EQ(fli->head.frames, 1);
    EXPECT_EQ(fli->head.width, 320);
    EXPECT_EQ(fli->head.speed, 100);
    EXPECT_EQ(fli->head.oframe1, 128);
    EXPECT_EQ(fli.position(), 18) << "no seek: the header read left the file at its end";

    TestScreen screen(2, 1);
    EXPECT_EQ(flic_next_frame(fli.get(), screen.get()), EndOfFlic);
}

TEST(FlicOpen, RefusesAFileOfNeitherKind) {
    const int files_before = reader_checks::open_file_count();
    const std::string empty = testing_files::temp_dir() + "/empty.flc";
    std::ofstream(empty).close();
    std::vector<std::string> names = {empty};
    for (unsigned type : {0xAF13u, 0x11AFu, 0xAF10u, 0x0000u, 0xF1FAu})
        names.push_back(testing_files::write_temp(bare_header(type, 5)));
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        Flic flic{};
        flic.frame = 7; // cleared by the open
        EXPECT_EQ(flic_open(&flic, name.c_str()), ErrBadFile);
        expect_cleared(flic);
        EXPECT_EQ(reader_checks::open_file_count(), files_before);
    }
}

// A picture that no screen of its size can hold is refused at open, with
// the header left to say why; the player's open takes it all the same.
TEST(FlicOpen, RefusesAPictureTooLargeOrWithoutPixels) {
    const int files_before = reader_checks::open_file_count();
    struct Case {
        unsigned width, height;
        const char *problem; // empty when the picture is taken
    };
    const Case cases[] = {
        {9000, 9000, "picture too large (9000x9000)"},
        {32768, 1, "picture too large (32768x1)"},
        {1, 32768, "picture too large (1x32768)"},
        {0, 200, "picture has no pixels (0x200)"},
        {320, 0, "picture has no pixels (320x0)"},
        {8192, 8192, ""},
        {32767, 2, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        fixture::Header header;
        header.width = c.width;
        header.height = c.height;
        header.frames = 3;
        const std::string name =
            testing_files::write_temp(fixture::flic_bytes(header, {fixture::Frame{}}));
        Flic flic{};
        const bool refused = c.problem[0] != '\0';
        EXPECT_EQ(flic_open(&flic, name.c_str()), refused ? ErrPicture : Success);
        EXPECT_EQ(flic.head.width, c.width);
        EXPECT_EQ(flic.head.height, c.height);
        EXPECT_EQ(flic.head.frames, 3);
        EXPECT_EQ(flic_picture_problem(&flic.head), c.problem);
        if (refused) {
            EXPECT_EQ(flic.handle, -1);
        }
        flic_close(&flic);
        EXPECT_EQ(reader_checks::open_file_count(), files_before);
        ASSERT_EQ(flic_open_any_picture(&flic, name.c_str()), Success);
        EXPECT_EQ(flic.head.width, c.width);
        flic_close(&flic);
        EXPECT_EQ(reader_checks::open_file_count(), files_before);
    }
}

TEST(FlicOpen, MissingFileOrFolderFailsToOpen) {
    const int files_before = reader_checks::open_file_count();
    const std::string missing = testing_files::temp_dir() + "/no-such.flc";
    const std::string folder = testing_files::temp_dir();
    for (const std::string &name : {missing, folder}) {
        SCOPED_TRACE(name);
        Flic flic{};
        flic.xoff = 12;
        EXPECT_EQ(flic_open(&flic, name.c_str()), ErrOpen);
        expect_cleared(flic);
        EXPECT_EQ(reader_checks::open_file_count(), files_before);
    }
}

// A failed open leaves the empty handle, and closing it, once or again,
// touches no descriptor: standard input, descriptor 0, stays open. So does
// a second close of a flic that was open.
TEST(FlicClose, ClosingAFailedOrClosedFlicAgainLeavesStandardInputOpen) {
    ASSERT_NE(fcntl(0, F_GETFD), -1) << "the test needs standard input open";
    const int files_before = reader_checks::open_file_count();
    const std::string missing = testing_files::temp_dir() + "/no-such.flc";
    const std::string not_flic = testing_files::write_temp(bare_header(0x1234, 5));
    fixture::Header huge;
    huge.width = 40000;
    const std::string too_large =
        testing_files::write_temp(fixture::flic_bytes(huge, {fixture::Frame{}}));
    for (const std::string &name : {missing, not_flic, too_large}) {
        SCOPED_TRACE(name);
        Flic flic{};
        EXPECT_LT(flic_open(&flic, name.c_str()), 0);
        EXPECT_EQ(flic.handle, -1);
        flic_close(&flic);
        flic_close(&flic);
        EXPECT_NE(fcntl(0, F_GETFD), -1) << "standard input was closed";
        EXPECT_EQ(reader_checks::open_file_count(), files_before);
    }
    Flic flic{};
    ASSERT_EQ(testing_files::open_flic(&flic, painting_flic(fixture::Header{}, 1)), Success);
    flic_close(&flic);
    flic_close(&flic);
    EXPECT_NE(fcntl(0, F_GETFD), -1) << "standard input was closed";
    EXPECT_EQ(reader_checks::open_file_count(), files_before);
}

// Handles that are not open, the empty one among them, reach no
// descriptor: reads fail, seeks and positions give -1, closes do nothing.
TEST(FileHandles, AHandleNotOpenFailsAndReachesNoDescriptor) {
    for (FileHandle handle : {FileHandle{-1}, FileHandle{0}, FileHandle{2}, FileHandle{999}}) {
        SCOPED_TRACE(handle);
        Uchar block[4] = {};
        Ushort got = 7;
        EXPECT_EQ(file_read_block(handle, block, sizeof block, &got), ErrRead);
        EXPECT_EQ(got, 0);
        const Uchar *at = nullptr;
        Ulong seen = 7;
        EXPECT_EQ(file_read_view(handle, 4, &at, &seen), ErrRead);
        EXPECT_EQ(seen, 0U);
        EXPECT_EQ(file_seek(handle, 0), -1);
        EXPECT_EQ(file_position(handle), -1);
        EXPECT_EQ(file_bytes_left(handle), -1);
        file_close(handle);
    }
    EXPECT_NE(fcntl(0, F_GETFD), -1);
    EXPECT_NE(fcntl(2, F_GETFD), -1);
}

TEST(FlicClose, ClearsTheRecordClosesTheFileAndAllowsReopening) {
    const int files_before = reader_checks::open_file_count();
    fixture::Header first;
    first.speed = 33;
    Flic flic{};
    ASSERT_EQ(testing_files::open_flic(&flic, painting_flic(first, 1)), Success);
    const FileHandle handle = flic.handle;
    flic.xoff = 5;
    flic.yoff = -5;
    flic_close(&flic);
    expect_cleared(flic);
    EXPECT_EQ(fcntl(handle, F_GETFD), -1) << "the file is closed";
    EXPECT_EQ(reader_checks::open_file_count(), files_before);

    fixture::Header second;
    second.type = FLI_TYPE;
    second.speed = 7;
    ASSERT_EQ(testing_files::open_flic(&flic, painting_flic(second, 2)), Success);
    EXPECT_EQ(flic.head.type, FLI_TYPE);
    EXPECT_EQ(flic.head.speed, 100);
    TestScreen screen(2, 1);
    EXPECT_EQ(flic_next_frame(&flic, screen.get()), Success);
    EXPECT_EQ(screen.row(0), (std::vector<Pixel>{2, 2}));
    flic_close(&flic);
}

} // namespace

// The speed field read as a time per frame: exact, in both units, the
// bound of 65535 ms included, and rounded down on either side of zero.
TEST(Opening, SpeedKindAndMillisReadTheFieldExactly) {
    struct Case {
        Long units, per_second;
        FlicSpeedKind kind;
        long long millis;
    };
    const Case cases[] = {
        {0, 1000, FlicSpeedZero, 0},
        {0, 70, FlicSpeedZero, 0},
        {-1, 1000, FlicSpeedNegative, -1},
        {-1, 70, FlicSpeedNegative, -15},
        {-0x7FFFFFFF - 1, 70, FlicSpeedNegative, -30678337829},
        {1, 70, FlicSpeedFine, 14},
        {5, 70, FlicSpeedFine, 71},
        {65535, 1000, FlicSpeedFine, 65535},
        {65536, 1000, FlicSpeedTooLong, 65536},
        {4587, 70, FlicSpeedFine, 65528},
        {4588, 70, FlicSpeedTooLong, 65542},
        {0x7FFFFFFF, 70, FlicSpeedTooLong, 30678337814},
        {0x7FFFFFFF, 1000, FlicSpeedTooLong, 0x7FFFFFFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.units) + " / " + std::to_string(c.per_second));
        EXPECT_EQ(flic_speed_kind(FlicFrameTime{c.units, c.per_second}), c.kind);
        EXPECT_EQ(flic_frame_millis(FlicFrameTime{c.units, c.per_second}), c.millis);
    }
}
