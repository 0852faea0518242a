// The image painters: what each writes, decoded as the terminal would, is
// the screen scaled to the layout; a paint of what changed updates exactly
// that; and nothing reaches past the picture's cells.
#include "flic.h"
#include "pcclone.h"
#include "platform/terminal/terminal_parts.h"
#include "png_reader.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <libdeflate.h>
#include <string>
#include <vector>

namespace {

// A screen of w x h shown as 4:3, with colours that differ in every
// component and a pattern of small blocks using all 256 of them.
struct TestScreen {
    Screen s{};
    TestScreen(Short w, Short h) {
        EXPECT_EQ(screen_open_memory(&s, w, h), Success);
        s.shape_x = 4;
        s.shape_y = 3;
        // Components stay within 0 to 63. The factors 7 and 13 are odd, so each component runs
        // through all 64 values before it repeats: entry 1 is (1, 12, 24), and so is entry 65.
        for (int i = 0; i < ColorCount; ++i)
            s.colors[i] = Color{static_cast<Uchar>(i & 63), static_cast<Uchar>((i * 7 + 5) & 63),
                                static_cast<Uchar>((i * 13 + 11) & 63)};
        // Blocks are 3 wide and 2 high. The pixel at (7, 5) lies in block column 2 and block row 2
        // and gets 2 * 5 + 2 * 11 = 32.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                s.pixels[y * w + x] = static_cast<Pixel>((x / 3) * 5 + (y / 2) * 11);
    }
    // The screen's memory is released here, which is why copying is ruled out: two objects would
    // close the same screen.
    ~TestScreen() { screen_close(&s); }
    TestScreen(const TestScreen &) = delete;
    TestScreen &operator=(const TestScreen &) = delete;
    // Paints a rectangle in another pattern.
    void change(int x0, int y0, int x1, int y1) {
        // The right and bottom edges are exclusive, so 7, 3, 8, 4 is a single pixel. It goes from
        // 2 * 5 + 1 * 11 = 21 to 7 * 3 + 3 * 7 + 1 = 43.
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                s.pixels[y * s.width + x] = static_cast<Pixel>(x * 3 + y * 7 + 1);
    }
    // The expected colour comes from the program's own conversion, so the comparisons test
    // placement and encoding, not how a palette entry becomes RGB.
    unsigned rgb_at(int x, int y) const { return terminal_rgb(&s, s.pixels[y * s.width + x]); }
};

TerminalSetup setup_for(const Screen *s, TerminalMode mode, TerminalSize size) {
    TerminalSetup setup;
    setup.mode = mode;
    setup.size = size;
    // The layout is computed by the program too. The tests check that a painter keeps to it, not
    // that the layout itself is a good one.
    setup.layout = terminal_layout(s, &size, mode);
    return setup;
}

std::string paint(const TerminalPainter &painter, const Screen *s, Short top, Short bottom,
                  bool all) {
    // Starts from an empty string each time, so the result holds the bytes of this one paint and
    // can be checked for being empty.
    std::string out;
    painter.paint(s, top, bottom, all, &out);
    return out;
}

// Gathers six bits per character and gives out a byte whenever eight are there. For "TW" the value
// is 19 * 64 + 22 = 1238 with 12 bits; shifted right by 4 that is 77, the letter M, and 4 bits
// wait for the next character. Padding and any other characters are skipped, and bits left at the
// end are dropped.
std::vector<unsigned char> from_base64(const std::string &text) {
    std::vector<unsigned char> bytes;
    unsigned value = 0;
    int bits = 0;
    for (char c : text) {
        int d = -1;
        if (c >= 'A' && c <= 'Z') d = c - 'A';
        if (c >= 'a' && c <= 'z') d = c - 'a' + 26;
        if (c >= '0' && c <= '9') d = c - '0' + 52;
        if (c == '+') d = 62;
        if (c == '/') d = 63;
        if (d < 0) continue;
        value = (value << 6) | static_cast<unsigned>(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<unsigned char>(value >> bits));
        }
    }
    return bytes;
}

// Reads the cursor move "ESC [ row ; col H" at *at, 0-based.
bool read_move(const std::string &text, std::size_t *at, int *column, int *row) {
    int r = 0;
    int c = 0;
    // %n is reached only after the H has matched, and it is not part of sscanf's count. A used of
    // 0 therefore means that the two numbers were there but the final H was not. "ESC [ 3 ; 11 H"
    // gives row 2, column 10 and 7 bytes used.
    int used = 0;
    if (std::sscanf(text.c_str() + *at, "\x1b[%d;%dH%n", &r, &c, &used) != 2 || used == 0)
        return false;
    *at += static_cast<std::size_t>(used);
    *row = r - 1;
    *column = c - 1;
    return true;
}

// An RGB picture: the terminal's pixels, or an image.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned> rgb; // 0xRRGGBB; unset is ~0u
    unsigned at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
    unsigned &at(int x, int y) { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

// ~0u has bits above the 24 of a colour, so it equals no drawn pixel. The sixel test finds the
// picture's edges by it.
Picture blank(int width, int height) {
    return Picture{width, height,
                   std::vector<unsigned>(static_cast<std::size_t>(width) * height, ~0u)};
}

// The shell's status is 0 only when the command was found and ran well, so a missing program
// simply reads as false.
bool have_convert() {
    return std::system("convert -version >/dev/null 2>&1") == 0;
}

// Decodes one sixel image with ImageMagick.
Picture decode_sixel(const std::string &dcs) {
    const std::string dir = testing_files::temp_dir();
    const std::string six = dir + "/image.six";
    const std::string ppm = dir + "/image.ppm";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before convert opens it.
    std::ofstream(six, std::ios::binary) << dcs;
    Picture got;
    // Through PNG: ImageMagick's own colour map is applied on the way,
    // which its sixel reader leaves undone for a PPM.
    const std::string command =
        "convert sixel:" + six + " png:- | convert png:- -depth 8 ppm:" + ppm;
    // On failure the picture keeps its width of 0, which apply_sixels reports.
    if (std::system(command.c_str()) != 0) return got;
    std::ifstream in(ppm, std::ios::binary);
    std::string magic;
    int max = 0;
    in >> magic >> got.width >> got.height >> max;
    // Exactly one whitespace byte separates the header from the pixels, and >> leaves it unread.
    // Without this get every component would be off by one byte.
    in.get();
    got.rgb.resize(static_cast<std::size_t>(got.width) * got.height);
    for (unsigned &p : got.rgb) {
        unsigned char c[3] = {};
        in.read(reinterpret_cast<char *>(c), 3);
        p = (unsigned{c[0]} << 16) | (unsigned{c[1]} << 8) | c[2];
    }
    return got;
}

// The size of one character cell in pixels.
struct Cells {
    int width;
    int height;
};

// Applies every sixel image of a paint to the terminal's pixels, and
// checks that none reaches past the picture's cells.
void apply_sixels(const std::string &out, const TerminalSetup &setup, Cells cell,
                  Picture *terminal) {
    // A paint is a run of pairs, each a cursor move and then one sixel image, and nothing may
    // stand between them. An empty paint passes and leaves the terminal as it was. The function
    // returns void because the ASSERT macros need that.
    std::size_t at = 0;
    while (at < out.size()) {
        int column = 0;
        int row = 0;
        ASSERT_TRUE(read_move(out, &at, &column, &row)) << "at byte " << at;
        ASSERT_EQ(out.compare(at, 2, "\x1bP"), 0);
        const std::size_t end = out.find("\x1b\\", at);
        ASSERT_NE(end, std::string::npos);
        // The image is passed on with its two-byte terminator, hence end + 2.
        const Picture image = decode_sixel(out.substr(at, end + 2 - at));
        ASSERT_GT(image.width, 0);
        at = end + 2;
        const TerminalLayout &l = setup.layout;
        EXPECT_GE(column, l.column);
        EXPECT_GE(row, l.row);
        // Measured from the layout's left edge in pixels: an image 30 wide that starts 2 cells in,
        // with cells of 10, reaches to 50 and needs at least 5 columns.
        EXPECT_LE((column - l.column) * cell.width + image.width, l.columns * cell.width);
        EXPECT_LE((row - l.row) * cell.height + image.height, l.rows * cell.height);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                terminal->at(column * cell.width + x, row * cell.height + y) = image.at(x, y);
    }
}

// Sixel palettes give components in whole percent, which are steps of 2.55, so a colour does not
// come back exactly. For example 129 is sent as 51 percent and returns as 130. A difference of 2
// in each component is let through.
bool close_colors(unsigned a, unsigned b) {
    for (int shift : {16, 8, 0}) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d < -2 || d > 2) return false;
    }
    return true;
}

struct SizeCase {
    const char *name;
    Short screen_width;
    Short screen_height;
    TerminalSize size;
};

// In pixels the first three terminals are 1200 x 800, 800 x 480 and 640 x 408, so the small
// screens can grow while the 640 x 480 one has to shrink to fit. The last has no cell size, which
// makes cells_of fall back to the assumed one.
const SizeCase size_cases[] = {
    {"320 x 200 at 120 x 40 of 10 x 20", 320, 200, {120, 40, 10, 20}},
    {"320 x 200 at 80 x 24 of 10 x 20", 320, 200, {80, 24, 10, 20}},
    {"640 x 480 at 80 x 24 of 8 x 17", 640, 480, {80, 24, 8, 17}},
    {"320 x 200, cells unknown", 320, 200, {60, 20, 0, 0}},
};

Cells cells_of(const TerminalSize &size) {
    // The fallback uses the program's own constants. With other numbers here the pixel positions
    // of the checks would not match what was painted.
    return size.cell_width > 0 ? Cells{size.cell_width, size.cell_height}
                               : Cells{assumed_cell_width, assumed_cell_height};
}

// The picture as the terminal shows it, in the layout's box of pixels.
Picture sixel_terminal(const std::string &out, const TerminalSetup &setup) {
    const Cells cell = cells_of(setup.size);
    // The canvas covers the whole terminal and not just the picture's box, so cursor positions
    // convert directly to pixels and anything outside the picture stays unset.
    Picture terminal = blank(setup.size.columns * cell.width, setup.size.rows * cell.height);
    apply_sixels(out, setup, cell, &terminal);
    return terminal;
}

TEST(TerminalImages, SixelsShowTheScreenScaledInItsOwnColours) {
    if (!have_convert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    for (const SizeCase &c : size_cases) {
        SCOPED_TRACE(c.name);
        TestScreen screen(c.screen_width, c.screen_height);
        const TerminalSetup setup = setup_for(&screen.s, TerminalModeSixel, c.size);
        // The painters are global objects that all these tests share, so each start is paired with
        // a stop before the next test or case uses the same painter.
        sixel_painter.start(&setup);
        const std::string out = paint(sixel_painter, &screen.s, 0, screen.s.height, true);
        sixel_painter.stop();
        const Picture terminal = sixel_terminal(out, setup);
        const Cells cell = cells_of(setup.size);
        const TerminalLayout &l = setup.layout;
        const int left = l.column * cell.width;
        const int top = l.row * cell.height;
        // The picture drawn: the layout's width, and its height or up to
        // five rows less, so that the last sixel line stays in its cells.
        int height = 0;
        // The height is measured on the leftmost column, from the top down to the first unset
        // pixel, and never past the layout's last row.
        while (height < l.rows * cell.height && terminal.at(left, top + height) != ~0u)
            ++height;
        EXPECT_LE(height, l.pixel_height);
        // Cutting a height to whole sixel lines of six drops at most five rows; 400 would become
        // 396.
        EXPECT_GE(height, l.pixel_height - 5);
        EXPECT_NE(terminal.at(left + l.pixel_width - 1, top), ~0u);
        // The top row must end exactly at the layout's width: its last pixel is drawn and the one
        // to the right of it is untouched.
        EXPECT_EQ(terminal.at(left + l.pixel_width, top), ~0u);
        // Mismatches are counted and reported once, since a fault in the scaling would otherwise
        // print a failure for thousands of pixels.
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < l.pixel_width; ++x) {
                // Takes the screen pixel under the centre of the terminal's pixel. With 320 shown
                // as 640, x = 3 gives 7 * 320 / 1280 = 1.75, so column 1. Rows are scaled over the
                // height actually drawn and not the layout's, so the whole screen has to fit into
                // the shortened picture.
                const int sx =
                    static_cast<int>((2LL * x + 1) * c.screen_width / (2LL * l.pixel_width));
                const int sy = static_cast<int>((2LL * y + 1) * c.screen_height / (2LL * height));
                if (!close_colors(terminal.at(left + x, top + y), screen.rgb_at(sx, sy))) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// Kitty's images as the terminal keeps them: each image's pixels, from the
// commands that send or change them.
struct KittyImage {
    Picture picture;
    std::string keys; // of the command that placed it
};

std::string key(const std::string &keys, const std::string &name) {
    // Commas at both ends let the first and last key be found like the others, and the comma
    // before the name keeps it from matching the tail of a longer one. With "a=T,s=320" and "s",
    // the match is at 4, the value starts at 4 + 1 + 2 = 7 and ends at the comma, giving "320".
    const std::string text = "," + keys + ",";
    const std::size_t at = text.find("," + name + "=");
    if (at == std::string::npos) return "";
    const std::size_t from = at + name.size() + 2;
    return text.substr(from, text.find(',', from) - from);
}

int number(const std::string &keys, const std::string &name) {
    // A missing key gives 0, which is also the protocol's default for the offsets x and y.
    return std::atoi(key(keys, name).c_str());
}

// Takes one paint apart: a single cursor move and then a single command, which may be split into
// chunks. The image is kept by the caller between paints, so that a later edit lands on the pixels
// sent earlier.
void apply_kitty(const std::string &out, const TerminalSetup &setup, KittyImage *image) {
    std::size_t at = 0;
    int column = 0;
    int row = 0;
    ASSERT_TRUE(read_move(out, &at, &column, &row));
    EXPECT_EQ(column, setup.layout.column);
    EXPECT_EQ(row, setup.layout.row);
    std::string keys;
    std::string payload;
    bool more = true;
    while (more) {
        ASSERT_EQ(out.compare(at, 3, "\x1b_G"), 0) << "at byte " << at;
        const std::size_t end = out.find("\x1b\\", at);
        const std::size_t semicolon = out.find(';', at);
        ASSERT_LT(semicolon, end);
        const std::string chunk_keys = out.substr(at + 3, semicolon - at - 3);
        // The first chunk carries the keys of the whole command; those after it have little more
        // than m, so they must not replace the first ones.
        if (keys.empty()) keys = chunk_keys;
        // The protocol allows at most 4096 bytes of payload in a chunk.
        EXPECT_LE(end - semicolon - 1, 4096u);
        payload += out.substr(semicolon + 1, end - semicolon - 1);
        // m=1 announces another chunk. A command sent in one piece may leave m out, which reads as
        // "" and ends the loop.
        more = key(chunk_keys, "m") == "1";
        at = end + 2;
    }
    EXPECT_EQ(at, out.size());
    EXPECT_EQ(key(keys, "q"), "2") << "the terminal must not answer";
    EXPECT_EQ(key(keys, "f"), "24");
    // The chunks are pieces of one base64 text, so decoding waits until they are joined.
    std::vector<unsigned char> rgb = from_base64(payload);
    const int w = number(keys, "s");
    const int h = number(keys, "v");
    if (key(keys, "o") == "z") {
        // Deflated, in zlib's wrapping.
        std::vector<unsigned char> packed = rgb;
        // The buffer has exactly the size that s and v promise. With no place given for the actual
        // size, libdeflate reports an error if the data fills less than the buffer, so a short
        // picture fails as well as a long one.
        rgb.assign(static_cast<std::size_t>(w) * h * 3, 0);
        libdeflate_decompressor *d = libdeflate_alloc_decompressor();
        ASSERT_NE(d, nullptr);
        const libdeflate_result result = libdeflate_zlib_decompress(
            d, packed.data(), packed.size(), rgb.data(), rgb.size(), nullptr);
        libdeflate_free_decompressor(d);
        ASSERT_EQ(result, LIBDEFLATE_SUCCESS);
    }
    // Matters for a payload that was not deflated, whose length has not been checked yet; the copy
    // below relies on it.
    ASSERT_EQ(rgb.size(), static_cast<std::size_t>(w) * h * 3);
    int x0 = 0;
    int y0 = 0;
    // T sends and places a new image, which replaces whatever was there, whatever its size. The
    // other branch accepts f, an edit of a rectangle in frame 1 of the image already placed, so it
    // needs an earlier T with the same id.
    if (key(keys, "a") == "T") {
        image->keys = keys;
        image->picture = blank(w, h);
        EXPECT_EQ(key(keys, "C"), "1") << "the cursor must stay";
    } else {
        ASSERT_EQ(key(keys, "a"), "f");
        EXPECT_EQ(key(keys, "r"), "1");
        EXPECT_EQ(key(keys, "i"), key(image->keys, "i"));
        x0 = number(keys, "x");
        y0 = number(keys, "y");
        // These have to be ASSERTs: the loop below writes into the picture and must not start with
        // a rectangle that sticks out.
        ASSERT_LE(x0 + w, image->picture.width);
        ASSERT_LE(y0 + h, image->picture.height);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char *p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
            image->picture.at(x0 + x, y0 + y) =
                (unsigned{p[0]} << 16) | (unsigned{p[1]} << 8) | p[2];
        }
}

// Compares exactly and one to one, since kitty and iTerm2 are sent the screen unscaled and with
// full 8-bit components. The sizes are asserted first because the loop uses the picture's
// coordinates on the screen.
void expect_screen(const Picture &picture, const TestScreen &screen) {
    ASSERT_EQ(picture.width, screen.s.width);
    ASSERT_EQ(picture.height, screen.s.height);
    int wrong = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (picture.at(x, y) != screen.rgb_at(x, y)) ++wrong;
    EXPECT_EQ(wrong, 0);
}

TEST(TerminalImages, KittyGetsTheScreenAtItsOwnSizeScaledToTheCells) {
    std::string placed;
    for (const SizeCase &c : size_cases) {
        SCOPED_TRACE(c.name);
        TestScreen screen(c.screen_width, c.screen_height);
        const TerminalSetup setup = setup_for(&screen.s, TerminalModeKitty, c.size);
        kitty_painter.start(&setup);
        KittyImage image;
        apply_kitty(paint(kitty_painter, &screen.s, 0, screen.s.height, true), setup, &image);
        kitty_painter.stop();
        expect_screen(image.picture, screen);
        // The stretching is left to the terminal: c and r name the box of cells it has to fill.
        EXPECT_EQ(number(image.keys, "c"), setup.layout.columns);
        EXPECT_EQ(number(image.keys, "r"), setup.layout.rows);
        // Kept past the loop so that the id can be compared with the one in the leave text.
        placed = image.keys;
    }
    // Leaving deletes the image the player placed.
    const std::string leave = kitty_painter.leave;
    EXPECT_EQ(leave.rfind("\x1b_Ga=d,", 0), 0u);
    // The comma after the id keeps 1 from being found inside 12.
    EXPECT_NE(leave.find(",i=" + key(placed, "i") + ","), std::string::npos);
}

// iTerm2's image: a PNG file, placed in the layout's box of cells.
struct ItermImage {
    PngImage png;
    std::string keys;
};

// Returns a value, so it can use only EXPECT and has to leave by hand when a delimiter is missing.
// The sequence is a cursor move, the head, keys, a colon, base64 data and a BEL as the last byte.
ItermImage decode_iterm(const std::string &out, const TerminalSetup &setup) {
    ItermImage image;
    std::size_t at = 0;
    int column = 0;
    int row = 0;
    EXPECT_TRUE(read_move(out, &at, &column, &row));
    EXPECT_EQ(column, setup.layout.column);
    EXPECT_EQ(row, setup.layout.row);
    const std::string head = "\x1b]1337;File=";
    EXPECT_EQ(out.compare(at, head.size(), head), 0);
    const std::size_t colon = out.find(':', at);
    const std::size_t end = out.find('\a', at);
    EXPECT_EQ(end + 1, out.size());
    if (colon == std::string::npos || end == std::string::npos) return image;
    std::string keys = out.substr(at + head.size(), colon - at - head.size());
    // iTerm2 separates its keys with semicolons; as commas they can be read with key and number.
    for (char &ch : keys)
        if (ch == ';') ch = ',';
    image.keys = keys;
    const std::vector<unsigned char> file = from_base64(out.substr(colon + 1, end - colon - 1));
    // The size key counts the bytes of the file, not of its base64 text.
    EXPECT_EQ(number(keys, "size"), static_cast<int>(file.size()));
    const std::string path = testing_files::temp_dir() + "/image.png";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(file.data()),
               static_cast<std::streamsize>(file.size()));
    image.png = png_read(path);
    return image;
}

void expect_screen(const PngImage &png, const TestScreen &screen) {
    ASSERT_TRUE(png.ok) << png.error;
    Picture picture = blank(static_cast<int>(png.width), static_cast<int>(png.height));
    for (std::size_t i = 0; i < picture.rgb.size(); ++i) {
        // The PNG is indexed, with three palette bytes for each entry: index 10 uses bytes 30, 31
        // and 32. The assertion below stops an index beyond a short palette before it is read.
        const std::size_t c = png.pixels[i] * 3u;
        ASSERT_LT(c + 2, png.palette.size());
        picture.rgb[i] = (unsigned{png.palette[c]} << 16) | (unsigned{png.palette[c + 1]} << 8) |
                         png.palette[c + 2];
    }
    expect_screen(picture, screen);
}

TEST(TerminalImages, ItermGetsAPngOfTheScreenScaledToTheCells) {
    for (const SizeCase &c : size_cases) {
        SCOPED_TRACE(c.name);
        TestScreen screen(c.screen_width, c.screen_height);
        const TerminalSetup setup = setup_for(&screen.s, TerminalModeIterm, c.size);
        iterm_painter.start(&setup);
        const ItermImage image =
            decode_iterm(paint(iterm_painter, &screen.s, 0, screen.s.height, true), setup);
        iterm_painter.stop();
        expect_screen(image.png, screen);
        EXPECT_EQ(number(image.keys, "width"), setup.layout.columns);
        EXPECT_EQ(number(image.keys, "height"), setup.layout.rows);
        // The layout has already worked out the 4:3 shape. If the terminal kept the file's own 320
        // x 200 proportions, the picture would not fill its box.
        EXPECT_EQ(key(image.keys, "preserveAspectRatio"), "0");
        EXPECT_EQ(key(image.keys, "inline"), "1");
    }
}

// A change, as a rectangle of the screen, and the rows the display says.
struct ChangeCase {
    const char *name;
    int x0, y0, x1, y1;
};

// Edges are exclusive, so the corner case ends at 320 and 200, touching the last column and row.
// The single pixel is the smallest possible change, and whole rows have no unchanged columns to
// leave out.
const ChangeCase change_cases[] = {
    {"a small rectangle", 100, 50, 140, 62},
    {"one pixel", 7, 3, 8, 4},
    {"the bottom right corner", 300, 190, 320, 200},
    {"whole rows", 0, 120, 320, 130},
};

TEST(TerminalImages, APaintOfAChangeMakesTheTerminalShowTheNewScreen) {
    const bool sixels = have_convert();
    // The second terminal is 720 x 408 pixels, where 200 screen rows do not divide evenly, so the
    // edges of a change fall between the terminal's pixels.
    for (const TerminalSize size : {TerminalSize{120, 40, 10, 20}, TerminalSize{80, 24, 9, 17}})
        for (const ChangeCase &c : change_cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(size.columns));
            TestScreen before(320, 200);
            // Both screens start out equal, and the painter is handed the second as if the first
            // had been altered. They have the same size, so one setup serves both.
            TestScreen after(320, 200);
            after.change(c.x0, c.y0, c.x1, c.y1);
            {
                const TerminalSetup setup = setup_for(&before.s, TerminalModeKitty, size);
                kitty_painter.start(&setup);
                KittyImage image;
                apply_kitty(paint(kitty_painter, &before.s, 0, 200, true), setup, &image);
                // The painter is told the rows but not the columns, so it has to find the left and
                // right edges by comparing with what it painted before.
                const std::string change = paint(kitty_painter, &after.s, static_cast<Short>(c.y0),
                                                 static_cast<Short>(c.y1), false);
                apply_kitty(change, setup, &image);
                // The small rectangle must be sent 40 wide, 140 - 100, and not as full rows of
                // 320. number stops at the first character that is no digit, so the rest of the
                // command does no harm.
                EXPECT_EQ(number(change.substr(change.find("\x1b_G")), "s"), c.x1 - c.x0);
                kitty_painter.stop();
                expect_screen(image.picture, after);
            }
            {
                const TerminalSetup setup = setup_for(&before.s, TerminalModeIterm, size);
                iterm_painter.start(&setup);
                // The text is dropped: this paint just gives the painter an earlier picture to
                // compare the next one with.
                paint(iterm_painter, &before.s, 0, 200, true);
                const ItermImage image =
                    decode_iterm(paint(iterm_painter, &after.s, static_cast<Short>(c.y0),
                                       static_cast<Short>(c.y1), false),
                                 setup);
                iterm_painter.stop();
                // The second paint is decoded without the first, so for iTerm2 even a small change
                // must arrive as a complete PNG.
                expect_screen(image.png, after);
            }
            if (sixels) {
                const TerminalSetup setup = setup_for(&before.s, TerminalModeSixel, size);
                sixel_painter.start(&setup);
                const std::string full = paint(sixel_painter, &before.s, 0, 200, true);
                Picture terminal = sixel_terminal(full, setup);
                const std::string change = paint(sixel_painter, &after.s, static_cast<Short>(c.y0),
                                                 static_cast<Short>(c.y1), false);
                EXPECT_LT(change.size(), full.size());
                apply_sixels(change, setup, cells_of(size), &terminal);
                sixel_painter.stop();
                // A restart makes the painter forget what it has shown, so the next paint is a
                // full one and serves as the reference.
                sixel_painter.start(&setup);
                const Picture want =
                    sixel_terminal(paint(sixel_painter, &after.s, 0, 200, true), setup);
                sixel_painter.stop();
                // No tolerance is needed, as both pictures went through the same palette rounding
                // and decoder. Unset pixels are compared too, so an update that spills outside the
                // picture shows up.
                EXPECT_TRUE(terminal.rgb == want.rgb);
            }
        }
}

TEST(TerminalImages, NothingChangedWritesNothing) {
    TestScreen screen(320, 200);
    for (const TerminalPainter *painter : {&kitty_painter, &sixel_painter, &iterm_painter}) {
        const TerminalSetup setup =
            setup_for(&screen.s, TerminalModeSixel, TerminalSize{80, 24, 10, 20});
        painter->start(&setup);
        // Straight after start the terminal shows nothing, so even a paint that is not asked for
        // everything must write.
        EXPECT_FALSE(paint(*painter, &screen.s, 0, 200, false).empty());
        EXPECT_TRUE(paint(*painter, &screen.s, 0, 200, false).empty());
        EXPECT_TRUE(paint(*painter, &screen.s, 10, 20, false).empty());
        // A change of colours draws the whole picture again.
        screen.s.colors[screen.s.pixels[0]].r ^= 1;
        // No rows are named and all is false, so the painter must notice the palette by itself.
        // The altered entry is that of the first pixel, which makes sure that it is one in use.
        EXPECT_FALSE(paint(*painter, &screen.s, 0, 0, false).empty());
        // The second flip restores the colour, so the next painter starts from the same screen.
        screen.s.colors[screen.s.pixels[0]].r ^= 1;
        painter->stop();
    }
}

// A screen of another size (the next file of a list) is drawn whole, even
// when only some rows are said to have changed.
TEST(TerminalImages, AScreenOfAnotherSizeIsDrawnWhole) {
    TestScreen first(320, 200);
    TestScreen second(160, 100);
    const TerminalSetup setup =
        setup_for(&first.s, TerminalModeKitty, TerminalSize{80, 24, 10, 20});
    kitty_painter.start(&setup);
    KittyImage image;
    apply_kitty(paint(kitty_painter, &first.s, 0, 200, true), setup, &image);
    // A whole image resets the picture to 160 x 100. An edit of rows 10 to 20 would leave it at
    // 320 x 200 and fail the size check below.
    apply_kitty(paint(kitty_painter, &second.s, 10, 20, false), setup, &image);
    kitty_painter.stop();
    expect_screen(image.picture, second);
    iterm_painter.start(&setup);
    paint(iterm_painter, &first.s, 0, 200, true);
    expect_screen(decode_iterm(paint(iterm_painter, &second.s, 10, 20, false), setup).png, second);
    iterm_painter.stop();
}

// a.fli played through the painters, frame by frame, with the rows the
// reader says changed: what the terminal shows follows the screen.
TEST(TerminalImages, ASampleIsFollowedFrameByFrame) {
    if (testing_files::samples_dir().empty()) GTEST_SKIP() << "no sample flics beside the checkout";
    const std::string name = testing_files::samples_dir() + "/real/a.fli";
    Flic flic{};
    ASSERT_EQ(flic_open(&flic, name.c_str()), Success);
    TestScreen screen(320, 200);
    const TerminalSize size{120, 40, 10, 20};
    const TerminalSetup kitty_setup = setup_for(&screen.s, TerminalModeKitty, size);
    const TerminalSetup sixel_setup = setup_for(&screen.s, TerminalModeSixel, size);
    kitty_painter.start(&kitty_setup);
    const bool sixels = have_convert();
    if (sixels) sixel_painter.start(&sixel_setup);
    KittyImage image;
    Picture terminal;
    // Sixels are decoded by another program, one image at a time: a few
    // dozen frames say enough.
    const int sixel_frames = 30;
    for (int frame = 0; frame < flic.head.frames; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame + 1));
        ASSERT_EQ(flic_next_frame(&flic, &screen.s), Success);
        Short top = 0;
        Short bottom = 0;
        Boolean colors = 0;
        screen_take_changes(&screen.s, &top, &bottom, &colors);
        // A new palette can alter pixels in rows whose indices stayed the same, so the changed
        // rows alone are not enough. The first frame has no earlier picture to build on.
        const bool all = frame == 0 || colors != 0;
        const std::string kitty = paint(kitty_painter, &screen.s, top, bottom, all);
        // A frame without changes may write nothing, and apply_kitty insists on a cursor move. The
        // comparison below is made all the same, since the picture must still match the screen.
        if (!kitty.empty()) apply_kitty(kitty, kitty_setup, &image);
        expect_screen(image.picture, screen);
        if (sixels && frame < sixel_frames) {
            // No test for empty output is needed here: apply_sixels does nothing with an empty
            // text.
            const std::string out = paint(sixel_painter, &screen.s, top, bottom, all);
            if (frame == 0)
                terminal = sixel_terminal(out, sixel_setup);
            else
                apply_sixels(out, sixel_setup, cells_of(size), &terminal);
        }
        // After the last sixel frame the picture built up from updates is compared with one full
        // paint by a restarted painter, so an error left behind by any of the 30 frames shows
        // unless a later one covered it.
        if (sixels && frame == sixel_frames - 1) {
            sixel_painter.stop();
            sixel_painter.start(&sixel_setup);
            const Picture want =
                sixel_terminal(paint(sixel_painter, &screen.s, 0, 200, true), sixel_setup);
            sixel_painter.stop();
            EXPECT_TRUE(terminal.rgb == want.rgb);
        }
        // An ASSERT inside a helper leaves just that helper, so the loop has to look for it.
        // Breaking out, rather than returning, still stops the painter and closes the flic.
        if (HasFatalFailure()) break;
    }
    kitty_painter.stop();
    flic_close(&flic);
}

} // namespace
