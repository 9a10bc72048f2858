/*
 * Translates between SDL key codes and the 0 to 255 key codes, with one table of exceptions behind
 * both directions. For SDL to key code the table is expanded at compile time into two arrays, so a
 * lookup is a single index. The reverse direction searches the table itself, then falls back to
 * letters and to characters that stand for themselves. An entry added to the table therefore
 * affects both directions.
 */
#include "keys/KeyCodes.h"

#include <SDL.h>

namespace tw {

namespace {

struct KeyPair {
    int32_t sdl;
    int32_t code;
};

// SDL keys whose code is not their own character code.
constexpr KeyPair kKeyTable[] = {
    {SDLK_RETURN, 13},
    {SDLK_KP_ENTER, 13},
    {SDLK_PLUS, 107},
    {SDLK_KP_PLUS, 107},
    {SDLK_MINUS, 109},
    {SDLK_KP_MINUS, 109},
    {SDLK_SLASH, 111},
    {SDLK_KP_DIVIDE, 111},
    {SDLK_EQUALS, 146},
    {SDLK_KP_EQUALS, 146},
    {SDLK_KP_EQUALSAS400, 146},
    {SDLK_DELETE, 46},
    {SDLK_CAPSLOCK, 20},
    {SDLK_F1, 112},
    {SDLK_F2, 113},
    {SDLK_F3, 114},
    {SDLK_F4, 115},
    {SDLK_F5, 116},
    {SDLK_F6, 117},
    {SDLK_F7, 118},
    {SDLK_F8, 119},
    {SDLK_F9, 120},
    {SDLK_F10, 121},
    {SDLK_F11, 122},
    {SDLK_F12, 123},
    {SDLK_PRINTSCREEN, 44},
    {SDLK_SCROLLLOCK, 145},
    {SDLK_PAUSE, 19},
    {SDLK_INSERT, 45},
    {SDLK_HOME, 36},
    {SDLK_PAGEUP, 33},
    {SDLK_PRIOR, 33},
    {SDLK_END, 35},
    {SDLK_PAGEDOWN, 34},
    {SDLK_RIGHT, 39},
    {SDLK_LEFT, 37},
    {SDLK_DOWN, 40},
    {SDLK_UP, 38},
    {SDLK_NUMLOCKCLEAR, 144},
    {SDLK_KP_MULTIPLY, 106},
    {SDLK_KP_1, 97},
    {SDLK_KP_2, 98},
    {SDLK_KP_3, 99},
    {SDLK_KP_4, 100},
    {SDLK_KP_5, 101},
    {SDLK_KP_6, 102},
    {SDLK_KP_7, 103},
    {SDLK_KP_8, 104},
    {SDLK_KP_9, 105},
    {SDLK_KP_0, 96},
    {SDLK_KP_PERIOD, 110},
    {SDLK_F13, 124},
    {SDLK_F14, 125},
    {SDLK_F15, 126},
    {SDLK_F16, 127},
    {SDLK_F17, 128},
    {SDLK_F18, 129},
    {SDLK_F19, 130},
    {SDLK_F20, 131},
    {SDLK_F21, 132},
    {SDLK_F22, 133},
    {SDLK_F23, 134},
    {SDLK_F24, 135},
    {SDLK_EXECUTE, 43},
    {SDLK_HELP, 47},
    {SDLK_MENU, 18},
    {SDLK_SELECT, 41},
    {SDLK_MUTE, 173},
    {SDLK_VOLUMEUP, 175},
    {SDLK_VOLUMEDOWN, 174},
    {SDLK_CANCEL, 3},
    {SDLK_CLEAR, 12},
    {SDLK_SEPARATOR, 108},
    {SDLK_CRSEL, 247},
    {SDLK_EXSEL, 248},
    {SDLK_LCTRL, 162},
    {SDLK_LSHIFT, 160},
    {SDLK_LALT, 164},
    {SDLK_LGUI, 91},
    {SDLK_RCTRL, 163},
    {SDLK_RSHIFT, 161},
    {SDLK_RALT, 165},
    {SDLK_RGUI, 92},
    {SDLK_AUDIONEXT, 176},
    {SDLK_AUDIOPREV, 177},
    {SDLK_AUDIOSTOP, 178},
    {SDLK_AUDIOPLAY, 179},
    {SDLK_MEDIASELECT, 181},
    {SDLK_MAIL, 180},
    {SDLK_SLEEP, 95},
    {SDLK_APP1, 182},
    {SDLK_APP2, 183},
};

// Character keys SDL has below 256 that pass through as their own code.
bool IsOwnCharacterKey(int32_t c) {
    // Letters fall outside both ranges, because codes 65 to 90 are turned into lower case before
    // this is asked, and code 97 is keypad 1 rather than 'a'.
    return c == SDLK_BACKSPACE || c == SDLK_TAB || c == SDLK_ESCAPE || (c >= ' ' && c <= '@') || (c >= '[' && c <= '`');
}

bool InTable(int32_t sdlKey) {
    for (const KeyPair& pair : kKeyTable) {
        if (pair.sdl == sdlKey) return true;
    }
    return false;
}

// Lookup tables built once from kKeyTable: one for the character range, one for the keys SDL
// numbers from its scan codes (bit 30 set).
struct KeyLookup {
    int16_t low[256] = {};
    int16_t scan[0x120] = {};

    constexpr KeyLookup() {
        // Starts as the identity with lower-case letters raised, so 'a' (97) gives 65; the table
        // loop then overwrites the exceptions, such as '=' (61) becoming 146.
        for (int32_t c = 0; c < 256; ++c) low[c] = static_cast<int16_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        for (const KeyPair& pair : kKeyTable) {
            if (pair.sdl >= 0 && pair.sdl < 256) {
                low[pair.sdl] = static_cast<int16_t>(pair.code);
            } else if ((pair.sdl & ~SDLK_SCANCODE_MASK) < 0x120) {
                // Clearing bit 30 leaves the scan code as the index; slots without a table entry
                // stay 0.
                scan[pair.sdl & ~SDLK_SCANCODE_MASK] = static_cast<int16_t>(pair.code);
            }
        }
    }
};

constexpr KeyLookup kKeyLookup;

}  // namespace

int32_t SdlKeyToKeyCode(int32_t sdlKey) {
    if (sdlKey >= 0 && sdlKey <= 255) return kKeyLookup.low[sdlKey];
    if ((sdlKey & SDLK_SCANCODE_MASK) != 0) {
        const int32_t index = sdlKey & ~SDLK_SCANCODE_MASK;
        // A negative key can have bit 30 set too, and clearing it leaves the number negative: -1
        // is stopped here and gives 0.
        if (index >= 0 && index < 0x120) return kKeyLookup.scan[index];
    }
    return 0;
}

int32_t KeyCodeToSdlKey(int32_t keyCode) {
    if (keyCode <= 0 || keyCode > 255) return SDLK_UNKNOWN;
    // The first match wins, so table order decides shared codes: 13 gives SDLK_RETURN, not
    // SDLK_KP_ENTER. Searching before the character rules also makes 45 give SDLK_INSERT rather
    // than '-'.
    for (const KeyPair& pair : kKeyTable) {
        if (pair.code == keyCode) return pair.sdl;
    }
    if (keyCode >= 'A' && keyCode <= 'Z') return keyCode - 'A' + 'a';
    // A character the table remaps must not come back as itself: 61 is '=', but that key gives
    // 146, so 61 yields SDLK_UNKNOWN.
    if (IsOwnCharacterKey(keyCode) && !InTable(keyCode)) return keyCode;
    return SDLK_UNKNOWN;
}

}  // namespace tw
