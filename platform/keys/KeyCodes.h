// The runtime's key codes (0 to 255, the numbers scripts know as vk_ constants) and SDL's key codes,
// both ways.
#pragma once

#include <cstdint>

namespace tw {

// SDL key code to key code. Codes not in the table: up to 255 they pass unchanged, except that the
// letters a to z give 65 to 90; above 255 they give 0.
int32_t SdlKeyToKeyCode(int32_t sdlKey);
// The SDL key code that gives this key code: the table read backwards, letters in lower case;
// 0 (SDLK_UNKNOWN) when no SDL key gives it.
int32_t KeyCodeToSdlKey(int32_t keyCode);

}  // namespace tw
