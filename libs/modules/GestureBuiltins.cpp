// Stand-in until the gesture settings built-ins land: the input module calls this at their place.
#include "modules/GestureBuiltins.h"

namespace tw {

void DefineGestureBuiltins() {}

}  // namespace tw
