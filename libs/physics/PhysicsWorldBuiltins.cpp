#include "physics/PhysicsBuiltins.h"

namespace tw {

void RegisterPhysicsWorldBuiltins() {}

}  // namespace tw
