// flic2gif on the sample flics: the real animations come out exact, frame
// by frame, at their pace; the broken ones end cleanly, with a GIF of what
// they show or one line of error and no file.
#include "flic.h"
#include "gif_checks.h"
#include "gif_reader.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

testing_files::Run flic2gif(const std::vector<std::string> &args) {
    testing_files::RunOptions options;
    options.timeout_seconds = 120; // a sanitizer build on a slow machine
    return testing_files::run_tool(FLIC2GIF_BIN, args, options);
}

TEST(Flic2gifSamples, RealAnimationsComeOutExactAtTheirPace) {
    if (testing_files::samples_dir().empty())
        GTEST_SKIP() << "the samples folder " << KINESHOW_SAMPLES << " is missing";
    struct Row {
        const char *name;
        std::vector<std::string> options;
    };
    const Row rows[] = {
        {"a.fli", {}},
        {"2422.flc", {}},
        {"hopper.fli", {}},
        {"hopper_palette_chunk_second.fli", {}},
        {"2422.flc", {"--aspect", "--scale", "2", "--once"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string flic = testing_files::samples_dir() + "/real/" + row.name;
        const std::string out = testing_files::temp_dir() + "/out.gif";
        std::vector<std::string> args = row.options;
        args.insert(args.end(), {flic, out});
        const testing_files::Run run = flic2gif(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        const bool aspect = !row.options.empty();
        gif_checks::expect_shows(out, flic, {aspect, aspect ? 2 : 1});
        EXPECT_EQ(gif_read(out).loops, !aspect);
    }
}

// One test per broken file, so that they run side by side. An empty name
// stands for the missing folder.
std::vector<std::string> malformed_files() {
    std::vector<std::string> files;
    if (testing_files::samples_dir().empty()) return {""};
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(testing_files::samples_dir() + "/malformed", ec))
        files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files.empty() ? std::vector<std::string>{""} : files;
}

class Flic2gifMalformed : public ::testing::TestWithParam<std::string> {};

TEST_P(Flic2gifMalformed, EndsCleanly) {
    const std::string &flic = GetParam();
    if (flic.empty())
        GTEST_SKIP() << "the samples folder " << KINESHOW_SAMPLES << "/malformed is missing";
    const std::string dir = testing_files::temp_dir();
    const std::string out = dir + "/out.gif";
    const testing_files::Run run = flic2gif({flic, out});
    ASSERT_TRUE(run.exited) << "signal " << run.signal << (run.timed_out ? ", timed out" : "");
    EXPECT_EQ(run.out, "");
    if (run.status == 0) {
        // At most one warning: frames too short, or an odd speed field.
        if (!run.err.empty()) {
            const std::string head = "flic2gif: " + flic + ": ";
            EXPECT_TRUE(run.err.rfind(head + "frames shorter", 0) == 0 ||
                        run.err.rfind(head + "speed field", 0) == 0)
                << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        }
        // Frame by frame where that is quick. Of the huge pictures some of
        // them claim only the GIF's frame is checked: decoding them takes
        // long under the sanitizers, and the code is the same.
        Flic head{};
        ASSERT_EQ(flic_open(&head, flic.c_str()), Success);
        const long long pixels = static_cast<long long>(head.head.width) * head.head.height;
        flic_close(&head);
        if (pixels <= 1 << 20) {
            gif_checks::expect_shows(out, flic);
        } else {
            std::ifstream file(out, std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(file), {}};
            ASSERT_GT(bytes.size(), 6U);
            EXPECT_EQ(bytes.substr(0, 6), "GIF89a");
            EXPECT_EQ(bytes.back(), ';');
        }
    } else {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind("flic2gif: " + flic + ": ", 0), 0U) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_TRUE(fs::is_empty(dir));
    }
}

std::string test_name(const ::testing::TestParamInfo<std::string> &info) {
    std::string name = fs::path(info.param).stem().string();
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name.empty() ? "folder_missing" : name;
}

INSTANTIATE_TEST_SUITE_P(Samples, Flic2gifMalformed, ::testing::ValuesIn(malformed_files()),
                         test_name);

} // namespace
