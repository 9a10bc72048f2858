#include "physics/PhysicsBody.h"

namespace tw {

ComponentType InstancePhysicsComponentType;
ObjectBodySettingsFn ObjectBodySettingsHook = nullptr;
ObjectHasSpriteFn ObjectHasSpriteHook = nullptr;

int32_t PhysicsBody::AddFixture(b2Fixture*) { return nextFixtureIndex++; }
b2Fixture* PhysicsBody::FindFixture(int32_t) const { return nullptr; }
bool PhysicsBody::RemoveFixture(int32_t) { return false; }
void PhysicsBody::SetPosition(float, float) {}
void PhysicsBody::SetAngle(float) {}
void PhysicsBody::SetLinearVelocity(float, float) {}
void PhysicsBody::SetAngularVelocity(float) {}
void PhysicsBody::ApplyForce(float, float, float, float) {}
void PhysicsBody::ApplyImpulse(float, float, float, float) {}
void PhysicsBody::ApplyLocalForce(float, float, float, float) {}
void PhysicsBody::ApplyLocalImpulse(float, float, float, float) {}
void PhysicsBody::ApplyTorque(float) {}
void PhysicsBody::ApplyAngularImpulse(float) {}
void PhysicsBody::SetMassData(float, float, float, float) {}
void PhysicsBody::Wake() {}
float PhysicsBody::GetFriction(int32_t) const { return 0; }
float PhysicsBody::GetDensity(int32_t) const { return 0; }
float PhysicsBody::GetRestitution(int32_t) const { return 0; }
void PhysicsBody::SetFriction(int32_t, float) {}
void PhysicsBody::SetDensity(int32_t, float) {}
void PhysicsBody::SetRestitution(int32_t, float) {}
bool PhysicsBody::TestOverlap(CInstance*, float, float, float) const { return false; }
void PhysicsBody::DrawDebug(float) const {}

InstancePhysicsComponent* GetInstancePhysics(const CInstance*) { return nullptr; }
PhysicsBody* GetPhysicsBody(const CInstance*) { return nullptr; }
void CreateInstancePhysicsComponent(uint32_t) {}
void PhysicsInstanceCreated(CInstance*) {}
void PhysicsObjectChanged(CInstance*, CObjectTW*) {}
void CreateBodyFromObject(CInstance*, CPhysicsWorld*) {}
void CreateBodyFromSettings(CInstance*, CPhysicsWorld*, const ObjectBodySettings&) {}

}  // namespace tw
