// Names as they go into messages: bytes a terminal would act on come out
// escaped, everything else as it was.
#include "flic.h"

#include <gtest/gtest.h>
#include <string>

TEST(PrintableName, EscapesControlBytesAndKeepsTheRest) {
    struct Case {
        std::string name, printed;
    };
    const Case cases[] = {
        {"", ""},
        {"a.fli", "a.fli"},
        {"/some dir/~x-1_2 (copy).FLC", "/some dir/~x-1_2 (copy).FLC"},
        {"two\nlines.fli", "two\\nlines.fli"},
        {"\033[2J.fli", "\\033[2J.fli"},
        {"\x01\x1F", "\\x01\\x1F"},
        {"\t\r", "\\x09\\x0D"},
        {"del\x7F", "del\\x7F"},
        {"back\\slash", "back\\slash"},
        // UTF-8 names are printable as they are
        {"caf\xC3\xA9 \xE2\x82\xAC.flc", "caf\xC3\xA9 \xE2\x82\xAC.flc"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(flic_printable_name(c.name.c_str()), c.printed) << c.printed;
}
