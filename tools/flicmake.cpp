// flicmake [options] -o OUT.flc INPUT...: makes a flic from PNG frames or an
// animated GIF, checks it by decoding it through the reader, and only then
// puts it in place.
#include "command_line.h"
#include "flic_encoder.h"
#include "image_input.h"
#include "kineshow.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char program[] = "flicmake";
const char usage_line[] = "usage: flicmake [OPTION]... -o OUT.flc INPUT...\n";

struct Options {
    // Points into argv, so the name is not copied.
    const char *output = nullptr;
    Long speed_ms = -1; // -1: the input's own
    bool fli = false;
    std::vector<std::string> inputs;
};

int help() {
    std::fputs(usage_line, stdout);
    std::fputs("Makes a flic from PNG frames (a folder of them, taken in name order, or a\n"
               "list of files) or from one animated GIF, and checks it by decoding it.\n"
               "\n"
               "  -o, --output=FILE  the flic to write\n"
               "      --speed=MS     milliseconds per frame (default: 70 for PNG frames,\n"
               "                     a GIF's own delay when all its frames share one)\n"
               "      --fli          write an FLI (320x200 frames only) instead of an FLC\n"
               "  -h, --help         show this help and exit\n"
               "  -V, --version      show the version and exit\n",
               stdout);
    return 0;
}

int usage_error(const char *text) {
    std::fprintf(stderr, "%s: %s\n", program, text);
    std::fputs(usage_line, stderr);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", program);
    return 2;
}

int fail(const std::string &text) {
    std::fprintf(stderr, "%s: %s\n", program, text.c_str());
    return 1;
}

bool parse_speed(const char *text, Long *speed) {
    char *end = nullptr;
    // strtol tells of overflow only through errno, so it is cleared first. end == text catches
    // text without a number and *end catches a tail: 70 passes, 70ms does not.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < 0 || v > 65535) return false;
    *speed = static_cast<Long>(v);
    return true;
}

// -1 to go on; otherwise the exit status.
int parse(int argc, char **argv, Options *o) {
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone - is too short to be an option and counts as an input, as does everything after
        // --.
        if (options_end || arg.size() < 2 || arg[0] != '-') {
            o->inputs.push_back(arg);
            continue;
        }
        // Takes the value from --name=VALUE or else from the next argument, which it uses up by
        // moving i on. The pointer it gives goes into argv and not into arg, which is gone after
        // this round of the loop.
        const auto value = [&](const char *name, const char **out) {
            const std::string eq = std::string(name) + "=";
            if (arg.compare(0, eq.size(), eq) == 0) {
                *out = argv[i] + eq.size();
                return true;
            }
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        const char *v = nullptr;
        if (arg == "--") {
            options_end = true;
        } else if (arg == "-h" || arg == "--help") {
            return help();
        } else if (arg == "-V" || arg == "--version") {
            return command_line_version(program);
        } else if (arg == "--fli") {
            o->fli = true;
        } else if (arg == "-o" || arg == "--output" || arg.rfind("--output=", 0) == 0) {
            if (!value("--output", &v)) return usage_error("option '-o' needs a file name");
            o->output = v;
        } else if (arg.rfind("-o", 0) == 0 && arg.rfind("--", 0) != 0) {
            // A bare -o was taken by the branch above, so at least one character follows here:
            // -oout.flc gives out.flc.
            o->output = argv[i] + 2;
        } else if (arg == "--speed" || arg.rfind("--speed=", 0) == 0) {
            if (!value("--speed", &v)) return usage_error("option '--speed' needs a value");
            if (!parse_speed(v, &o->speed_ms))
                return usage_error("--speed takes milliseconds from 0 to 65535");
        } else {
            return command_line_unknown_option(program, argv[i]);
        }
    }
    // Tested after the loop, so --output= with nothing behind it is refused here too.
    if (o->output == nullptr || *o->output == '\0') return usage_error("no output given (-o)");
    if (o->inputs.empty()) return usage_error("no input given");
    return -1;
}

bool write_all(int fd, const std::vector<Uchar> &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take only part of the bytes, so each round goes on from done; a call that a
        // signal interrupted is simply made again.
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes the bytes under a temporary name beside path, checks them through
// the reader, and renames them into place. Nothing is left behind on failure.
int write_checked(const Options *o, const EncodeParams *params, const InputFrames *input,
                  const std::vector<Uchar> &bytes) {
    const std::string out = flic_printable_name(o->output);
    // Lying in the output's own directory, the file can be renamed in a single step, and an older
    // flic of that name stays untouched until then.
    std::string temp = std::string(o->output) + ".XXXXXX";
    // mkstemp replaces the X's in place, so temp holds the real name from here on.
    const int fd = mkstemp(temp.data());
    if (fd < 0) return fail(out + ": " + std::strerror(errno));
    // mkstemp gives access to the owner alone, so the usual mode is set afterwards. The mask can
    // be read only by setting it, hence the 0 that is put right again; a mask of 022 gives mode
    // 0644.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    const bool written = write_all(fd, bytes);
    // Saved before close, which may set errno itself.
    const int write_error = errno;
    // close stands first in the test, so the descriptor is closed after a failed write too. Its
    // own failure counts, as a late write error can show up there.
    if (close(fd) != 0 || !written) {
        unlink(temp.c_str());
        return fail(out + ": " + std::strerror(written ? errno : write_error));
    }
    std::string error;
    // Opens the file by name, so it comes after the writing and closing. A flic that does not pass
    // is removed and does not reach the output name.
    if (!flic_encode_check(temp.c_str(), params, &input->frames, &error)) {
        unlink(temp.c_str());
        return fail(out + ": " + error);
    }
    if (rename(temp.c_str(), o->output) != 0) {
        // Saved before unlink, which may change errno.
        const int rename_error = errno;
        unlink(temp.c_str());
        return fail(out + ": " + std::strerror(rename_error));
    }
    return 0;
}

int make_flic(const Options *o) {
    InputFrames input;
    std::string error;
    if (!input_load(&o->inputs, &input, &error)) return fail(error);
    // parse has refused an empty list, so there is a first input to name in the messages.
    const std::string first = flic_printable_name(o->inputs.front().c_str());
    Long speed = o->speed_ms;
    // A speed from the command line wins over the GIF's own. A negative delay means that the
    // frames share none, and the user has to choose; a shared one above 65535 is cut to that
    // limit.
    if (speed < 0 && input.from_gif) {
        if (input.gif_delay_ms < 0)
            return fail(first + ": the frames' delays differ; give the speed with --speed");
        speed = std::min<Long>(input.gif_delay_ms, 65535);
    }
    // Only PNG frames without --speed still have a negative value here.
    if (speed < 0) speed = 70;
    if (o->fli && (input.width != 320 || input.height != 200))
        return fail(first + ": --fli needs 320x200 frames, not " + std::to_string(input.width) +
                    "x" + std::to_string(input.height));
    // The frame count in a flic header has 16 bits.
    if (input.frames.size() > 0xFFFF) return fail(first + ": more than 65535 frames");
    // Only a warning: the flic is still made.
    if (input.lossy_colors > 0)
        std::fprintf(stderr,
                     "%s: warning: colours whose two low bits are lost (a flic keeps six "
                     "bits a component): %ld\n",
                     program, static_cast<long>(input.lossy_colors));
    const EncodeParams params{input.width, input.height, speed, o->fli};
    std::vector<Uchar> bytes;
    if (!flic_encode(&params, &input.frames, &bytes, nullptr, &error))
        return fail(flic_printable_name(o->output) + ": " + error);
    return write_checked(o, &params, &input, bytes);
}

// Running out of memory while the frames are coded or checked ends the run
// with one line naming the output (input_load names the input it was
// reading when it ran out).
int make(const Options *o) {
    try {
        return make_flic(o);
    } catch (const std::bad_alloc &) {
        return fail(flic_printable_name(o->output) + ": out of memory");
    }
}

} // namespace

int main(int argc, char **argv) {
    Options options;
    if (const int status = parse(argc, argv, &options); status >= 0) return status;
    return make(&options);
}
