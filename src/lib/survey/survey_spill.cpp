// The survey's store of text set aside while a file is read: held in
// memory up to a bound, then moved to an unnamed temporary file, and written
// out in order once the report's summary is out.
#include "survey_parts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace survey_parts {

namespace {

// The most text a spill holds in memory before it goes to its file.
constexpr std::size_t spill_held_most = std::size_t{1} << 20;

// Moves the held text to the spill's file, made on first use.
void spill_flush(Spill *spill) {
    if (spill->held.empty()) return;
    if (spill->error == 0 && !spill->file) {
        spill->file.reset(std::tmpfile());
        if (!spill->file) spill->error = errno;
    }
    if (spill->error == 0 && std::fwrite(spill->held.data(), 1, spill->held.size(),
                                         spill->file.get()) != spill->held.size())
        spill->error = errno != 0 ? errno : EIO;
    spill->held.clear();
}

} // namespace

char *spill_room(Spill *spill, std::size_t size) {
    const std::size_t at = spill->held.size();
    spill->held.resize(at + size);
    return spill->held.data() + at;
}

void spill_end(Spill *spill, const char *end) {
    spill->held.resize(static_cast<std::size_t>(end - spill->held.data()));
    ++spill->count;
    if (spill->held.size() >= spill_held_most) spill_flush(spill);
}

void spill_add(Spill *spill, std::string_view text) {
    char *at = spill_room(spill, text.size());
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    spill_end(spill, at + text.size());
}

bool spill_write(Spill *spill, std::FILE *out, std::size_t skip) {
    auto put = [&](const char *bytes, std::size_t size) {
        const std::size_t passed = std::min(skip, size);
        skip -= passed;
        return std::fwrite(bytes + passed, 1, size - passed, out) == size - passed;
    };
    if (spill->file) {
        std::FILE *file = spill->file.get();
        if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0) return false;
        char block[65536];
        std::size_t got = 0;
        while ((got = std::fread(block, 1, sizeof block, file)) > 0)
            if (!put(block, got)) return false;
        if (std::ferror(file)) return false;
    }
    return put(spill->held.data(), spill->held.size());
}

} // namespace survey_parts
