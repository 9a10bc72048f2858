// What the input module shares with its tests.
#pragma once

#include <cstdint>

namespace tw {

// A window coordinate in interface coordinates: the application surface's size over the drawn
// area (the window less a letterbox margin on each side), over the view-port scale, times the
// distance from the margin, in 32-bit floats truncated toward zero. A zero-wide area gives 0 where
// the result is not a number and the 32-bit limits where it is infinite.
int32_t WindowToGui(int32_t window, int32_t offset, int32_t surfaceSize, int32_t windowSize, float portScale);

}  // namespace tw
