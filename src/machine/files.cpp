// Files opened for reading.
//
// Every handle that file_open_to_read gives out is known here. A regular
// file is read through a window of its bytes that the handle keeps for its
// whole life, filled with large reads at the handle's own position and
// grown when one request needs more. A file that cannot seek (a pipe, a
// FIFO, a terminal) is read whole into memory when it is opened and then
// read from there like any other; its bytes stay by its name for the rest
// of the process, so that opening the same name again finds them instead
// of a drained pipe.
//
// Regular files are not mapped into memory: a file that another program
// cuts or rewrites while it is mapped either ends the process or, with a
// handler that papers over the missing pages, gives frames that the file
// never held. A window fill instead sees every change: a read that comes
// back shorter than the size found at open, or a size or modification
// time that differs from it after the read, makes the handle fail with
// ErrChanged from then on.
#include "pcclone.h"
#include "platform/device.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Bytes held in memory for a name; shared by every handle open on them.
struct MemoryFile {
    Uchar *data = nullptr;
    std::size_t size = 0;
    ~MemoryFile() { std::free(data); }
};

struct OpenFile {
    int fd = -1; // the system's file; for bytes in memory, a placeholder that keeps the number
    long long size = 0; // the file's bytes, known at open
    long long at = 0;   // the read position
    std::shared_ptr<const MemoryFile> memory;
    // For a regular file: its modification time at open, and whether a
    // fill found that the file changed since.
    timespec modified{};
    bool changed = false;
    // For a file read from the system: the bytes from window_start on.
    Uchar *window = nullptr;
    std::size_t window_capacity = 0;
    std::size_t window_length = 0;
    long long window_start = 0;
    // The record owns its descriptor, so that a record dropped half made,
    // when memory runs out, takes its descriptor with it.
    ~OpenFile() {
        if (fd >= 0) close(fd);
        std::free(window);
    }
};

// A descriptor not yet handed to a record: closed if memory runs out
// before it is.
struct LooseDescriptor {
    int fd;
    ~LooseDescriptor() {
        if (fd >= 0) close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

// The smallest read made to fill a window: large enough that a frame
// costs a fraction of a system call, small enough to stay in the cache.
constexpr std::size_t window_read_size = 256 * 1024;
// How long a wait for a stalled stream lasts before it looks for a stop.
constexpr int stop_check_millis = 20;

std::vector<std::unique_ptr<OpenFile>> open_files; // by handle
std::map<std::string, std::shared_ptr<const MemoryFile>> kept_in_memory;

OpenFile *find(FileHandle handle) {
    if (handle < 0 || static_cast<std::size_t>(handle) >= open_files.size()) return nullptr;
    return open_files[static_cast<std::size_t>(handle)].get();
}

// Gives the file a handle of the number of its descriptor, which must fit
// in 16 bits.
ErrCode register_file(FileHandle *phandle, std::unique_ptr<OpenFile> file) {
    if (file->fd > 0x7FFF) {
        file.reset();
        errno = EMFILE;
        return ErrOpen;
    }
    const auto index = static_cast<std::size_t>(file->fd);
    if (open_files.size() <= index) open_files.resize(index + 1);
    // A record left behind by a raw close goes; its number is the new
    // file's descriptor now, which it must not close.
    if (open_files[index]) open_files[index]->fd = -1;
    open_files[index] = std::move(file);
    *phandle = static_cast<FileHandle>(index);
    return Success;
}

ErrCode open_in_memory(FileHandle *phandle, std::shared_ptr<const MemoryFile> memory) {
    auto file = std::make_unique<OpenFile>();
    file->fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (file->fd < 0) return ErrOpen;
    file->size = static_cast<long long>(memory->size);
    file->memory = std::move(memory);
    return register_file(phandle, std::move(file));
}

// Reads the whole stream into memory, allowing at most limit bytes, and
// waiting in slices so that a stop asked for meanwhile ends it.
ErrCode read_stream(int fd, MemoryFile *out) {
    std::size_t capacity = 0;
    for (;;) {
        if (device_stop_requested()) return ErrAbort;
        pollfd input{fd, POLLIN, 0};
        const int ready = poll(&input, 1, stop_check_millis);
        if (ready < 0 && errno != EINTR) return ErrRead;
        if (ready <= 0) continue;
        if (out->size == capacity) {
            // One byte past the limit tells a stream of exactly the limit
            // from a longer one.
            if (capacity > FileStreamLimit) return ErrTooLarge;
            const std::size_t grown = std::min<std::size_t>(
                std::max<std::size_t>(2 * capacity, 64 * 1024), std::size_t{FileStreamLimit} + 1);
            auto *data = static_cast<Uchar *>(std::realloc(out->data, grown));
            if (data == nullptr) return ErrNoMemory;
            out->data = data;
            capacity = grown;
        }
        const ssize_t n = read(fd, out->data + out->size, capacity - out->size);
        if (n == 0) return Success;
        if (n > 0) {
            out->size += static_cast<std::size_t>(n);
        } else if (errno != EINTR && errno != EAGAIN) {
            return ErrRead;
        }
    }
}

ErrCode open_stream(FileHandle *phandle, int fd, const char *name, bool keep) {
    LooseDescriptor stream{fd};
    auto memory = std::make_shared<MemoryFile>();
    const ErrCode err = read_stream(fd, memory.get());
    const int read_error = errno;
    close(stream.release());
    errno = read_error;
    if (err < 0) return err;
    if (keep) kept_in_memory[name] = memory;
    return open_in_memory(phandle, std::move(memory));
}

// Fills the window with the file's bytes from the read position on, at
// least want of them where the file has them.
ErrCode fill_window(OpenFile *file, std::size_t want) {
    const long long left = std::max(0LL, file->size - file->at);
    const auto size = static_cast<std::size_t>(
        std::min(static_cast<long long>(std::max(want, window_read_size)), left));
    if (size > file->window_capacity) {
        auto *grown = static_cast<Uchar *>(std::realloc(file->window, size));
        if (grown == nullptr) return ErrNoMemory;
        file->window = grown;
        file->window_capacity = size;
    }
    file->window_start = file->at;
    file->window_length = 0;
    while (file->window_length < size) {
        const ssize_t n =
            pread(file->fd, file->window + file->window_length, size - file->window_length,
                  static_cast<off_t>(file->window_start) + static_cast<off_t>(file->window_length));
        if (n == 0) break; // the file shrank since it was opened
        if (n > 0) {
            file->window_length += static_cast<std::size_t>(n);
            continue;
        }
        if (errno != EINTR) return ErrRead;
        if (device_stop_requested()) return ErrAbort;
    }
    // Looked at after the read, so that a change made while it went on is
    // seen too: bytes from before and after a rewrite never make a frame.
    struct stat st {};
    if (file->window_length < size || fstat(file->fd, &st) != 0 ||
        static_cast<long long>(st.st_size) != file->size ||
        st.st_mtim.tv_sec != file->modified.tv_sec ||
        st.st_mtim.tv_nsec != file->modified.tv_nsec) {
        file->changed = true;
        file->window_length = 0;
        return ErrChanged;
    }
    return Success;
}

// Where the next count bytes of the file lie in memory, and how many of
// them the file holds; moves the read position past them.
ErrCode view_bytes(OpenFile *file, std::size_t count, const Uchar **at, std::size_t *got) {
    *got = 0;
    *at = nullptr;
    if (file->changed) return ErrChanged;
    const long long left = std::max(0LL, file->size - file->at);
    const auto available = static_cast<std::size_t>(std::min(static_cast<long long>(count), left));
    if (file->memory) {
        *at = file->memory->data + std::min(file->at, file->size);
    } else {
        const long long offset = file->at - file->window_start;
        const bool in_window =
            offset >= 0 && static_cast<std::size_t>(offset) + available <= file->window_length;
        if (!in_window) {
            const ErrCode err = fill_window(file, available);
            if (err < 0) return err;
        }
        const auto from = static_cast<std::size_t>(file->at - file->window_start);
        *at = file->window + from;
        *got = std::min(available, file->window_length - from);
        file->at += static_cast<long long>(*got);
        return Success;
    }
    *got = available;
    file->at += static_cast<long long>(available);
    return Success;
}

// A handle that file_open_to_read did not give out, or that was closed:
// every operation on it fails, and none reaches the system's descriptor of
// the same number (standard input, say).
ErrCode unknown_handle() {
    errno = EBADF;
    return ErrRead;
}

ErrCode read_into(FileHandle handle, Uchar *out, std::size_t size, std::size_t *got) {
    OpenFile *file = find(handle);
    *got = 0;
    if (file == nullptr) return unknown_handle();
    const Uchar *bytes = nullptr;
    const ErrCode err = view_bytes(file, size, &bytes, got);
    if (err >= 0 && *got > 0) std::memcpy(out, bytes, *got);
    return err;
}

} // namespace

ErrCode file_keep_in_memory(const char *name, const void *bytes, Ulong size) {
    auto memory = std::make_shared<MemoryFile>();
    memory->data = static_cast<Uchar *>(std::malloc(size > 0 ? size : 1));
    if (memory->data == nullptr) return ErrNoMemory;
    if (size > 0) std::memcpy(memory->data, bytes, size);
    memory->size = size;
    kept_in_memory[name] = std::move(memory);
    return Success;
}

ErrCode file_open_to_read(FileHandle *phandle, const char *name) {
    *phandle = -1;
    if (const auto kept = kept_in_memory.find(name); kept != kept_in_memory.end())
        return open_in_memory(phandle, kept->second);
    // "-" is standard input, through a descriptor of its own that closing
    // the handle may close. Without O_NONBLOCK a FIFO with no writer would
    // block the open itself, where no stop could end it; the wait happens
    // in read_stream instead.
    const int fd = std::strcmp(name, "-") == 0 ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                                               : open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return ErrOpen;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return ErrOpen;
    }
    if (S_ISDIR(st.st_mode)) { // a directory opens on Linux but cannot be read as a file
        close(fd);
        errno = EISDIR;
        return ErrOpen;
    }
    if (!S_ISREG(st.st_mode) || st.st_size == 0) {
        // Only what truly cannot seek is gone once read, and kept by name.
        const bool seekable = lseek(fd, 0, SEEK_CUR) >= 0;
        return open_stream(phandle, fd, name, !seekable);
    }
    LooseDescriptor opened{fd};
    auto file = std::make_unique<OpenFile>();
    file->fd = opened.release();
    file->size = static_cast<long long>(st.st_size);
    file->modified = st.st_mtim;
    return register_file(phandle, std::move(file));
}

ErrCode file_read_block(FileHandle handle, void *block, Ushort size, Ushort *got) {
    std::size_t count = 0;
    const ErrCode err = read_into(handle, static_cast<Uchar *>(block), size, &count);
    *got = static_cast<Ushort>(count);
    return err;
}

ErrCode file_read_view(FileHandle handle, Ulong size, const Uchar **at, Ulong *got) {
    OpenFile *file = find(handle);
    *at = nullptr;
    *got = 0;
    if (file == nullptr) return unknown_handle();
    std::size_t count = 0;
    const ErrCode err = view_bytes(file, size, at, &count);
    *got = static_cast<Ulong>(count);
    return err;
}

long long file_bytes_left(FileHandle handle) {
    const OpenFile *file = find(handle);
    if (file == nullptr) return -1;
    return std::max(0LL, file->size - file->at);
}

long long file_seek(FileHandle handle, long long offset) {
    OpenFile *file = find(handle);
    if (file == nullptr) {
        unknown_handle();
        return -1;
    }
    if (offset < 0) {
        errno = EINVAL;
        return -1;
    }
    file->at = offset;
    return offset;
}

long long file_position(FileHandle handle) {
    const OpenFile *file = find(handle);
    if (file == nullptr) {
        unknown_handle();
        return -1;
    }
    return file->at;
}

void file_close(FileHandle handle) {
    if (find(handle) == nullptr) return;                  // not open: nothing to close
    open_files[static_cast<std::size_t>(handle)].reset(); // closes its descriptor
}
