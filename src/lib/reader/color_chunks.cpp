// Palette chunks: packets of colour-table entries, with 8-bit components
// (CHUNK_COLOR_256) or 6-bit ones (CHUNK_COLOR_64).
#include "reader/reader.h"

namespace {

// The packets of a palette chunk; false when the payload ran out first.
bool decode_color_packets(Cursor *data, const Flic *flic, Screen *s, ColorOut output) {
    Ushort ops = 0;
    if (!take_word(data, &ops)) return false;
    Short start = 0; // runs on past 255; the table takes its low 8 bits
    for (Short left = static_cast<Short>(ops); left > 0; --left) {
        Uchar skip = 0;
        Uchar count_byte = 0;
        if (!take_byte(data, &skip) || !take_byte(data, &count_byte)) return false;
        const Short count = count_byte == 0 ? 256 : count_byte;
        const Uchar *entries = nullptr;
        start = static_cast<Short>(start + skip);
        if (!take_bytes(data, 3 * static_cast<std::size_t>(count), &entries)) return false;
        if (Long{start} + count > ColorCount)
            note_chunk_problem(flic, "has a packet that runs past entry 255",
                               FlicProblemKind::Note); // the table takes the low 8 bits
        output(s, start, reinterpret_cast<const Color *>(entries), count);
        start = static_cast<Short>(start + count);
    }
    return true;
}

} // namespace

void decode_color(Cursor data, const Flic *flic, Screen *s, ColorOut output) {
    if (!decode_color_packets(&data, flic, s, output)) note_chunk_problem(flic, cut_short_text);
}

void decode_color_256(Cursor data, const Flic *flic, Screen *s) {
    decode_color(data, flic, s, screen_put_colors);
}

void decode_color_64(Cursor data, const Flic *flic, Screen *s) {
    decode_color(data, flic, s, screen_put_colors_64);
}
