/*
 * Turns a command line into a run of playback and the run's result into an exit status. The
 * options are gathered into a PlayerOptions, and the remaining arguments go with it to
 * front_end_play, which looks at the flics to choose a video mode, opens the machine and plays.
 * One Flic and one Machine serve the whole run, each file being opened, centred, played and closed
 * in turn. Results below zero travel up unchanged, and only front_end_play decides which of them
 * are reported.
 */
#include "front_end.h"

#include "command_line.h"
#include "playback.h"

#include <algorithm>
#include <cstring>
#include <string>

const char about[] = "KINESHOW - a program that plays back .FLI and .FLC files.\n"
                     "It is no speed demon; it is a plain example of how the flic format is\n"
                     "decoded, frame by frame and chunk by chunk.\n"
                     "Usage:\n"
                     "   kineshow flic1.flc ... flicN.flc\n"
                     "Hit any key to stop the program.";

namespace {

const char program[] = "kineshow";

const char options_help[] =
    "\n"
    "   kineshow [OPTION]... FILE...\n"
    "Options, anywhere before --:\n"
    "  -h, --help        show this help and exit\n"
    "  -V, --version     show the version and exit\n"
    "      --fullscreen  play on the whole screen, without a window frame\n"
    "      --vga         play on the 320 x 200 screen of mode 13h whatever the\n"
    "                    flics' sizes (a bigger one is centred and clipped)\n"
    "      --square      show pixels square, not in the shape the monitor gave\n"
    "                    them (320 x 200 then 16:10, not 4:3)\n"
    "      --display=WHERE  window, terminal, or auto (the default): the window\n"
    "                    when a display opens, else the terminal of standard output\n"
    "      --terminal-mode=MODE  how the terminal draws: kitty, sixel, iterm or\n"
    "                    symbols (coloured half blocks, on any terminal); by\n"
    "                    default, what the terminal says it supports\n"
    "      --            end the options: every later argument is a file\n"
    "\n"
    "One file plays over and over; several play each once, in turn, again and\n"
    "again. Any key, in the window or on the terminal, ends the run, and so do\n"
    "closing the window and Ctrl+C.\n"
    "\n"
    "Exit status: 0 when a key or the window ended the run, 1 when a file could\n"
    "not be played (the report names it), 2 for a wrong command line.\n";

const char usage_line[] = "Usage: kineshow [OPTION]... FILE...\n";

// The options, in getopt_long's terms: anywhere before "--", as in every
// program here.
const char short_options[] = ":hV";
// Numbered from 256, above any character code, so that none of these can be mistaken for 'h', 'V'
// or ':' in the switch of front_end_main.
enum : int { OptFullscreen = 256, OptVga, OptDisplay, OptTerminalMode, OptSquare };
// The entry of nulls and zeros marks the end of the table for getopt_long and must stay last.
const option long_options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"fullscreen", no_argument, nullptr, OptFullscreen},
    {"vga", no_argument, nullptr, OptVga},
    {"square", no_argument, nullptr, OptSquare},
    {"display", required_argument, nullptr, OptDisplay},
    {"terminal-mode", required_argument, nullptr, OptTerminalMode},
    {nullptr, 0, nullptr, 0},
};

struct Named {
    const char *name;
    int value;
};
// The values must not be negative: value_named returns -1 for an unknown word, and its callers
// take anything below 0 as that.
const Named display_names[] = {
    {"auto", DisplayAuto}, {"window", DisplayWindow}, {"terminal", DisplayTerminal}};
const Named terminal_mode_names[] = {{"auto", TerminalModeAuto},
                                     {"kitty", TerminalModeKitty},
                                     {"sixel", TerminalModeSixel},
                                     {"iterm", TerminalModeIterm},
                                     {"symbols", TerminalModeSymbols}};

// The value named by text among names, or -1 after saying on standard
// error what the option takes.
template <std::size_t N>
int value_named(const Named (&names)[N], const char *option, const char *text) {
    // Only the exact word matches: "Window" or "win" is refused.
    for (const Named &n : names)
        if (std::strcmp(n.name, text) == 0) return n.value;
    std::string all;
    for (const Named &n : names)
        all += std::string(all.empty() ? "" : ", ") + n.name;
    std::fprintf(stderr, "%s: invalid %s '%s' (one of %s)\n", program, option, text, all.c_str());
    return -1;
}

// Shows the name of the file being played, without its folders, in the
// window's title.
void show_title(const char *name) {
    // "clips/a.fli" is shown as "a.fli"; a name that ends in a slash has nothing after it to show
    // and stays whole.
    const char *slash = std::strrchr(name, '/');
    const char *shown = slash != nullptr && slash[1] != '\0' ? slash + 1 : name;
    machine_set_title((std::string("KINESHOW - ") + shown).c_str());
}

// On success the flic is left open and the caller must close it; on an error the callers return
// without closing. The offsets need the picture's size, so centring comes after the open.
ErrCode open_centred(Flic *flic, const char *title, Machine *machine) {
    show_title(title);
    // The player draws any picture clipped onto its own screen.
    const ErrCode err = flic_open_any_picture(flic, title);
    if (err >= 0) center_flic(flic, &machine->screen);
    return err;
}

ErrCode play_one_file(Flic *flic, const char *title, Machine *machine) {
    ErrCode err = open_centred(flic, title, machine);
    if (err < 0) return err;
    err = flic_play_loop(flic, machine);
    // Closed whatever the playing returned; that result is kept in err and passed on.
    flic_close(flic);
    return err;
}

// Plays each file of the list once, pass after pass. A pass in which no
// file had a frame to wait for would go round without ever reading the
// keyboard: the run then waits for a key instead.
ErrCode play_list(int count, char **files, Flic *flic, Machine *machine, const char **title) {
    for (;;) {
        bool waited = false;
        for (int i = 0; i < count; ++i) {
            *title = files[i];
            ErrCode err = open_centred(flic, *title, machine);
            if (err < 0) return err;
            // One file with frames is enough for the pass: counts of 0, 12 and 0 leave waited
            // true. It starts again at false with each pass.
            waited = waited || flic->head.frames > 0;
            err = flic_play_once(flic, machine);
            flic_close(flic);
            if (err < 0) return err;
        }
        if (!waited) {
            machine_wait_key(machine);
            return ErrAbort;
        }
    }
}

} // namespace

void center_flic(Flic *flic, const Screen *s) {
    // A picture bigger than the screen gets a negative offset, so its middle is what shows: 640
    // wide on 320 gives -320 / 2 = -160. An odd difference is rounded towards zero: 315 on 320
    // gives 2.
    flic->xoff = static_cast<Short>(static_cast<Short>(screen_width(s) - flic->head.width) / 2);
    flic->yoff = static_cast<Short>(static_cast<Short>(screen_height(s) - flic->head.height) / 2);
}

// Only the shape changes, not the count of pixels: 320 x 200 shaped 4:3 becomes 320:200, which is
// 16:10.
ScreenMode front_end_square_mode(ScreenMode mode) {
    mode.shape_x = mode.width;
    mode.shape_y = mode.height;
    return mode;
}

ScreenMode front_end_screen_mode(int count, char *const *names, bool vga) {
    if (vga) return screen_mode_13h;
    Long width = 0;
    Long height = 0;
    for (int i = 0; i < count; ++i) {
        Flic flic{};
        if (flic_open_any_picture(&flic, names[i]) < 0) continue;
        // Width and height are taken separately, so the result may be the size of no single file:
        // 320 x 480 and 640 x 200 ask for 640 x 480. When no file opens, 0 x 0 is asked for.
        width = std::max<Long>(width, flic.head.width);
        height = std::max<Long>(height, flic.head.height);
        flic_close(&flic);
    }
    return screen_mode_holding(width, height);
}

int front_end_main(int argc, char **argv, std::FILE *out) {
    PlayerOptions options;
    CommandLine line;
    command_line_begin(&line, argc, argv, short_options, long_options);
    // Options act in the order they are found: --help answers at once, but a wrong option before
    // it ends the run first.
    for (int found; (found = command_line_next(&line)) != -1;) {
        switch (found) {
        case 'h':
            // The text of about has no newline at its end and options_help begins with one, so the
            // two are parted by an empty line.
            std::fprintf(out, "%s\n%s", about, options_help);
            return 0;
        case 'V':
            return command_line_version(program);
        case OptFullscreen:
            options.fullscreen = true;
            break;
        case OptVga:
            options.vga = true;
            break;
        case OptSquare:
            options.square = true;
            break;
        case OptDisplay: {
            const int value = value_named(display_names, "display", optarg);
            // value_named has already said which words are accepted; only the hint about help is
            // left to print.
            if (value < 0) return command_line_try_help(program);
            options.display = static_cast<DisplayChoice>(value);
            break;
        }
        case OptTerminalMode: {
            const int value = value_named(terminal_mode_names, "terminal mode", optarg);
            if (value < 0) return command_line_try_help(program);
            options.terminal_mode = static_cast<TerminalMode>(value);
            break;
        }
        // The colon that begins short_options makes getopt_long return ':' for a missing value,
        // apart from the '?' of an unknown option.
        case ':':
            std::fprintf(stderr, "%s: option '%s' needs a value\n", program, line.arg);
            return command_line_try_help(program);
        default:
            return command_line_unknown_option(program, line.arg);
        }
    }
    const int first = optind;
    // Options without a file are an error: "kineshow --vga" gives first = 2 = argc. The bare
    // "kineshow" gives first = 1, passes on a count of 0 and gets the usage text with status 0.
    if (first == argc && first > 1) {
        std::fputs(usage_line, stderr);
        return command_line_try_help(program);
    }
    return front_end_play(argc - first, argv + first, &options, out);
}

int front_end_run(int argc, char **argv, std::FILE *out) {
    const PlayerOptions plain;
    return front_end_play(argc - 1, argv + 1, &plain, out);
}

int front_end_play(int count, char **files, const PlayerOptions *options, std::FILE *out) {
    if (count < 1) {
        std::fputs(about, out);
        std::fputc('\n', out);
        return 0;
    }
    machine_set_fullscreen(options->fullscreen);
    machine_set_display(options->display, options->terminal_mode);
    Machine machine;
    Flic flic{};
    // Stands for the run until a list moves it on, so a keyboard or machine that fails to open is
    // reported with the first file's name.
    const char *title = files[0];
    // The look at the headers may wait on a pipe or FIFO: with the keyboard
    // open, a key or a stop signal ends that wait, and the run, quietly.
    Key key{};
    ErrCode err = key_open(&key);
    if (err >= 0) {
        ScreenMode mode = front_end_screen_mode(count, files, options->vga);
        if (options->square) mode = front_end_square_mode(mode);
        // Asked after the headers are read and before the keyboard closes, so that a key pressed
        // during the look ends the run before any window opens.
        const bool stopped = key_ready(&key) != 0;
        // Closed on both paths, and before the machine, which has a keyboard of its own, is
        // opened.
        key_close(&key);
        if (stopped) return 0;
        err = machine_open_sized(&machine, &mode);
    }
    if (err >= 0) {
        if (count == 1)
            err = play_one_file(&flic, title, &machine);
        else
            err = play_list(count, files, &flic, &machine, &title);
        // Closed before the report is written, as out may be the very terminal the machine was
        // drawing on.
        machine_close(&machine);
    }
    // ErrAbort is below zero so that it stops the loops like an error, but it means the run was
    // ended on request and gives status 0.
    if (err < 0 && err != ErrAbort) {
        std::fprintf(out, "KINESHOW had troubles with %s.\n%s.\n",
                     flic_printable_name(title).c_str(), flic_err_string(err));
        return 1;
    }
    return 0;
}
