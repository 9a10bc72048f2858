// The view variables (view_enabled, view_current, view_visible, view_camera, the four ports and
// view_surface_id) and their view_get_ and view_set_ functions, defined on the global object.
#pragma once

namespace tw {

void DefineViewBuiltins();

}  // namespace tw
