// flicmake's input files: each read whole once within the file limit
// (a pipe or standard input too), a folder's PNG frames in name order, and
// what kind of file the bytes are.
#include "image_parts.h"
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace image_parts {

Kind bytes_kind(const std::vector<Uchar> &bytes) {
    static const unsigned char png_magic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), png_magic, 8) == 0) return Kind::Png;
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "GIF8", 4) == 0) return Kind::Gif;
    // A flic is known by the type in its header, after the size field.
    if (bytes.size() >= 6 &&
        (le16(bytes.data() + 4) == FLI_TYPE || le16(bytes.data() + 4) == FLC_TYPE))
        return Kind::Flic;
    return Kind::Other;
}

namespace {

std::string too_large_text() {
    return "file too large (flicmake reads at most " + std::to_string(InputFileLimit) + " bytes)";
}

// Reads fd to its end, at most InputFileLimit bytes.
bool read_to_end(int fd, std::vector<Uchar> *bytes, std::string *error) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        if (static_cast<unsigned long long>(st.st_size) > InputFileLimit) {
            *error = too_large_text();
            return false;
        }
        // Room for the last read too, which finds the end.
        bytes->reserve(static_cast<std::size_t>(st.st_size) + 65536);
    }
    for (;;) {
        const std::size_t at = bytes->size();
        if (at > InputFileLimit) {
            *error = too_large_text();
            return false;
        }
        bytes->resize(at + 65536);
        const ssize_t n = read(fd, bytes->data() + at, 65536);
        const int read_error = errno;
        bytes->resize(at + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0 && read_error == EINTR) continue;
        if (n == 0) return true;
        if (n < 0) {
            *error = std::strerror(read_error);
            return false;
        }
    }
}

} // namespace

bool read_whole(const std::string &path, std::vector<Uchar> *bytes, std::string *error) {
    if (path == "-") return read_to_end(0, bytes, error);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    bool ok = false;
    try {
        ok = read_to_end(fd, bytes, error);
    } catch (const std::bad_alloc &) {
        close(fd);
        throw;
    }
    close(fd);
    return ok;
}

bool regular_file_is_flic(const std::string &path) {
    // Looked at before it is opened: opening a FIFO would wait for its
    // writer, and closing it then would lose what the writer gives.
    struct stat st {};
    if (path == "-" || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    std::vector<Uchar> head(6);
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const bool whole = regular && pread(fd, head.data(), head.size(), 0) == 6;
    close(fd);
    return whole && bytes_kind(head) == Kind::Flic;
}

namespace {

bool has_png_suffix(const std::filesystem::path &p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return ext == ".png";
}

} // namespace

bool folder_frames(const std::string &dir, std::vector<std::string> *files, std::string *error) {
    std::error_code ec;
    std::vector<std::string> found;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (has_png_suffix(it->path()) && it->is_regular_file(ec)) found.push_back(it->path());
    if (ec) {
        *error = ec.message();
        return false;
    }
    if (found.empty()) {
        *error = "no PNG frames in this folder";
        return false;
    }
    std::sort(found.begin(), found.end());
    files->insert(files->end(), found.begin(), found.end());
    return true;
}

bool input_files(const std::vector<std::string> *inputs, std::vector<std::string> *files,
                 std::string *error) {
    bool standard_input = false;
    for (const std::string &input : *inputs) {
        std::error_code ec;
        if (input != "-" && std::filesystem::is_directory(input, ec)) {
            if (std::string why; !folder_frames(input, files, &why)) {
                *error = flic_path_message(input, why);
                return false;
            }
            continue;
        }
        if (input == "-" && standard_input) {
            *error = flic_path_message(input, "standard input can be read only once");
            return false;
        }
        standard_input = standard_input || input == "-";
        files->push_back(input);
    }
    return true;
}

} // namespace image_parts
