// flicinfo's look inside a file, as one JSON object.
#include "api/api.h"
#include "survey/flic_survey.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Takes the object as survey_print_json writes it for an element of an
// array, each line after its first one space further in, back to the form
// of an object alone: that space goes. JSON strings hold no raw newline, so
// every newline is between tokens.
void unindent(std::string *json) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < json->size(); ++i) {
        (*json)[kept++] = (*json)[i];
        if ((*json)[i] == '\n' && i + 1 < json->size() && (*json)[i + 1] == ' ') ++i;
    }
    json->resize(kept);
}

// The object written into memory; false when the stream cannot take it.
bool print_json(FileInfo *info, std::string *json) {
    char *buffer = nullptr;
    std::size_t size = 0;
    std::FILE *stream = open_memstream(&buffer, &size);
    if (stream == nullptr) throw std::bad_alloc();
    const bool printed = survey_print_json(info, stream);
    const bool closed = std::fclose(stream) == 0;
    if (printed && closed) json->assign(buffer, size);
    std::free(buffer);
    return printed && closed;
}

// Hands the text over, in memory of malloc, NUL-terminated.
void hand_over(const std::string &text, char **json, size_t *size) {
    auto *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (copy == nullptr) throw std::bad_alloc();
    std::memcpy(copy, text.c_str(), text.size() + 1);
    *json = copy;
    if (size != nullptr) *size = text.size();
}

} // namespace

extern "C" {

KINESHOW_API kineshow_status kineshow_survey_json(const char *path, char **json, size_t *size) {
    if (json != nullptr) *json = nullptr;
    if (size != nullptr) *size = 0;
    if (path == nullptr || json == nullptr) return api_fail(KINESHOW_INVALID);
    return api_run([&] {
        FileInfo info;
        std::string error;
        errno = 0;
        const bool read = survey_file(path, SurveyFormat::Json, &info, &error);
        // As flicinfo does: a flic that cannot be read to its end is still
        // told, with why in its "error".
        if (!read && !info.is_flic && !survey_has_problems(info))
            return api_fail(info.file_size == 0 && errno != 0 ? KINESHOW_OPEN : KINESHOW_BAD_FILE,
                            error);
        if (!read) info.error = error;
        std::string text;
        if (!print_json(&info, &text))
            return api_fail(KINESHOW_READ, "cannot read back the report set aside");
        unindent(&text);
        hand_over(text, json, size);
        if (!read) return api_fail(KINESHOW_BAD_FILE, error);
        return KINESHOW_OK;
    });
}

} // extern "C"
