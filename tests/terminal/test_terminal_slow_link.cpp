// A terminal that takes the player's bytes slower than the frames come: the
// player skips to the newest picture rather than queue frames behind it.
#include "flic_writer.h"
#include "test_files.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using fixture::Bytes;

constexpr unsigned frame_count = 80;

// Frame k has its even columns in colour k and its odd ones in colour
// k + 100, so that every cell of symbol art sets a colour of its own; a
// colour chunk in frame 1 (of eight-bit components, which the screen keeps
// in six) gives colour i the red i % 64 and the green 16 * (i / 64), so
// that a colour on the terminal names its index.
std::string striped_flic() {
    std::vector<std::uint8_t> rgb;
    for (unsigned i = 0; i < 256; ++i) {
        rgb.push_back(static_cast<std::uint8_t>(4 * (i % 64)));
        rgb.push_back(static_cast<std::uint8_t>(64 * (i / 64)));
        rgb.push_back(0);
    }
    std::vector<fixture::Frame> frames;
    for (unsigned k = 1; k <= frame_count + 1; ++k) {
        const unsigned color = k <= frame_count ? k : 1;
        Bytes pixels(320 * 200);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<std::uint8_t>(i % 2 == 0 ? color : color + 100);
        fixture::Frame frame;
        if (k == 1)
            frame.chunks.push_back({fixture::Color256, fixture::color_payload({{0, 0, rgb}})});
        frame.chunks.push_back({fixture::Literal, pixels});
        frames.push_back(frame);
    }
    fixture::Header header;
    header.speed = 50; // ms a frame
    return testing_files::write_temp(fixture::flic_bytes(header, frames), "striped.flc");
}

double seconds_now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Reads what the terminal has been sent, for this long.
void read_for(int master, double seconds, std::string *got) {
    const double until = seconds_now() + seconds;
    for (double now = seconds_now(); now < until; now = seconds_now()) {
        pollfd in{master, POLLIN, 0};
        if (poll(&in, 1, 20) <= 0) continue;
        char bytes[65536];
        const ssize_t n = read(master, bytes, sizeof bytes);
        if (n > 0) got->append(bytes, static_cast<std::size_t>(n));
        if (n <= 0 && errno != EAGAIN && errno != EINTR) return;
    }
}

// The frame each paint showed, from the first background colour set in it.
std::vector<int> painted_frames(const std::string &got) {
    std::vector<int> frames;
    const std::string marker = "\x1b[48;2;";
    for (std::size_t at = 0; (at = got.find("\x1b[1;", at)) != std::string::npos; ++at) {
        const std::size_t color = got.find(marker, at);
        if (color == std::string::npos) break;
        unsigned r = 0, g = 0, b = 0;
        if (std::sscanf(got.c_str() + color + marker.size(), "%u;%u;%u", &r, &g, &b) != 3) continue;
        const int index = static_cast<int>((r >> 2) + 64 * ((g >> 2) / 16));
        frames.push_back(index > 100 ? index - 100 : index);
    }
    return frames;
}

TEST(TerminalSlowLink, FramesAreSkippedRatherThanQueued) {
    const std::string flic = striped_flic();
    int master = -1;
    int slave = -1;
    winsize size{24, 80, 0, 0};
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setsid();
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        close(master);
        setenv("COLORTERM", "truecolor", 1);
        setenv("TERM", "xterm-256color", 1);
        execl(KINESHOW_BIN, KINESHOW_BIN, "--display=terminal", "--terminal-mode=symbols",
              flic.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(slave);
    // The terminal reads nothing for a while: about 40 frames come, far
    // more than the terminal's buffer holds.
    usleep(2'000'000);
    std::string got;
    read_for(master, 1.0, &got);
    kill(pid, SIGTERM);
    read_for(master, 1.0, &got);
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);

    const std::vector<int> frames = painted_frames(got);
    ASSERT_GE(frames.size(), 3u) << "too few paints seen";
    int largest_step = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        EXPECT_GT(frames[i], frames[i - 1]) << "an older frame painted after a newer one, at " << i;
        largest_step = std::max(largest_step, frames[i] - frames[i - 1]);
    }
    EXPECT_GE(largest_step, 10) << "the frames that came while the terminal was busy were queued";
    EXPECT_NE(got.find("\x1b[?1049l"), std::string::npos) << "the screen was not given back";
}

} // namespace
