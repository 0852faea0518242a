// A fuzz target without libFuzzer: each file named on the command line, and
// each file in a folder named there (in name order), is handed to the
// target once. The normal and the sanitizer builds replay the regression
// inputs through it; a fault ends the program as it would under the
// fuzzer. The slowest input is named, with how long it took.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

namespace fs = std::filesystem;

const char *program = "fuzz";

int fail(const std::string &path, const std::string &text) {
    std::fprintf(stderr, "%s: %s: %s\n", program, path.c_str(), text.c_str());
    return 1;
}

// The inputs one argument names: the file itself, or the files of a folder.
bool add_inputs(const fs::path &arg, std::vector<fs::path> *inputs, std::error_code *ec) {
    if (!fs::is_directory(arg, *ec)) {
        if (*ec) return false;
        inputs->push_back(arg);
        return true;
    }
    std::vector<fs::path> found;
    for (const fs::directory_entry &entry : fs::directory_iterator(arg, *ec))
        if (entry.is_regular_file()) found.push_back(entry.path());
    if (*ec) return false;
    std::sort(found.begin(), found.end());
    inputs->insert(inputs->end(), found.begin(), found.end());
    return true;
}

// The input in a heap block of exactly its size, so that a read past its
// end is caught.
bool run_input(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) return false;
    const std::size_t size = bytes.size();
    std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[size > 0 ? size : 1]);
    std::copy(bytes.begin(), bytes.end(), data.get());
    LLVMFuzzerTestOneInput(data.get(), size);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 0) program = argv[0];
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE|FOLDER...\n", program);
        return 2;
    }
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        if (!add_inputs(argv[i], &inputs, &ec)) return fail(argv[i], ec.message());
    }
    double slowest = 0;
    fs::path slowest_input;
    for (const fs::path &input : inputs) {
        const auto start = std::chrono::steady_clock::now();
        if (!run_input(input)) return fail(input.string(), "cannot be read");
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds >= slowest) {
            slowest = seconds;
            slowest_input = input;
        }
    }
    std::printf("%s: ran %zu inputs", program, inputs.size());
    if (!inputs.empty()) std::printf("; slowest %.3f s: %s", slowest, slowest_input.c_str());
    std::printf("\n");
    return 0;
}
