/*
 * Answers how far the desktop reaches and whether the window can be seen. The bounds are gathered
 * from SDL on the first call and kept until reset, while visibility is asked of SDL at every call
 * unless an override is set.
 */
#include "render/Display.h"

#include <SDL.h>

#include <algorithm>

#include "render/Passes.h"

namespace tw {

namespace {

struct DesktopBounds {
    bool cached = false;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
DesktopBounds gBounds;
SDL_Window* gWindow = nullptr;
int32_t gVisibleOverride = -1;

}  // namespace

void GetDesktopBounds(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) {
    if (!gBounds.cached) {
        DesktopBounds b;
        const int displays = SDL_GetNumVideoDisplays();
        for (int i = 0; i < displays; ++i) {
            SDL_Rect r;
            // A display whose bounds SDL cannot give is skipped; the others still count.
            if (SDL_GetDisplayBounds(i, &r) != 0) continue;
            b.left = std::min(b.left, r.x);
            b.top = std::min(b.top, r.y);
            b.right = std::max(b.right, r.x + r.w);
            b.bottom = std::max(b.bottom, r.y + r.h);
        }
        // Set even when no display was found, so an all-zero rectangle is also kept until
        // ResetDesktopBounds.
        b.cached = true;
        gBounds = b;
    }
    left = gBounds.left;
    top = gBounds.top;
    right = gBounds.right;
    bottom = gBounds.bottom;
}

void ResetDesktopBounds() { gBounds = DesktopBounds{}; }

void SetDisplayWindow(SDL_Window* window) { gWindow = window; }

bool WindowIsVisible() {
    // Tested first, so the override answers even without a window.
    if (gVisibleOverride >= 0) return gVisibleOverride != 0;
    if (IsRenderingDisabled() || !gWindow) return false;
    // A minimised window keeps SDL's shown flag, yet nobody can point at it.
    const uint32_t flags = SDL_GetWindowFlags(gWindow);
    return (flags & SDL_WINDOW_SHOWN) != 0 && (flags & SDL_WINDOW_MINIMIZED) == 0;
}

void SetWindowVisibleOverride(int32_t visible) { gVisibleOverride = visible < 0 ? -1 : visible != 0; }

}  // namespace tw
