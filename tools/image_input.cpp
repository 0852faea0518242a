/*
 * Turns PNG files, folders of PNGs or a single GIF into indexed frames with six-bit colour tables.
 * The input is sorted by its leading bytes, a decoder fills one Picture per frame, and add_picture
 * checks the size and stores the result. One Indexer serves all frames of a run: each truecolour
 * frame's table is built from the table before it, so pictures have to arrive in playing order.
 * Helpers report failure as bare text, and the path is put in front of it once, further up.
 */
#include "image_input.h"
#include "kineshow.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gif_lib.h>
#include <png.h>
#include <unordered_map>
#include <unordered_set>

namespace {

struct Rgb {
    Uchar r, g, b;
};

// Packs a colour into the low 24 bits, red highest: {1, 2, 3} gives 0x010203. Distinct colours
// give distinct keys, so keys stand in for colours in the sets and maps below.
Ulong rgb_key(Rgb c) {
    return (Ulong{c.r} << 16) | (Ulong{c.g} << 8) | c.b;
}

// One picture as read: indices and a colour table of 8-bit components, or
// three bytes of colour per pixel.
struct Picture {
    Ulong width = 0, height = 0;
    bool indexed = false;
    std::vector<Uchar> data;
    // Entries from palette_size on stay black.
    Rgb palette[ColorCount] = {};
    int palette_size = 0;
};

// Applies the flic's own picture check to a size from another format; an empty string means no
// objection. The sizes are clamped, not just cast, because a cast would wrap: a width of 65856
// would be checked as 320 instead of 65535.
std::string picture_problem(Ulong width, Ulong height) {
    FlicHead head{};
    head.width = static_cast<Ushort>(std::min<Ulong>(width, 0xFFFF));
    head.height = static_cast<Ushort>(std::min<Ulong>(height, 0xFFFF));
    return flic_picture_problem(&head);
}

// ------------------------------------------------------------------ PNG

struct PngErrors {
    std::string message;
};

// libpng requires that an error handler does not return. The message is kept first, since the jump
// lands in png_read_file, which puts it into its error text.
void png_on_error(png_structp png, png_const_charp message) {
    static_cast<PngErrors *>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}

// Drops warnings, which libpng would otherwise print to stderr; reading goes on after them.
void png_on_warning(png_structp, png_const_charp) {}

// Sets the transforms that leave one byte per index, or three of colour.
void png_choose_transforms(png_structp png, png_infop info, Picture *pic) {
    const int type = png_get_color_type(png, info);
    pic->indexed = type == PNG_COLOR_TYPE_PALETTE;
    if (pic->indexed) {
        // Indices of 1, 2 or 4 bits are packed several to a byte in the file; this spreads them to
        // one byte each.
        png_set_packing(png);
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &entries, &count) != 0) {
            pic->palette_size = std::min(count, static_cast<int>(ColorCount));
            for (int i = 0; i < pic->palette_size; ++i)
                pic->palette[i] = Rgb{entries[i].red, entries[i].green, entries[i].blue};
        }
    } else {
        // The order of these calls does not matter to libpng, which applies the transforms in an
        // order of its own. Together they bring grey, grey with alpha, RGB and RGBA at any depth
        // to three bytes a pixel; alpha is dropped, not blended.
        png_set_strip_16(png);
        png_set_strip_alpha(png);
        if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) {
            png_set_expand_gray_1_2_4_to_8(png);
            png_set_gray_to_rgb(png);
        }
    }
    png_set_interlace_handling(png);
    // Makes the info struct describe the rows after the transforms; the row size read from it
    // later depends on this.
    png_read_update_info(png, info);
}

// libpng reports failures by longjmp: nothing here has a destructor that
// the jump could skip; what is read goes into the caller's picture.
bool png_read_file(std::FILE *file, Picture *pic, std::vector<png_bytep> *rows,
                   std::string *error) {
    // Declared before the setjmp, so the message is still there when an error jumps back.
    PngErrors errors;
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, png_on_error, png_on_warning);
    if (png == nullptr) {
        *error = "cannot read PNG files (out of memory)";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // An error in any libpng call further down comes back here as a second return of setjmp.
    // Neither png nor info is assigned between the setjmp and such a jump, so both still hold what
    // has to be freed.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        *error = "broken PNG file (" + errors.message + ")";
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    pic->width = png_get_image_width(png, info);
    pic->height = png_get_image_height(png, info);
    // Checked before the pixel buffer is allocated, so a header with an unacceptable size costs no
    // memory.
    if (const std::string problem = picture_problem(pic->width, pic->height); !problem.empty()) {
        png_destroy_read_struct(&png, &info, nullptr);
        *error = problem;
        return false;
    }
    png_choose_transforms(png, info, pic);
    // Valid only after the transforms are set: a 320 pixel row of 16-bit RGBA takes 2560 bytes in
    // the file's form, but 960 as three bytes a pixel.
    const std::size_t stride = png_get_rowbytes(png, info);
    pic->data.resize(stride * pic->height);
    // libpng wants all row pointers at once, because an interlaced image is filled in several
    // passes over the whole picture.
    rows->resize(pic->height);
    for (Ulong y = 0; y < pic->height; ++y)
        (*rows)[y] = pic->data.data() + y * stride;
    png_read_image(png, rows->data());
    // Reads on to the end of the file, so damage after the pixels can still fail the picture.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool png_load(const std::string &path, Picture *pic, std::string *error) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = std::strerror(errno);
        return false;
    }
    // Owned here and not in png_read_file, where a longjmp could skip the vector's destructor.
    // Errors come back as a normal return, so the file is closed either way.
    std::vector<png_bytep> rows;
    const bool ok = png_read_file(file, pic, &rows, error);
    std::fclose(file);
    return ok;
}

// ------------------------------------------------------------------ GIF

// The frames of an animated GIF as a viewer shows them, each drawn over
// what the one before left (after its disposal), as three bytes a pixel.
struct GifCanvas {
    Ulong width, height;
    std::vector<Uchar> rgb, saved;
    Rgb background;
};

// Paints a frame's rectangle in one colour, clipped to the canvas: Left 300 and Width 40 on a 320
// wide canvas fill columns 300 to 319.
void gif_fill(GifCanvas *c, const GifImageDesc &d, Rgb color) {
    for (long y = std::max(0, d.Top); y < std::min<long>(d.Top + d.Height, c->height); ++y)
        for (long x = std::max(0, d.Left); x < std::min<long>(d.Left + d.Width, c->width); ++x) {
            Uchar *p =
                &c->rgb[3 * (static_cast<std::size_t>(y) * c->width + static_cast<std::size_t>(x))];
            p[0] = color.r;
            p[1] = color.g;
            p[2] = color.b;
        }
}

// Draws one frame's indices onto the canvas. Pixels outside the canvas are skipped one by one, so
// the raster is still addressed by the frame's own width.
void gif_draw(GifCanvas *c, const SavedImage &image, const ColorMapObject *map, int transparent) {
    const GifImageDesc &d = image.ImageDesc;
    for (long y = 0; y < d.Height; ++y) {
        const long cy = d.Top + y;
        if (cy < 0 || cy >= static_cast<long>(c->height)) continue;
        for (long x = 0; x < d.Width; ++x) {
            const long cx = d.Left + x;
            if (cx < 0 || cx >= static_cast<long>(c->width)) continue;
            const int index = image.RasterBits[y * d.Width + x];
            // Leaves what earlier frames drew. Without a transparent colour the value is -1, which
            // no index equals.
            if (index == transparent) continue;
            Rgb color{0, 0, 0};
            // An index beyond the colour table is drawn black instead of reading past its end.
            if (index < map->ColorCount)
                color =
                    Rgb{map->Colors[index].Red, map->Colors[index].Green, map->Colors[index].Blue};
            Uchar *p = &c->rgb[3 * (static_cast<std::size_t>(cy) * c->width +
                                    static_cast<std::size_t>(cx))];
            p[0] = color.r;
            p[1] = color.g;
            p[2] = color.b;
        }
    }
}

// Plays the frames over one canvas and keeps a full copy after each. The copies are truecolour,
// since frames may have colour tables of their own and one canvas can show colours from several.
bool gif_compose(GifFileType *gif, std::vector<Picture> *pictures, Long *delay_ms,
                 std::string *error) {
    GifCanvas c{static_cast<Ulong>(gif->SWidth), static_cast<Ulong>(gif->SHeight), {}, {}, {}};
    if (const std::string problem = picture_problem(c.width, c.height); !problem.empty()) {
        *error = problem;
        return false;
    }
    // The background stays black when there is no global table or the index lies outside it.
    if (gif->SColorMap != nullptr && gif->SBackGroundColor < gif->SColorMap->ColorCount) {
        const GifColorType &bg = gif->SColorMap->Colors[gif->SBackGroundColor];
        c.background = Rgb{bg.Red, bg.Green, bg.Blue};
    }
    c.rgb.resize(3 * static_cast<std::size_t>(c.width) * c.height);
    for (std::size_t i = 0; i < c.rgb.size(); i += 3) {
        c.rgb[i] = c.background.r;
        c.rgb[i + 1] = c.background.g;
        c.rgb[i + 2] = c.background.b;
    }
    Long delay = -2; // not yet known
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage &image = gif->SavedImages[i];
        // These values serve a frame without a graphics control block: no disposal, no delay,
        // nothing transparent.
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        DGifSavedExtensionToGCB(gif, i, &gcb);
        const ColorMapObject *map =
            image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : gif->SColorMap;
        if (map == nullptr) {
            *error = "frame " + std::to_string(i + 1) + " has no colour table";
            return false;
        }
        // GIF delays count hundredths of a second: 7 becomes 70 ms.
        const Long ms = gcb.DelayTime * 10;
        // The first frame sets the delay and the first different one turns it to -1, which no
        // later frame can undo, as ms is not negative. Delays of 7, 7 give 70; 7, 10, 7 give -1.
        delay = delay == -2 ? ms : (delay == ms ? delay : -1);
        // The order matters: save before drawing, copy the picture after drawing, dispose only
        // then. Disposal shapes what the next frame is drawn over, not the frame just shown.
        if (gcb.DisposalMode == DISPOSE_PREVIOUS) c.saved = c.rgb;
        gif_draw(&c, image, map, gcb.TransparentColor);
        Picture pic;
        pic.width = c.width;
        pic.height = c.height;
        pic.data = c.rgb;
        pictures->push_back(std::move(pic));
        if (gcb.DisposalMode == DISPOSE_BACKGROUND) gif_fill(&c, image.ImageDesc, c.background);
        if (gcb.DisposalMode == DISPOSE_PREVIOUS) c.rgb = c.saved;
    }
    if (pictures->empty()) {
        *error = "no frames in the GIF";
        return false;
    }
    *delay_ms = delay;
    return true;
}

bool gif_load(const std::string &path, std::vector<Picture> *pictures, Long *delay_ms,
              std::string *error) {
    int code = 0;
    GifFileType *gif = DGifOpenFileName(path.c_str(), &code);
    if (gif == nullptr) {
        *error = code == D_GIF_ERR_OPEN_FAILED
                     ? std::strerror(errno)
                     : std::string("broken GIF file (") + GifErrorString(code) + ")";
        return false;
    }
    bool ok = DGifSlurp(gif) == GIF_OK;
    // The error code is read from gif before DGifCloseFile frees it.
    if (!ok) *error = std::string("broken GIF file (") + GifErrorString(gif->Error) + ")";
    if (ok) ok = gif_compose(gif, pictures, delay_ms, error);
    // The pictures hold their own pixels by now, so nothing refers to the GIF's memory after this.
    DGifCloseFile(gif, &code);
    return ok;
}

// -------------------------------------------------------------- colours

bool lossy(Rgb c) {
    // A component survives if widening its top six bits, with the top two repeated below, gives it
    // back: 130 becomes 32 and then 130 again, while 128 also becomes 32 and so returns as 130.
    // One failing component makes the colour lossy.
    auto keeps = [](Uchar v) { return static_cast<Uchar>(((v >> 2) << 2) | (v >> 6)) == v; };
    return !keeps(c.r) || !keeps(c.g) || !keeps(c.b);
}

// Brings pictures to indexed frames. A truecolour picture's colours take
// the table entries that already hold them, and new colours the entries
// left unused longest, so that colours stay where they are from frame to
// frame and the palette chunks stay small.
struct Indexer {
    // Kept at 8 bits because 128 and 130 both become 32 in six bits; matching on the exact colour
    // keeps such neighbours in separate entries.
    Rgb exact[ColorCount] = {}; // the 8-bit colours behind the current table
    // The number of the last frame that used each entry; -1, older than frame 0, marks one not
    // used yet.
    long last_used[ColorCount];
    long frame = 0;
    // Keys in a set, so a colour that returns in many frames counts once.
    std::unordered_set<Ulong> lossy_seen;

    Indexer() { std::fill(std::begin(last_used), std::end(last_used), -1); }
};

void indexer_note(Indexer *ix, Rgb c) {
    if (lossy(c)) ix->lossy_seen.insert(rgb_key(c));
}

// Writes the whole table, including entries this frame does not use, which keep their earlier
// colours. Run it after the entries are assigned. Shifting by 2 takes 255 to 63.
void indexer_emit(const Indexer *ix, EncodeFrame *frame) {
    for (int i = 0; i < ColorCount; ++i)
        frame->colors[i] =
            Color{static_cast<Uchar>(ix->exact[i].r >> 2), static_cast<Uchar>(ix->exact[i].g >> 2),
                  static_cast<Uchar>(ix->exact[i].b >> 2)};
}

// Takes the picture's own table and indices unchanged, replacing whatever table came before. The
// pixels are moved out, so pic->data must not be used afterwards. Lossy colours are counted from
// the palette, whether or not a pixel uses them.
void index_indexed(Indexer *ix, Picture *pic, EncodeFrame *frame) {
    for (int i = 0; i < ColorCount; ++i) {
        ix->exact[i] = i < pic->palette_size ? pic->palette[i] : Rgb{0, 0, 0};
        if (i < pic->palette_size) indexer_note(ix, pic->palette[i]);
        // Marks all entries as equally recent, so a truecolour frame that follows replaces
        // unmatched ones from the lowest index up.
        ix->last_used[i] = ix->frame;
    }
    frame->pixels = std::move(pic->data);
    indexer_emit(ix, frame);
}

// The entries for this frame's colours, in order of first appearance.
void assign_entries(Indexer *ix, const std::vector<Rgb> &colors,
                    std::unordered_map<Ulong, Pixel> *entry) {
    bool taken[ColorCount] = {};
    // Colours without an entry wait until all others have claimed theirs; placed at once, they
    // could overwrite an entry that a later colour still matches.
    std::vector<std::size_t> homeless;
    for (std::size_t k = 0; k < colors.size(); ++k) {
        // Among entries holding the same colour the most recently used wins, and on a tie the
        // lowest. At the start all entries are black and unused, so black gets entry 0.
        int best = -1;
        for (int i = 0; i < ColorCount; ++i)
            if (!taken[i] && rgb_key(ix->exact[i]) == rgb_key(colors[k]) &&
                (best < 0 || ix->last_used[i] > ix->last_used[best]))
                best = i;
        if (best < 0) {
            homeless.push_back(k);
            continue;
        }
        taken[best] = true;
        (*entry)[rgb_key(colors[k])] = static_cast<Pixel>(best);
    }
    std::vector<int> free;
    for (int i = 0; i < ColorCount; ++i)
        if (!taken[i]) free.push_back(i);
    // Oldest first; the stable sort keeps equal ages in index order, so the result is the same on
    // each run.
    std::stable_sort(free.begin(), free.end(),
                     [ix](int a, int b) { return ix->last_used[a] < ix->last_used[b]; });
    for (std::size_t n = 0; n < homeless.size(); ++n) {
        // Cannot run past the end of free: the caller passes at most 256 distinct colours, and
        // each matched one took exactly one entry.
        const int i = free[n];
        ix->exact[i] = colors[homeless[n]];
        taken[i] = true;
        (*entry)[rgb_key(colors[homeless[n]])] = static_cast<Pixel>(i);
    }
    for (int i = 0; i < ColorCount; ++i)
        if (taken[i]) ix->last_used[i] = ix->frame;
}

// Goes over the pixels twice: first to collect the distinct colours, then, once assign_entries has
// placed them, to write the indices.
bool index_truecolor(Indexer *ix, const Picture *pic, EncodeFrame *frame, std::string *error) {
    const std::size_t n = static_cast<std::size_t>(pic->width) * pic->height;
    std::unordered_map<Ulong, Pixel> entry;
    std::vector<Rgb> colors;
    std::unordered_set<Ulong> seen;
    for (std::size_t p = 0; p < n; ++p) {
        const Rgb c{pic->data[3 * p], pic->data[3 * p + 1], pic->data[3 * p + 2]};
        if (!seen.insert(rgb_key(c)).second) continue;
        // Reached only by a colour not seen before, so exactly 256 colours pass and the 257th
        // fails.
        if (colors.size() == ColorCount) {
            *error = "more than 256 colours (flicmake does no colour reduction)";
            return false;
        }
        colors.push_back(c);
        indexer_note(ix, c);
    }
    assign_entries(ix, colors, &entry);
    frame->pixels.resize(n);
    // No 24-bit key has this value, so the first pixel is looked up. After that, runs of one
    // colour skip the map.
    Ulong last_key = 0xFFFFFFFF;
    Pixel last = 0;
    for (std::size_t p = 0; p < n; ++p) {
        const Ulong key =
            rgb_key(Rgb{pic->data[3 * p], pic->data[3 * p + 1], pic->data[3 * p + 2]});
        if (key != last_key) {
            last = entry[key];
            last_key = key;
        }
        frame->pixels[p] = last;
    }
    indexer_emit(ix, frame);
    return true;
}

// --------------------------------------------------------------- inputs

enum class Kind { Png, Gif, Other };

// Judges by content, not by name. Kind::Other comes with *error set, both for a file that cannot
// be opened and for one of another format.
Kind file_kind(const std::string &path, std::string *error) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = std::strerror(errno);
        return Kind::Other;
    }
    unsigned char magic[8] = {};
    const std::size_t got = std::fread(magic, 1, sizeof magic, file);
    std::fclose(file);
    static const unsigned char png_magic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (got == 8 && std::memcmp(magic, png_magic, 8) == 0) return Kind::Png;
    // The four bytes shared by GIF87a and GIF89a.
    if (got >= 4 && std::memcmp(magic, "GIF8", 4) == 0) return Kind::Gif;
    *error = "not a PNG or GIF file";
    return Kind::Other;
}

bool has_png_suffix(const std::filesystem::path &p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return ext == ".png";
}

// The PNG files of a folder in name order (byte order, as flic2png's
// numbered names sort).
bool folder_frames(const std::string &dir, std::vector<std::string> *files, std::string *error) {
    std::error_code ec;
    std::vector<std::string> found;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (has_png_suffix(it->path()) && it->is_regular_file(ec)) found.push_back(it->path());
    if (ec) {
        *error = ec.message();
        return false;
    }
    if (found.empty()) {
        *error = "no PNG frames in this folder";
        return false;
    }
    // Sorted within this folder and only then appended, so several folders keep the order in which
    // they were given. Nothing is appended on failure.
    std::sort(found.begin(), found.end());
    files->insert(files->end(), found.begin(), found.end());
    return true;
}

std::string with_path(const std::string &path, const std::string &text) {
    return flic_printable_name(path.c_str()) + ": " + text;
}

std::string size_text(Ulong w, Ulong h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

bool same_size(const Picture &pic, const InputFrames *out, const std::string &path,
               std::string *error) {
    // The first picture has nothing to match; add_picture then takes its size for the whole run.
    if (out->frames.empty() || (pic.width == out->width && pic.height == out->height)) return true;
    *error = with_path(path, "frame size " + size_text(pic.width, pic.height) +
                                 " differs from the first frame's " +
                                 size_text(out->width, out->height));
    return false;
}

bool add_picture(Indexer *ix, Picture *pic, InputFrames *out, const std::string &path,
                 std::string *error) {
    if (!same_size(*pic, out, path, error)) return false;
    out->width = static_cast<Ushort>(pic->width);
    out->height = static_cast<Ushort>(pic->height);
    EncodeFrame frame{};
    if (pic->indexed) {
        index_indexed(ix, pic, &frame);
    } else if (std::string why; !index_truecolor(ix, pic, &frame, &why)) {
        *error = with_path(path, why);
        return false;
    }
    // Advanced only after the frame is indexed, so last_used tells this frame's entries from those
    // of the next.
    ++ix->frame;
    out->frames.push_back(std::move(frame));
    return true;
}

} // namespace

bool input_load(const std::vector<std::string> *inputs, InputFrames *out, std::string *error) {
    // Paths are gathered first and decoded after the loop, so a later input of the wrong kind is
    // reported before any PNG is decoded.
    std::vector<std::string> pngs;
    for (const std::string &input : *inputs) {
        std::error_code ec;
        if (std::filesystem::is_directory(input, ec)) {
            if (std::string why; !folder_frames(input, &pngs, &why)) {
                *error = with_path(input, why);
                return false;
            }
            continue;
        }
        std::string why;
        const Kind kind = file_kind(input, &why);
        if (kind == Kind::Other) {
            *error = with_path(input, why);
            return false;
        }
        // Counts all inputs, folders included, so the order in which they are named makes no
        // difference.
        if (kind == Kind::Gif && inputs->size() > 1) {
            *error = with_path(input, "a GIF must be the only input");
            return false;
        }
        if (kind == Kind::Gif) {
            std::vector<Picture> pictures;
            if (!gif_load(input, &pictures, &out->gif_delay_ms, &why)) {
                *error = with_path(input, why);
                return false;
            }
            out->from_gif = true;
            // A fresh Indexer for the run, passed to each add_picture call so that colours keep
            // their entries from frame to frame.
            Indexer ix;
            for (Picture &pic : pictures)
                if (!add_picture(&ix, &pic, out, input, error)) return false;
            out->lossy_colors = static_cast<Long>(ix.lossy_seen.size());
            return true;
        }
        pngs.push_back(input);
    }
    Indexer ix;
    for (const std::string &path : pngs) {
        Picture pic;
        if (std::string why; !png_load(path, &pic, &why)) {
            *error = with_path(path, why);
            return false;
        }
        // Passes error straight on, as add_picture already puts the path in front.
        if (!add_picture(&ix, &pic, out, path, error)) return false;
    }
    out->lossy_colors = static_cast<Long>(ix.lossy_seen.size());
    return true;
}

// Only lists: a file is added without being opened or its format checked. A folder without PNG
// frames counts as a failure, as it does in input_load.
bool input_list_files(const std::vector<std::string> *inputs, std::vector<std::string> *files) {
    for (const std::string &input : *inputs) {
        std::error_code ec;
        if (std::filesystem::is_directory(input, ec)) {
            if (std::string why; !folder_frames(input, files, &why)) return false;
            continue;
        }
        files->push_back(input);
    }
    return true;
}
