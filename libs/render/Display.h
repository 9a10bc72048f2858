// Display queries of the draw state: the desktop's bounds, cached from the first call, and whether
// the window is shown.
#pragma once

#include <cstdint>

struct SDL_Window;

namespace tw {

// The union of every display's bounds (left and top start at 0, so the origin is always inside);
// all 0 without displays. Read once: later calls return the same rectangle.
void GetDesktopBounds(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom);
// Forgets the cached bounds (tests).
void ResetDesktopBounds();

// The framework's window, or null while there is none.
void SetDisplayWindow(SDL_Window* window);
// False while rendering is disabled or there is no window; else whether the window is shown and
// not minimised. A value set with SetWindowVisibleOverride (tests) answers instead.
bool WindowIsVisible();
// 1 visible, 0 hidden; -1 asks the window again.
void SetWindowVisibleOverride(int32_t visible);

}  // namespace tw
