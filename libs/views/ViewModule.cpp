// The view renderer's start: its room hooks and the cameras' room interface.
#include "modules/ModuleInits.h"
#include "views/ViewRender.h"

namespace tw {

void ViewRenderSystemStart() { RegisterViewSystem(); }

}  // namespace tw
