// The joint built-ins: creators over two instances' bodies in the current room's world, and the
// joint operations by id.
#include "instances/TargetArgument.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsBuiltins.h"
#include "physics/PhysicsComponents.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsWorld.h"
#include "twvm/Errors.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// RequireJoint and GearCreate share this text, so an unknown joint id reads the same from the
// motor, value and gear built-ins. Deleting does not use it: there an unknown id is ignored.
constexpr const char* kNoJoint = "A joint does not exist";

// The two bodies of a creator and the world they are joined in; `ok` false when either instance
// has no physics component (the creator then gives -1).
struct JointPair {
    // Turns true only as the last step of ResolvePair, so a creator must test it before using the
    // pointers below.
    bool ok = false;
    PhysicsBody* body1 = nullptr;
    PhysicsBody* body2 = nullptr;
    CPhysicsWorld* world = nullptr;
};

// Resolves both instances; a missing body raises `noBody` in a room with a world and the no-world
// text otherwise, and the world must exist.
JointPair ResolvePair(twval self, int32_t objectIndex1, int32_t objectIndex2, const char* noBody) {
    JointPair pair;
    InstancePhysicsComponent* a = ResolvePhysicsInstance(objectIndex1, self);
    InstancePhysicsComponent* b = ResolvePhysicsInstance(objectIndex2, self);
    // An instance without physics ends quietly, before any world check, so the creator gives -1
    // even in a room that has no physics world.
    if (!a || !b) return pair;
    if (!a->body || !b->body) {
        // Called only for its error; the result is dropped. It has to come before the next line,
        // or a room without a world would be reported as an instance without a body.
        RequireCurrentPhysicsWorld();
        RaiseError(noBody);
    }
    // Both bodies are non-null here, because RaiseError does not return. The world is the current
    // room's and is not read from the bodies, and this check covers bodies that exist while the
    // current room has no world.
    pair.world = RequireCurrentPhysicsWorld();
    pair.body1 = a->body;
    pair.body2 = b->body;
    pair.ok = true;
    return pair;
}

// Turns an id into a record or a script error, so callers dereference the result without a null
// test; that rests on RaiseError not returning. The lookup takes only the id, with no regard to
// which world the joint is in.
CPhysicsJoint* RequireJoint(int32_t id) {
    CPhysicsJoint* joint = FindJoint(id);
    if (!joint) RaiseError(kNoJoint);
    return joint;
}

float F(double v) { return static_cast<float>(v); }

// Each creator converts its arguments, then resolves the two instances with the calling self.
int32_t DistanceCreate(const BuiltinCall& call) {
    // Arguments are converted in separate statements, in index order, because C++ does not fix the
    // evaluation order of arguments inside one call. Conversion is finished before any instance or
    // world is looked at.
    const int32_t o1 = call.Convert<TargetArg>(0, "objectIndex1").id;
    const int32_t o2 = call.Convert<TargetArg>(1, "objectIndex2").id;
    const double ax = call.Convert<double>(2, "worldAnchorAX");
    const double ay = call.Convert<double>(3, "worldAnchorAY");
    const double bx = call.Convert<double>(4, "worldAnchorBX");
    const double by = call.Convert<double>(5, "worldAnchorBY");
    const bool collide = call.Convert<bool>(6, "collideInstances");
    const JointPair p = ResolvePair(
        call.self, o1, o2, "physics_joint_distance_create: An instance does not have an associated physics representation");
    // -1 cannot be mistaken for a joint, since ids count up from 1.
    if (!p.ok) return -1;
    return CreateDistanceJoint(p.world, p.body1, p.body2, F(ax), F(ay), F(bx), F(by), collide);
}

int32_t RopeCreate(const BuiltinCall& call) {
    const int32_t o1 = call.Convert<TargetArg>(0, "objectIndex1").id;
    const int32_t o2 = call.Convert<TargetArg>(1, "objectIndex2").id;
    const double ax = call.Convert<double>(2, "worldAnchorAX");
    const double ay = call.Convert<double>(3, "worldAnchorAY");
    const double bx = call.Convert<double>(4, "worldAnchorBX");
    const double by = call.Convert<double>(5, "worldAnchorBY");
    // The rope adds its length ahead of the collide flag, so the flag moves from index 6 to 7 and
    // the registered count from 7 to 8.
    const double maxLength = call.Convert<double>(6, "maxLength");
    const bool collide = call.Convert<bool>(7, "collideInstances");
    const JointPair p = ResolvePair(
        call.self, o1, o2, "physics_rope_distance_create: An instance does not have an associated physics representation");
    if (!p.ok) return -1;
    return CreateRopeJoint(p.world, p.body1, p.body2, F(ax), F(ay), F(bx), F(by), F(maxLength), collide);
}

int32_t RevoluteCreate(const BuiltinCall& call) {
    const int32_t o1 = call.Convert<TargetArg>(0, "objectIndex1").id;
    const int32_t o2 = call.Convert<TargetArg>(1, "objectIndex2").id;
    const double x = call.Convert<double>(2, "worldAnchorX");
    const double y = call.Convert<double>(3, "worldAnchorY");
    // The limits stay double all the way into CreateRevoluteJoint, which converts the degrees in
    // double precision. Sending them through F would round them before that conversion.
    const double lower = call.Convert<double>(4, "lowerAngleLimit");
    const double upper = call.Convert<double>(5, "upperAngleLimit");
    const bool useLimits = call.Convert<bool>(6, "useLimits");
    const double maxMotorTorque = call.Convert<double>(7, "maxMotorTorque");
    // In radians per second, unlike the limits in degrees: half a turn per second is about
    // 3.14159, not 180.
    const double motorSpeed = call.Convert<double>(8, "motorSpeed");
    const bool useMotor = call.Convert<bool>(9, "useMotor");
    const bool collide = call.Convert<bool>(10, "collideConnected");
    const JointPair p = ResolvePair(
        call.self, o1, o2, "physics_joint_revolute_create: An instance does not have an associated physics representation");
    if (!p.ok) return -1;
    return CreateRevoluteJoint(p.world, p.body1, p.body2, F(x), F(y), lower, upper, useLimits, F(maxMotorTorque),
                               F(motorSpeed), useMotor, collide);
}

int32_t PrismaticCreate(const BuiltinCall& call) {
    const int32_t o1 = call.Convert<TargetArg>(0, "objectIndex1").id;
    const int32_t o2 = call.Convert<TargetArg>(1, "objectIndex2").id;
    const double x = call.Convert<double>(2, "worldAnchorX");
    const double y = call.Convert<double>(3, "worldAnchorY");
    const double axisX = call.Convert<double>(4, "worldAxisX");
    const double axisY = call.Convert<double>(5, "worldAxisY");
    const double lower = call.Convert<double>(6, "lowerTranslationLimit");
    const double upper = call.Convert<double>(7, "upperTranslationLimit");
    const bool useLimits = call.Convert<bool>(8, "useLimits");
    const double maxMotorForce = call.Convert<double>(9, "maxMotorForce");
    const double motorSpeed = call.Convert<double>(10, "motorSpeed");
    const bool useMotor = call.Convert<bool>(11, "useMotor");
    const bool collide = call.Convert<bool>(12, "collideConnected");
    const JointPair p = ResolvePair(
        call.self, o1, o2,
        "physics_joint_prismatic_create: An instance does not have an associated physics representation");
    if (!p.ok) return -1;
    return CreatePrismaticJoint(p.world, p.body1, p.body2, F(x), F(y), F(axisX), F(axisY), F(lower), F(upper),
                                useLimits, F(maxMotorForce), F(motorSpeed), useMotor, collide);
}

int32_t PulleyCreate(const BuiltinCall& call) {
    const int32_t o1 = call.Convert<TargetArg>(0, "objectIndex1").id;
    const int32_t o2 = call.Convert<TargetArg>(1, "objectIndex2").id;
    // Indexes 2 to 5 are handed on as the ground points, although scripts know them as
    // worldAnchor; 6 to 9 are the local anchors. All eight are doubles, so the compiler would not
    // notice if the two blocks were swapped.
    const double gax = call.Convert<double>(2, "worldAnchorAX");
    const double gay = call.Convert<double>(3, "worldAnchorAY");
    const double gbx = call.Convert<double>(4, "worldAnchorBX");
    const double gby = call.Convert<double>(5, "worldAnchorBY");
    const double lax = call.Convert<double>(6, "localAnchorAX");
    const double lay = call.Convert<double>(7, "localAnchorAY");
    const double lbx = call.Convert<double>(8, "localAnchorBX");
    const double lby = call.Convert<double>(9, "localAnchorBY");
    const double ratio = call.Convert<double>(10, "ratio");
    const bool collide = call.Convert<bool>(11, "collideConnected");
    const JointPair p = ResolvePair(
        call.self, o1, o2, "physics_joint_pulley_create: An instance does not have an associated physics representation");
    if (!p.ok) return -1;
    return CreatePulleyJoint(p.world, p.body1, p.body2, F(gax), F(gay), F(gbx), F(gby), F(lax), F(lay), F(lbx),
                             F(lby), F(ratio), collide);
}

int32_t WheelCreate(const BuiltinCall& call) {
    const int32_t o1 = call.Convert<TargetArg>(0, "objectIndex1").id;
    const int32_t o2 = call.Convert<TargetArg>(1, "objectIndex2").id;
    const double x = call.Convert<double>(2, "anchorx");
    const double y = call.Convert<double>(3, "anchory");
    const double axisX = call.Convert<double>(4, "axisx");
    const double axisY = call.Convert<double>(5, "axisy");
    // The motor switch comes before its torque and speed here, while the revolute and prismatic
    // creators take it after them.
    const bool enableMotor = call.Convert<bool>(6, "enableMotor");
    const double maxMotorTorque = call.Convert<double>(7, "maxMotorTorque");
    const double motorSpeed = call.Convert<double>(8, "motorSpeed");
    const double freqHz = call.Convert<double>(9, "freqHz");
    const double dampingRatio = call.Convert<double>(10, "dampingRatio");
    const bool collide = call.Convert<bool>(11, "collideConnected");
    const JointPair p = ResolvePair(
        call.self, o1, o2, "physics_joint_wheel_create: An instance does not have an associated physics representation");
    if (!p.ok) return -1;
    return CreateWheelJoint(p.world, p.body1, p.body2, F(x), F(y), F(axisX), F(axisY), enableMotor, F(maxMotorTorque),
                            F(motorSpeed), F(freqHz), F(dampingRatio), collide);
}

// Takes two existing joints instead of anchor points, and has no collide flag. It does the steps
// of ResolvePair itself, with the joint lookup placed between the body test and the last world
// check: when both bodies exist, an unknown joint id is reported ahead of an absent world.
int32_t GearCreate(const BuiltinCall& call) {
    const int32_t o1 = call.Convert<TargetArg>(0, "objectIndex1").id;
    const int32_t o2 = call.Convert<TargetArg>(1, "objectIndex2").id;
    const int32_t j1 = call.Convert<int32_t>(2, "jointIndex1");
    const int32_t j2 = call.Convert<int32_t>(3, "joinIndex2");
    const double ratio = call.Convert<double>(4, "ratio");
    InstancePhysicsComponent* a = ResolvePhysicsInstance(o1, call.self);
    InstancePhysicsComponent* b = ResolvePhysicsInstance(o2, call.self);
    if (!a || !b) return -1;
    if (!a->body || !b->body) {
        RequireCurrentPhysicsWorld();
        RaiseError("physics_joint_gear_create: An instance does not have an associated physics representation");
    }
    CPhysicsJoint* joint1 = FindJoint(j1);
    CPhysicsJoint* joint2 = FindJoint(j2);
    // Only the existence of the joints is tested here. Joints of an unsuitable kind make
    // CreateGearJoint return -1, so a script can get -1 for that or for an instance without a
    // physics component.
    if (!joint1 || !joint2) RaiseError(kNoJoint);
    CPhysicsWorld* world = RequireCurrentPhysicsWorld();
    return CreateGearJoint(world, a->body, b->body, joint1, joint2, F(ratio));
}

int32_t WeldCreate(const BuiltinCall& call) {
    const int32_t o1 = call.Convert<TargetArg>(0, "objectIndex1").id;
    const int32_t o2 = call.Convert<TargetArg>(1, "objectIndex2").id;
    const double x = call.Convert<double>(2, "x");
    const double y = call.Convert<double>(3, "y");
    const double refAngle = call.Convert<double>(4, "refAngle");
    const double freqHz = call.Convert<double>(5, "freqHz");
    const double dampingRatio = call.Convert<double>(6, "dampingRatio");
    const bool collide = call.Convert<bool>(7, "collideConnected");
    const JointPair p = ResolvePair(
        call.self, o1, o2, "physics_joint_weld_create: An instance does not have an associated physics representation");
    if (!p.ok) return -1;
    return CreateWeldJoint(p.world, p.body1, p.body2, F(x), F(y), F(refAngle), F(freqHz), F(dampingRatio), collide);
}

int32_t FrictionCreate(const BuiltinCall& call) {
    const int32_t o1 = call.Convert<TargetArg>(0, "objectIndex1").id;
    const int32_t o2 = call.Convert<TargetArg>(1, "objectIndex2").id;
    const double x = call.Convert<double>(2, "x");
    const double y = call.Convert<double>(3, "y");
    const double maxForce = call.Convert<double>(4, "maxForce");
    const double maxTorque = call.Convert<double>(5, "maxTorque");
    const bool collide = call.Convert<bool>(6, "collideConnected");
    const JointPair p = ResolvePair(
        call.self, o1, o2, "physics_joint_friction_create: An instance does not have an associated physics representation");
    if (!p.ok) return -1;
    return CreateFrictionJoint(p.world, p.body1, p.body2, F(x), F(y), F(maxForce), F(maxTorque), collide);
}

// A joint lives in the world it was made in: a joint of another room's world (a persistent room
// kept aside) is left alone rather than looked for in the current one.
void Impl_physics_joint_delete(int32_t jointId) {
    // Comes before the lookup, so a room without a physics world raises even for an unknown id.
    // With a world, an unknown id does nothing; as ids are never reused, deleting the same id
    // twice cannot hit a newer joint.
    CPhysicsWorld* world = RequireCurrentPhysicsWorld();
    if (CPhysicsJoint* joint = FindJoint(jointId); joint && joint->world == world) world->DeleteJoint(jointId);
}

// Works through the record alone and asks for no current world, so it also reaches a joint kept in
// another room's world, which deleting leaves alone.
void Impl_physics_joint_enable_motor(int32_t jointIndex, bool enable) { RequireJoint(jointIndex)->EnableMotor(enable); }

double Impl_physics_joint_get_value(int32_t jointIndex, int32_t dataId) {
    // Widening the float does not bring precision back: a value held as 0.1f reaches the script as
    // about 0.10000000149. A result of 0 can be a real value or a selector that does not fit the
    // joint's kind.
    return static_cast<double>(RequireJoint(jointIndex)->GetValue(dataId));
}

void Impl_physics_joint_set_value(int32_t jointIndex, int32_t dataId, double value) {
    RequireJoint(jointIndex)->SetValue(dataId, F(value));
}

// Every joint registration below passes these options; the particle built-ins are registered
// without any and take the defaults.
constexpr BuiltinOptions kJointOptions{.attributes = 0};

}  // namespace

void RegisterPhysicsJointBuiltins() {
    // The number is the argument count and has to be one more than the highest index the creator
    // converts: DistanceCreate reads 0 to 6, hence 7, and PrismaticCreate reads 0 to 12, hence 13.
    // The creators' signatures do not show the count, so change both together.
    DefineVariadicBuiltin<DistanceCreate, "physics_joint_distance_create", 7>(kJointOptions);
    DefineVariadicBuiltin<RopeCreate, "physics_joint_rope_create", 8>(kJointOptions);
    DefineVariadicBuiltin<RevoluteCreate, "physics_joint_revolute_create", 11>(kJointOptions);
    DefineVariadicBuiltin<PrismaticCreate, "physics_joint_prismatic_create", 13>(kJointOptions);
    DefineVariadicBuiltin<PulleyCreate, "physics_joint_pulley_create", 12>(kJointOptions);
    DefineVariadicBuiltin<WheelCreate, "physics_joint_wheel_create", 12>(kJointOptions);
    DefineVariadicBuiltin<GearCreate, "physics_joint_gear_create", 5>(kJointOptions);
    DefineVariadicBuiltin<WeldCreate, "physics_joint_weld_create", 8>(kJointOptions);
    DefineVariadicBuiltin<FrictionCreate, "physics_joint_friction_create", 7>(kJointOptions);
    // From here on the functions have typed parameters, and the strings after the built-in's name
    // give one script name for each parameter, in the same order.
    DefineBuiltin<Impl_physics_joint_delete, "physics_joint_delete", "jointId">(kJointOptions);
    DefineBuiltin<Impl_physics_joint_enable_motor, "physics_joint_enable_motor", "jointIndex", "enable">(kJointOptions);
    DefineBuiltin<Impl_physics_joint_get_value, "physics_joint_get_value", "jointIndex", "dataId">(kJointOptions);
    DefineBuiltin<Impl_physics_joint_set_value, "physics_joint_set_value", "jointIndex", "dataId", "value">(kJointOptions);
}

}  // namespace tw
