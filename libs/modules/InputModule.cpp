// The input module: for now the keyboard and mouse event dispatch of the room step; the input
// built-ins come with the input system.
#include "inputevents/InputEvents.h"
#include "modules/ModuleInits.h"

namespace tw {

void InputModuleInit() { RegisterInputEventSystem(); }

}  // namespace tw
