#include "physics/PhysicsWorld.h"

#include <box2d/b2_world.h>

#include "physics/PhysicsContacts.h"

namespace tw {

class CPhysicsDebugRender {};
class CRunnerContactListener {};

PhysicsStepHook PhysicsStepObserver = nullptr;
PhysicsDrawOps& GetPhysicsDrawOps() {
    static PhysicsDrawOps ops{};
    return ops;
}

CPhysicsWorld::CPhysicsWorld(float s, int32_t speed) : scale(s) { updateSpeed = speed; }
CPhysicsWorld::~CPhysicsWorld() = default;
std::unique_ptr<CPhysicsWorld> CPhysicsWorld::CopyFrom(const CPhysicsWorld& source) {
    return std::make_unique<CPhysicsWorld>(source.scale, source.updateSpeed);
}
void CPhysicsWorld::AttachListeners() {}
void CPhysicsWorld::Destroy() {}
void CPhysicsWorld::Update(int32_t, bool) {}
void CPhysicsWorld::SetGravity(float, float) {}
int32_t CPhysicsWorld::AssignCategory(int32_t) { return -1; }
void CPhysicsWorld::UpdateFilters() {}
int32_t CPhysicsWorld::FindOrAddCategory(int32_t, int32_t) { return -1; }
void CPhysicsWorld::SyncFromInstances() {}
void CPhysicsWorld::RemoveDeletedBodies() {}
void CPhysicsWorld::WriteBackToInstances() {}
void CPhysicsWorld::DispatchContacts() {}
int32_t CPhysicsWorld::BindFixture(CPhysicsFixture*, CInstance*, float, float, bool) { return -1; }
void CPhysicsWorld::DestroyBody(PhysicsBody*) {}
void CPhysicsWorld::ReleaseInstanceBodies() {}
void CPhysicsWorld::AddContact(b2Contact*) {}
void CPhysicsWorld::ForgetFixture(const b2Fixture*) {}
int32_t CPhysicsWorld::GetContactPointCount(const CInstance*) const { return 0; }
bool CPhysicsWorld::GetContactPoint(const CInstance*, int32_t, float*, float*) const { return false; }
bool CPhysicsWorld::GetContactNormal(const CInstance*, int32_t, float*, float*) const { return false; }
void CPhysicsWorld::DrawDebug(uint32_t) {}
bool CPhysicsWorld::DeleteJoint(int32_t) { return false; }

}  // namespace tw
