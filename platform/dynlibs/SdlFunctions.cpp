// Forwarders for the SDL functions this program and its tests call, directly or through the
// overlay's back-end; <SDL.h>'s own declarations check each signature.
#include <SDL.h>
#include <SDL_syswm.h>

#include "dynlibs/LazyLibraries.h"

// X(return type, name, parameters, arguments)
#define KORVEL_SDL_FUNCTIONS(X)                                                                                     \
    X(int, SDL_CaptureMouse, (SDL_bool enabled), (enabled))                                                         \
    X(void, SDL_CloseAudioDevice, (SDL_AudioDeviceID dev), (dev))                                                   \
    X(SDL_Renderer*, SDL_CreateRenderer, (SDL_Window * window, int index, Uint32 flags), (window, index, flags))    \
    X(SDL_Cursor*, SDL_CreateSystemCursor, (SDL_SystemCursor id), (id))                                             \
    X(SDL_Texture*, SDL_CreateTexture, (SDL_Renderer * renderer, Uint32 format, int access, int w, int h),          \
      (renderer, format, access, w, h))                                                                             \
    X(SDL_Window*, SDL_CreateWindow, (const char* title, int x, int y, int w, int h, Uint32 flags),                 \
      (title, x, y, w, h, flags))                                                                                   \
    X(void, SDL_DestroyRenderer, (SDL_Renderer * renderer), (renderer))                                             \
    X(void, SDL_DestroyTexture, (SDL_Texture * texture), (texture))                                                 \
    X(void, SDL_DestroyWindow, (SDL_Window * window), (window))                                                     \
    X(void, SDL_FlushEvents, (Uint32 minType, Uint32 maxType), (minType, maxType))                                  \
    X(void, SDL_FreeCursor, (SDL_Cursor * cursor), (cursor))                                                        \
    X(void, SDL_GL_GetDrawableSize, (SDL_Window * window, int* w, int* h), (window, w, h))                          \
    X(int, SDL_GameControllerAddMapping, (const char* mappingString), (mappingString))                              \
    X(void, SDL_GameControllerClose, (SDL_GameController * gamecontroller), (gamecontroller))                       \
    X(Sint16, SDL_GameControllerGetAxis, (SDL_GameController * gamecontroller, SDL_GameControllerAxis axis),        \
      (gamecontroller, axis))                                                                                       \
    X(Uint8, SDL_GameControllerGetButton, (SDL_GameController * gamecontroller, SDL_GameControllerButton button),   \
      (gamecontroller, button))                                                                                     \
    X(SDL_Joystick*, SDL_GameControllerGetJoystick, (SDL_GameController * gamecontroller), (gamecontroller))        \
    X(char*, SDL_GameControllerMapping, (SDL_GameController * gamecontroller), (gamecontroller))                    \
    X(char*, SDL_GameControllerMappingForIndex, (int mapping_index), (mapping_index))                               \
    X(int, SDL_GameControllerNumMappings, (), ())                                                                   \
    X(SDL_GameController*, SDL_GameControllerOpen, (int joystick_index), (joystick_index))                          \
    X(int, SDL_GameControllerRumble,                                                                                \
      (SDL_GameController * gamecontroller, Uint16 low_frequency_rumble, Uint16 high_frequency_rumble,              \
       Uint32 duration_ms),                                                                                         \
      (gamecontroller, low_frequency_rumble, high_frequency_rumble, duration_ms))                                   \
    X(const char*, SDL_GetAudioDeviceName, (int index, int iscapture), (index, iscapture))                         \
    X(char*, SDL_GetClipboardText, (), ())                                                                          \
    X(const char*, SDL_GetCurrentAudioDriver, (), ())                                                               \
    X(int, SDL_GetCurrentDisplayMode, (int displayIndex, SDL_DisplayMode* mode), (displayIndex, mode))              \
    X(const char*, SDL_GetCurrentVideoDriver, (), ())                                                               \
    X(int, SDL_GetDisplayBounds, (int displayIndex, SDL_Rect* rect), (displayIndex, rect))                          \
    X(const char*, SDL_GetError, (), ())                                                                            \
    X(Uint32, SDL_GetGlobalMouseState, (int* x, int* y), (x, y))                                                    \
    X(SDL_Window*, SDL_GetKeyboardFocus, (), ())                                                                    \
    X(SDL_Keymod, SDL_GetModState, (), ())                                                                          \
    X(int, SDL_GetNumAudioDevices, (int iscapture), (iscapture))                                                    \
    X(SDL_Window*, SDL_GetMouseFocus, (), ())                                                                       \
    X(Uint32, SDL_GetMouseState, (int* x, int* y), (x, y))                                                          \
    X(int, SDL_GetNumVideoDisplays, (), ())                                                                         \
    X(Uint64, SDL_GetPerformanceCounter, (), ())                                                                    \
    X(Uint64, SDL_GetPerformanceFrequency, (), ())                                                                  \
    X(Uint32, SDL_GetRelativeMouseState, (int* x, int* y), (x, y))                                                  \
    X(SDL_Scancode, SDL_GetScancodeFromKey, (SDL_Keycode key), (key))                                               \
    X(Uint32, SDL_GetTicks, (), ())                                                                                 \
    X(int, SDL_GetWindowDisplayMode, (SDL_Window * window, SDL_DisplayMode * mode), (window, mode))                 \
    X(Uint32, SDL_GetWindowFlags, (SDL_Window * window), (window))                                                  \
    X(Uint32, SDL_GetWindowID, (SDL_Window * window), (window))                                                     \
    X(void, SDL_GetWindowMaximumSize, (SDL_Window * window, int* w, int* h), (window, w, h))                        \
    X(void, SDL_GetWindowMinimumSize, (SDL_Window * window, int* w, int* h), (window, w, h))                        \
    X(void, SDL_GetWindowPosition, (SDL_Window * window, int* x, int* y), (window, x, y))                           \
    X(void, SDL_GetWindowSize, (SDL_Window * window, int* w, int* h), (window, w, h))                               \
    X(SDL_Surface*, SDL_GetWindowSurface, (SDL_Window * window), (window))                                          \
    X(const char*, SDL_GetWindowTitle, (SDL_Window * window), (window))                                             \
    X(SDL_bool, SDL_GetWindowWMInfo, (SDL_Window * window, SDL_SysWMinfo * info), (window, info))                   \
    X(void, SDL_HapticClose, (SDL_Haptic * haptic), (haptic))                                                       \
    X(SDL_Haptic*, SDL_HapticOpenFromJoystick, (SDL_Joystick * joystick), (joystick))                               \
    X(int, SDL_HapticRumbleInit, (SDL_Haptic * haptic), (haptic))                                                   \
    X(int, SDL_HapticRumbleSupported, (SDL_Haptic * haptic), (haptic))                                              \
    X(SDL_bool, SDL_HasClipboardText, (), ())                                                                       \
    X(void, SDL_HideWindow, (SDL_Window * window), (window))                                                        \
    X(int, SDL_Init, (Uint32 flags), (flags))                                                                       \
    X(int, SDL_InitSubSystem, (Uint32 flags), (flags))                                                              \
    X(int, SDL_JoystickAttachVirtualEx, (const SDL_VirtualJoystickDesc* desc), (desc))                              \
    X(int, SDL_JoystickDetachVirtual, (int device_index), (device_index))                                           \
    X(SDL_JoystickID, SDL_JoystickGetDeviceInstanceID, (int device_index), (device_index))                          \
    X(SDL_JoystickGUID, SDL_JoystickGetGUID, (SDL_Joystick * joystick), (joystick))                                 \
    X(void, SDL_JoystickGetGUIDString, (SDL_JoystickGUID guid, char* pszGUID, int cbGUID), (guid, pszGUID, cbGUID)) \
    X(SDL_JoystickID, SDL_JoystickInstanceID, (SDL_Joystick * joystick), (joystick))                                \
    X(int, SDL_JoystickIsHaptic, (SDL_Joystick * joystick), (joystick))                                             \
    X(const char*, SDL_JoystickName, (SDL_Joystick * joystick), (joystick))                                         \
    X(int, SDL_JoystickNumAxes, (SDL_Joystick * joystick), (joystick))                                              \
    X(int, SDL_JoystickNumButtons, (SDL_Joystick * joystick), (joystick))                                           \
    X(int, SDL_JoystickNumHats, (SDL_Joystick * joystick), (joystick))                                              \
    X(int, SDL_JoystickSetVirtualAxis, (SDL_Joystick * joystick, int axis, Sint16 value), (joystick, axis, value))  \
    X(int, SDL_JoystickSetVirtualButton, (SDL_Joystick * joystick, int button, Uint8 value),                        \
      (joystick, button, value))                                                                                    \
    X(int, SDL_LockSurface, (SDL_Surface * surface), (surface))                                                     \
    X(int, SDL_NumJoysticks, (), ())                                                                                \
    X(SDL_AudioDeviceID, SDL_OpenAudioDevice,                                                                       \
      (const char* device, int iscapture, const SDL_AudioSpec* desired, SDL_AudioSpec* obtained, int allowed_changes), \
      (device, iscapture, desired, obtained, allowed_changes))                                                      \
    X(void, SDL_PauseAudioDevice, (SDL_AudioDeviceID dev, int pause_on), (dev, pause_on))                           \
    X(int, SDL_PeepEvents,                                                                                          \
      (SDL_Event * events, int numevents, SDL_eventaction action, Uint32 minType, Uint32 maxType),                  \
      (events, numevents, action, minType, maxType))                                                                \
    X(int, SDL_PollEvent, (SDL_Event * event), (event))                                                             \
    X(int, SDL_PushEvent, (SDL_Event * event), (event))                                                             \
    X(void, SDL_Quit, (), ())                                                                                       \
    X(void, SDL_QuitSubSystem, (Uint32 flags), (flags))                                                             \
    X(int, SDL_RenderCopy,                                                                                          \
      (SDL_Renderer * renderer, SDL_Texture * texture, const SDL_Rect* srcrect, const SDL_Rect* dstrect),           \
      (renderer, texture, srcrect, dstrect))                                                                        \
    X(void, SDL_RenderPresent, (SDL_Renderer * renderer), (renderer))                                               \
    X(int, SDL_RenderSetVSync, (SDL_Renderer * renderer, int vsync), (renderer, vsync))                             \
    X(int, SDL_SetClipboardText, (const char* text), (text))                                                        \
    X(void, SDL_SetCursor, (SDL_Cursor * cursor), (cursor))                                                         \
    X(SDL_bool, SDL_SetHint, (const char* name, const char* value), (name, value))                                  \
    X(SDL_bool, SDL_SetHintWithPriority, (const char* name, const char* value, SDL_HintPriority priority),          \
      (name, value, priority))                                                                                      \
    X(void, SDL_SetModState, (SDL_Keymod modstate), (modstate))                                                     \
    X(int, SDL_SetRelativeMouseMode, (SDL_bool enabled), (enabled))                                                 \
    X(int, SDL_SetTextureBlendMode, (SDL_Texture * texture, SDL_BlendMode blendMode), (texture, blendMode))         \
    X(int, SDL_SetTextureScaleMode, (SDL_Texture * texture, SDL_ScaleMode scaleMode), (texture, scaleMode))         \
    X(void, SDL_SetWindowBordered, (SDL_Window * window, SDL_bool bordered), (window, bordered))                     \
    X(int, SDL_SetWindowDisplayMode, (SDL_Window * window, const SDL_DisplayMode* mode), (window, mode))            \
    X(int, SDL_SetWindowFullscreen, (SDL_Window * window, Uint32 flags), (window, flags))                           \
    X(void, SDL_SetWindowMaximumSize, (SDL_Window * window, int max_w, int max_h), (window, max_w, max_h))          \
    X(void, SDL_SetWindowMinimumSize, (SDL_Window * window, int min_w, int min_h), (window, min_w, min_h))          \
    X(void, SDL_SetWindowPosition, (SDL_Window * window, int x, int y), (window, x, y))                             \
    X(void, SDL_SetWindowSize, (SDL_Window * window, int w, int h), (window, w, h))                                 \
    X(void, SDL_SetWindowTitle, (SDL_Window * window, const char* title), (window, title))                          \
    X(int, SDL_ShowCursor, (int toggle), (toggle))                                                                  \
    X(int, SDL_ShowSimpleMessageBox, (Uint32 flags, const char* title, const char* message, SDL_Window* window),    \
      (flags, title, message, window))                                                                              \
    X(void, SDL_UnlockSurface, (SDL_Surface * surface), (surface))                                                  \
    X(int, SDL_UpdateTexture, (SDL_Texture * texture, const SDL_Rect* rect, const void* pixels, int pitch),         \
      (texture, rect, pixels, pitch))                                                                               \
    X(int, SDL_UpdateWindowSurface, (SDL_Window * window), (window))                                                \
    X(int, SDL_WarpMouseGlobal, (int x, int y), (x, y))                                                             \
    X(void, SDL_WarpMouseInWindow, (SDL_Window * window, int x, int y), (window, x, y))                             \
    X(Uint32, SDL_WasInit, (Uint32 flags), (flags))                                                                 \
    X(void, SDL_free, (void* mem), (mem))                                                                           \
    X(char*, SDL_strdup, (const char* str), (str))                                                                  \
    X(size_t, SDL_strlcpy, (char* dst, const char* src, size_t maxlen), (dst, src, maxlen))

// Builds a function that has SDL's name and passes its arguments on. X(void, SDL_PauseAudioDevice,
// (SDL_AudioDeviceID dev, int pause_on), (dev, pause_on)) looks up "SDL_PauseAudioDevice" on its
// first call, keeps the address in real, and ends in real(dev, pause_on). Structures passed or
// returned by value, such as SDL_JoystickGUID, work because the pointer has the full function
// type. A function with a variable argument list, such as SDL_Log(), does not fit this form: a
// forwarder cannot pass on arguments it has no names for.
#define KORVEL_SDL_FORWARD(Ret, name, params, args)                                            \
    extern "C" Ret name params {                                                               \
        static const auto real = reinterpret_cast<Ret(*) params>(tw::LazySdl().Symbol(#name)); \
        return real args;                                                                      \
    }
// Whichever of these functions is called first opens SDL, even one that only asks or cleans up:
// SDL_WasInit() or SDL_Quit() in a run that has not used SDL would load it just for that. Code
// that wants to avoid this can ask tw::LazySdl().Loaded() first, which opens nothing. Opening the
// library does not initialise it; SDL_Init() or SDL_InitSubSystem() is still the caller's job. All
// entries resolve in the same library, so text from SDL_GetClipboardText() goes back to the
// allocator it came from when passed to SDL_free().
KORVEL_SDL_FUNCTIONS(KORVEL_SDL_FORWARD)
