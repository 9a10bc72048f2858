// The input module: for now the keyboard and mouse event dispatch of the room step; the input
// built-ins come with the input system.
#include "inputevents/InputEvents.h"
#include "modules/GamepadBuiltins.h"
#include "modules/GestureBuiltins.h"
#include "modules/ModuleInits.h"

namespace tw {

void InputModuleInit() {
    RegisterInputEventSystem();
    DefineGamepadBuiltins();
    DefineGestureBuiltins();
}

}  // namespace tw
