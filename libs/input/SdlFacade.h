// The SDL calls of the input system that reach outside the event queue: the cursor, relative mouse
// mode, the window's place and size, warping, the clipboard and the controllers' haptics and
// rumble. Everything goes through the current facade, so a test can put a recording fake in place
// of SDL.
#pragma once

#include <SDL.h>

namespace tw {

struct SdlFacade {
    Uint32 (*getMouseState)(int* x, int* y);
    Uint32 (*getGlobalMouseState)(int* x, int* y);
    Uint32 (*getRelativeMouseState)(int* x, int* y);
    // The window the pump measures relative mode against (null before the framework opens one).
    SDL_Window* (*getWindow)();
    void (*getWindowPosition)(SDL_Window* window, int* x, int* y);
    void (*getWindowSize)(SDL_Window* window, int* w, int* h);
    SDL_bool (*setHintWithPriority)(const char* name, const char* value, SDL_HintPriority priority);
    int (*setRelativeMouseMode)(SDL_bool enabled);
    int (*showCursor)(int toggle);
    SDL_Cursor* (*createSystemCursor)(SDL_SystemCursor id);
    void (*freeCursor)(SDL_Cursor* cursor);
    void (*setCursor)(SDL_Cursor* cursor);
    int (*warpMouseGlobal)(int x, int y);
    char* (*getClipboardText)();
    SDL_bool (*hasClipboardText)();
    int (*setClipboardText)(const char* text);
    void (*free)(void* memory);
    SDL_Haptic* (*hapticOpenFromJoystick)(SDL_Joystick* joystick);
    void (*hapticClose)(SDL_Haptic* haptic);
    int (*gameControllerRumble)(SDL_GameController* controller, Uint16 low, Uint16 high, Uint32 durationMs);
};

// SDL's own calls; getWindow answers the window given to SetInputWindow.
SdlFacade RealSdlFacade();
// The facade in use (SDL's own unless a test replaced it).
SdlFacade& Sdl();
void SetInputWindow(SDL_Window* window);

}  // namespace tw
