// Stand-in until the gamepad built-ins land: the input module calls this at their place.
#include "modules/GamepadBuiltins.h"

namespace tw {

void DefineGamepadBuiltins() {}
void PostGamepadSystemEvent(int32_t, const char*) {}

}  // namespace tw
