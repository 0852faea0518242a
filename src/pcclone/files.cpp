// Files opened for reading and big memory blocks.
#include "pcclone.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads until size bytes came or the file ended; a signal that interrupts
// the read does not end it.
ErrCode read_fully(FileHandle handle, Uchar *out, std::size_t size, std::size_t *got) {
    *got = 0;
    while (*got < size) {
        const ssize_t n = read(handle, out + *got, size - *got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ErrRead;
        if (n == 0) break;
        *got += static_cast<std::size_t>(n);
    }
    return Success;
}

} // namespace

ErrCode big_alloc(BigBlock *bb, Ulong size) {
    bb->fpt = static_cast<Uchar *>(std::malloc(size > 0 ? size : 1));
    bb->hpt = bb->fpt;
    return bb->fpt == nullptr ? ErrNoMemory : Success;
}

void big_free(BigBlock *bb) {
    if (bb->fpt == nullptr) return;
    std::free(bb->fpt);
    *bb = BigBlock{};
}

ErrCode file_open_to_read(FileHandle *phandle, const char *name) {
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd > 0x7FFF) { // a handle must fit in 16 bits
        close(fd);
        errno = EMFILE;
        fd = -1;
    }
    *phandle = static_cast<FileHandle>(fd);
    if (fd < 0) return ErrOpen;
    // A directory opens on Linux but cannot be read as a file.
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        *phandle = -1;
        errno = EISDIR;
        return ErrOpen;
    }
    return Success;
}

ErrCode file_read_block(FileHandle handle, void *block, Ushort size, Ushort *got) {
    std::size_t count = 0;
    const ErrCode err = read_fully(handle, static_cast<Uchar *>(block), size, &count);
    *got = static_cast<Ushort>(count);
    return err;
}

ErrCode file_read_big_block(FileHandle handle, BigBlock *bb, Ulong size, Ulong *got) {
    std::size_t count = 0;
    const ErrCode err = read_fully(handle, bb->hpt, size, &count);
    *got = static_cast<Ulong>(count);
    return err;
}

long long file_bytes_left(FileHandle handle) {
    struct stat st {};
    if (fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    const off_t at = lseek(handle, 0, SEEK_CUR);
    if (at < 0) return -1;
    return at >= st.st_size ? 0 : static_cast<long long>(st.st_size - at);
}
