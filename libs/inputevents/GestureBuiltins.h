// The gesture settings built-ins.
#pragma once

namespace tw {

// Defines gesture_drag_time to gesture_get_tap_count on the global object, in that order.
void DefineGestureBuiltins();

}  // namespace tw
