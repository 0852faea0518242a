// The picture-size limit every program shares, and names made safe to print.
#include "flic.h"

#include <cstdio>

// Gives empty text for a picture that fits, which flic_open tests for. The size limits come first,
// so 40000x0 is reported as too large, not as without pixels.
std::string flic_picture_problem(const FlicHead *head) {
    const std::string size = std::to_string(head->width) + "x" + std::to_string(head->height);
    // Widened before multiplying: 65535 x 65535 is 4294836225, more than a 32-bit int holds.
    const long long pixels = static_cast<long long>(head->width) * head->height;
    if (pixels > FlicMaxPixels || head->width > 0x7FFF || head->height > 0x7FFF)
        return "picture too large (" + size + ")";
    if (pixels == 0) return "picture has no pixels (" + size + ")";
    return {};
}

std::string flic_printable_name(const char *name) {
    std::string out;
    for (const char *p = name; *p != '\0'; ++p) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, pass unchanged instead of
        // comparing as negative and being escaped.
        const auto byte = static_cast<unsigned char>(*p);
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == 0x1B) {
            out += "\\033";
        } else if (byte < 0x20 || byte == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

// Only the path is escaped; text is appended as it stands.
std::string flic_path_message(const std::string &path, const std::string &text) {
    return flic_printable_name(path.c_str()) + ": " + text;
}
