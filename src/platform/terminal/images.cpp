// Pictures drawn as images, in the protocols of kitty, of sixel terminals
// and of iTerm2.
#include "platform/terminal/terminal_parts.h"

namespace {

void images_start(const TerminalSetup *) {}
void images_paint(const Screen *, Short, Short, bool, std::string *) {}
void images_stop() {}

} // namespace

const TerminalPainter kitty_painter = {images_start, images_paint, images_stop, ""};
const TerminalPainter sixel_painter = {images_start, images_paint, images_stop, ""};
const TerminalPainter iterm_painter = {images_start, images_paint, images_stop, ""};
