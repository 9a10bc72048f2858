// The physics module: the world, fixture and force built-ins, the instance variables, the joint
// and particle built-ins, and the room and object components.
#include "modules/ModuleInits.h"
#include "physics/PhysicsBuiltins.h"

namespace tw {

void PhysicsModuleInit() {
    RegisterPhysicsComponents();
    RegisterPhysicsWorldBuiltins();
    RegisterPhysicsVariables();
    RegisterPhysicsJointBuiltins();
    RegisterPhysicsParticleBuiltins();
}

}  // namespace tw
