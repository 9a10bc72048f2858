// The view renderer's start (its room hooks and the cameras' room interface) and the view module,
// which registers the view variables and functions.
#include "modules/ModuleInits.h"
#include "views/ViewBuiltins.h"
#include "views/ViewRender.h"

namespace tw {

void ViewRenderSystemStart() { RegisterViewSystem(); }

void ViewModuleInit() { DefineViewBuiltins(); }

}  // namespace tw
