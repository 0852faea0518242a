// The C API's version, statuses and failure texts, the lock that every
// entry point takes, and the freeing of what it hands over.
#include "api/api.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Recursive, as a call that fails part-way closes what it made through the
// entry points that take it too.
std::recursive_mutex library_lock;
// Each thread's last failure, so that threads do not see each other's. A
// WebAssembly module built without threads has one thread; it keeps the text
// in a plain variable, as thread-local storage there would need the atomics
// that such a build leaves out.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
std::string last_error;
#else
thread_local std::string last_error;
#endif

} // namespace

void api_lock() {
    library_lock.lock();
}

void api_unlock() {
    library_lock.unlock();
}

kineshow_status api_status(ErrCode err) {
    switch (err) {
    case Success:
        return KINESHOW_OK;
    case EndOfFlic:
        return KINESHOW_END;
    case FlicEndsEarly:
        return KINESHOW_ENDS_EARLY;
    case ErrNoMemory:
        return KINESHOW_NO_MEMORY;
    case ErrBadFile:
        return KINESHOW_BAD_FILE;
    case ErrBadFrame:
        return KINESHOW_BAD_FRAME;
    case ErrOpen:
        return KINESHOW_OPEN;
    case ErrRead:
        return KINESHOW_READ;
    case ErrAbort:
    case ErrCancel:
        return KINESHOW_ABORTED;
    case ErrTooLarge:
        return KINESHOW_TOO_LARGE;
    case ErrChanged:
        return KINESHOW_CHANGED;
    case ErrPicture:
        return KINESHOW_PICTURE_TOO_LARGE;
    default:
        return KINESHOW_UNSPECIFIED;
    }
}

kineshow_status api_fail(kineshow_status status, const std::string &detail) {
    // Out of memory, the text is only the status's, which needs none.
    try {
        last_error = kineshow_status_text(status);
        if (!detail.empty()) last_error += ": " + detail;
    } catch (const std::bad_alloc &) {
        last_error.clear();
    }
    return status;
}

kineshow_status api_fail_err(ErrCode err) {
    const int error = errno;
    const kineshow_status status = api_status(err);
    const bool system = (err == ErrOpen || err == ErrRead) && error != 0;
    return api_fail(status, system ? std::strerror(error) : std::string());
}

extern "C" {

KINESHOW_API const char *kineshow_version(void) {
    return KINESHOW_VERSION_STRING;
}

KINESHOW_API const char *kineshow_status_text(int status) {
    switch (status) {
    case KINESHOW_OK:
        return "success";
    case KINESHOW_END:
        return "no more frames";
    case KINESHOW_ENDS_EARLY:
        return "the file ends before the frames its header counts";
    case KINESHOW_UNSPECIFIED:
        return "unspecified failure";
    case KINESHOW_NO_MEMORY:
        return "out of memory";
    case KINESHOW_BAD_FILE:
        return "not a flic file";
    case KINESHOW_BAD_FRAME:
        return "bad frame";
    case KINESHOW_OPEN:
        return "cannot open the file";
    case KINESHOW_READ:
        return "cannot read the file";
    case KINESHOW_ABORTED:
        return "stopped";
    case KINESHOW_TOO_LARGE:
        return "file too large";
    case KINESHOW_CHANGED:
        return "the file changed while it was read";
    case KINESHOW_PICTURE_TOO_LARGE:
        return "picture cannot be decoded";
    case KINESHOW_INVALID:
        return "invalid argument";
    case KINESHOW_CANNOT_ENCODE:
        return "cannot encode";
    case KINESHOW_WRITE:
        return "cannot write";
    case KINESHOW_CHECK_FAILED:
        return "what was written does not decode to the frames";
    default:
        return "unknown status";
    }
}

KINESHOW_API const char *kineshow_last_error(void) {
    return last_error.c_str();
}

KINESHOW_API void kineshow_free(void *memory) {
    std::free(memory);
}

} // extern "C"
