/*
 * Holds the process-wide application surface state, view port records and window size, with
 * accessors that hand out the live surface state and table, so what one caller writes the next one
 * reads.
 */
#include "render/ViewPorts.h"

namespace tw {

namespace {
ApplicationSurfaceState gAppSurface;
ViewPortRecord gViewPorts[kViewPortRecords];
int32_t gWindowWidth = 960;
int32_t gWindowHeight = 640;
}  // namespace

ApplicationSurfaceState& GetApplicationSurfaceState() { return gAppSurface; }
ViewPortRecord* GetViewPortTable() { return gViewPorts; }

void SetWindowSize(int32_t width, int32_t height) {
    gWindowWidth = width;
    gWindowHeight = height;
}
int32_t GetWindowWidth() { return gWindowWidth; }
int32_t GetWindowHeight() { return gWindowHeight; }

void ResetViewPortState() {
    gAppSurface = ApplicationSurfaceState{};
    for (auto& r : gViewPorts) r = ViewPortRecord{};
    // Repeats the initialisers above; change both together.
    gWindowWidth = 960;
    gWindowHeight = 640;
}

}  // namespace tw
