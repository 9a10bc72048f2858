#include "physics/PhysicsFixture.h"

namespace tw {

CPhysicsFixture::CPhysicsFixture() = default;
CPhysicsFixture::~CPhysicsFixture() = default;
void CPhysicsFixture::SetCircleShape(float) {}
void CPhysicsFixture::SetBoxShape(float, float) {}
void CPhysicsFixture::SetEdgeShape(float, float, float, float) {}
void CPhysicsFixture::SetPolygonShape() {}
void CPhysicsFixture::SetChainShape(bool) {}
bool CPhysicsFixture::AddPoint(float, float) { return false; }
void CPhysicsFixture::FinaliseShape(CInstance*) {}
PhysicsShapeKind CPhysicsFixture::ShapeKind() const { return kShapeNone; }
void CPhysicsFixture::SetDensity(float) {}
void CPhysicsFixture::SetRestitution(float) {}
void CPhysicsFixture::SetFriction(float) {}
void CPhysicsFixture::SetSensor(bool) {}
void CPhysicsFixture::SetCollisionGroup(int32_t) {}
float CPhysicsFixture::Density() const { return 0; }
float CPhysicsFixture::Restitution() const { return 0; }
float CPhysicsFixture::Friction() const { return 0; }
bool CPhysicsFixture::Sensor() const { return false; }
int16_t CPhysicsFixture::CollisionGroup() const { return 0; }
void CPhysicsFixture::ClearShape() {}
CPhysicsFixture* CreatePhysicsFixture() { return nullptr; }
CPhysicsFixture* FindPhysicsFixture(int32_t) { return nullptr; }
bool DeletePhysicsFixture(int32_t) { return false; }
void ClearPhysicsFixtures() {}

}  // namespace tw
