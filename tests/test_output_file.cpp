// The output layer that flic2gif, flicmake and flic2png write through: what
// each kind of thing at OUT becomes, OUT that is an input, runs ended by
// SIGINT, SIGTERM and SIGHUP, frame names that are symlinks, two flic2png
// runs into one folder, and standard output that cannot be written.
#include "flic_writer.h"
#include "output_file.h"
#include "png_reader.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// POSIX has no header declare this, so the program does it itself. start() hands it to
// posix_spawn, which gives the child this process's environment.
extern char **environ;

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using ProgramRun = testing_files::Run;

// Pixels that look like noise, so that no coder finds much to share.
Bytes noise(std::size_t count, unsigned seed) {
    Bytes out(count);
    // Unsigned arithmetic wraps, so a seed gives the same bytes on every run. The + 1 keeps seed 0
    // from starting at 0.
    unsigned v = seed * 2654435761U + 1;
    for (auto &p : out) {
        v = v * 1103515245U + 12345U;
        // Takes bits 16 to 23. The low bits of such a generator repeat quickly: the lowest byte
        // has a period of 256, and rows made from it would be easy to compress.
        p = static_cast<std::uint8_t>(v >> 16);
    }
    return out;
}

// A flic of frames literal noise, with a grey ramp for colours.
Bytes noise_flic(unsigned width, unsigned height, unsigned frames) {
    fixture::Header header;
    header.width = width;
    header.height = height;
    header.speed = 10;
    Bytes ramp;
    // i / 4 maps the 256 entries onto 0 to 63, the range of a 6-bit colour chunk: entries 0 to 3
    // are 0, and entry 255 is 63. Each level is inserted three times, for red, green and blue.
    for (unsigned i = 0; i < 256; ++i)
        ramp.insert(ramp.end(), 3, static_cast<std::uint8_t>(i / 4));
    std::vector<fixture::Frame> list;
    // Writes frames + 1 frames. The extra one is the ring frame that leads back to the start, so i
    // % frames gives it the noise of the first: with frames = 3 the seeds are 0, 1, 2, 0. frames
    // must be at least 1, as it is the divisor.
    for (unsigned i = 0; i <= frames; ++i) {
        fixture::Frame frame;
        if (i == 0)
            frame.chunks.push_back({fixture::Color64, fixture::color_payload({{0, 0, ramp}})});
        frame.chunks.push_back({fixture::Literal, noise(std::size_t{width} * height, i % frames)});
        list.push_back(frame);
    }
    return fixture::flic_bytes(header, list);
}

// The path is static, so the flic is written at the first call and later callers share that file.
// A test that lets something else open its input for writing makes a copy of its own.
std::string small_flic() {
    static const std::string path = testing_files::write_temp(noise_flic(16, 8, 3), "in.flc");
    return path;
}

// A new folder of the small flic's frames as PNGs, written by flic2png.
std::string small_png_folder() {
    const std::string folder = testing_files::temp_dir() + "/frames";
    const ProgramRun run = testing_files::run_tool(FLIC2PNG_BIN, {small_flic(), folder});
    // EXPECT and not ASSERT, because a failing ASSERT returns without a value and so compiles only
    // in void functions. On failure the path is still returned, and the caller's own checks fail
    // after this one.
    EXPECT_EQ(run.status, 0) << run.err;
    return folder;
}

// A failed ASSERT here returns from this helper only. The calling test is marked as failed but
// carries on with its next line.
void write_text(const std::string &path, const std::string &text) {
    ASSERT_TRUE(fixture::write_file(path, Bytes(text.begin(), text.end())));
}

std::string read_text(const std::string &path) {
    const Bytes bytes = testing_files::read_file(path);
    return {bytes.begin(), bytes.end()};
}

// ------------------------------------------------------------ OUT kinds

// Reads the FIFO on a thread until its writer closes it, or for 30 s when
// no writer comes (a program that replaced the FIFO by a file).
std::thread read_fifo(const std::string &path, std::string *got) {
    // Opened before the thread starts, so a reader is in place by the time the caller runs the
    // program. O_NONBLOCK is needed because a plain read-only open of a FIFO waits for a writer,
    // and none exists yet.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_GE(fd, 0) << std::strerror(errno);
    // The thread owns fd and closes it, but got belongs to the caller: the string must outlive the
    // thread and may be read only after join().
    return std::thread([fd, got] {
        for (;;) {
            pollfd wait{fd, POLLIN, 0};
            // Waiting here before the first read matters: with no writer connected yet, read would
            // return 0, which looks the same as the end of the data. The 30 s apply to each wait,
            // not to the whole transfer.
            if (poll(&wait, 1, 30000) <= 0) break;
            char block[4096];
            const ssize_t n = read(fd, block, sizeof block);
            // 0 means that the last writer has closed the FIFO. EAGAIN and EINTR only mean nothing
            // was read this time, so the loop goes back to poll.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
            if (n > 0) got->append(block, static_cast<std::size_t>(n));
        }
        close(fd);
    });
}

struct Program {
    const char *name;
    const char *binary;
    std::function<std::string()> input; // a new input for the program
    const char *input_file;             // a file of that input, which OUT may not be
};

// input_file is appended to the path that input() returns. flic2gif's input is itself a file, so
// nothing is added; flicmake's is a folder, and the second of its three frames is the file picked.
const Program programs[] = {
    {"flic2gif", FLIC2GIF_BIN, small_flic, ""},
    {"flicmake", FLICMAKE_BIN, small_png_folder, "/frame-0002.png"},
};

// The programs take OUT in different places: flicmake behind -o and ahead of its inputs, flic2gif
// as the last argument.
ProgramRun run_to(const Program &program, const std::string &input, const std::string &out) {
    if (std::strcmp(program.name, "flicmake") == 0)
        return testing_files::run_tool(program.binary, {"-o", out, input});
    return testing_files::run_tool(program.binary, {input, out});
}

// What the program writes to a new regular file.
std::string reference(const Program &program, const std::string &input) {
    // The expected bytes come from the program itself, not from a stored file. The tests therefore
    // show that the kind of OUT does not change the output, and they rely on two runs over one
    // input giving identical bytes.
    const std::string out = testing_files::temp_dir() + "/reference";
    const ProgramRun run = run_to(program, input, out);
    EXPECT_EQ(run.status, 0) << run.err;
    return read_text(out);
}

// Stdout is OUT given as "-"; DevStdout as /dev/stdout, a symlink through
// /proc to a pipe without a name.
enum class Kind { Missing, Regular, Symlink, Fifo, CharDevice, SameAsInput, Stdout, DevStdout };

struct KindCase {
    const char *name;
    Kind kind;
};

const KindCase kinds[] = {
    {"Missing", Kind::Missing},       {"Regular", Kind::Regular},
    {"Symlink", Kind::Symlink},       {"Fifo", Kind::Fifo},
    {"CharDevice", Kind::CharDevice}, {"SameAsInput", Kind::SameAsInput},
    {"Stdout", Kind::Stdout},         {"DevStdout", Kind::DevStdout},
};

class OutKinds : public testing::TestWithParam<std::tuple<Program, KindCase>> {};

// The first switch puts the wanted thing at OUT and notes which names the folder should hold
// afterwards. The program then runs once, and the second switch checks that OUT is still the same
// kind of thing and received the reference bytes. SameAsInput expects a refusal instead and
// returns in between.
TEST_P(OutKinds, EachKindOfOutIsWrittenAsItShouldBe) {
    const Program &program = std::get<0>(GetParam());
    const Kind kind = std::get<1>(GetParam()).kind;
    const std::string input = program.input();
    const std::string expected = reference(program, input);
    ASSERT_FALSE(expected.empty());
    const std::string dir = testing_files::temp_dir();
    const std::string out = dir + "/out";
    // Compared whole with the folder's entries, so a leftover temporary fails the test. It stays
    // empty for the standard output kinds, where nothing may appear in the folder.
    std::vector<std::string> left; // what the folder holds after the run
    std::string piped;
    std::thread reader;
    switch (kind) {
    case Kind::Missing:
        left = {"out"};
        break;
    case Kind::Regular:
        write_text(out, "old");
        left = {"out"};
        break;
    case Kind::Symlink:
        write_text(dir + "/target", "old");
        // The link's text is relative and is resolved from the folder the link is in, so it leads
        // to dir/target.
        ASSERT_EQ(symlink("target", out.c_str()), 0);
        left = {"out", "target"};
        break;
    case Kind::Fifo:
        ASSERT_EQ(mkfifo(out.c_str(), 0600), 0);
        // The reader has to be there before the program starts, since opening a FIFO for writing
        // normally waits for one.
        reader = read_fifo(out, &piped);
        left = {"out"};
        break;
    case Kind::CharDevice:
        // On Linux, character device 1:3 is the null device. What is written to it is gone, so the
        // check after the run can only look at the file's type. Making a device node needs
        // privileges, hence the skip.
        if (mknod(out.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            GTEST_SKIP() << "mknod is not permitted here: " << std::strerror(errno);
        left = {"out"};
        break;
    case Kind::SameAsInput:
    case Kind::Stdout:
    case Kind::DevStdout:
        break;
    }
    const std::string target = kind == Kind::SameAsInput ? input + program.input_file
                               : kind == Kind::Stdout    ? "-"
                               : kind == Kind::DevStdout ? "/dev/stdout"
                                                         : out;
    const std::string input_before = kind == Kind::SameAsInput ? read_text(target) : "";
    const ProgramRun run = run_to(program, input, target);
    // The thread appends to piped until the program's end of the FIFO closes. Only after the join
    // is piped complete and free to read, and destroying a thread that was not joined would end
    // the test program.
    if (reader.joinable()) reader.join();
    if (kind == Kind::SameAsInput) {
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(target + ": is the input file"), std::string::npos) << run.err;
        EXPECT_EQ(read_text(target), input_before);
        return;
    }
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(testing_files::folder_entries(dir), left);
    struct stat st {};
    const bool to_stdout = kind == Kind::Stdout || kind == Kind::DevStdout;
    // lstat looks at the name itself, so a symlink shows up as a symlink and not as its target.
    // For standard output there is no file at out, and the first half of the condition skips the
    // call.
    ASSERT_TRUE(to_stdout || lstat(out.c_str(), &st) == 0);
    switch (kind) {
    case Kind::Missing:
    case Kind::Regular:
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // Comparing inside EXPECT_TRUE makes a mismatch report just false; EXPECT_EQ would print
        // both binary files into the log.
        EXPECT_TRUE(read_text(out) == expected);
        break;
    case Kind::Symlink:
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_TRUE(read_text(dir + "/target") == expected);
        break;
    case Kind::Fifo:
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_TRUE(piped == expected);
        break;
    case Kind::CharDevice:
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        break;
    case Kind::Stdout:
    case Kind::DevStdout:
        EXPECT_TRUE(run.out == expected);
        break;
    case Kind::SameAsInput:
        break;
    }
}

// Combine pairs both programs with all eight kinds, which makes 16 tests with names such as
// flic2gif_Fifo.
INSTANTIATE_TEST_SUITE_P(Programs, OutKinds,
                         testing::Combine(testing::ValuesIn(programs), testing::ValuesIn(kinds)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

TEST(OutputFile, FlicmakeRefusesToWriteOverAnyPngOfItsInputList) {
    const std::string folder = small_png_folder();
    const std::string first = folder + "/frame-0001.png";
    const std::string last = folder + "/frame-0003.png";
    const std::string before = read_text(last);
    // OUT is the last PNG of the list, not the first, so a check against the first input alone
    // would not pass.
    const ProgramRun run = testing_files::run_tool(FLICMAKE_BIN, {"-o", last, first, last});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "flicmake: " + last + ": is the input file\n");
    EXPECT_EQ(read_text(last), before);
}

TEST(OutputFile, StandardOutputThatIsTheInputIsRefused) {
    const std::string input = testing_files::write_temp(noise_flic(16, 8, 3), "in.flc");
    const std::string before = read_text(input);
    // The shell opens the input as standard output before flic2gif starts. It has to be >>,
    // because > would empty the file first. exec replaces the shell with the program, so the
    // status is flic2gif's own. The message names the input's path although OUT was given as "-".
    const std::string command =
        "exec '" + std::string(FLIC2GIF_BIN) + "' '" + input + "' - >>'" + input + "'";
    const ProgramRun run = testing_files::run_program({"/bin/sh", "-c", command});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "flic2gif: " + input + ": is the input file\n");
    EXPECT_EQ(read_text(input), before);
}

// ------------------------------------------------------------ the layer itself

// The layer in a child process ended by sig while its temporary is open:
// the child dies of the signal and the folder holds only what it held.
void expect_stop_removes_temporary(int sig) {
    const std::string dir = testing_files::temp_dir();
    const std::string out = dir + "/out";
    write_text(out, "old");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, which skips the exit handlers and stdio buffers copied from
    // the parent. Each step has its own code, 10 to 13, which the parent prints when the child was
    // not ended by the signal.
    if (child == 0) {
        OutputFile file;
        std::string error;
        if (!output_file_open(&file, out.c_str(), {}, false, &error)) _exit(10);
        if (!output_file_write(&file, "new", 3) || std::fflush(file.file) != 0) _exit(11);
        // Proves that the temporary exists just before the signal. Without this, an empty result
        // afterwards would not show that anything had been removed.
        if (access(file.temp.c_str(), F_OK) != 0) _exit(12);
        // raise returns only if the signal did not end the process, and the child then exits with
        // 13.
        raise(sig);
        _exit(13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child must be seen to die of the signal. Cleaning up and then calling exit would give
    // WIFEXITED and fail here.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(testing_files::folder_entries(dir), std::vector<std::string>{"out"});
    EXPECT_EQ(read_text(out), "old");
}

TEST(OutputFile, InterruptRemovesTheTemporary) {
    expect_stop_removes_temporary(SIGINT);
}
TEST(OutputFile, TerminateRemovesTheTemporary) {
    expect_stop_removes_temporary(SIGTERM);
}
TEST(OutputFile, HangupRemovesTheTemporary) {
    expect_stop_removes_temporary(SIGHUP);
}

TEST(OutputFile, AFailedRunLeavesTheOldFileAndNoTemporary) {
    const std::string dir = testing_files::temp_dir();
    const std::string out = dir + "/out";
    write_text(out, "old");
    OutputFile file;
    std::string error;
    ASSERT_TRUE(output_file_open(&file, out.c_str(), {}, false, &error)) << error;
    ASSERT_TRUE(output_file_write(&file, "new", 3));
    // Gives up the output after bytes were accepted. Neither those bytes nor the temporary may
    // show at out or beside it.
    output_file_discard(&file);
    EXPECT_EQ(testing_files::folder_entries(dir), std::vector<std::string>{"out"});
    EXPECT_EQ(read_text(out), "old");
}

TEST(OutputFile, AFolderAtOutIsRefused) {
    const std::string dir = testing_files::temp_dir();
    OutputFile file;
    std::string error;
    EXPECT_FALSE(output_file_open(&file, dir.c_str(), {}, false, &error));
    EXPECT_EQ(error, dir + ": " + std::strerror(EISDIR));
    EXPECT_EQ(testing_files::folder_entries(dir), std::vector<std::string>{});
}

TEST(OutputFile, ANameInAFolderReplacesASymlinkThere) {
    const std::string dir = testing_files::temp_dir();
    write_text(dir + "/victim", "victim");
    ASSERT_EQ(symlink("victim", (dir + "/frame").c_str()), 0);
    // Unlike OUT given as a symlink, where the target receives the data, a name written inside a
    // folder replaces the link itself. The victim keeps its text, and frame becomes a regular
    // file.
    EXPECT_EQ(output_file_write_in_folder(dir, "frame", {'n', 'e', 'w'}), 0);
    EXPECT_EQ(read_text(dir + "/victim"), "victim");
    struct stat st {};
    ASSERT_EQ(lstat((dir + "/frame").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read_text(dir + "/frame"), "new");
    EXPECT_EQ(testing_files::folder_entries(dir), (std::vector<std::string>{"frame", "victim"}));
}

// ------------------------------------------------------------ runs ended by a signal

// A program started with its output and errors in files of dir.
struct Started {
    pid_t pid = -1;
};

// Starts the program and returns at once, so the caller has to collect it with waitpid. argv[0]
// must be a path, as posix_spawn does not search PATH.
Started start(const std::vector<std::string> &argv, const std::string &dir) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (dir + "/stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (dir + "/stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char *> args;
    // The pointers borrow the strings of argv, which stay alive until posix_spawn returns. The
    // cast only satisfies its signature; the strings are not changed.
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    Started started;
    if (posix_spawn(&started.pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        started.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return started;
}

// Waits (up to 60 s) until some entry of dir passes the test; false when the
// program ended first (it is then waited for) or none came.
bool wait_for_entry(pid_t pid, const std::string &dir,
                    const std::function<bool(const std::string &)> &wanted) {
    // 300000 tries with a pause of 200 microseconds make 60 s, plus the time spent listing the
    // folder.
    for (int tries = 0; tries < 300000; ++tries) {
        for (const std::string &name : testing_files::folder_entries(dir))
            if (wanted(name)) return true;
        int status = 0;
        // Once waitpid has collected the program its pid may be reused, so a caller must not
        // signal or wait for it after this false. After true it has not been collected, and the
        // pid stays valid even if the program has just ended.
        if (waitpid(pid, &status, WNOHANG) == pid) return false;
        usleep(200);
    }
    return false;
}

// The big flic the interrupted runs read: long enough to be stopped midway.
std::string big_flic() {
    // 151 frames of 64000 bytes, about 9.7 MB of pixels, written once and shared by the tests that
    // need a long run.
    static const std::string path = testing_files::write_temp(noise_flic(320, 200, 150), "big.flc");
    return path;
}

class Interrupted : public testing::TestWithParam<int> {};

TEST_P(Interrupted, Flic2gifLeavesTheOldFileAndNoTemporary) {
    const int sig = GetParam();
    const std::string dir = testing_files::temp_dir();
    const std::string logs = testing_files::temp_dir();
    const std::string out = dir + "/out.gif";
    write_text(out, "old");
    const Started run = start({FLIC2GIF_BIN, "--scale", "8", big_flic(), out}, logs);
    ASSERT_GT(run.pid, 0);
    // rfind from position 0 is a test for a prefix. The final dot matters: the old out.gif is
    // already in the folder and must not count as the temporary. The logs lie in another folder,
    // so they do not disturb the listing either.
    const bool seen = wait_for_entry(
        run.pid, dir, [](const std::string &name) { return name.rfind("out.gif.", 0) == 0; });
    ASSERT_TRUE(seen) << read_text(logs + "/stderr");
    kill(run.pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(run.pid, &status, 0), run.pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(testing_files::folder_entries(dir), std::vector<std::string>{"out.gif"});
    EXPECT_EQ(read_text(out), "old");
}

TEST_P(Interrupted, Flic2pngLeavesOnlyWholeFrames) {
    const int sig = GetParam();
    const std::string dir = testing_files::temp_dir() + "/frames";
    const std::string logs = testing_files::temp_dir();
    const Started run = start({FLIC2PNG_BIN, "-j", "2", big_flic(), dir}, logs);
    ASSERT_GT(run.pid, 0);
    const bool seen = wait_for_entry(
        run.pid, dir, [](const std::string &name) { return name == "frame-0003.png"; });
    ASSERT_TRUE(seen) << read_text(logs + "/stderr");
    kill(run.pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(run.pid, &status, 0), run.pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), sig);
    const std::vector<std::string> left = testing_files::folder_entries(dir);
    // Frames are written as their threads finish them, not in order.
    EXPECT_NE(std::find(left.begin(), left.end(), "frame-0003.png"), left.end());
    // A temporary left behind would have a longer name than frame-0000.png, and a frame cut short
    // under its final name would not decode. Together the checks allow whole frames only.
    for (const std::string &name : left) {
        EXPECT_EQ(name.size(), std::strlen("frame-0000.png")) << name;
        EXPECT_EQ(name.rfind("frame-", 0), 0u) << name;
        const PngImage image = png_read(dir + "/" + name);
        EXPECT_TRUE(image.ok) << name << ": " << image.error;
        EXPECT_EQ(image.width, 320u) << name;
    }
}

// flicmake's temporary stands only while the flic it wrote is checked: a
// run can end before the test sees it, and is then tried again.
TEST_P(Interrupted, FlicmakeLeavesTheOldFileAndNoTemporary) {
    const int sig = GetParam();
    // The lambda runs once, at the first of the three signals, and the later ones use the same
    // folder of frames as input.
    static const std::string frames = [] {
        const std::string folder = testing_files::temp_dir() + "/frames";
        const ProgramRun run = testing_files::run_tool(FLIC2PNG_BIN, {big_flic(), folder});
        EXPECT_EQ(run.status, 0) << run.err;
        return folder;
    }();
    const std::string dir = testing_files::temp_dir();
    const std::string logs = testing_files::temp_dir();
    const std::string out = dir + "/out.flc";
    write_text(out, "old");
    bool stopped = false;
    for (int attempt = 0; attempt < 10 && !stopped; ++attempt) {
        const Started run = start({FLICMAKE_BIN, "-o", out, frames}, logs);
        ASSERT_GT(run.pid, 0);
        const bool seen = wait_for_entry(
            run.pid, dir, [](const std::string &name) { return name.rfind("out.flc.", 0) == 0; });
        // Nothing is waited for here: when the program ended first, wait_for_entry has already
        // collected it. The finished run has replaced out, so the old text is put back for the
        // next attempt.
        if (!seen) {
            write_text(out, "old"); // the run was done before its temporary was seen
            continue;
        }
        kill(run.pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(run.pid, &status, 0), run.pid);
        // A program that has ended but has not been collected still accepts a signal, without
        // effect. A normal exit therefore means that the signal came too late, and the attempt
        // does not count.
        if (WIFEXITED(status)) {
            write_text(out, "old"); // the run was done before the signal came
            continue;
        }
        stopped = true;
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), sig);
    }
    ASSERT_TRUE(stopped) << "no run was seen with its temporary";
    EXPECT_EQ(testing_files::folder_entries(dir), std::vector<std::string>{"out.flc"});
    EXPECT_EQ(read_text(out), "old");
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto &info) {
                             return std::string(info.param == SIGINT    ? "SIGINT"
                                                : info.param == SIGTERM ? "SIGTERM"
                                                                        : "SIGHUP");
                         });

// ------------------------------------------------------------ flic2png's folder

TEST(Flic2pngFolder, ASymlinkPlantedAtAFrameNameIsNotFollowed) {
    const std::string base = testing_files::temp_dir();
    const std::string dir = base + "/frames";
    const std::string victim = base + "/victim.txt";
    write_text(victim, "victim");
    const Started run = start({FLIC2PNG_BIN, "-j", "1", big_flic(), dir}, base);
    ASSERT_GT(run.pid, 0);
    // Once the run has begun writing, the earlier run's frames are gone:
    // symlinks are made at the names of the frames still to come (a name
    // already written keeps its frame).
    const bool seen = wait_for_entry(
        run.pid, dir, [](const std::string &name) { return name == "frame-0002.png"; });
    ASSERT_TRUE(seen) << read_text(base + "/stderr");
    for (unsigned n = 3; n <= 150; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%04u.png", n);
        // The result is left unchecked, as symlink fails where a frame already stands under that
        // name.
        symlink(victim.c_str(), (dir + name).c_str());
    }
    int status = 0;
    ASSERT_EQ(waitpid(run.pid, &status, 0), run.pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << read_text(base + "/stderr");
    EXPECT_EQ(read_text(victim), "victim");
    const std::vector<std::string> left = testing_files::folder_entries(dir);
    // One entry for each of the 150 frames, so no temporary is left. The loop then uses lstat to
    // show that each planted link was replaced by a real file, not written through.
    EXPECT_EQ(left.size(), 150u);
    for (const std::string &name : left) {
        struct stat st {};
        ASSERT_EQ(lstat((dir + "/" + name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
        EXPECT_TRUE(png_read(dir + "/" + name).ok) << name;
    }
}

TEST(Flic2pngFolder, AFolderInUseByAnotherRunIsRefused) {
    const std::string dir = testing_files::temp_dir();
    write_text(dir + "/frame-0001.png", "an earlier run's");
    // What a run in progress holds.
    const int held = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    // An flock belongs to the open file description. The program opens the folder for itself and
    // so meets this lock as it would one held by another process.
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const ProgramRun run = testing_files::run_tool(FLIC2PNG_BIN, {small_flic(), dir});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "flic2png: " + dir + ": in use by another flic2png run\n");
    // The refusal has to come before the earlier frames are cleared away, so the old file is still
    // intact.
    EXPECT_EQ(read_text(dir + "/frame-0001.png"), "an earlier run's");
    // Closing the descriptor releases the lock, and the same command then succeeds.
    close(held);
    const ProgramRun after = testing_files::run_tool(FLIC2PNG_BIN, {small_flic(), dir});
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(testing_files::folder_entries(dir),
              (std::vector<std::string>{"frame-0001.png", "frame-0002.png", "frame-0003.png"}));
}

TEST(Flic2pngFolder, TheTemporariesOfAKilledRunAreRemoved) {
    const std::string dir = testing_files::temp_dir();
    // The two names differ in their endings: Ab12Cd has six characters and is removed as a
    // temporary, notmine has seven and stays. Frame 7 is not among the small flic's three, so the
    // cleanup reaches beyond the names this run writes.
    write_text(dir + "/frame-0007.png.Ab12Cd", "a frame of a run killed while it wrote");
    write_text(dir + "/frame-0007.png.notmine", "the user's");
    const ProgramRun run = testing_files::run_tool(FLIC2PNG_BIN, {small_flic(), dir});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(testing_files::folder_entries(dir),
              (std::vector<std::string>{"frame-0001.png", "frame-0002.png", "frame-0003.png",
                                        "frame-0007.png.notmine"}));
}

TEST(Flic2pngFolder, FramesReplaceAFolderOfTheirsThroughItsSymlink) {
    // OUTDIR that the user names as a symlink to a folder is followed.
    const std::string base = testing_files::temp_dir();
    fs::create_directory(base + "/real");
    ASSERT_EQ(symlink("real", (base + "/link").c_str()), 0);
    const ProgramRun run = testing_files::run_tool(FLIC2PNG_BIN, {small_flic(), base + "/link"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(testing_files::folder_entries(base + "/real"),
              (std::vector<std::string>{"frame-0001.png", "frame-0002.png", "frame-0003.png"}));
}

// ------------------------------------------------------------ standard output

struct FullCase {
    const char *name;
    const char *binary;
    // Goes into a shell command without quotes, so it must be a single plain word.
    const char *argument;
};

class FullOutput : public testing::TestWithParam<FullCase> {};

TEST_P(FullOutput, AWriteErrorOnStandardOutputIsAFailure) {
    const FullCase &c = GetParam();
    // On Linux, writes to /dev/full fail with ENOSPC. Short text usually waits in the stdio
    // buffer, so the error appears only when that is flushed, and a program that ignored the flush
    // would exit with 0.
    const std::string command =
        "exec '" + std::string(c.binary) + "' " + c.argument + " >/dev/full";
    const ProgramRun run = testing_files::run_program({"/bin/sh", "-c", command});
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, 1);
    const std::string program = fs::path(c.binary).filename().string();
    EXPECT_EQ(run.err, program + ": write error: " + std::strerror(ENOSPC) + "\n");
}

const FullCase full_cases[] = {
    {"Flic2pngHelp", FLIC2PNG_BIN, "--help"},   {"Flic2pngVersion", FLIC2PNG_BIN, "--version"},
    {"Flic2gifHelp", FLIC2GIF_BIN, "--help"},   {"Flic2gifVersion", FLIC2GIF_BIN, "--version"},
    {"FlicmakeHelp", FLICMAKE_BIN, "--help"},   {"FlicmakeVersion", FLICMAKE_BIN, "--version"},
    {"FlicinfoHelp", FLICINFO_BIN, "--help"},   {"FlicinfoVersion", FLICINFO_BIN, "--version"},
    {"FlicinfoReport", FLICINFO_BIN, DEMO_FLC},
};

TEST(FullOutputFile, AGifThatCannotBeWrittenToStandardOutputIsAFailure) {
    const std::string command =
        "exec '" + std::string(FLIC2GIF_BIN) + "' '" + small_flic() + "' - >/dev/full";
    const ProgramRun run = testing_files::run_program({"/bin/sh", "-c", command});
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, 1);
    // Here the message names standard output as the file that failed, where the help, version and
    // report cases say "write error".
    EXPECT_EQ(run.err, std::string("flic2gif: standard output: ") + std::strerror(ENOSPC) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Programs, FullOutput, testing::ValuesIn(full_cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
