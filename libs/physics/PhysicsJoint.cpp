#include "physics/PhysicsJoint.h"

namespace tw {

void CPhysicsJoint::EnableMotor(bool) {}
float CPhysicsJoint::GetValue(int32_t) const { return 0; }
void CPhysicsJoint::SetValue(int32_t, float) {}
CPhysicsJoint* FindJoint(int32_t) { return nullptr; }
CPhysicsJoint* FindJointByLibraryJoint(const b2Joint*) { return nullptr; }
void ForgetJoint(const b2Joint*) {}
void ClearJoints() {}
int32_t CreateDistanceJoint(CPhysicsWorld*, PhysicsBody*, PhysicsBody*, float, float, float, float, bool) { return -1; }
int32_t CreateRopeJoint(CPhysicsWorld*, PhysicsBody*, PhysicsBody*, float, float, float, float, float, bool) {
    return -1;
}
int32_t CreateRevoluteJoint(CPhysicsWorld*, PhysicsBody*, PhysicsBody*, float, float, double, double, bool, float,
                            float, bool, bool) {
    return -1;
}
int32_t CreatePrismaticJoint(CPhysicsWorld*, PhysicsBody*, PhysicsBody*, float, float, float, float, float, float,
                             bool, float, float, bool, bool) {
    return -1;
}
int32_t CreatePulleyJoint(CPhysicsWorld*, PhysicsBody*, PhysicsBody*, float, float, float, float, float, float, float,
                          float, float, bool) {
    return -1;
}
int32_t CreateWheelJoint(CPhysicsWorld*, PhysicsBody*, PhysicsBody*, float, float, float, float, bool, float, float,
                         float, float, bool) {
    return -1;
}
int32_t CreateGearJoint(CPhysicsWorld*, PhysicsBody*, PhysicsBody*, CPhysicsJoint*, CPhysicsJoint*, float) {
    return -1;
}
int32_t CreateWeldJoint(CPhysicsWorld*, PhysicsBody*, PhysicsBody*, float, float, float, float, float, bool) {
    return -1;
}
int32_t CreateFrictionJoint(CPhysicsWorld*, PhysicsBody*, PhysicsBody*, float, float, float, float, bool) {
    return -1;
}

}  // namespace tw
