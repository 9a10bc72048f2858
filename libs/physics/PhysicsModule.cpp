// The physics module: the enums, the world, fixture and force built-ins, the joint and particle
// built-ins, the instance variables, and last the room and object components.
#include "modules/ModuleInits.h"
#include "physics/PhysicsBuiltins.h"

namespace tw {

void PhysicsModuleInit() {
    RegisterPhysicsWorldBuiltins();
    RegisterPhysicsJointBuiltins();
    RegisterPhysicsParticleBuiltins();
    RegisterPhysicsVariables();
    RegisterPhysicsComponents();
}

}  // namespace tw
