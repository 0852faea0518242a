// bench_flic2gif [-j N] FILE...: exports each flic as a GIF the way flic2gif does
// (the shared conversion loop and the GIF driver, into a temporary folder)
// and prints, per file: frames, the pass time the header asks for, the pass
// time the GIF's delays add up to, the export time (the best of passes
// repeated for at least half a second), the GIF's size, and what
// `gifsicle -O3` makes of that GIF when gifsicle is on the PATH. -j N codes
// on N threads (default 1; 0: one per processor).
#include "frame_output.h"
#include "gif_output.h"

#include <gif_lib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The GIF's delays added up, in hundredths; -1 when it cannot be read.
long long gif_total_delay(const std::string &path) {
    int code = 0;
    GifFileType *gif = DGifOpenFileName(path.c_str(), &code);
    if (gif == nullptr) return -1;
    long long total = -1;
    if (DGifSlurp(gif) == GIF_OK) {
        total = 0;
        for (int i = 0; i < gif->ImageCount; ++i) {
            GraphicsControlBlock gcb{};
            if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) total += gcb.DelayTime;
        }
    }
    DGifCloseFile(gif, &code);
    return total;
}

long long file_size(const std::string &path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? -1 : static_cast<long long>(size);
}

// gifsicle -O3 of the GIF, or -1 without gifsicle.
long long gifsicle_size(const std::string &gif, const std::string &out) {
    const std::string command = "gifsicle -O3 '" + gif + "' -o '" + out + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return file_size(out);
}

struct HeaderTime {
    long long frames = 0;
    double pass_ms = 0;
};

HeaderTime header_time(const char *name) {
    HeaderTime t;
    Flic flic{};
    if (flic_open(&flic, name) < 0) return t;
    const FlicFrameTime time = flic_frame_time(&flic);
    t.frames = flic.head.frames == 0 ? 1 : flic.head.frames;
    t.pass_ms = static_cast<double>(t.frames) * std::max(0, time.units) * 1000.0 / time.per_second;
    flic_close(&flic);
    return t;
}

} // namespace

int main(int argc, char **argv) {
    GifOptions options;
    int first = 1;
    if (argc > 2 && std::string(argv[1]) == "-j") {
        options.jobs = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
        first = 3;
    }
    if (argc <= first) {
        std::fputs("usage: bench_flic2gif [-j N] FILE...\n", stderr);
        return 2;
    }
    const fs::path dir = fs::temp_directory_path() / ("bench_flic2gif." + std::to_string(getpid()));
    fs::create_directories(dir);
    std::printf("%-34s %6s %10s %10s %10s %9s %9s %6s\n", "file", "frames", "header ms", "gif ms",
                "export ms", "gif B", "-O3 B", "ratio");
    int status = 0;
    for (int i = first; i < argc; ++i) {
        const std::string gif = (dir / "out.gif").string();
        double best = 1e30, measured = 0;
        int passes = 0;
        bool ok = true;
        while (ok && (measured < 0.5 || passes < 3)) {
            const auto start = std::chrono::steady_clock::now();
            ok = output_run("bench_flic2gif", argv[i], gif.c_str(), &gif_output_driver, &options) ==
                 0;
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            best = std::min(best, seconds);
            measured += seconds;
            ++passes;
        }
        if (!ok) {
            status = 1;
            continue;
        }
        const HeaderTime header = header_time(argv[i]);
        const long long size = file_size(gif);
        const long long squeezed = gifsicle_size(gif, (dir / "O3.gif").string());
        std::printf("%-34s %6lld %10.1f %10lld %10.2f %9lld %9lld %6.3f\n",
                    fs::path(argv[i]).filename().c_str(), header.frames, header.pass_ms,
                    gif_total_delay(gif) * 10, best * 1000, size, squeezed,
                    squeezed > 0 ? static_cast<double>(size) / static_cast<double>(squeezed) : 0.0);
    }
    fs::remove_all(dir);
    return status;
}
