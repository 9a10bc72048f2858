// The state that room drawing keeps about the application surface and the room's view ports, and
// the window size, as the coordinate conversions read them (Coordinates.h).
#pragma once

#include <cstdint>

namespace tw {

constexpr int32_t kNoApplicationSurface = int32_t(0xFEEEDEADu);

struct ApplicationSurfaceState {
    int32_t surfaceId = kNoApplicationSurface;
    uint8_t enabled = 1;
    uint8_t drawEnabled = 1;
    uint8_t inUse = 0;  // the enabled flag at the start of this frame's room draw
    uint8_t creating = 0;
    int32_t width = 640, height = 480;
    int32_t createdWidth = 0, createdHeight = 0;
    uint8_t resizePending = 0;
    int32_t resizeWidth = 0, resizeHeight = 0;
    float portScaleX = 1.0f, portScaleY = 1.0f;
    uint8_t drawEventsEnabled = 1;
    uint8_t keepAspect = 1;
    int32_t initialWindowWidth = 960, initialWindowHeight = 640;
};
ApplicationSurfaceState& GetApplicationSurfaceState();

constexpr int32_t kViewPortRecords = 32;

struct ViewPortRecord {
    uint8_t visible = 0;
    float viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;
    float portX = 0, portY = 0, portWidth = 0, portHeight = 0;
    float angle = 0;
    int32_t surfaceId = -1;
    int32_t cameraId = -1;
};
ViewPortRecord* GetViewPortTable();  // kViewPortRecords records

// The window's client size; 960 × 640 until the window exists.
void SetWindowSize(int32_t width, int32_t height);
int32_t GetWindowWidth();
int32_t GetWindowHeight();

// Back to the start-up values (tests).
void ResetViewPortState();

}  // namespace tw
