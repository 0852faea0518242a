// Outputs written whole or not at all, and never over an input.
#include "output_file.h"

#include "flic.h"
#include "platform/posix/signals.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool stat_named(const std::string &path, struct stat *st) {
    if (path == "-") return fstat(STDIN_FILENO, st) == 0;
    return stat(path.c_str(), st) == 0;
}

bool matches_input(const struct stat &st, const std::vector<std::string> &inputs,
                   std::string *match) {
    for (const std::string &input : inputs) {
        struct stat in {};
        if (stat_named(input, &in) && in.st_dev == st.st_dev && in.st_ino == st.st_ino) {
            *match = input;
            return true;
        }
    }
    return false;
}

// The file that path's symlinks lead to, one link after another (a
// relative link is read from the folder of the link); path itself when it is
// no symlink. False with errno set on a loop or a link that cannot be read.
bool follow_links(const std::string &path, std::string *target) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *target = at;
            return true;
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t length = readlink(at.c_str(), link.data(), link.size());
        if (length < 0) return false;
        if (static_cast<std::size_t>(length) >= link.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        link.resize(static_cast<std::size_t>(length));
        const std::size_t slash = at.rfind('/');
        if (link.front() != '/' && slash != std::string::npos) link.insert(0, at, 0, slash + 1);
        at = link;
    }
    errno = ELOOP;
    return false;
}

// Makes a new file beside path, named path.XXXXXX, for this process alone,
// with the mode 0666 less the umask; its name goes in the signal handler's
// table first, so that no moment passes where a stop would leave it behind.
// Returns the descriptor, or -1 with errno set.
int create_temp(const std::string &path, std::string *temp, int *slot) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6] = {};
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            for (unsigned char &r : random)
                r = static_cast<unsigned char>(attempt * 37 + getpid());
        }
        *temp = path + ".";
        for (const unsigned char r : random)
            temp->push_back(letters[r % (sizeof letters - 1)]);
        if (!signals_make_begin()) {
            errno = EINTR; // the run is being stopped
            return -1;
        }
        *slot = signals_remove_on_stop(temp->c_str());
        const int fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        const int error = errno;
        signals_make_end();
        if (fd >= 0) return fd;
        signals_forget(*slot);
        *slot = -1;
        if (error != EEXIST) {
            errno = error;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

void drop_temp(OutputFile *out) {
    if (out->temp.empty()) return;
    unlink(out->temp.c_str());
    signals_forget(out->slot);
    out->slot = -1;
    out->temp.clear();
}

bool fail(OutputFile *out, int error, std::string *text) {
    *text = flic_path_message(out->name, std::strerror(error));
    output_file_discard(out);
    return false;
}

// Standard output as OUT: written straight through a copy of its descriptor.
bool open_stdout(OutputFile *out, const std::vector<std::string> &inputs, std::string *error) {
    out->name = "standard output";
    out->direct = true;
    struct stat st {};
    std::string match;
    if (fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode) &&
        matches_input(st, inputs, &match)) {
        *error = flic_path_message(match, "is the input file");
        return false;
    }
    const int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0 || (out->file = fdopen(fd, "wb")) == nullptr) {
        const int code = errno;
        if (fd >= 0) close(fd);
        return fail(out, code, error);
    }
    return true;
}

} // namespace

bool output_file_is_input(const char *path, const std::vector<std::string> &inputs,
                          std::string *match) {
    struct stat st {};
    return stat(path, &st) == 0 && matches_input(st, inputs, match);
}

bool output_file_open(OutputFile *out, const char *path, const std::vector<std::string> &inputs,
                      bool allow_stdout, std::string *error) {
    *out = OutputFile{};
    out->name = path;
    if (allow_stdout && out->name == "-") return open_stdout(out, inputs, error);
    if (std::string match; output_file_is_input(path, inputs, &match)) {
        *error = flic_path_message(path, "is the input file");
        return false;
    }
    int fd = -1;
    struct stat st {};
    if (stat(path, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
        // A reader of the FIFO or the device is what the output is for. The
        // name is opened as given: /dev/stdout leads through /proc to a pipe
        // that has no name of its own.
        out->direct = true;
        out->target = path;
        fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            close(fd); // replaced by a file meanwhile: not to be written over
            fd = -1;
            errno = EAGAIN;
        }
    } else {
        if (!follow_links(out->name, &out->target)) return fail(out, errno, error);
        const bool there = lstat(out->target.c_str(), &st) == 0;
        if (!there && errno != ENOENT) return fail(out, errno, error);
        if (there && S_ISDIR(st.st_mode)) return fail(out, EISDIR, error);
        if (there && !S_ISREG(st.st_mode)) {
            *error = flic_path_message(path, "not a regular file, FIFO or character device");
            return false;
        }
        fd = create_temp(out->target, &out->temp, &out->slot);
    }
    if (fd < 0) return fail(out, errno, error);
    out->file = fdopen(fd, "wb");
    if (out->file == nullptr) {
        const int code = errno;
        close(fd);
        return fail(out, code, error);
    }
    return true;
}

bool output_file_open_spool(OutputFile *out, const char *stem, std::string *error) {
    *out = OutputFile{};
    const char *folder = std::getenv("TMPDIR");
    out->target = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/" + stem;
    out->name = out->target;
    // The random name is made with O_EXCL: nothing already there, a symlink
    // included, is opened.
    const int fd = create_temp(out->target, &out->temp, &out->slot);
    if (fd < 0) return fail(out, errno, error);
    out->file = fdopen(fd, "wb");
    if (out->file != nullptr) return true;
    const int code = errno;
    close(fd);
    return fail(out, code, error);
}

bool output_file_write(OutputFile *out, const void *bytes, std::size_t size) {
    return size == 0 || std::fwrite(bytes, 1, size, out->file) == size;
}

bool output_file_commit(OutputFile *out, std::string *error) {
    std::FILE *file = out->file;
    out->file = nullptr;
    bool written = file != nullptr && std::fflush(file) == 0 && !std::ferror(file);
    int code = written ? 0 : (errno != 0 ? errno : EIO);
    if (file != nullptr && std::fclose(file) != 0 && written) {
        written = false;
        code = errno;
    }
    if (!written) return fail(out, code, error);
    if (!out->temp.empty()) {
        if (std::rename(out->temp.c_str(), out->target.c_str()) != 0)
            return fail(out, errno, error);
        signals_forget(out->slot);
        out->slot = -1;
        out->temp.clear();
    }
    return true;
}

void output_file_discard(OutputFile *out) {
    if (out->file != nullptr) std::fclose(out->file);
    out->file = nullptr;
    drop_temp(out);
}

int output_file_write_in_folder(const std::string &folder, const std::string &name,
                                const std::vector<Uchar> &bytes) {
    const std::string path = folder + "/" + name;
    std::string temp;
    int slot = -1;
    const int fd = create_temp(path, &temp, &slot);
    if (fd < 0) return errno;
    int error = 0;
    for (std::size_t done = 0; done < bytes.size() && error == 0;) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR)
            error = errno;
        else if (n == 0)
            error = EIO;
    }
    if (close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    // rename replaces the name itself: a symlink there is not followed.
    if (error == 0 && std::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) unlink(temp.c_str());
    signals_forget(slot);
    return error;
}
