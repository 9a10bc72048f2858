#include "keys/SendKeys.h"

#include <SDL.h>

#include "keys/KeyCodes.h"

namespace tw {

namespace {

void PushKey(int32_t key, bool down) {
    const int32_t sdlKey = KeyCodeToSdlKey(key & 0xFF);
    if (sdlKey == SDLK_UNKNOWN) return;
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.timestamp = SDL_GetTicks();
    SDL_Window* focus = SDL_GetKeyboardFocus();
    event.key.windowID = focus ? SDL_GetWindowID(focus) : 0;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = sdlKey;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(sdlKey);
    // Like the system's own call, nothing is reported back: a full queue drops the key.
    SDL_PushEvent(&event);
}

}  // namespace

void SendKeyDown(int32_t key) { PushKey(key, true); }
void SendKeyUp(int32_t key) { PushKey(key, false); }

}  // namespace tw
