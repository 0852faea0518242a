// PC key words: the character code in the low byte and the PC keyboard's
// scan code in the high byte, as the BIOS hands them out.
#include "platform/player_devices.h"

#include <SDL.h>
#include <cctype>

namespace {

// Scan codes of the PC keyboard for SDL's scan codes, which name keys by
// their place on a US keyboard. 0 where the PC has no such key.
Uchar pc_scan_code(SDL_Scancode code) {
    static const Uchar letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                      0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                      0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    // SDL_SCANCODE_1 .. SDL_SCANCODE_SLASH, in SDL's order.
    static const Uchar main_block[] = {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                                       0x0B, 0x1C, 0x01, 0x0E, 0x0F, 0x39, 0x0C, 0x0D, 0x1A,
                                       0x1B, 0x2B, 0x2B, 0x27, 0x28, 0x29, 0x33, 0x34, 0x35};
    // SDL_SCANCODE_INSERT .. SDL_SCANCODE_KP_PERIOD.
    static const Uchar navigation[] = {0x52, 0x47, 0x49, 0x53, 0x4F, 0x51, 0x4D, 0x4B, 0x50,
                                       0x48, 0x45, 0x35, 0x37, 0x4A, 0x4E, 0x1C, 0x4F, 0x50,
                                       0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49, 0x52, 0x53};
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) return letters[code - SDL_SCANCODE_A];
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_SLASH)
        return main_block[code - SDL_SCANCODE_1];
    if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F10)
        return static_cast<Uchar>(0x3B + (code - SDL_SCANCODE_F1));
    if (code == SDL_SCANCODE_F11) return 0x85;
    if (code == SDL_SCANCODE_F12) return 0x86;
    if (code >= SDL_SCANCODE_INSERT && code <= SDL_SCANCODE_KP_PERIOD)
        return navigation[code - SDL_SCANCODE_INSERT];
    return 0;
}

bool is_modifier(SDL_Keycode sym) {
    switch (sym) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR:
    case SDLK_SCROLLLOCK:
    case SDLK_MODE:
        return true;
    default:
        return false;
    }
}

// The character a key gives, as far as a US layout tells it.
Uchar char_for(const SDL_Keysym *key) {
    if (key->sym <= 0 || key->sym >= 0x80) return 0;
    auto c = static_cast<Uchar>(key->sym);
    if ((key->mod & KMOD_CTRL) && std::isalpha(c)) return static_cast<Uchar>(c & 0x1F);
    if ((key->mod & (KMOD_SHIFT | KMOD_CAPS)) && std::isalpha(c))
        return static_cast<Uchar>(std::toupper(c));
    return c;
}

} // namespace

Ushort key_word_for_sdl(const SDL_Keysym *key) {
    if (is_modifier(key->sym)) return 0;
    const Ushort word = static_cast<Ushort>((pc_scan_code(key->scancode) << 8) | char_for(key));
    return word != 0 ? word : stop_key_word; // a key the PC lacks still counts
}

Ushort key_word_for_char(Uchar c) {
    if (c == '\n') c = '\r'; // Enter, as the terminal hands it over
    Uchar scan = 0;
    if (std::isalpha(c))
        scan = pc_scan_code(static_cast<SDL_Scancode>(SDL_SCANCODE_A + (std::tolower(c) - 'a')));
    else if (c >= '1' && c <= '9')
        scan = static_cast<Uchar>(0x02 + (c - '1'));
    else if (c == '0')
        scan = 0x0B;
    else if (c == '\r')
        scan = 0x1C;
    else if (c == 0x1B)
        scan = 0x01;
    else if (c == ' ')
        scan = 0x39;
    else if (c == '\t')
        scan = 0x0F;
    else if (c == 0x7F || c == '\b') {
        c = '\b';
        scan = 0x0E;
    }
    const Ushort word = static_cast<Ushort>((scan << 8) | c);
    return word != 0 ? word : stop_key_word; // Ctrl+@ still counts
}
