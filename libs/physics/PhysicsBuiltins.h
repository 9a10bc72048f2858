// The physics module's groups of names.
#pragma once

#include <cstdint>

#include "twvm/Value.h"

namespace tw {

void RegisterPhysicsComponents();        // room and object records, handlers, room hooks (PhysicsComponentsModule.cpp)
void RegisterPhysicsWorldBuiltins();     // world, fixture and force built-ins, enums (PhysicsWorldBuiltins.cpp)
void RegisterPhysicsVariables();         // the phy_ instance variables (PhysicsVariablesBuiltins.cpp)
void RegisterPhysicsJointBuiltins();     // physics_joint_* (PhysicsJointBuiltins.cpp)
void RegisterPhysicsParticleBuiltins();  // physics_particle_* (PhysicsParticleBuiltins.cpp)

class CInstance;
class CPhysicsWorld;
struct InstancePhysicsComponent;

// What the world, variable and joint built-ins share (PhysicsWorldBuiltins.cpp).

// The text every built-in raises when the current room has no world.
inline constexpr const char* kNoPhysicsWorld = "The current room does not have a physics world representation";
// The value as an instance, or TypeError "type error".
CInstance* PhysicsSelfInstance(twval self);
// The current room's world, or the error `message` when there is no current room, the room has no
// physics component (a room added at run time) or the component has no world.
CPhysicsWorld* RequireCurrentPhysicsWorld(const char* message = kNoPhysicsWorld);
// An instance argument of the joint built-ins: -1 self and -2 other (each must be an instance,
// else "type error"), else an instance id in the instance table; anything else raises "Unable to
// find instance: {}". Null when the instance has no physics component.
InstancePhysicsComponent* ResolvePhysicsInstance(int32_t selector, twval self);

}  // namespace tw
