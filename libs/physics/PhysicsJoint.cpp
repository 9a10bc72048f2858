/*
 * Creates the library's joints for pairs of bodies and keeps a record for each, found by an
 * integer id. A creation function checks its input, wakes both bodies, fills a definition with
 * room coordinates turned into metres, and passes it to Register, which makes the joint and its
 * record. GetValue and SetValue then reach the joint through a selector, and the record's kind
 * decides which library class the pointer is cast to. The library owns the joints and the map owns
 * the records, so whoever destroys a joint must also forget its record.
 */
#include "physics/PhysicsJoint.h"

#include <box2d/b2_body.h>
#include <box2d/b2_distance_joint.h>
#include <box2d/b2_friction_joint.h>
#include <box2d/b2_gear_joint.h>
#include <box2d/b2_prismatic_joint.h>
#include <box2d/b2_pulley_joint.h>
#include <box2d/b2_revolute_joint.h>
#include <box2d/b2_weld_joint.h>
#include <box2d/b2_wheel_joint.h>
#include <box2d/b2_world.h>

#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <unordered_map>
#include <vector>

#include "physics/PhysicsBody.h"
#include "physics/PhysicsWorld.h"
#include "twvm/Errors.h"

namespace tw {
namespace {

// Incremented before use, so ids start at 1 and neither 0 nor the -1 that CreateGearJoint returns
// can name a joint.
int32_t gLastJointId = 0;

// Never destroyed: a world still alive at exit keeps its joints' records reachable through it.
std::unordered_map<int32_t, CPhysicsJoint*>& Joints() {
    static auto* map = new std::unordered_map<int32_t, CPhysicsJoint*>(512);
    return *map;
}

// One NaN or infinity in a definition would spread through the solver to the positions of the
// joined bodies, so creation stops before anything is changed.
void RequireFiniteJoint(const char* builtin, std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v)) RaiseErrorF("%s: the values must be finite numbers", builtin);
}

// The checks the library would otherwise meet with an assert: two distinct bodies, both in the
// world, and a world that is not stepping.
void RequireBodies(const char* builtin, CPhysicsWorld* world, PhysicsBody* body1, PhysicsBody* body2) {
    // The order matters: the world is tested before it is read, and both bodies before their
    // fields are. The creation functions use all of these pointers without further tests, so they
    // count on a raised error not returning.
    if (!world || !world->world) RaiseError("The current room does not have a physics world representation");
    if (!body1 || !body2 || !body1->body || !body2->body)
        RaiseErrorF("%s: An instance does not have an associated physics representation", builtin);
    if (body1->world != world || body2->world != world)
        RaiseErrorF("%s: both instances must have bodies in the current room's physics world", builtin);
    if (body1->body == body2->body) RaiseErrorF("%s: a joint needs two different instances", builtin);
    // The library refuses to create joints during a step, for instance from within a contact
    // callback, so Register can rely on getting a joint back.
    if (world->world->IsLocked()) RaiseErrorF("%s: the physics world is stepping", builtin);
}

// Creating a joint does not wake its bodies in the library; two sleeping bodies would ignore the
// new joint until something else disturbed them.
void WakeBoth(PhysicsBody* body1, PhysicsBody* body2) {
    body1->Wake();
    body2->Wake();
}

// The definition may live on the caller's stack, because the library copies what it needs while
// creating the joint. Frequency and damping ratio are kept in the record because the library joint
// stores only the stiffness and damping derived from them; kinds without a spring leave both at 0.
int32_t Register(CPhysicsWorld* world, b2JointDef* def, int32_t kind, float frequency = 0.0f,
                 float dampingRatio = 0.0f) {
    auto* record = new CPhysicsJoint;
    record->world = world;
    record->joint = world->world->CreateJoint(def);
    record->id = ++gLastJointId;
    record->kind = kind;
    record->frequency = frequency;
    record->dampingRatio = dampingRatio;
    Joints()[record->id] = record;
    return record->id;
}

// A distance joint's spring: without a frequency it holds its length rigidly; with one it pulls
// towards it from either side.
void ApplyDistanceSpring(b2DistanceJoint* joint, float frequency, float dampingRatio) {
    float stiffness = 0.0f, damping = 0.0f;
    // The stiffness follows from the bodies' masses as well as the frequency. Two bodies of mass 2
    // have a reduced mass of 1, so 1 Hz with ratio 0.5 gives a stiffness of (2 pi)^2, about 39.5,
    // and a damping of 2 * 0.5 * 2 pi, about 6.28. The result is fixed at this moment: a later
    // change of mass takes effect only when the spring is applied again.
    if (frequency > 0.0f) b2LinearStiffness(stiffness, damping, frequency, dampingRatio, joint->GetBodyA(), joint->GetBodyB());
    joint->SetStiffness(stiffness);
    joint->SetDamping(damping);
    if (frequency > 0.0f) {
        joint->SetMinLength(0.0f);
        joint->SetMaxLength(FLT_MAX);
    } else {
        const float length = joint->GetLength();
        // The library clamps the minimum to the current maximum and the maximum to the current
        // minimum, so the order counts. Going from a rigid length of 2 to 5, setting the minimum
        // first would clamp it to 2. Opening the maximum first lets the minimum reach 5, and the
        // maximum then comes down to meet it.
        joint->SetMaxLength(FLT_MAX);
        joint->SetMinLength(length);
        joint->SetMaxLength(length);
    }
}

}  // namespace

CPhysicsJoint* FindJoint(int32_t id) {
    auto it = Joints().find(id);
    return it == Joints().end() ? nullptr : it->second;
}

// A linear search, as the map is keyed by id and not by library joint; its cost grows with the
// number of joints in all worlds.
CPhysicsJoint* FindJointByLibraryJoint(const b2Joint* joint) {
    for (auto& [id, record] : Joints())
        if (record->joint == joint) return record;
    return nullptr;
}

// Drops only the record; the library joint itself is untouched and has to be destroyed by the
// caller. A joint without a record is ignored. Returning right after the erase matters, since the
// iterator is invalid by then.
void ForgetJoint(const b2Joint* joint) {
    for (auto it = Joints().begin(); it != Joints().end(); ++it) {
        if (it->second->joint == joint) {
            delete it->second;
            Joints().erase(it);
            return;
        }
    }
}

// A gear joint keeps pointers to the two joints it couples, so it has to go before either of them
// does. Call this ahead of destroying a joint, while the given pointer is still valid.
void DestroyGearJointsUsing(CPhysicsWorld* world, b2Joint* joint) {
    if (!world || !world->world || !joint) return;
    // Collected first and destroyed afterwards, because destroying a joint unlinks and frees the
    // list node that GetNext would be called on.
    std::vector<b2Joint*> gears;
    for (b2Joint* j = world->world->GetJointList(); j; j = j->GetNext()) {
        if (j->GetType() != e_gearJoint) continue;
        auto* gear = static_cast<b2GearJoint*>(j);
        if (gear->GetJoint1() == joint || gear->GetJoint2() == joint) gears.push_back(j);
    }
    for (b2Joint* gear : gears) {
        // The record goes first, while the pointer it is matched by still names a live joint.
        ForgetJoint(gear);
        world->world->DestroyJoint(gear);
    }
}

// Frees the records without destroying any library joint. Ids handed out before find nothing
// afterwards, and the counter is not reset, so they are not given out again.
void ClearJoints() {
    for (auto& [id, record] : Joints()) delete record;
    Joints().clear();
}

// ---- creation ----

int32_t CreateDistanceJoint(CPhysicsWorld* world, PhysicsBody* body1, PhysicsBody* body2, float xA, float yA, float xB,
                            float yB, bool collideConnected) {
    constexpr const char* kName = "physics_joint_distance_create";
    RequireBodies(kName, world, body1, body2);
    RequireFiniteJoint(kName, {xA, yA, xB, yB});
    WakeBoth(body1, body2);
    const float s = world->scale;
    b2DistanceJointDef def;
    def.length = 1.0f;
    // Initialize takes both anchors in world metres and uses their present distance as the joint's
    // length. With a scale of 0.1, anchors at x = 100 and x = 150 become 10 and 15, which gives a
    // length of 5. No frequency is registered, so the joint starts out rigid.
    def.Initialize(body1->body, body2->body, b2Vec2(xA * s, yA * s), b2Vec2(xB * s, yB * s));
    def.collideConnected = collideConnected;
    return Register(world, &def, kJointDistance);
}

// A rope is a library distance joint with a range of lengths in place of a fixed one. The fields
// are filled by hand because Initialize would take the length from the anchors' present distance
// and ignore maxLength.
int32_t CreateRopeJoint(CPhysicsWorld* world, PhysicsBody* body1, PhysicsBody* body2, float xA, float yA, float xB,
                        float yB, float maxLength, bool collideConnected) {
    constexpr const char* kName = "physics_joint_rope_create";
    RequireBodies(kName, world, body1, body2);
    RequireFiniteJoint(kName, {xA, yA, xB, yB, maxLength});
    WakeBoth(body1, body2);
    const float s = world->scale;
    b2DistanceJointDef def;
    def.bodyA = body1->body;
    def.bodyB = body2->body;
    def.localAnchorA = body1->body->GetLocalPoint(b2Vec2(xA * s, yA * s));
    def.localAnchorB = body2->body->GetLocalPoint(b2Vec2(xB * s, yB * s));
    // A rope only keeps the bodies from parting further than its length.
    const float length = b2Max(maxLength * s, b2_linearSlop);
    // The length is held at the library's linear slop or above, so a maxLength of 0 or less gives
    // a very short rope. With a scale of 0.1, a maxLength of 100 allows any distance from 0 to 10
    // metres. The zero stiffness means nothing pulls within that range.
    def.length = length;
    def.minLength = 0.0f;
    def.maxLength = length;
    def.stiffness = 0.0f;
    def.damping = 0.0f;
    def.collideConnected = collideConnected;
    return Register(world, &def, kJointRope);
}

int32_t CreateRevoluteJoint(CPhysicsWorld* world, PhysicsBody* body1, PhysicsBody* body2, float x, float y,
                            double lowerAngleLimit, double upperAngleLimit, bool useLimits, float maxMotorTorque,
                            float motorSpeed, bool useMotor, bool collideConnected) {
    constexpr const char* kName = "physics_joint_revolute_create";
    RequireBodies(kName, world, body1, body2);
    RequireFiniteJoint(kName, {x, y, static_cast<float>(lowerAngleLimit), static_cast<float>(upperAngleLimit),
                          maxMotorTorque, motorSpeed});
    WakeBoth(body1, body2);
    const float s = world->scale;
    b2RevoluteJointDef def;
    // Initialize also records the bodies' present relative angle as the reference, so the joint
    // angle starts at 0 and the limits count from the pose at creation.
    def.Initialize(body1->body, body2->body, b2Vec2(x * s, y * s));
    // Converted in double and narrowed at the end. Limits of 45 and -45 degrees become 0.785 and
    // -0.785 radians and are then exchanged, giving the range -0.785 to 0.785.
    auto lower = static_cast<float>(lowerAngleLimit * M_PI / 180.0);
    auto upper = static_cast<float>(upperAngleLimit * M_PI / 180.0);
    // The library needs lower <= upper.
    if (lower > upper) std::swap(lower, upper);
    def.lowerAngle = lower;
    def.upperAngle = upper;
    def.enableLimit = useLimits;
    def.maxMotorTorque = maxMotorTorque;
    def.motorSpeed = motorSpeed;
    def.enableMotor = useMotor;
    def.collideConnected = collideConnected;
    return Register(world, &def, kJointRevolute);
}

int32_t CreatePrismaticJoint(CPhysicsWorld* world, PhysicsBody* body1, PhysicsBody* body2, float x, float y,
                             float axisX, float axisY, float lower, float upper, bool useLimits, float maxMotorForce,
                             float motorSpeed, bool useMotor, bool collideConnected) {
    constexpr const char* kName = "physics_joint_prismatic_create";
    RequireBodies(kName, world, body1, body2);
    RequireFiniteJoint(kName, {x, y, axisX, axisY, lower, upper, maxMotorForce, motorSpeed});
    // Tests the squared length, since a zero axis has no direction. (0.001, 0) gives 0.000001 and
    // passes; (0.0001, 0) gives 0.00000001, below the library's epsilon of about 0.00000012, and
    // raises.
    if (!(axisX * axisX + axisY * axisY > b2_epsilon)) RaiseErrorF("%s: the axis must not be (0, 0)", kName);
    WakeBoth(body1, body2);
    const float s = world->scale;
    b2PrismaticJointDef def;
    // The axis is a direction, which the prismatic joint normalises, so unlike the anchor it is
    // not scaled.
    def.Initialize(body1->body, body2->body, b2Vec2(x * s, y * s), b2Vec2(axisX, axisY));
    // The limits are distances along the axis and are therefore scaled, then put in order as the
    // library requires: 50 and -50 at a scale of 0.1 become 5 and -5, stored as -5 to 5.
    float lo = lower * s, hi = upper * s;
    if (lo > hi) std::swap(lo, hi);
    def.lowerTranslation = lo;
    def.upperTranslation = hi;
    def.enableLimit = useLimits;
    def.maxMotorForce = maxMotorForce;
    def.motorSpeed = motorSpeed;
    def.enableMotor = useMotor;
    def.collideConnected = collideConnected;
    return Register(world, &def, kJointPrismatic);
}

int32_t CreatePulleyJoint(CPhysicsWorld* world, PhysicsBody* body1, PhysicsBody* body2, float groundAX, float groundAY,
                          float groundBX, float groundBY, float localAX, float localAY, float localBX, float localBY,
                          float ratio, bool collideConnected) {
    constexpr const char* kName = "physics_joint_pulley_create";
    RequireBodies(kName, world, body1, body2);
    RequireFiniteJoint(kName, {groundAX, groundAY, groundBX, groundBY, localAX, localAY, localBX, localBY, ratio});
    // The pulley keeps lengthA + ratio * lengthB constant and the library divides by the ratio, so
    // zero must not get through.
    if (!(ratio > b2_epsilon)) RaiseErrorF("%s: the ratio must be a positive number", kName);
    WakeBoth(body1, body2);
    const float s = world->scale;
    // Initialize expects world anchors, so the body-local points go through each body's current
    // transform first. It also measures the two rope lengths from the ground anchors to these
    // points, which fixes the total the pulley keeps.
    const b2Vec2 anchorA = b2Mul(body1->body->GetTransform(), b2Vec2(localAX, localAY));
    const b2Vec2 anchorB = b2Mul(body2->body->GetTransform(), b2Vec2(localBX, localBY));
    b2PulleyJointDef def;
    def.Initialize(body1->body, body2->body, b2Vec2(groundAX * s, groundAY * s), b2Vec2(groundBX * s, groundBY * s),
                   anchorA, anchorB, ratio);
    // Set after construction, because the library's pulley definition starts with collisions
    // between the joined bodies turned on, unlike its other joint definitions.
    def.collideConnected = collideConnected;
    return Register(world, &def, kJointPulley);
}

int32_t CreateWheelJoint(CPhysicsWorld* world, PhysicsBody* body1, PhysicsBody* body2, float x, float y, float axisX,
                         float axisY, bool enableMotor, float maxMotorTorque, float motorSpeed, float frequency,
                         float dampingRatio, bool collideConnected) {
    constexpr const char* kName = "physics_joint_wheel_create";
    RequireBodies(kName, world, body1, body2);
    RequireFiniteJoint(kName, {x, y, axisX, axisY, maxMotorTorque, motorSpeed, frequency, dampingRatio});
    if (!(axisX * axisX + axisY * axisY > b2_epsilon)) RaiseErrorF("%s: the axis must not be (0, 0)", kName);
    WakeBoth(body1, body2);
    const float s = world->scale;
    b2WheelJointDef def;
    def.Initialize(body1->body, body2->body, b2Vec2(x * s, y * s), b2Vec2(axisX, axisY));
    def.enableMotor = enableMotor;
    def.maxMotorTorque = maxMotorTorque;
    def.motorSpeed = motorSpeed;
    // The library wants stiffness and damping, which depend on the masses of both bodies at this
    // moment. The frequency and ratio themselves are passed on to Register, so that SetValue can
    // change one of them and derive the pair again.
    b2LinearStiffness(def.stiffness, def.damping, frequency, dampingRatio, body1->body, body2->body);
    def.collideConnected = collideConnected;
    return Register(world, &def, kJointWheel, frequency, dampingRatio);
}

int32_t CreateGearJoint(CPhysicsWorld* world, PhysicsBody* body1, PhysicsBody* body2, CPhysicsJoint* joint1,
                        CPhysicsJoint* joint2, float ratio) {
    constexpr const char* kName = "physics_joint_gear_create";
    if (!joint1 || !joint2) RaiseError("A joint does not exist");
    auto gearable = [](const CPhysicsJoint* j) { return j->kind == kJointRevolute || j->kind == kJointPrismatic; };
    // A gear can couple only joints with a single angle or translation to follow. Other kinds give
    // -1 instead of an error, and this is decided before the bodies and the ratio are checked.
    if (!gearable(joint1) || !gearable(joint2)) return -1;
    RequireBodies(kName, world, body1, body2);
    RequireFiniteJoint(kName, {ratio});
    // The bodies were matched to the world above, but the joints arrive separately and could
    // belong to another room's world.
    if (joint1->world != world || joint2->world != world)
        RaiseErrorF("%s: both joints must be in the current room's physics world", kName);
    WakeBoth(body1, body2);
    b2GearJointDef def;
    def.bodyA = body1->body;
    def.bodyB = body2->body;
    // The gear holds these two pointers for its whole life and keeps coordinate1 + ratio *
    // coordinate2 constant. DestroyGearJointsUsing exists because of them.
    def.joint1 = joint1->joint;
    def.joint2 = joint2->joint;
    def.ratio = ratio;
    def.collideConnected = false;
    return Register(world, &def, kJointGear);
}

int32_t CreateWeldJoint(CPhysicsWorld* world, PhysicsBody* body1, PhysicsBody* body2, float x, float y,
                        float refAngle, float frequency, float dampingRatio, bool collideConnected) {
    constexpr const char* kName = "physics_joint_weld_create";
    RequireBodies(kName, world, body1, body2);
    RequireFiniteJoint(kName, {x, y, refAngle, frequency, dampingRatio});
    WakeBoth(body1, body2);
    const float s = world->scale;
    b2WeldJointDef def;
    // Initialize sets the reference angle from the bodies' present pose, so the script's angle has
    // to be assigned after it or it would be overwritten. An angle of 90 becomes about -1.571
    // radians.
    def.Initialize(body1->body, body2->body, b2Vec2(x * s, y * s));
    // The script gives the angle in degrees as instances turn (counter-clockwise on screen).
    def.referenceAngle = refAngle * -0.017453292f;
    // The angular counterpart of the wheel's spring, based on the bodies' rotational inertia
    // instead of their mass. A frequency of 0 gives zero stiffness, which the library's weld
    // treats as rigid.
    b2AngularStiffness(def.stiffness, def.damping, frequency, dampingRatio, body1->body, body2->body);
    def.collideConnected = collideConnected;
    return Register(world, &def, kJointWeld, frequency, dampingRatio);
}

int32_t CreateFrictionJoint(CPhysicsWorld* world, PhysicsBody* body1, PhysicsBody* body2, float x, float y,
                            float maxForce, float maxTorque, bool collideConnected) {
    constexpr const char* kName = "physics_joint_friction_create";
    RequireBodies(kName, world, body1, body2);
    RequireFiniteJoint(kName, {x, y, maxForce, maxTorque});
    WakeBoth(body1, body2);
    const float s = world->scale;
    b2FrictionJointDef def;
    def.Initialize(body1->body, body2->body, b2Vec2(x * s, y * s));
    // The library asserts that neither maximum is negative; a negative value therefore means no
    // friction at all.
    def.maxForce = maxForce < 0.0f ? 0.0f : maxForce;
    def.maxTorque = maxTorque < 0.0f ? 0.0f : maxTorque;
    def.collideConnected = collideConnected;
    return Register(world, &def, kJointFriction);
}

// ---- values ----

void CPhysicsJoint::EnableMotor(bool enable) {
    // The remaining kinds have no motor; they are left alone and their bodies are not woken.
    if (kind != kJointRevolute && kind != kJointPrismatic && kind != kJointWheel) return;
    // Both bodies are woken even when the flag does not change, so a motor just switched on moves
    // bodies that had fallen asleep.
    joint->GetBodyA()->SetAwake(true);
    joint->GetBodyB()->SetAwake(true);
    if (kind == kJointRevolute) static_cast<b2RevoluteJoint*>(joint)->EnableMotor(enable);
    else if (kind == kJointPrismatic) static_cast<b2PrismaticJoint*>(joint)->EnableMotor(enable);
    else static_cast<b2WheelJoint*>(joint)->EnableMotor(enable);
}

float CPhysicsJoint::GetValue(int32_t selector) const {
    // Dividing by the scale turns metres back into room pixels: 32 metres at a scale of 0.1 read
    // as 320. Without a world the divisor is 1 and the inverse step 0, which makes the reaction
    // values 0.
    const float s = world ? world->scale : 1.0f;
    // The library's reaction values and motor forces take the inverse time step.
    const float inverseStep = world ? static_cast<float>(world->updateSpeed) : 0.0f;
    // The casts are unchecked, so the record's kind must match the class that was created. At most
    // one of the four pointers is set; the cases below test them to find out whether a selector
    // applies. Rope and distance joints share one library class.
    auto* revolute = kind == kJointRevolute ? static_cast<b2RevoluteJoint*>(joint) : nullptr;
    auto* prismatic = kind == kJointPrismatic ? static_cast<b2PrismaticJoint*>(joint) : nullptr;
    auto* wheel = kind == kJointWheel ? static_cast<b2WheelJoint*>(joint) : nullptr;
    auto* distance = kind == kJointDistance || kind == kJointRope ? static_cast<b2DistanceJoint*>(joint) : nullptr;
    switch (selector) {
        case kJointAnchor1X: return joint->GetAnchorA().x / s;
        case kJointAnchor1Y: return joint->GetAnchorA().y / s;
        case kJointAnchor2X: return joint->GetAnchorB().x / s;
        case kJointAnchor2Y: return joint->GetAnchorB().y / s;
        // The solver keeps impulses, and an impulse times the inverse step is a force: 0.5 at 60
        // steps a second reads as 30.
        case kJointReactionForceX: return joint->GetReactionForce(inverseStep).x;
        case kJointReactionForceY: return joint->GetReactionForce(inverseStep).y;
        case kJointReactionTorque: return joint->GetReactionTorque(inverseStep);
        case kJointMotorSpeed:
            if (revolute) return revolute->GetMotorSpeed();
            if (prismatic) return prismatic->GetMotorSpeed();
            if (wheel) return wheel->GetMotorSpeed();
            return 0.0f;
        case kJointAngle:
            if (revolute) return revolute->GetJointAngle();
            // A weld reports the reference angle it was given, which stays the same while the
            // bodies flex around it.
            if (kind == kJointWeld) return static_cast<b2WeldJoint*>(joint)->GetReferenceAngle();
            return 0.0f;
        case kJointMotorTorque:
            if (revolute) return revolute->GetMotorTorque(inverseStep);
            if (wheel) return wheel->GetMotorTorque(inverseStep);
            return 0.0f;
        case kJointMaxMotorTorque:
            if (revolute) return revolute->GetMaxMotorTorque();
            if (wheel) return wheel->GetMaxMotorTorque();
            return 0.0f;
        case kJointTranslation:
            if (prismatic) return prismatic->GetJointTranslation() / s;
            if (wheel) return wheel->GetJointTranslation() / s;
            return 0.0f;
        case kJointSpeed:
            if (prismatic) return prismatic->GetJointSpeed();
            if (wheel) return wheel->GetJointLinearSpeed();
            return 0.0f;
        case kJointMotorForce: return prismatic ? prismatic->GetMotorForce(inverseStep) : 0.0f;
        case kJointMaxMotorForce: return prismatic ? prismatic->GetMaxMotorForce() : 0.0f;
        case kJointLength1:
            // Tests the kind and not the pointer, since the distance pointer is set for ropes too.
            // A rope answers 0 here and reports its length through the maximum length selector.
            if (kind == kJointDistance) return distance->GetLength() / s;
            if (kind == kJointPulley) return static_cast<b2PulleyJoint*>(joint)->GetLengthA() / s;
            return 0.0f;
        case kJointLength2: return kind == kJointPulley ? static_cast<b2PulleyJoint*>(joint)->GetLengthB() / s : 0.0f;
        case kJointDampingRatio:
            // Read from the record, because the library joint holds only the derived stiffness and
            // damping. Both values are 0 until they are set, and joints without a spring answer 0.
            return kind == kJointDistance || kind == kJointWheel || kind == kJointWeld ? dampingRatio : 0.0f;
        case kJointFrequency:
            return kind == kJointDistance || kind == kJointWheel || kind == kJointWeld ? frequency : 0.0f;
        // The library keeps limits in radians and scripts use degrees, so 1.5708 reads as 90.
        // SetValue applies the opposite factor.
        case kJointLowerAngleLimit: return revolute ? revolute->GetLowerLimit() * 57.29578f : 0.0f;
        case kJointUpperAngleLimit: return revolute ? revolute->GetUpperLimit() * 57.29578f : 0.0f;
        case kJointAngleLimits: return revolute ? (revolute->IsLimitEnabled() ? 1.0f : 0.0f) : 0.0f;
        case kJointMaxLength: return kind == kJointRope ? distance->GetMaxLength() / s : 0.0f;
        case kJointMaxTorque: return kind == kJointFriction ? static_cast<b2FrictionJoint*>(joint)->GetMaxTorque() : 0.0f;
        case kJointMaxForce: return kind == kJointFriction ? static_cast<b2FrictionJoint*>(joint)->GetMaxForce() : 0.0f;
        // Unknown selectors give 0, as do those that don't fit the joint's kind, so a caller can't
        // tell them from a real 0.
        default: return 0.0f;
    }
}

void CPhysicsJoint::SetValue(int32_t selector, float value) {
    // Non-finite values would reach the solver: they change nothing.
    if (!std::isfinite(value)) return;
    auto* revolute = kind == kJointRevolute ? static_cast<b2RevoluteJoint*>(joint) : nullptr;
    auto* prismatic = kind == kJointPrismatic ? static_cast<b2PrismaticJoint*>(joint) : nullptr;
    auto* wheel = kind == kJointWheel ? static_cast<b2WheelJoint*>(joint) : nullptr;
    // Derives the spring again from the record's frequency and damping ratio. It reads the fields,
    // so a new value has to be stored before the call. The bodies' current masses are used, which
    // also picks up changes of mass since the last time.
    auto respring = [this] {
        if (kind == kJointDistance) {
            ApplyDistanceSpring(static_cast<b2DistanceJoint*>(joint), frequency, dampingRatio);
        } else if (kind == kJointWheel) {
            float stiffness = 0.0f, damping = 0.0f;
            b2LinearStiffness(stiffness, damping, frequency, dampingRatio, joint->GetBodyA(), joint->GetBodyB());
            static_cast<b2WheelJoint*>(joint)->SetStiffness(stiffness);
            static_cast<b2WheelJoint*>(joint)->SetDamping(damping);
        } else if (kind == kJointWeld) {
            float stiffness = 0.0f, damping = 0.0f;
            b2AngularStiffness(stiffness, damping, frequency, dampingRatio, joint->GetBodyA(), joint->GetBodyB());
            static_cast<b2WeldJoint*>(joint)->SetStiffness(stiffness);
            static_cast<b2WeldJoint*>(joint)->SetDamping(damping);
        }
    };
    // Measured values such as anchors, reactions, translation and speed have no case here, so
    // setting them does nothing. A selector that doesn't fit the joint's kind is ignored in the
    // same way.
    switch (selector) {
        case kJointMotorSpeed:
            // Leaves before the bodies are woken, so a joint without a motor does not disturb
            // sleeping bodies.
            if (!revolute && !prismatic && !wheel) return;
            joint->GetBodyA()->SetAwake(true);
            joint->GetBodyB()->SetAwake(true);
            if (revolute) revolute->SetMotorSpeed(value);
            else if (prismatic) prismatic->SetMotorSpeed(value);
            else wheel->SetMotorSpeed(value);
            return;
        case kJointMaxMotorTorque:
            if (revolute) revolute->SetMaxMotorTorque(value);
            else if (wheel) wheel->SetMaxMotorTorque(value);
            return;
        case kJointMaxMotorForce:
            if (prismatic) prismatic->SetMaxMotorForce(value);
            return;
        case kJointLength1:
            if (kind == kJointDistance) {
                static_cast<b2DistanceJoint*>(joint)->SetLength(value);
                // SetLength changes only the rest length. Without a frequency the joint is held by
                // its minimum and maximum, which would stay at the old length unless the spring is
                // applied again.
                respring();
            }
            return;
        case kJointDampingRatio:
        case kJointFrequency:
            if (kind != kJointDistance && kind != kJointWheel && kind != kJointWeld) return;
            // Only one of the two fields changes, but stiffness and damping both depend on the
            // frequency, so the pair is always derived together.
            if (selector == kJointFrequency) frequency = value;
            else dampingRatio = value;
            respring();
            return;
        case kJointLowerAngleLimit:
        case kJointUpperAngleLimit: {
            if (!revolute) return;
            // The library sets both limits at once, so the one not addressed is read back and
            // kept. With limits of -45 and 45 degrees, a lower limit of 90 exceeds the upper one,
            // and the exchange below leaves the range 45 to 90.
            float lower = revolute->GetLowerLimit(), upper = revolute->GetUpperLimit();
            if (selector == kJointLowerAngleLimit) lower = value * 0.017453292f;
            else upper = value * 0.017453292f;
            // The library needs lower <= upper.
            if (lower > upper) std::swap(lower, upper);
            revolute->SetLimits(lower, upper);
            return;
        }
        case kJointAngleLimits:
            // The flag arrives as a number, and anything above 0.5 counts as on. This matches the
            // 1 and 0 that GetValue returns, so a value read can be written back.
            if (revolute) revolute->EnableLimit(value > 0.5f);
            return;
        case kJointMaxLength:
            if (kind == kJointRope) {
                auto* rope = static_cast<b2DistanceJoint*>(joint);
                const float length = b2Max(value, b2_linearSlop);
                rope->SetLength(length);
                rope->SetMaxLength(length);
            }
            return;
        case kJointMaxTorque:
            // Negative maxima are stored as 0, as at creation, because the library asserts that
            // they are not negative.
            if (kind == kJointFriction) static_cast<b2FrictionJoint*>(joint)->SetMaxTorque(value < 0.0f ? 0.0f : value);
            return;
        case kJointMaxForce:
            if (kind == kJointFriction) static_cast<b2FrictionJoint*>(joint)->SetMaxForce(value < 0.0f ? 0.0f : value);
            return;
        default:
            return;
    }
}

}  // namespace tw
