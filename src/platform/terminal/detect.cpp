// What the terminal can draw: its entry in libchafa's table of terminals,
// found from the environment, and where standard input and output are the
// terminal in the foreground, its own answer to two questions: the
// attributes of the primary device report (4 says it draws sixels) and the
// size of a cell in pixels.
#include "platform/terminal/terminal_parts.h"

#include <chafa.h>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

extern char **environ;

namespace {

// How long the terminal gets to answer, in all. Every terminal of the
// VT100 line answers the device report, and the wait ends with it; an
// answer that came after the wait would be read as a key, which ends the
// run, so the wait is long enough for a slow link.
constexpr int answer_millis = 1500;

struct Answers {
    bool sixel = false;
    int cell_width = 0;
    int cell_height = 0;
};

bool asking_is_safe() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
    if (tcgetpgrp(STDOUT_FILENO) != getpgrp()) return false;
    termios mode{};
    // Only a terminal in the keyboard's mode gives its answer at once and
    // without echo.
    return tcgetattr(STDIN_FILENO, &mode) == 0 && (mode.c_lflag & (ICANON | ECHO)) == 0;
}

// Reads the answers up to the end of the device report, which every
// terminal of the VT100 line sends.
std::string read_answers() {
    std::string got;
    for (int waited = 0; waited < answer_millis; waited += 10) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        if (poll(&in, 1, 10) <= 0) continue;
        char bytes[256];
        const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
        if (n <= 0) break;
        got.append(bytes, static_cast<std::size_t>(n));
        const std::size_t report = got.find("\x1b[?");
        if (report != std::string::npos && got.find('c', report) != std::string::npos) break;
    }
    return got;
}

Answers ask_terminal() {
    Answers answers;
    if (!asking_is_safe()) return answers;
    static const char questions[] = "\x1b[16t\x1b[c";
    if (write(STDOUT_FILENO, questions, sizeof questions - 1) < 0) return answers;
    const std::string got = read_answers();
    const std::size_t report = got.find("\x1b[?");
    if (report != std::string::npos) {
        const std::size_t end = got.find('c', report);
        const std::string attributes = ";" + got.substr(report + 3, end - report - 3) + ";";
        answers.sixel = attributes.find(";4;") != std::string::npos;
    }
    const std::size_t cell = got.find("\x1b[6;");
    if (cell != std::string::npos) {
        int height = 0;
        int width = 0;
        if (std::sscanf(got.c_str() + cell, "\x1b[6;%d;%dt", &height, &width) == 2 && height > 0 &&
            width > 0 && height < 1000 && width < 1000) {
            answers.cell_width = width;
            answers.cell_height = height;
        }
    }
    return answers;
}

bool named_in_environment(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

} // namespace

void terminal_detect(TerminalMode asked, TerminalSetup *setup) {
    ChafaTermInfo *info = chafa_term_db_detect(chafa_term_db_get_default(), environ);
    if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT))
        setup->colors = TerminalTrueColor;
    else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256))
        setup->colors = Terminal256Colors;
    else
        setup->colors = Terminal16Colors;
    const bool kitty =
        chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1) ||
        named_in_environment("KITTY_WINDOW_ID");
    const bool iterm = chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE);
    bool sixel = chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS);
    chafa_term_info_unref(info);

    setup->size = terminal_read_size();
    const bool need_cells = setup->size.cell_width == 0;
    const bool need_sixel = asked == TerminalModeAuto && !kitty && !iterm && !sixel;
    if (need_cells || need_sixel) {
        const Answers answers = ask_terminal();
        sixel = sixel || answers.sixel;
        if (need_cells) {
            setup->size.cell_width = answers.cell_width;
            setup->size.cell_height = answers.cell_height;
        }
    }
    if (asked != TerminalModeAuto)
        setup->mode = asked;
    else
        setup->mode = kitty   ? TerminalModeKitty
                      : iterm ? TerminalModeIterm
                      : sixel ? TerminalModeSixel
                              : TerminalModeSymbols;
}
