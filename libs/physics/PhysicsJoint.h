// Joints: a library joint in a room's world and the record that gives it a script id. Ids count
// up from 1 across the whole run and are never reused. Creation takes the script's room values
// (pixels, degrees where named) and converts them with the world's scale.
#pragma once

#include <cstdint>

class b2Joint;

namespace tw {

class CPhysicsWorld;
struct PhysicsBody;

// The joint kinds (the library's numbers; the rope is a distance joint with our own tag).
enum PhysicsJointKind : int32_t {
    kJointRevolute = 1,
    kJointPrismatic = 2,
    kJointDistance = 3,
    kJointPulley = 4,
    kJointGear = 6,
    kJointWheel = 7,
    kJointWeld = 8,
    kJointFriction = 9,
    kJointRope = 10,
};

// The value selectors of physics_joint_get_value and physics_joint_set_value.
enum PhysicsJointValue : int32_t {
    kJointAnchor1X = 0,
    kJointAnchor1Y = 1,
    kJointAnchor2X = 2,
    kJointAnchor2Y = 3,
    kJointReactionForceX = 4,
    kJointReactionForceY = 5,
    kJointReactionTorque = 6,
    kJointMotorSpeed = 7,
    kJointAngle = 8,
    kJointMotorTorque = 9,
    kJointMaxMotorTorque = 10,
    kJointTranslation = 11,
    kJointSpeed = 12,
    kJointMotorForce = 13,
    kJointMaxMotorForce = 14,
    kJointLength1 = 15,
    kJointLength2 = 16,
    kJointDampingRatio = 17,
    kJointFrequency = 18,
    kJointLowerAngleLimit = 19,
    kJointUpperAngleLimit = 20,
    kJointAngleLimits = 21,
    kJointMaxLength = 22,
    kJointMaxTorque = 23,
    kJointMaxForce = 24,
};

class CPhysicsJoint {
public:
    CPhysicsWorld* world = nullptr;
    b2Joint* joint = nullptr;
    int32_t id = 0;
    int32_t kind = 0;  // PhysicsJointKind
    // The script's spring values (the library keeps stiffness), read back as given.
    float frequency = 0.0f;
    float dampingRatio = 0.0f;

    void EnableMotor(bool enable);
    // 0 for a selector that does not apply to the kind.
    float GetValue(int32_t selector) const;
    // Ignored for a selector that does not apply to the kind.
    void SetValue(int32_t selector, float value);
};

CPhysicsJoint* FindJoint(int32_t id);
CPhysicsJoint* FindJointByLibraryJoint(const b2Joint* joint);
// Removes the record of a library joint (its body or world is going away); the joint stays.
void ForgetJoint(const b2Joint* joint);
// Destroys the gear joints built on the joint (the library leaves them pointing at it) and
// removes their records; called before the joint goes.
void DestroyGearJointsUsing(CPhysicsWorld* world, b2Joint* joint);
// Frees every record (program exit); ids keep counting.
void ClearJoints();

// Creators: positions in pixels, converted with the world's scale; each returns the new id. The
// gear returns -1 unless both joints are revolute or prismatic.
int32_t CreateDistanceJoint(CPhysicsWorld* world, PhysicsBody* body1, PhysicsBody* body2, float xA, float yA, float xB,
                            float yB, bool collideConnected);
int32_t CreateRopeJoint(CPhysicsWorld* world, PhysicsBody* body1, PhysicsBody* body2, float xA, float yA, float xB,
                        float yB, float maxLength, bool collideConnected);
// Limits in degrees (converted in double precision), motor speed in radians per second.
int32_t CreateRevoluteJoint(CPhysicsWorld* world, PhysicsBody* body1, PhysicsBody* body2, float x, float y,
                            double lowerAngleLimit, double upperAngleLimit, bool useLimits, float maxMotorTorque,
                            float motorSpeed, bool useMotor, bool collideConnected);
int32_t CreatePrismaticJoint(CPhysicsWorld* world, PhysicsBody* body1, PhysicsBody* body2, float x, float y,
                             float axisX, float axisY, float lower, float upper, bool useLimits, float maxMotorForce,
                             float motorSpeed, bool useMotor, bool collideConnected);
int32_t CreatePulleyJoint(CPhysicsWorld* world, PhysicsBody* body1, PhysicsBody* body2, float groundAX, float groundAY,
                          float groundBX, float groundBY, float localAX, float localAY, float localBX, float localBY,
                          float ratio, bool collideConnected);
int32_t CreateWheelJoint(CPhysicsWorld* world, PhysicsBody* body1, PhysicsBody* body2, float x, float y, float axisX,
                         float axisY, bool enableMotor, float maxMotorTorque, float motorSpeed, float frequency,
                         float dampingRatio, bool collideConnected);
int32_t CreateGearJoint(CPhysicsWorld* world, PhysicsBody* body1, PhysicsBody* body2, CPhysicsJoint* joint1,
                        CPhysicsJoint* joint2, float ratio);
int32_t CreateWeldJoint(CPhysicsWorld* world, PhysicsBody* body1, PhysicsBody* body2, float x, float y,
                        float refAngle, float frequency, float dampingRatio, bool collideConnected);
int32_t CreateFrictionJoint(CPhysicsWorld* world, PhysicsBody* body1, PhysicsBody* body2, float x, float y,
                            float maxForce, float maxTorque, bool collideConnected);

}  // namespace tw
