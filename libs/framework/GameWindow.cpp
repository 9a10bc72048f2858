/*
 * Answers the game's window calls from the SDL window when there is one and from a stored record
 * when there is not. Most functions ask for the window afresh and branch on it, so they turn to
 * SDL as soon as one exists. Size limits and the fullscreen style are kept in gSettings in both
 * cases, because SDL is not asked for them. Sizes are held to the desktop before they reach SDL,
 * except for a maximum the game sets itself.
 */
#include "framework/GameWindow.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "base/LoadSave.h"
#include "framework/RenderFramework.h"
#include "input/InputManager.h"
#include "render/Display.h"
#include "render/ViewPorts.h"

namespace tw {

namespace {

WindowSettings gSettings;
StoredWindow gStored;

SDL_Window* Window() { return Framework_GetWindow(); }

// Reach gStored through this function: the first use copies in the display name and window size,
// which must be known by then. Later calls return the record as the setters left it, until
// ResetGameWindow clears made.
StoredWindow& Stored() {
    if (!gStored.made) {
        gStored.made = true;
        gStored.caption = LoadSave::GameDisplayName;
        gStored.width = GetWindowWidth();
        gStored.height = GetWindowHeight();
    }
    return gStored;
}

// The desktop's width and height; 0 without displays. Only asked with a window: without one SDL
// is not even loaded.
void DesktopSize(int32_t& width, int32_t& height) {
    int32_t left, top, right, bottom;
    GetDesktopBounds(left, top, right, bottom);
    // Bounds may start below zero: a left of -1920 and a right of 1920 give a width of 3840.
    width = right - left;
    height = bottom - top;
}

// A size limit as stored: -1 for a negative value, else the value truncated (NaN stores -1, and a
// value past the int32 range its bound).
int32_t LimitValue(double v) {
    // Written as a negated comparison because NaN fails every comparison and so lands here as
    // well. For example, 799.9 becomes 799, -0.5 becomes -1 and 3000000000 becomes INT32_MAX,
    // which avoids an undefined cast.
    if (!(v >= 0.0)) return -1;
    return v >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(v);
}

void ApplyMinimumSize() {
    SDL_Window* window = Window();
    if (!window) return;
    // SDL accepts only positive minimums, so an unset limit, 0 and 1 all become 1. A minimum of
    // 5000 on a desktop 1920 wide is cut to 1920 below, while gSettings keeps 5000.
    int32_t w = gSettings.minWidth >= 2 ? gSettings.minWidth : 1;
    int32_t h = gSettings.minHeight >= 2 ? gSettings.minHeight : 1;
    // SDL grows the window to its minimum at once: never past what the desktop holds.
    int32_t desktopWidth, desktopHeight;
    DesktopSize(desktopWidth, desktopHeight);
    if (desktopWidth > 0) w = std::min(w, desktopWidth);
    if (desktopHeight > 0) h = std::min(h, desktopHeight);
    SDL_SetWindowMinimumSize(window, w, h);
}

void ApplyMaximumSize() {
    SDL_Window* window = Window();
    if (!window) return;
    int32_t desktopWidth, desktopHeight;
    DesktopSize(desktopWidth, desktopHeight);
    // An unset maximum becomes the desktop's size, as SDL needs a positive pair even when the game
    // limits one side only. A stored 0 becomes 1.
    const int32_t w = gSettings.maxWidth == -1 ? desktopWidth : gSettings.maxWidth >= 2 ? gSettings.maxWidth : 1;
    const int32_t h = gSettings.maxHeight == -1 ? desktopHeight : gSettings.maxHeight >= 2 ? gSettings.maxHeight : 1;
    SDL_SetWindowMaximumSize(window, w, h);
}

}  // namespace

WindowSettings& GetWindowSettings() { return gSettings; }
StoredWindow& GetStoredWindow() { return Stored(); }

void ResetGameWindow() {
    gSettings = WindowSettings{};
    gStored = StoredWindow{};
}

void GameWindowSetCaption(const char* caption) {
    if (SDL_Window* window = Window())
        SDL_SetWindowTitle(window, caption);
    else
        Stored().caption = caption;
}

std::string GameWindowGetCaption() {
    if (SDL_Window* window = Window()) return SDL_GetWindowTitle(window);
    return Stored().caption;
}

void GameWindowSetPosition(int32_t x, int32_t y) {
    if (SDL_Window* window = Window()) {
        SDL_SetWindowPosition(window, x, y);
        return;
    }
    Stored().x = x;
    Stored().y = y;
}

void GameWindowCenter() {
    if (SDL_Window* window = Window()) {
        SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        return;
    }
    // Without a window nothing is measured to centre on, so the stored place goes back to the
    // origin.
    Stored().x = 0;
    Stored().y = 0;
}

void GameWindowSetSize(int32_t width, int32_t height) {
    // SDL refuses a side of 0 or less itself; a side the desktop cannot hold would make a target
    // of that size, gigabytes for a mistyped number.
    if (width <= 0 || height <= 0) return;
    if (SDL_Window* window = Window()) {
        int32_t desktopWidth, desktopHeight;
        DesktopSize(desktopWidth, desktopHeight);
        // A desktop size of 0 means there are no displays to measure, and the requested side is
        // then passed on uncut.
        if (desktopWidth > 0) width = std::min(width, desktopWidth);
        if (desktopHeight > 0) height = std::min(height, desktopHeight);
        SDL_SetWindowSize(window, width, height);
        return;
    }
    StoredWindow& stored = Stored();
    // Asking for 100000 by 600 stores 16384 by 600.
    stored.width = std::min(width, kMaxStoredWindowSide);
    stored.height = std::min(height, kMaxStoredWindowSide);
    // What the GUI layer and the coordinate conversions take as the window's size.
    SetWindowSize(stored.width, stored.height);
}

void GameWindowGetPosition(int32_t& x, int32_t& y) {
    if (SDL_Window* window = Window()) {
        int wx = 0, wy = 0;
        SDL_GetWindowPosition(window, &wx, &wy);
        x = wx;
        y = wy;
        return;
    }
    x = Stored().x;
    y = Stored().y;
}

void GameWindowGetSize(int32_t& width, int32_t& height) {
    if (SDL_Window* window = Window()) {
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        width = w;
        height = h;
        return;
    }
    width = Stored().width;
    height = Stored().height;
}

void GameWindowSetBordered(bool show) {
    if (SDL_Window* window = Window())
        SDL_SetWindowBordered(window, show ? SDL_TRUE : SDL_FALSE);
    else
        Stored().bordered = show;
}

bool GameWindowIsBordered() {
    if (SDL_Window* window = Window()) return (SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS) == 0;
    return Stored().bordered;
}

bool GameWindowHasFocus() {
    SDL_Window* window = Window();
    // Either keyboard focus or the mouse being over the window is enough. With no window the
    // answer is false, as the stored record has no focus to report.
    return window && (SDL_GetWindowFlags(window) & (SDL_WINDOW_INPUT_FOCUS | SDL_WINDOW_MOUSE_FOCUS)) != 0;
}

bool GameWindowIsFullscreen() {
    // SDL's desktop fullscreen value contains the plain fullscreen bit, so this mask is nonzero in
    // both fullscreen styles.
    if (SDL_Window* window = Window()) return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    return Stored().fullscreen;
}

void GameWindowSetFullscreen(bool fullscreen) {
    SDL_Window* window = Window();
    if (!window) {
        Stored().fullscreen = fullscreen;
        return;
    }
    if (gSettings.borderlessFullscreen) {
        SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        return;
    }
    // The mode has to be set before the switch, since SDL uses the window's mode for exclusive
    // fullscreen. Starting from the present mode keeps its pixel format and refresh rate and
    // replaces only the size. If it cannot be read, the switch still goes ahead with SDL's own
    // choice.
    SDL_DisplayMode mode{};
    if (SDL_GetWindowDisplayMode(window, &mode) == 0) {
        const RenderFrameworkState& state = GetRenderFramework();
        mode.w = state.displayWidth;
        mode.h = state.displayHeight;
        SDL_SetWindowDisplayMode(window, &mode);
    }
    SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN : 0);
}

void GameWindowSetMinWidth(double w) {
    // Stored first, because ApplyMinimumSize reads both sides from gSettings and hands SDL the
    // pair.
    gSettings.minWidth = LimitValue(w);
    ApplyMinimumSize();
}

void GameWindowSetMinHeight(double h) {
    gSettings.minHeight = LimitValue(h);
    ApplyMinimumSize();
}

void GameWindowSetMaxWidth(double w) {
    gSettings.maxWidth = LimitValue(w);
    ApplyMaximumSize();
}

void GameWindowSetMaxHeight(double h) {
    gSettings.maxHeight = LimitValue(h);
    ApplyMaximumSize();
}

void GameWindowWarpMouse(int32_t x, int32_t y) {
    if (SDL_Window* window = Window()) {
        SDL_WarpMouseInWindow(window, x, y);
        return;
    }
    MouseDeviceState& mouse = GetInputManager().Device(0);
    mouse.windowX = x;
    mouse.windowY = y;
    // Display position is the stored window position plus the position inside it: a window at x
    // 100 and a mouse at 20 give 120. The sum is made in 64 bits because two large int32 values
    // could overflow.
    mouse.displayX = static_cast<int32_t>(static_cast<int64_t>(Stored().x) + x);
    mouse.displayY = static_cast<int32_t>(static_cast<int64_t>(Stored().y) + y);
}

std::vector<double> GameWindowVisibleRects(double x1, double y1, double x2, double y2) {
    std::vector<double> rects;
    if (!Window()) return rects;
    const int displays = SDL_GetNumVideoDisplays();
    if (displays <= 0) return rects;
    // Zero-filled, so a display the rectangle misses needs no further work for its first four
    // numbers.
    rects.assign(size_t(displays) * 8, 0.0);
    for (int i = 0; i < displays; ++i) {
        SDL_Rect r{};
        SDL_GetDisplayBounds(i, &r);
        const double left = r.x, top = r.y, right = double(r.x) + r.w, bottom = double(r.y) + r.h;
        double* e = &rects[size_t(i) * 8];
        e[4] = left;
        e[5] = top;
        e[6] = right;
        e[7] = bottom;
        // The comparisons are strict, so a rectangle that merely touches an edge counts as a miss.
        // For 100, 100 to 2000, 500 and a display of 1920 by 1080 at the origin, the part is 100,
        // 100, 1920, 500; a second display starting at x 1920 gets 1920, 100, 2000, 500.
        if (y2 > top && x2 > left && x1 < right && y1 < bottom) {
            e[0] = std::max(x1, left);
            e[1] = std::max(y1, top);
            e[2] = std::min(x2, right);
            e[3] = std::min(y2, bottom);
        }
    }
    return rects;
}

int32_t GameDisplayWidth() { return GetRenderFramework().displayWidth; }
int32_t GameDisplayHeight() { return GetRenderFramework().displayHeight; }

}  // namespace tw
