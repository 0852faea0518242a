// The conversion loop that flic2png and flic2gif share, with a driver of
// the test's own: memory running out anywhere in the run is one line, exit
// 1, and the driver told to keep nothing.
#include "frame_output.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

namespace {

// Where the driver throws std::bad_alloc, and what it was told.
enum class Throw { None, AtOpen, AtFrame2, AtClose };
struct Calls {
    Throw where = Throw::None;
    bool opened = false;
    std::vector<Ushort> frames;
    int closes = 0;
    bool kept = false;
};
Calls *calls = nullptr;

void *driver_open(const OutputParams *, std::string *) {
    if (calls->where == Throw::AtOpen) throw std::bad_alloc();
    calls->opened = true;
    return calls;
}
bool driver_write(void *, unsigned index, const Screen *, const FrameChange *, std::string *) {
    if (calls->where == Throw::AtFrame2 && index == 2) throw std::bad_alloc();
    calls->frames.push_back(index);
    return true;
}
bool driver_close(void *, bool keep, std::string *) {
    ++calls->closes;
    calls->kept = keep;
    if (calls->where == Throw::AtClose) throw std::bad_alloc();
    return true;
}
const OutputDriver throwing_driver = {"throwing", driver_open, driver_write, driver_close};

TEST(OutputRun, RunningOutOfMemoryAnywhereIsOneLineAndExitOne) {
    fixture::Header header;
    header.width = 4;
    header.height = 2;
    const fixture::Frame frame{{{fixture::Literal, fixture::Bytes(8, 5)}}};
    const std::string input =
        testing_files::write_temp(fixture::flic_bytes(header, {frame, frame, frame, frame}));
    struct Case {
        const char *what;
        Throw where;
        std::vector<Ushort> frames;
        int closes;
    };
    const Case cases[] = {
        {"opening the driver", Throw::AtOpen, {}, 0},
        {"writing frame 2", Throw::AtFrame2, {1}, 1},
        {"closing the driver", Throw::AtClose, {1, 2, 3}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Calls seen;
        seen.where = c.where;
        calls = &seen;
        testing::internal::CaptureStderr();
        const int status = output_run("flic2png", input.c_str(), "out", &throwing_driver, nullptr);
        const std::string err = testing::internal::GetCapturedStderr();
        calls = nullptr;
        EXPECT_EQ(status, 1);
        EXPECT_EQ(err, "flic2png: " + input + ": out of memory\n");
        EXPECT_EQ(seen.frames, c.frames);
        EXPECT_EQ(seen.closes, c.closes);
        if (c.where == Throw::AtFrame2) {
            EXPECT_FALSE(seen.kept);
        }
    }
}

// Under a memory limit that a picture of 8192 x 8192 does not fit in, both
// converters end with one line, exit 1, and leave nothing behind.
TEST(OutputRun, APictureOverTheMemoryLimitEndsWithAMessage) {
#ifdef KINESHOW_SANITIZE
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit";
#else
    fixture::Header header;
    header.width = header.height = 8192;
    const std::string dir = testing_files::temp_dir();
    const std::string input = testing_files::write_temp(
        fixture::flic_bytes(header, {fixture::Frame{}, fixture::Frame{}}), "big.flc");
    struct Case {
        const char *program;
        const char *path;
        std::string out;
    };
    const Case cases[] = {
        {"flic2png", FLIC2PNG_BIN, dir + "/frames"},
        {"flic2gif", FLIC2GIF_BIN, dir + "/big.gif"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        // 48 MiB of address space: the program and its libraries fit, the
        // picture's 64 MiB do not.
        const testing_files::Run run =
            testing_files::run_program({"/bin/sh", "-c",
                                        std::string("ulimit -v 49152 && exec '") + c.path +
                                            "' -- '" + input + "' '" + c.out + "'"});
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, std::string(c.program) + ": " + input + ": out of memory\n");
        EXPECT_EQ(testing_files::folder_entries(dir), std::vector<std::string>{});
    }
#endif
}

} // namespace
