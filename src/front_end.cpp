/*
 * Plays the files of a command line: one file goes round in a loop, several are played in turn,
 * pass after pass, until a negative status or a pass with nothing to wait for ends the run. Each
 * flic is opened, centred on the machine's screen, played and closed before the next. Statuses
 * travel up to the entry function, which closes the machine and then reports any failure but an
 * abort.
 */
#include "front_end.h"

const char about[] = "KINESHOW - a program that plays back .FLI and .FLC files.\n"
                     "It is no speed demon; it is a plain example of how the flic format is\n"
                     "decoded, frame by frame and chunk by chunk.\n"
                     "Usage:\n"
                     "   kineshow flic1.flc ... flicN.flc\n"
                     "Hit any key to stop the program.";

namespace {

// When this fails the flic is not open, and the callers return without closing it.
ErrCode open_centred(Flic *flic, const char *title, Machine *machine) {
    const ErrCode err = flic_open(flic, title);
    if (err >= 0) center_flic(flic, &machine->screen);
    return err;
}

ErrCode play_one_file(Flic *flic, const char *title, Machine *machine) {
    ErrCode err = open_centred(flic, title, machine);
    if (err < 0) return err;
    err = flic_play_loop(flic, machine);
    flic_close(flic);
    return err;
}

// Plays each file of the list once, pass after pass. A pass in which no
// file had a frame to wait for would go round without ever reading the
// keyboard: the run then waits for a key instead.
ErrCode play_list(int argc, char **argv, Flic *flic, Machine *machine, const char **title) {
    for (;;) {
        bool waited = false;
        for (int i = 1; i < argc; ++i) {
            *title = argv[i];
            // title is set before the open, so a failure here or in playing is reported under this
            // file's name.
            ErrCode err = open_centred(flic, *title, machine);
            if (err < 0) return err;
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
    // A picture larger than the screen gets a negative offset: 640 wide on a 320 screen gives (320
    // - 640) / 2 = -160, which cuts both sides equally.
    flic->xoff = static_cast<Short>(static_cast<Short>(screen_width(s) - flic->head.width) / 2);
    flic->yoff = static_cast<Short>(static_cast<Short>(screen_height(s) - flic->head.height) / 2);
}

void front_end_run(int argc, char **argv, std::FILE *out) {
    const char *title = argc > 1 ? argv[1] : nullptr;
    if (argc < 2) {
        std::fputs(about, out);
        std::fputc('\n', out);
        return;
    }
    Machine machine;
    Flic flic{};
    // If the machine does not open, the report still names the first file.
    ErrCode err = machine_open(&machine);
    if (err >= 0) {
        if (argc == 2)
            err = play_one_file(&flic, title, &machine);
        else
            err = play_list(argc, argv, &flic, &machine, &title);
        machine_close(&machine);
    }
    if (err < 0 && err != ErrAbort)
        std::fprintf(out, "KINESHOW had troubles with %s.\n%s.\n", title, flic_err_string(err));
}
