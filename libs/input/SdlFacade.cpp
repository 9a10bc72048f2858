/*
 * Fills a table of function pointers with SDL's own calls and hands out one shared copy that
 * callers may overwrite. The window is kept apart from the table, so putting in another table
 * leaves the window given to SetInputWindow in place.
 */
#include "input/SdlFacade.h"

namespace tw {

namespace {

SDL_Window* gInputWindow = nullptr;

SDL_Window* InputWindow() { return gInputWindow; }

void SetCursorOf(SDL_Cursor* cursor) { SDL_SetCursor(cursor); }

}  // namespace

// A field added to the struct stays null, and crashes when called, until it is assigned here.
SdlFacade RealSdlFacade() {
    SdlFacade facade{};
    facade.getMouseState = SDL_GetMouseState;
    facade.getGlobalMouseState = SDL_GetGlobalMouseState;
    facade.getRelativeMouseState = SDL_GetRelativeMouseState;
    facade.getWindow = InputWindow;
    facade.getWindowPosition = SDL_GetWindowPosition;
    facade.getWindowSize = SDL_GetWindowSize;
    facade.setHintWithPriority = SDL_SetHintWithPriority;
    facade.setRelativeMouseMode = SDL_SetRelativeMouseMode;
    facade.showCursor = SDL_ShowCursor;
    facade.createSystemCursor = SDL_CreateSystemCursor;
    facade.freeCursor = SDL_FreeCursor;
    facade.setCursor = SetCursorOf;
    facade.warpMouseGlobal = SDL_WarpMouseGlobal;
    facade.getClipboardText = SDL_GetClipboardText;
    facade.hasClipboardText = SDL_HasClipboardText;
    facade.setClipboardText = SDL_SetClipboardText;
    facade.free = SDL_free;
    facade.hapticOpenFromJoystick = SDL_HapticOpenFromJoystick;
    facade.hapticClose = SDL_HapticClose;
    facade.gameControllerRumble = SDL_GameControllerRumble;
    return facade;
}

SdlFacade& Sdl() {
    // Built on the first call; the reference lets a replacement reach later callers.
    static SdlFacade facade = RealSdlFacade();
    return facade;
}

void SetInputWindow(SDL_Window* window) { gInputWindow = window; }

}  // namespace tw
