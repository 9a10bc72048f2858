// The physics module's groups of names.
#pragma once

namespace tw {

void RegisterPhysicsComponents();        // room and object records, handlers, room hooks (PhysicsComponentsModule.cpp)
void RegisterPhysicsWorldBuiltins();     // world, fixture and force built-ins, enums (PhysicsWorldBuiltins.cpp)
void RegisterPhysicsVariables();         // the phy_ instance variables (PhysicsVariablesBuiltins.cpp)
void RegisterPhysicsJointBuiltins();     // physics_joint_* (PhysicsJointBuiltins.cpp)
void RegisterPhysicsParticleBuiltins();  // physics_particle_* (PhysicsParticleBuiltins.cpp)

}  // namespace tw
