// flic2png FILE OUTDIR: writes each frame of one pass through a flic as an
// indexed PNG, OUTDIR/frame-0001.png and on.
#include "kineshow.h"
#include "png_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Returns 1, the exit status of a failed run, so that callers can print and return in one
// statement.
int fail(const char *file, const char *text) {
    std::fprintf(stderr, "flic2png: %s: %s\n", file, text);
    return 1;
}

// Pads to four digits, so frame 7 gives frame-0007.png; a larger number grows the name, as in
// frame-12345.png.
std::string frame_path(const std::string &dir, unsigned frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%04u.png", frame);
    return dir + "/" + name;
}

int export_frames(Flic *flic, const char *file, const std::string &outdir) {
    const FlicHead &head = flic->head;
    // Comes before the directory is made and before the sizes are cast to Short, so a header
    // refused here leaves nothing on disk.
    if (const std::string problem = flic_picture_problem(&head); !problem.empty())
        return fail(file, problem.c_str());
    std::error_code made;
    std::filesystem::create_directories(outdir, made);
    if (made) return fail(file, made.message().c_str());
    // One screen serves the whole pass, since a frame may store no more than what differs from the
    // one before.
    Screen screen{};
    if (screen_open_memory(&screen, static_cast<Short>(head.width),
                           static_cast<Short>(head.height)) < 0)
        return fail(file, flic_err_string(ErrNoMemory));
    int status = 0;
    for (unsigned frame = 1; frame <= head.frames; ++frame) {
        const ErrCode err = flic_next_frame(flic, &screen);
        if (err < 0) {
            status = fail(file, flic_err_string(err));
            // Leaves the loop and not the function, so that screen_close still runs; PNGs already
            // written stay.
            break;
        }
        // A file with fewer frames than its header counts ends the export without an error.
        if (err == EndOfFlic) break;
        const std::string path = frame_path(outdir, frame);
        if (const int error = png_write_screen(path.c_str(), &screen)) {
            status = fail(file, std::strerror(error));
            break;
        }
    }
    screen_close(&screen);
    return status;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fputs("usage: flic2png FILE OUTDIR\n", stderr);
        return 2;
    }
    Flic flic{};
    const ErrCode err = flic_open(&flic, argv[1]);
    if (err < 0) return fail(argv[1], flic_err_string(err));
    const int status = export_frames(&flic, argv[1], argv[2]);
    flic_close(&flic);
    return status;
}
