#include "physics/PhysicsBuiltins.h"

namespace tw {

void RegisterPhysicsComponents() {}

}  // namespace tw
