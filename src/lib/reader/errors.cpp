// The texts of the error codes.
#include "flic.h"

#include <cerrno>
#include <cstring>
#include <iterator>

namespace {

// Codes -1 to -13 in order; ErrOpen and ErrRead take the system's text,
// ErrAbort, which is never reported, has none.
const char *const err_strings[] = {
    "Unspecified error",
    "Not enough memory",
    "Not a flic file",
    "Bad frame in flic",
    nullptr,
    nullptr,
    "Couldn't open display",
    "Couldn't open keyboard",
    "User canceled action",
    nullptr,
    "Input that cannot seek is larger than the 256 MiB limit",
    "changed while it was read",
    "Picture too large or without pixels",
};
static_assert(FileStreamLimit == 256UL << 20, "the text above names the limit");

} // namespace

const char *flic_err_string(ErrCode err) {
    if (err >= 0) return "Success";
    if (err == ErrOpen || err == ErrRead) return std::strerror(errno);
    const int index = -err - 1;
    if (index < static_cast<int>(std::size(err_strings)) && err_strings[index] != nullptr)
        return err_strings[index];
    return "Unknown error";
}
