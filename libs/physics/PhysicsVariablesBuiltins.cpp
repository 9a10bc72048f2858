#include "physics/PhysicsBuiltins.h"

namespace tw {

void RegisterPhysicsVariables() {}

}  // namespace tw
