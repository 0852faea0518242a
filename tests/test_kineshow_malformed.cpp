// The player on the broken sample flics: one file and a list, each under
// SDL's dummy driver on a terminal, ended by a signal after a short time.
// None may crash or hang; each prints nothing or the two-line report, and
// gives the terminal back as it found it.
#include "test_files.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

std::vector<std::string> malformed_files() {
    std::vector<std::string> files;
    const std::string samples = testing_files::samples_dir();
    if (samples.empty()) return {""}; // one case, which skips
    for (const auto &entry : std::filesystem::directory_iterator(samples + "/malformed"))
        files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

class PlayerOnBrokenFile : public ::testing::TestWithParam<std::string> {};

// The report is two lines: "KINESHOW had troubles with NAME." and the
// error's text with a full stop.
bool is_report_or_nothing(const std::string &out) {
    if (out.empty()) return true;
    const std::string start = "KINESHOW had troubles with ";
    const std::size_t first_end = out.find('\n');
    if (out.rfind(start, 0) != 0 || first_end == std::string::npos || first_end < start.size() + 1)
        return false;
    const std::string second = out.substr(first_end + 1);
    return out[first_end - 1] == '.' && second.size() >= 3 && second.back() == '\n' &&
           second[second.size() - 2] == '.' && second.find('\n') == second.size() - 1;
}

} // namespace

TEST_P(PlayerOnBrokenFile, EndsCleanly) {
    const std::string file = GetParam();
    if (file.empty()) GTEST_SKIP() << "the sample folder ../shared/flics is not there";
    const std::vector<std::vector<std::string>> runs = {{KINESHOW_BIN, file},
                                                        {KINESHOW_BIN, file, file}};
    for (const auto &argv : runs) {
        testing_files::RunOptions options;
        options.env = {"SDL_VIDEODRIVER=dummy"};
        options.signal = SIGTERM;
        options.signal_after_seconds = 0.6;
        options.timeout_seconds = 10;
        testing_files::TerminalModes modes;
        const auto run = testing_files::run_on_terminal(argv, options, "", &modes);
        const char *how = argv.size() == 2 ? "one file" : "a list";
        EXPECT_TRUE(run.exited) << how << ": ended by signal " << run.signal;
        EXPECT_FALSE(run.timed_out) << how;
        EXPECT_EQ(run.status, run.out.empty() ? 0 : 1) << how << ": 1 exactly when it reported";
        EXPECT_TRUE(is_report_or_nothing(run.out)) << how << " printed:\n" << run.out;
        EXPECT_EQ(run.err, "") << how;
        EXPECT_EQ(modes.canonical_after, modes.canonical_before) << how;
        EXPECT_EQ(modes.echo_after, modes.echo_before) << how;
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, PlayerOnBrokenFile, ::testing::ValuesIn(malformed_files()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             std::string name = std::filesystem::path(info.param).stem().string();
                             if (name.empty()) name = "missing";
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name + "_" + std::to_string(info.index);
                         });
