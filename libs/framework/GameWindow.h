// The game window as the window and display built-ins see it: its caption, place, size, border and
// fullscreen state live in the SDL window and are read back from it; the size limits, borderless
// fullscreen and timing method are kept here. Without a window (--norendering, or before the
// framework opens one) the same calls act on a stored stand-in, so they answer what they were last
// told instead of failing, and nothing loads SDL.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tw {

struct WindowSettings {
    // -1: not set.
    int32_t minWidth = -1, minHeight = -1, maxWidth = -1, maxHeight = -1;
    bool borderlessFullscreen = false;
    int32_t timingMethod = 0;  // 0 sleep, 1 count vsyncs: stored and reported only
};
WindowSettings& GetWindowSettings();

// What the calls act on while there is no SDL window.
struct StoredWindow {
    bool made = false;  // filled from the render core's window size on first use
    std::string caption;
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool bordered = true;
    bool fullscreen = false;
};
StoredWindow& GetStoredWindow();

// Back to the start-up state (tests).
void ResetGameWindow();

void GameWindowSetCaption(const char* caption);
std::string GameWindowGetCaption();
void GameWindowSetPosition(int32_t x, int32_t y);
void GameWindowCenter();
// A side of 0 or less asks for nothing; a larger one is cut to what the desktop holds (without a
// desktop to measure, to kMaxStoredWindowSide).
void GameWindowSetSize(int32_t width, int32_t height);
void GameWindowGetPosition(int32_t& x, int32_t& y);
void GameWindowGetSize(int32_t& width, int32_t& height);
void GameWindowSetBordered(bool show);
bool GameWindowIsBordered();
bool GameWindowHasFocus();
bool GameWindowIsFullscreen();
// Desktop fullscreen while borderless fullscreen is on, else the display's own mode at its size.
void GameWindowSetFullscreen(bool fullscreen);

// The size-limit setters: a negative value stores -1, another its truncation; then the pair of
// limits is applied to the window (a minimum never past the desktop, so the window SDL grows to
// meet it still fits).
void GameWindowSetMinWidth(double w);
void GameWindowSetMinHeight(double h);
void GameWindowSetMaxWidth(double w);
void GameWindowSetMaxHeight(double h);

// Puts the mouse at a window position. With a window SDL warps it and the next frame's events
// report the move; without one the mouse record takes the position at once.
void GameWindowWarpMouse(int32_t x, int32_t y);

// Eight numbers a display: the part of the rectangle on it (0, 0, 0, 0 when it misses), then the
// display's bounds; empty without displays.
std::vector<double> GameWindowVisibleRects(double x1, double y1, double x2, double y2);

// The primary display's mode size when the framework started (0 without one).
int32_t GameDisplayWidth();
int32_t GameDisplayHeight();

constexpr int32_t kMaxStoredWindowSide = 16384;

}  // namespace tw
