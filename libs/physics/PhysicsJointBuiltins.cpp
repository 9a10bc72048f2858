#include "physics/PhysicsBuiltins.h"

namespace tw {

void RegisterPhysicsJointBuiltins() {}

}  // namespace tw
