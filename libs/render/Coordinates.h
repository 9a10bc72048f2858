// Where the application surface sits in the window, and window points converted to room points
// through the view port table and the views' cameras.
#pragma once

#include <cstdint>

namespace tw {

void GetAppSurfaceDrawRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom);
// Writes nothing for an index of 32 or more, a record that is not visible or a port of size 0.
void ViewWindowToRoom(int32_t view, int32_t windowX, int32_t windowY, int32_t& roomX, int32_t& roomY);
void WindowToRoomCoords(int32_t windowX, int32_t windowY, int32_t& roomX, int32_t& roomY);
// The topmost screen view under the point, -1 for none.
int32_t ViewAtWindowPoint(int32_t windowX, int32_t windowY);
// A room point through view record `view`'s camera to window pixels (rounded; non-finite passed on).
void RoomToWindowCoords(int32_t view, double roomX, double roomY, double& windowX, double& windowY);

}  // namespace tw
