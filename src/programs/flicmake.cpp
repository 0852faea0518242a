// flicmake [options] -o OUT.flc INPUT...: makes a flic from PNG frames, an
// animated GIF or another flic, checks it by decoding it through the reader,
// and only then puts it in place.
#include "command_line.h"
#include "flic.h"
#include "flic_encoder.h"
#include "frame_output.h"
#include "image_input.h"
#include "output_file.h"
#include "progress.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char program[] = "flicmake";
const char usage_line[] = "usage: flicmake [OPTION]... -o OUT.flc INPUT...\n";

struct Options {
    const char *output = nullptr;
    Long speed_ms = -1; // -1: the input's own
    bool fli = false;   // an FLI is written: --fli, or an output named .fli
    bool flc = false;   // --flc
    bool fli_by_name = false;
    InputColor background{0, 0, 0}; // under pixels that are not fully opaque
    bool background_given = false;
    InputQuantize quantize; // --colors, --dither, --palette-per-frame
    bool quiet = false;     // -q: no progress line, no warnings
    std::vector<std::string> inputs;
};

int help() {
    std::fputs(usage_line, stdout);
    std::fputs("Makes a flic from PNG frames (a folder of them, taken in name order, or a\n"
               "list of files), from one animated GIF or from one flic (made again, in\n"
               "the smallest form), and checks it by decoding it.\n"
               "\n"
               "  -o, --output=FILE  the flic to write (-: standard output)\n"
               "      --speed=MS     milliseconds per frame, 1 to 65535 (default: a flic's\n"
               "                     own, a GIF's own delay when all its frames share\n"
               "                     one, the time flic2png recorded in the first PNG,\n"
               "                     else 70)\n"
               "      --background=COLOR\n"
               "                     the colour under pixels that are not opaque:\n"
               "                     #RRGGBB, RRGGBB, black or white (default black)\n"
               "      --colors=N     reduce the colours to at most N, 2 to 256 (libimagequant),\n"
               "                     for pictures of more than 256 colours\n"
               "      --dither       dither the reduced colours (with --colors)\n"
               "      --palette-per-frame\n"
               "                     reduce each frame to a colour table of its own (with\n"
               "                     --colors; default: one table for all the frames)\n"
               "      --fli          write an FLI (320x200 frames only) instead of an FLC\n"
               "      --flc          write an FLC (the default, unless OUT ends in .fli)\n"
               "  -q, --quiet        no progress line and no warnings; errors still print\n"
               "  -h, --help         show this help and exit\n"
               "  -V, --version      show the version and exit\n",
               stdout);
    return 0;
}

int usage_error(const char *text) {
    std::fprintf(stderr, "%s: %s\n", program, text);
    std::fputs(usage_line, stderr);
    return command_line_try_help(program);
}

int fail(const std::string &text) {
    std::fprintf(stderr, "%s: %s\n", program, text.c_str());
    return 1;
}

// Empty when text is a time per frame a flic can hold and a player can
// keep; otherwise why not. A speed of 0 asks for no wait at all, and more
// than FlicMaxFrameMillis is more than any program here plays.
std::string parse_speed(const char *text, Long *speed) {
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno == 0 && end != text && *end == '\0' && v == 0)
        return "--speed 0 would ask for no wait between frames: give 1 to " +
               std::to_string(FlicMaxFrameMillis) + " milliseconds";
    if (errno != 0 || end == text || *end != '\0' || v < 1 || v > FlicMaxFrameMillis)
        return "--speed takes milliseconds from 1 to " + std::to_string(FlicMaxFrameMillis);
    *speed = static_cast<Long>(v);
    return {};
}

// The number of colours --colors takes: 2 to 256.
bool parse_colors(const char *text, int *colors) {
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < 2 || v > ColorCount) return false;
    *colors = static_cast<int>(v);
    return true;
}

// A colour as --background takes it: #RRGGBB or RRGGBB in hexadecimal,
// or black or white.
bool parse_color(const char *text, InputColor *color) {
    if (std::strcmp(text, "black") == 0) {
        *color = InputColor{0, 0, 0};
        return true;
    }
    if (std::strcmp(text, "white") == 0) {
        *color = InputColor{255, 255, 255};
        return true;
    }
    const char *hex = text[0] == '#' ? text + 1 : text;
    if (std::strlen(hex) != 6 || std::strspn(hex, "0123456789abcdefABCDEF") != 6) return false;
    const unsigned long v = std::strtoul(hex, nullptr, 16);
    *color =
        InputColor{static_cast<Uchar>(v >> 16), static_cast<Uchar>(v >> 8), static_cast<Uchar>(v)};
    return true;
}

std::string color_text(InputColor c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", c.r, c.g, c.b);
    return text;
}

// The output name's extension in lower case; empty for standard output.
std::string output_extension(const char *output) {
    if (std::strcmp(output, "-") == 0) return {};
    std::string ext = std::filesystem::path(output).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return ext;
}

// The kind of flic to write: --fli or --flc, else the output name's
// extension (.fli or .flc, in any case), else an FLC. -1 to go on;
// otherwise the exit status of a contradiction.
int choose_kind(Options *o) {
    const std::string ext = output_extension(o->output);
    const std::string name = flic_printable_name(o->output);
    if (o->fli && o->flc) return usage_error("--fli and --flc contradict each other");
    if (o->fli && ext == ".flc")
        return usage_error(
            ("--fli contradicts the output name " + name + " (an FLC name)").c_str());
    if (o->flc && ext == ".fli")
        return usage_error(
            ("--flc contradicts the output name " + name + " (an FLI name)").c_str());
    if (!o->fli && !o->flc && ext == ".fli") o->fli = o->fli_by_name = true;
    return -1;
}

const char short_options[] = ":hVqo:";
enum : int { OptFli = 256, OptFlc, OptSpeed, OptBackground, OptColors, OptDither, OptPerFrame };
const option long_options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"output", required_argument, nullptr, 'o'},
    {"quiet", no_argument, nullptr, 'q'},
    {"fli", no_argument, nullptr, OptFli},
    {"flc", no_argument, nullptr, OptFlc},
    {"speed", required_argument, nullptr, OptSpeed},
    {"background", required_argument, nullptr, OptBackground},
    {"colors", required_argument, nullptr, OptColors},
    {"dither", no_argument, nullptr, OptDither},
    {"palette-per-frame", no_argument, nullptr, OptPerFrame},
    {nullptr, 0, nullptr, 0},
};

// The usage error of an option given without its value.
int missing_value(int option) {
    switch (option) {
    case 'o':
        return usage_error("option '-o' needs a file name");
    case OptSpeed:
        return usage_error("option '--speed' needs a value");
    case OptColors:
        return usage_error("option '--colors' needs a number");
    default:
        return usage_error("option '--background' needs a colour");
    }
}

// -1 to go on; otherwise the exit status.
int parse(int argc, char **argv, Options *o) {
    CommandLine line;
    command_line_begin(&line, argc, argv, short_options, long_options);
    for (int found; (found = command_line_next(&line)) != -1;) {
        switch (found) {
        case 'h':
            return help();
        case 'V':
            return command_line_version(program);
        case OptFli:
            o->fli = true;
            break;
        case OptFlc:
            o->flc = true;
            break;
        case 'o':
            o->output = optarg;
            break;
        case 'q':
            o->quiet = true;
            break;
        case OptSpeed:
            if (const std::string why = parse_speed(optarg, &o->speed_ms); !why.empty())
                return usage_error(why.c_str());
            break;
        case OptBackground:
            if (!parse_color(optarg, &o->background))
                return usage_error("--background takes #RRGGBB, RRGGBB, black or white");
            o->background_given = true;
            break;
        case OptColors:
            if (!parse_colors(optarg, &o->quantize.colors))
                return usage_error("--colors takes a number of colours from 2 to 256");
            break;
        case OptDither:
            o->quantize.dither = true;
            break;
        case OptPerFrame:
            o->quantize.per_frame = true;
            break;
        case ':':
            return missing_value(optopt);
        default:
            return command_line_unknown_option(program, line.arg);
        }
    }
    o->inputs.assign(argv + optind, argv + argc);
    if (o->output == nullptr || *o->output == '\0') return usage_error("no output given (-o)");
    if (o->inputs.empty()) return usage_error("no input given");
    if (o->quantize.colors == 0 && o->quantize.dither)
        return usage_error("--dither needs --colors N");
    if (o->quantize.colors == 0 && o->quantize.per_frame)
        return usage_error("--palette-per-frame needs --colors N");
    return choose_kind(o);
}

// Every input file, each PNG of an input folder included: OUT may be none
// of them.
std::vector<std::string> input_files(const Options *o) {
    std::vector<std::string> files;
    if (!input_list_files(&o->inputs, &files)) files = o->inputs;
    return files;
}

// Where the flic goes as it is coded: OUT's temporary, or, for a pipe, a
// device or standard output (which take only bytes already checked), a
// spool file of flicmake's own, copied to OUT once checked. Either way the
// flic is never held whole in memory. Whatever is left when the record goes
// (a failure, memory running out) is removed.
struct Destination {
    OutputFile out;
    OutputFile spool; // open when out.direct
    ~Destination() {
        output_file_discard(&spool);
        output_file_discard(&out);
    }
};

std::FILE *destination_file(Destination *d) {
    return d->out.direct ? d->spool.file : d->out.file;
}

int destination_open(Destination *d, const Options *o) {
    std::string error;
    if (!output_file_open(&d->out, o->output, input_files(o), true, &error)) return fail(error);
    if (d->out.direct && !output_file_open_spool(&d->spool, program, &error)) return fail(error);
    return 0;
}

// Copies the spool to OUT; 0, or the errno of what failed.
int copy_spool(Destination *d) {
    const int fd = open(d->spool.temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    std::vector<Uchar> block(std::size_t{1} << 16);
    int error = 0;
    for (;;) {
        const ssize_t n = read(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : 0;
            break;
        }
        if (!output_file_write(&d->out, block.data(), static_cast<std::size_t>(n))) {
            error = errno;
            break;
        }
    }
    close(fd);
    return error;
}

// Checks the flic written, frame by frame through the reader against the
// digests, and only then puts it in place (or copies it to a pipe).
int destination_finish(Destination *d, const EncodeParams *params,
                       const std::vector<FrameDigest> *digests) {
    std::string error;
    const std::string out_name = flic_printable_name(d->out.name.c_str());
    const std::string &written = d->out.direct ? d->spool.temp : d->out.temp;
    if (!flic_encode_check_digests(written.c_str(), params, digests, &error))
        return fail(out_name + ": " + error);
    if (d->out.direct) {
        if (const int code = copy_spool(d); code != 0)
            return fail(out_name + ": " + std::strerror(code));
        output_file_discard(&d->spool);
    }
    if (!output_file_commit(&d->out, &error)) return fail(error);
    return 0;
}

// The time per frame when nothing gives one.
constexpr Long default_speed_ms = 70;

// Path names the input the warning is about, or is empty when it is about
// all of them.
void warn_default_speed(const Options *o, const std::string &path, const std::string &why) {
    if (o->quiet) return;
    const std::string about = path.empty() ? std::string() : path + ": ";
    std::fprintf(stderr, "%s: %swarning: %s: %ld ms a frame (use --speed)\n", program,
                 about.c_str(), why.c_str(), static_cast<long>(default_speed_ms));
}

// The speed, read once the first frame is: --speed, else a GIF's one delay,
// else the time per frame that flic2png recorded in the first PNG, else the
// default (*defaulted set, for the warning).
bool choose_speed(const Options *o, const InputReader *r, const std::string &first, Long *speed,
                  bool *defaulted) {
    *speed = o->speed_ms;
    *defaulted = false;
    if (*speed < 0 && r->from_gif) {
        if (r->gif_delay_ms < 0) {
            fail(first + ": the frames' delays differ; give the speed with --speed");
            return false;
        }
        *speed = std::min<Long>(r->gif_delay_ms, FlicMaxFrameMillis);
        // A delay of 0, which viewers each replace with a wait of their
        // own, would ask a player for no wait at all.
        if (*speed == 0) {
            if (!o->quiet)
                std::fprintf(stderr,
                             "%s: %s: warning: the GIF gives its frames no delay; %ld ms a frame "
                             "(give another with --speed)\n",
                             program, first.c_str(), static_cast<long>(default_speed_ms));
            *speed = default_speed_ms;
        }
    }
    if (*speed < 0 && r->png_frame_time.units > 0)
        *speed = input_speed_ms(r->png_frame_time, o->fli);
    if (*speed < 0) {
        *speed = default_speed_ms;
        *defaulted = true;
    }
    return true;
}

// Empty when frames of this size can be written as the kind of flic asked
// for; otherwise why not, after the printable name of the input: an FLI
// holds only 320 x 200 frames.
std::string fli_size_refusal(const Options *o, const std::string &input, Ushort width,
                             Ushort height) {
    if (!o->fli || (width == 320 && height == 200)) return {};
    return input + (o->fli_by_name ? ": an FLI (the output's name ends in .fli)" : ": --fli") +
           " needs 320x200 frames, not " + std::to_string(width) + "x" + std::to_string(height);
}

// Says once, for the first input that had them, that pixels which were
// not fully opaque were laid onto the background.
void warn_flattened(const Options *o, const InputReader *r, bool *said) {
    if (*said || r->flattened.empty() || o->quiet) return;
    *said = true;
    std::fprintf(stderr, "%s: %s: warning: transparency flattened onto %s%s\n", program,
                 flic_printable_name(r->flattened.c_str()).c_str(),
                 color_text(o->background).c_str(),
                 o->background_given ? "" : " (choose the colour with --background)");
}

// Reads the frames one at a time and codes each as it comes into the
// destination: what is held is the frame being read, the encoder's first
// and previous frames and a digest a frame.
int code_frames(const Options *o, InputReader *r, FlicEncoder *enc, Destination *d,
                EncodeParams *params) {
    std::string error;
    const std::string first = flic_printable_name(o->inputs.front().c_str());
    EncodeFrame frame{};
    bool done = false;
    bool flattened_said = false;
    input_set_background(r, o->background);
    input_set_quantize(r, &o->quantize);
    // The warning comes before an error, which the flattening may cause
    // (more than 256 colours).
    const bool first_read = input_next_frame(r, &frame, &done, &error);
    warn_flattened(o, r, &flattened_said);
    if (!first_read) return fail(error);
    Long speed = 0;
    bool defaulted = false;
    if (!choose_speed(o, r, first, &speed, &defaulted)) return 1;
    if (const std::string why = fli_size_refusal(o, first, r->width, r->height); !why.empty())
        return fail(why);
    *params = EncodeParams{r->width, r->height, speed, o->fli};
    const std::string out_name = flic_printable_name(o->output);
    if (!flic_encoder_begin(enc, params, nullptr, &error)) return fail(out_name + ": " + error);
    flic_encoder_write_to(enc, destination_file(d));
    Progress progress;
    progress_begin(&progress, program, out_name, o->quiet);
    for (unsigned added = 1; !done; ++added) {
        if (!flic_encoder_add(enc, &frame, &error))
            return progress_end(&progress), fail(out_name + ": " + error);
        progress_update(&progress, added, static_cast<unsigned>(r->frame_count));
        const bool read = input_next_frame(r, &frame, &done, &error);
        if (!read || (!flattened_said && !r->flattened.empty())) progress_end(&progress);
        warn_flattened(o, r, &flattened_said);
        if (!read) return fail(error);
    }
    progress_end(&progress);
    if (r->lossy_colors > 0 && !o->quiet)
        std::fprintf(stderr,
                     "%s: warning: colours whose two low bits are lost (a flic keeps six "
                     "bits a component): %ld\n",
                     program, static_cast<long>(r->lossy_colors));
    if (defaulted) warn_default_speed(o, "", "no frame time given");
    std::vector<Uchar> held; // stays empty: the flic went to the destination
    if (!flic_encoder_finish(enc, &held, &error)) return fail(out_name + ": " + error);
    return 0;
}

// A flic made again: the frames of one pass that the reader decodes, as
// flic2png writes them, coded as they come.
struct Remake {
    const Options *o = nullptr;
    std::string in_name, out_name; // printable
    FlicEncoder enc;
    EncodeParams params{};
    EncodeFrame frame{};
    Destination *destination = nullptr;
    std::string defaulted; // why the default speed was taken; empty when it was not
};

struct RemakeOptions {
    Remake *remake;
};

// The speed: --speed, else the flic's own time per frame in the output's
// unit, else the default.
Long remake_speed(Remake *m, const Flic *flic) {
    if (m->o->speed_ms >= 0) return m->o->speed_ms;
    const FlicFrameTime time = flic_frame_time(flic);
    if (flic_speed_kind(time) == FlicSpeedFine) return input_speed_ms(time, m->o->fli);
    m->defaulted = "the speed field (" + std::to_string(time.units) +
                   ") gives no time per frame a player can keep";
    return default_speed_ms;
}

void *remake_open(const OutputParams *p, std::string *error) {
    Remake *m = static_cast<const RemakeOptions *>(p->options)->remake;
    const auto width = static_cast<Ushort>(p->width);
    const auto height = static_cast<Ushort>(p->height);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (std::string why = fli_size_refusal(m->o, m->in_name, width, height); !why.empty()) {
        *error = std::move(why);
        return nullptr;
    }
    const long long frames = std::max<long long>(p->flic->head.frames, 1);
    if (static_cast<long long>(width) * height > InputPixelBudget / frames) {
        *error = m->in_name + ": " + std::to_string(frames) + " frames of " + size +
                 " are more than flicmake takes (" + std::to_string(InputPixelBudget) +
                 " pixels of frames)";
        return nullptr;
    }
    m->params = EncodeParams{width, height, remake_speed(m, p->flic), m->o->fli};
    // An FLC keeps its pixels' shape as the file gives it; an FLI has none.
    if (p->flic->head.type == FLC_TYPE) {
        m->params.aspect_given = true;
        m->params.aspect_dx = p->flic->head.aspect_dx;
        m->params.aspect_dy = p->flic->head.aspect_dy;
    }
    std::string why;
    if (!flic_encoder_begin(&m->enc, &m->params, nullptr, &why)) {
        *error = m->out_name + ": " + why;
        return nullptr;
    }
    flic_encoder_write_to(&m->enc, destination_file(m->destination));
    return m;
}

bool remake_write_frame(void *state, unsigned, const Screen *screen, const FrameChange *,
                        std::string *error) {
    auto *m = static_cast<Remake *>(state);
    const std::size_t pixels = std::size_t(screen->width) * std::size_t(screen->height);
    m->frame.pixels.assign(screen->pixels, screen->pixels + pixels);
    std::memcpy(m->frame.colors, screen->colors, sizeof m->frame.colors);
    std::string why;
    if (flic_encoder_add(&m->enc, &m->frame, &why)) return true;
    *error = m->out_name + ": " + why;
    return false;
}

bool remake_close(void *state, bool keep, std::string *error) {
    auto *m = static_cast<Remake *>(state);
    std::string why;
    std::vector<Uchar> held; // stays empty: the flic went to the destination
    if (!keep || flic_encoder_finish(&m->enc, &held, &why)) return true;
    *error = m->out_name + ": " + why;
    return false;
}

const OutputDriver remake_output = {"flic", remake_open, remake_write_frame, remake_close};

// Makes the flic at path again through the one conversion loop of
// flic2png: a regular file from the disk, a pipe or standard input from
// its bytes as they were read (the file layer serves the path from them, so
// that it is read once).
int remake_flic(const Options *o, const std::string &path, std::vector<Uchar> bytes) {
    Destination destination;
    if (const int status = destination_open(&destination, o); status != 0) return status;
    Remake remake;
    remake.o = o;
    remake.destination = &destination;
    remake.in_name = flic_printable_name(path.c_str());
    remake.out_name = flic_printable_name(o->output);
    // Bytes read ahead (a pipe's, standard input's) are served under the
    // path; a regular file is read again from the disk.
    if (!bytes.empty() &&
        file_keep_in_memory(path.c_str(), bytes.data(), static_cast<Ulong>(bytes.size())) < 0)
        return fail(remake.in_name + ": " + flic_err_string(ErrNoMemory));
    bytes = std::vector<Uchar>{};
    const RemakeOptions options{&remake};
    Progress progress;
    progress_begin(&progress, program, remake.out_name, o->quiet);
    OutputRunOptions run;
    progress_attach(&progress, &run);
    const int status =
        output_run_with(program, path.c_str(), o->output, &remake_output, &options, &run);
    if (status != 0) return status;
    if (!remake.defaulted.empty()) warn_default_speed(o, remake.in_name, remake.defaulted);
    const std::vector<FrameDigest> digests = std::move(remake.enc.digests);
    remake.enc = FlicEncoder{};
    return destination_finish(&destination, &remake.params, &digests);
}

int make_flic(const Options *o) {
    InputReader reader;
    std::string error;
    if (!input_open(&o->inputs, &reader, &error)) return fail(error);
    if (reader.from_flic && o->quantize.colors > 0)
        return fail(flic_printable_name(o->inputs.front().c_str()) +
                    ": a flic's colours are not reduced (--colors is for pictures)");
    if (reader.from_flic) {
        std::string path;
        std::vector<Uchar> bytes;
        input_take_flic(&reader, &path, &bytes);
        input_close(&reader);
        return remake_flic(o, path, std::move(bytes));
    }
    Destination destination;
    if (const int status = destination_open(&destination, o); status != 0) return status;
    FlicEncoder enc;
    EncodeParams params{};
    const int status = code_frames(o, &reader, &enc, &destination, &params);
    input_close(&reader);
    if (status != 0) return status;
    const std::vector<FrameDigest> digests = std::move(enc.digests);
    enc = FlicEncoder{};
    return destination_finish(&destination, &params, &digests);
}

// Running out of memory while the frames are coded or checked ends the run
// with one line naming the output (the input reader names the input it
// was reading when it ran out).
int make(const Options *o) {
    try {
        return make_flic(o);
    } catch (const std::bad_alloc &) {
        return fail(flic_path_message(o->output, "out of memory"));
    }
}

int run(int argc, char **argv) {
    Options options;
    if (const int status = parse(argc, argv, &options); status >= 0) return status;
    // Refused before the inputs are read, and again as the output opens
    // (where standard output is looked at).
    if (std::string input; std::strcmp(options.output, "-") != 0 &&
                           output_file_is_input(options.output, input_files(&options), &input))
        return fail(flic_path_message(options.output, "is the input file"));
    return make(&options);
}

} // namespace

int main(int argc, char **argv) {
    return command_line_finish(program, run(argc, argv));
}
