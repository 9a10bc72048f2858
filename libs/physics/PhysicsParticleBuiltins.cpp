#include "physics/PhysicsBuiltins.h"

namespace tw {

void RegisterPhysicsParticleBuiltins() {}

}  // namespace tw
