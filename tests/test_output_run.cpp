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
bool driver_write(void *, Ushort index, const Screen *, const FrameChange *, std::string *) {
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

} // namespace
