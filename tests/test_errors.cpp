// The texts of the error codes, and the system's texts for failed opens and
// reads.
#include "reader_checks.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// One row of the table below: a code and the exact text flic_err_string must return for it.
struct CodeText {
    ErrCode code;
    const char *text;
};

// Zero and the positive codes tried, up to 32767, read as "Success"; ErrAbort shares "Unknown
// error" with negative codes such as -14 and -32768. ErrOpen and ErrRead have no row, as their
// text depends on errno.
TEST(ErrorText, EachCodeHasItsText) {
    const CodeText cases[] = {
        {0, "Success"},
        {EndOfFlic, "Success"},
        {5, "Success"},
        {32767, "Success"},
        {ErrUnspecified, "Unspecified error"},
        {ErrNoMemory, "Not enough memory"},
        {ErrBadFile, "Not a flic file"},
        {ErrBadFrame, "Bad frame in flic"},
        {ErrDisplay, "Couldn't open display"},
        {ErrKeyboard, "Couldn't open keyboard"},
        {ErrCancel, "User canceled action"},
        {ErrAbort, "Unknown error"},
        {ErrTooLarge, "Input that cannot seek is larger than the 256 MiB limit"},
        {ErrChanged, "changed while it was read"},
        {ErrPicture, "Picture too large or without pixels"},
        {-14, "Unknown error"},
        {-100, "Unknown error"},
        {-32768, "Unknown error"},
    };
    for (const CodeText &c : cases) {
        const char *text = flic_err_string(c.code);
        ASSERT_NE(text, nullptr) << c.code;
        EXPECT_STREQ(text, c.text) << c.code;
    }
}

TEST(ErrorText, OpenAndReadFailuresGiveTheSystemsTextForTheCurrentError) {
    for (int number : {ENOENT, EACCES, EIO, EISDIR}) {
        errno = number;
        // Copied into a string because a later strerror call may overwrite the buffer it returned.
        const std::string expected = std::strerror(number);
        // Set again because strerror may itself change errno, and flic_err_string has to see this
        // number.
        errno = number;
        EXPECT_EQ(flic_err_string(ErrOpen), expected);
        errno = number;
        EXPECT_EQ(flic_err_string(ErrRead), expected);
    }
}

TEST(ErrorText, FailedOpenOfAMissingFileReportsItAsMissing) {
    const std::string missing = testing_files::temp_dir() + "/absent.fli";
    Flic flic{};
    ASSERT_EQ(flic_open(&flic, missing.c_str()), ErrOpen);
    // Taken straight after the open, since a library call in between could replace the ENOENT it
    // left in errno.
    const std::string text = flic_err_string(ErrOpen);
    EXPECT_EQ(text, std::strerror(ENOENT));
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST(ErrorText, ClosingTheFlicKeepsTheErrorNumberOfTheFailure) {
    Flic flic{};
    ASSERT_EQ(testing_files::open_flic(&flic, fixture::flic_bytes({}, {fixture::Frame{}})),
              Success);
    // Even a close that fails itself must not replace the cause to report.
    close(flic.handle);
    // Set after the close above, so a second close of that descriptor, failing with EBADF, would
    // show up as a changed errno.
    errno = EIO;
    flic_close(&flic);
    EXPECT_EQ(errno, EIO);
    EXPECT_STREQ(flic_err_string(ErrRead), std::strerror(EIO));
}

} // namespace
