// flicinfo's look inside a flic: the input is a flic file, surveyed as
// flicinfo surveys it (the reader with a report attached, and the layout
// read beside it) and written out as text and as JSON.
#include "flic_survey.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace {

int memory_file = -1;
char memory_file_name[64];

void put_input(const std::uint8_t *data, std::size_t size) {
    if (memory_file < 0) {
        memory_file = memfd_create("fuzz_flicinfo", 0);
        if (memory_file < 0) std::abort();
        std::snprintf(memory_file_name, sizeof memory_file_name, "/proc/self/fd/%d", memory_file);
    }
    if (ftruncate(memory_file, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(memory_file, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
}

// Surveys the input for a report in the format and writes it to out.
void survey_into(SurveyFormat format, std::FILE *out) {
    FileInfo info;
    std::string error;
    survey_file(memory_file_name, format, &info, &error);
    if (format == SurveyFormat::Json)
        survey_print_json(&info, out);
    else
        survey_print(&info, out);
}

void survey_input() {
    // The JSON goes out whole and parses back, whatever bytes the texts
    // hold, as the element of an array.
    char *json = nullptr;
    std::size_t json_size = 0;
    std::FILE *memory = open_memstream(&json, &json_size);
    if (memory == nullptr) std::abort();
    std::fputc('[', memory);
    try {
        survey_into(SurveyFormat::Json, memory);
    } catch (...) {
        std::fclose(memory);
        std::free(json);
        throw;
    }
    std::fputc(']', memory);
    std::fclose(memory);
    const bool parsed = nlohmann::json::accept(std::string_view(json, json_size));
    std::free(json);
    if (!parsed) std::abort();
    // The text report too, where nobody reads it.
    static std::FILE *sink = std::fopen("/dev/null", "w");
    if (sink != nullptr) survey_into(SurveyFormat::TextFrames, sink);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    put_input(data, size);
    // flicinfo's records grow as it reads; in the alloc-fail variant an
    // allocation that fails ends the program as it would end flicinfo,
    // with std::bad_alloc, which is not a finding.
    try {
        survey_input();
    } catch (const std::bad_alloc &) {
    }
    return 0;
}
