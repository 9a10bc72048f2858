#include "keys/SendKeys.h"

#include <SDL.h>

#include "keys/KeyCodes.h"

namespace tw {

namespace {

// The character a press of the SDL key types: its own for the printable ones (letters in lower
// case, as no shift comes with it), the digit or sign of a keypad key; 0 for keys that type
// nothing (control characters included, as the system sends no text for them).
char TypedCharacter(int32_t sdlKey) {
    if (sdlKey >= ' ' && sdlKey <= '~') return static_cast<char>(sdlKey);
    if (sdlKey >= SDLK_KP_1 && sdlKey <= SDLK_KP_9) return static_cast<char>('1' + (sdlKey - SDLK_KP_1));
    switch (sdlKey) {
        case SDLK_KP_0: return '0';
        case SDLK_KP_PERIOD: return '.';
        case SDLK_KP_MULTIPLY: return '*';
        default: return 0;
    }
}

void PushKey(int32_t key, bool down) {
    const int32_t sdlKey = KeyCodeToSdlKey(key & 0xFF);
    if (sdlKey == SDLK_UNKNOWN) return;
    SDL_Window* focus = SDL_GetKeyboardFocus();
    const Uint32 windowId = focus ? SDL_GetWindowID(focus) : 0;
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.timestamp = SDL_GetTicks();
    event.key.windowID = windowId;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = sdlKey;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(sdlKey);
    // Like the system's own call, nothing is reported back: a full queue drops the key.
    SDL_PushEvent(&event);
    // A real printable key also types its character, right after its key-down.
    const char typed = down ? TypedCharacter(sdlKey) : 0;
    if (typed == 0) return;
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.timestamp = event.key.timestamp;
    text.text.windowID = windowId;
    text.text.text[0] = typed;
    SDL_PushEvent(&text);
}

}  // namespace

void SendKeyDown(int32_t key) { PushKey(key, true); }
void SendKeyUp(int32_t key) { PushKey(key, false); }

}  // namespace tw
