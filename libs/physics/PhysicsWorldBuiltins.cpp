// The world, fixture-description, body and force built-ins, and the physics enums. Scripts speak
// pixels and degrees; lengths are multiplied by the world's scale on the way in, forces, masses
// and densities pass as they are.
#include <cmath>
#include <numbers>


#include "core/FrameTimer.h"
#include "instances/Instance.h"
#include "instances/InstanceIterator.h"
#include "instances/TargetArgument.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsBuiltins.h"
#include "physics/PhysicsComponents.h"
#include "physics/PhysicsFixture.h"
#include "physics/PhysicsWorld.h"
#include "rooms/Room.h"
#include "twvm/EnumRegistration.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

// Each built-in resolves what it works on, converts its arguments and forwards to a method of a
// fixture description, the current room's world or the calling instance's body. The Require
// helpers raise a script error instead of returning null, so the code after them dereferences
// without a check. Nothing changeable is stored here: the world hangs on the room's component,
// descriptions are found by id and bodies through their instance. Sizing a shape reads the world's
// scale during the call, so a script has to create the world first, then size the shape, then bind
// it. RegisterPhysicsWorldBuiltins ties the functions to their script names.
constexpr const char* kNoRoom = "No room is available to create a physics world for";
// Shared by the two bind built-ins and by physics_remove_fixture, so a change of wording shows in
// all three.
constexpr const char* kNoBindWorld = "Cannot bind a fixture if no physics world exists for the current room";
// Raised by RequireSelfBody and by physics_test_overlap, which looks its body up from the raw
// calling value.
constexpr const char* kNoBody = "The instance does not have an associated physics representation";



// Scripts see these numbers, so a changed value changes what existing scripts mean. The joint
// constants count up and select one value each; the debug, particle and data constants are bits
// that can be added, so shapes with joints is 1 + 2 = 3. phy_particle_flag_water is 0 and
// therefore cannot be detected with a bit test. The colour and color spellings share one value and
// have to stay equal.
const EnumConstant kPhysicsEnums[] = {
    {"phy_joint_anchor_1_x", 0, "TWPhysicsJoint"},
    {"phy_joint_anchor_1_y", 1, "TWPhysicsJoint"},
    {"phy_joint_anchor_2_x", 2, "TWPhysicsJoint"},
    {"phy_joint_anchor_2_y", 3, "TWPhysicsJoint"},
    {"phy_joint_reaction_force_x", 4, "TWPhysicsJoint"},
    {"phy_joint_reaction_force_y", 5, "TWPhysicsJoint"},
    {"phy_joint_reaction_torque", 6, "TWPhysicsJoint"},
    {"phy_joint_motor_speed", 7, "TWPhysicsJoint"},
    {"phy_joint_angle", 8, "TWPhysicsJoint"},
    {"phy_joint_motor_torque", 9, "TWPhysicsJoint"},
    {"phy_joint_max_motor_torque", 10, "TWPhysicsJoint"},
    {"phy_joint_translation", 11, "TWPhysicsJoint"},
    {"phy_joint_speed", 12, "TWPhysicsJoint"},
    {"phy_joint_motor_force", 13, "TWPhysicsJoint"},
    {"phy_joint_max_motor_force", 14, "TWPhysicsJoint"},
    {"phy_joint_length_1", 15, "TWPhysicsJoint"},
    {"phy_joint_length_2", 16, "TWPhysicsJoint"},
    {"phy_joint_damping_ratio", 17, "TWPhysicsJoint"},
    {"phy_joint_frequency", 18, "TWPhysicsJoint"},
    {"phy_joint_lower_angle_limit", 19, "TWPhysicsJoint"},
    {"phy_joint_upper_angle_limit", 20, "TWPhysicsJoint"},
    {"phy_joint_angle_limits", 21, "TWPhysicsJoint"},
    {"phy_joint_max_length", 22, "TWPhysicsJoint"},
    {"phy_joint_max_torque", 23, "TWPhysicsJoint"},
    {"phy_joint_max_force", 24, "TWPhysicsJoint"},
    {"phy_debug_render_shapes", 1, "TWPhysicsDebug"},
    {"phy_debug_render_joints", 2, "TWPhysicsDebug"},
    {"phy_debug_render_coms", 4, "TWPhysicsDebug"},
    {"phy_debug_render_aabb", 8, "TWPhysicsDebug"},
    {"phy_debug_render_obb", 16, "TWPhysicsDebug"},
    {"phy_debug_render_core_shapes", 32, "TWPhysicsDebug"},
    {"phy_debug_render_collision_pairs", 64, "TWPhysicsDebug"},
    {"phy_particle_flag_water", 0, "TWPhysicsParticleFLag"},
    {"phy_particle_flag_zombie", 2, "TWPhysicsParticleFLag"},
    {"phy_particle_flag_wall", 4, "TWPhysicsParticleFLag"},
    {"phy_particle_flag_spring", 8, "TWPhysicsParticleFLag"},
    {"phy_particle_flag_elastic", 16, "TWPhysicsParticleFLag"},
    {"phy_particle_flag_viscous", 32, "TWPhysicsParticleFLag"},
    {"phy_particle_flag_powder", 64, "TWPhysicsParticleFLag"},
    {"phy_particle_flag_tensile", 128, "TWPhysicsParticleFLag"},
    {"phy_particle_flag_colourmixing", 256, "TWPhysicsParticleFLag"},
    {"phy_particle_flag_colormixing", 256, "TWPhysicsParticleFLag"},
    {"phy_particle_group_flag_solid", 1, "TWPhysicsParticleGroup"},
    {"phy_particle_group_flag_rigid", 2, "TWPhysicsParticleGroup"},
    {"phy_particle_data_flag_typeflags", 1, "TWPhysicsParticleDataFlag"},
    {"phy_particle_data_flag_position", 2, "TWPhysicsParticleDataFlag"},
    {"phy_particle_data_flag_velocity", 4, "TWPhysicsParticleDataFlag"},
    {"phy_particle_data_flag_colour", 8, "TWPhysicsParticleDataFlag"},
    {"phy_particle_data_flag_color", 8, "TWPhysicsParticleDataFlag"},
    {"phy_particle_data_flag_category", 16, "TWPhysicsParticleDataFlag"},
};

// Every type name in the third column of kPhysicsEnums appears here with the same spelling, the
// capital L in FLag included; a new type needs an entry in both tables.
const char* const kEnumTypes[] = {"TWPhysicsJoint", "TWPhysicsDebug", "TWPhysicsParticleFLag",
                                  "TWPhysicsParticleGroup", "TWPhysicsParticleDataFlag"};

// ---- lookups ----

CPhysicsFixture* RequireFixture(int32_t id) {
    // Callers use the result directly, often in one chained expression, which relies on RaiseError
    // not returning.
    CPhysicsFixture* fixture = FindPhysicsFixture(id);
    if (!fixture) RaiseError("The physics fixture does not exist");
    return fixture;
}

// The current room's component; the error `noRoom` without a current room, `noWorld` when the
// room has no component (a room added at run time carries none).
RoomPhysicsComponent* RequireRoomComponent(const char* noRoom, const char* noWorld) {
    // The room is tested first, so a call without a room reports `noRoom` even though it has no
    // component either. The component's world may still be null on return: physics_world_create
    // needs that case, and the other caller, RequireRoomWorld, tests it itself.
    CRoomTW* room = GetCurrentRoom();
    if (!room) RaiseError(noRoom);
    RoomPhysicsComponent* component = GetRoomPhysicsComponent(room);
    if (!component) RaiseError(noWorld);
    return component;
}

// The world of the world-setting built-ins: a current room first, then its world.
CPhysicsWorld* RequireRoomWorld() {
    // Keeps "no room" and "no world" apart as two errors, where RequireCurrentPhysicsWorld gives
    // one message for both.
    RoomPhysicsComponent* component = RequireRoomComponent(kNoRoom, kNoPhysicsWorld);
    if (!component->world) RaiseError(kNoPhysicsWorld);
    return component->world;
}

// Self's body: "type error" when self is no instance, the no-body error when it has no body.
PhysicsBody* RequireSelfBody(VXObjectBase* self) {
    // BoxObject turns the object pointer back into a script value, because PhysicsSelfInstance
    // takes a value. The type check comes before the body lookup, so GetPhysicsBody is not reached
    // with something that is no instance.
    PhysicsBody* body = GetPhysicsBody(PhysicsSelfInstance(BoxObject(self)));
    if (!body) RaiseError(kNoBody);
    return body;
}

// Lengths go to the world in double precision, then as floats.
float ToMetres(double pixels, const CPhysicsWorld* world) {
    // The scale is widened before the multiplication, so the product is rounded to float once.
    // With a scale of 0.1, 32 pixels become 3.2 metres.
    return static_cast<float>(pixels * static_cast<double>(world->scale));
}

// A whole number of frames per second, as the world counts its substeps.
int32_t WholeFrameRate() { return static_cast<int32_t>(FrameTimer_GetSpeed()); }

// Both bits must be clear: a deactivated instance is passed over just like a deleted one, by
// binding, overlap tests and fixture removal alike.
bool IsLive(const CInstance* instance) {
    return (instance->flags & (kInstanceDeleted | kInstanceDeactivated)) == 0;
}

// ---- fixture descriptions ----

int32_t Impl_physics_fixture_create() { return CreatePhysicsFixture()->id; }

// Passes true every time; no built-in registered here turns the setting off again, so a script
// that wants a non-kinematic fixture makes another description.
void Impl_physics_fixture_set_kinematic(int32_t fixtureId) { RequireFixture(fixtureId)->SetKinematic(true); }

// Anything but exactly zero counts as awake, 0.25 and -1 included.
void Impl_physics_fixture_set_awake(int32_t fixtureId, double awake) {
    RequireFixture(fixtureId)->SetAwake(awake != 0.0);
}

// The fixture is looked up before the world, so a bad id is the error reported when both are
// absent. The radius is converted with the scale in force at this call; a scale set later does not
// come back through here.
void Impl_physics_fixture_set_circle_shape(int32_t fixtureId, double radius) {
    CPhysicsFixture* fixture = RequireFixture(fixtureId);
    const CPhysicsWorld* world = RequireCurrentPhysicsWorld();
    fixture->SetCircleShape(ToMetres(radius, world));
}

// Takes half extents: a box 32 by 16 pixels is given as 16 and 8, which a scale of 0.1 turns into
// 1.6 and 0.8 metres.
void Impl_physics_fixture_set_box_shape(int32_t fixtureId, double halfWidth, double halfHeight) {
    CPhysicsFixture* fixture = RequireFixture(fixtureId);
    const CPhysicsWorld* world = RequireCurrentPhysicsWorld();
    fixture->SetBoxShape(ToMetres(halfWidth, world), ToMetres(halfHeight, world));
}

void Impl_physics_fixture_set_edge_shape(int32_t fixtureId, double x1, double y1, double x2, double y2) {
    CPhysicsFixture* fixture = RequireFixture(fixtureId);
    const CPhysicsWorld* world = RequireCurrentPhysicsWorld();
    fixture->SetEdgeShape(ToMetres(x1, world), ToMetres(y1, world), ToMetres(x2, world), ToMetres(y2, world));
}

// No length is involved, so this works before a world exists; the points follow through
// physics_fixture_add_point, which does need one.
void Impl_physics_fixture_set_polygon_shape(int32_t fixtureId) { RequireFixture(fixtureId)->SetPolygonShape(); }

void Impl_physics_fixture_set_chain_shape(int32_t fixtureId, bool chainShape) {
    RequireFixture(fixtureId)->SetChainShape(chainShape);
}

// AddPoint answers with a bool alone, so a single message lists all the conditions a refused point
// may have broken. The point is already in metres when it is judged.
void Impl_physics_fixture_add_point(int32_t fixtureId, double x, double y) {
    CPhysicsFixture* fixture = RequireFixture(fixtureId);
    const CPhysicsWorld* world = RequireCurrentPhysicsWorld();
    if (!fixture->AddPoint(ToMetres(x, world), ToMetres(y, world)))
        RaiseError("The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
}

// Binds to every live instance the target selects, self and other both the caller; the last
// bound-fixture id, or -1.
int32_t BindToInstances(twval self, int32_t fixtureId, int32_t target, float xoffs, float yoffs) {
    // A bad fixture id is reported before the absence of a world, and both are settled before the
    // loop, so neither error can leave some of the targets bound and others not.
    CPhysicsFixture* fixture = RequireFixture(fixtureId);
    CRoomTW* room = GetCurrentRoom();
    RoomPhysicsComponent* component = room ? GetRoomPhysicsComponent(room) : nullptr;
    // No room, no component and no world all end in the same bind error.
    if (!component || !component->world) RaiseError(kNoBindWorld);
    CPhysicsWorld* world = component->world;
    int32_t last = -1;
    // Each live target gets its own binding, and the returned index counts within the body of the
    // last one; the indexes given to earlier targets are not reported. If no live instance
    // matches, `last` stays -1. The offsets stay in pixels here because BindFixture takes them so;
    // scaling them first would apply the scale twice.
    for (InstanceIterator it(target, self, self); CInstance* instance = it.Current(); it.Next())
        if (IsLive(instance)) last = world->BindFixture(fixture, instance, xoffs, yoffs, false);
    return last;
}

// Unpacks its arguments by hand because the iterator needs the raw calling value in `call.self`.
// It is the ext form with a zero offset.
int32_t PhysicsFixtureBind(const BuiltinCall& call) {
    const int32_t fixtureId = call.Convert<int32_t>(0, "fixtureId");
    const int32_t target = call.Convert<TargetArg>(1, "objectIndex").id;
    return BindToInstances(call.self, fixtureId, target, 0.0f, 0.0f);
}

// The offsets are only narrowed to float, not passed through ToMetres, to suit the pixel
// parameters of BindFixture.
int32_t PhysicsFixtureBindExt(const BuiltinCall& call) {
    const int32_t fixtureId = call.Convert<int32_t>(0, "fixtureId");
    const int32_t target = call.Convert<TargetArg>(1, "objectIndex").id;
    const double xoffs = call.Convert<double>(2, "xoffs");
    const double yoffs = call.Convert<double>(3, "yoffs");
    return BindToInstances(call.self, fixtureId, target, static_cast<float>(xoffs), static_cast<float>(yoffs));
}

// Works without a world, since a density does not pass through the scale; the same holds for
// restitution, friction and damping below.
void Impl_physics_fixture_set_density(int32_t fixtureId, double density) {
    RequireFixture(fixtureId)->SetDensity(static_cast<float>(density));
}

void Impl_physics_fixture_set_restitution(int32_t fixtureId, double restitution) {
    RequireFixture(fixtureId)->SetRestitution(static_cast<float>(restitution));
}

void Impl_physics_fixture_set_friction(int32_t fixtureId, double friction) {
    RequireFixture(fixtureId)->SetFriction(static_cast<float>(friction));
}

void Impl_physics_fixture_set_collision_group(int32_t fixtureId, int32_t collisionGroup) {
    RequireFixture(fixtureId)->SetCollisionGroup(collisionGroup);
}

void Impl_physics_fixture_set_sensor(int32_t fixtureId, bool sensor) { RequireFixture(fixtureId)->SetSensor(sensor); }

void Impl_physics_fixture_set_linear_damping(int32_t fixtureId, double damping) {
    RequireFixture(fixtureId)->SetLinearDamping(static_cast<float>(damping));
}

void Impl_physics_fixture_set_angular_damping(int32_t fixtureId, double damping) {
    RequireFixture(fixtureId)->SetAngularDamping(static_cast<float>(damping));
}

// Hands the id straight on without RequireFixture, so what an unknown id does is decided by
// DeletePhysicsFixture and not by the error the setters raise.
void Impl_physics_fixture_delete(int32_t fixtureId) { DeletePhysicsFixture(fixtureId); }

// ---- world ----

void Impl_physics_world_create(double pixelToMetreScale) {
    // Uses RequireRoomComponent rather than RequireRoomWorld because a component without a world
    // is the normal case on the first call.
    RoomPhysicsComponent* component = RequireRoomComponent(kNoRoom, kNoPhysicsWorld);
    const float scale = static_cast<float>(pixelToMetreScale);
    // The test runs on the narrowed float, so a tiny double such as 1e-60, which becomes 0, is
    // refused. Writing it as !(scale > 0) also catches NaN, for which scale <= 0 would be false.
    // The scale has to be nonzero because physics_draw_debug divides by it. The message prints the
    // number as the script gave it.
    if (!(scale > 0.0f) || !std::isfinite(scale))
        RaiseErrorF("physics_world_create: the pixel-to-metre scale must be a positive number, not %g",
                    pixelToMetreScale);
    // A repeated call keeps the existing world with its bodies, gravity and iterations, and
    // replaces the scale and the update speed. Only later conversions use the new scale; nothing
    // here converts lengths already handed over.
    if (component->world) {
        component->world->scale = scale;
        component->world->updateSpeed = WholeFrameRate();
        return;
    }
    // The new world is handed to the room's component as a raw pointer and is not freed here. Its
    // update speed starts at the frame rate with any fraction cut off, so 59.94 would give 59.
    SetRoomPhysicsWorld(component, new CPhysicsWorld(scale, WholeFrameRate()));
}

// The acceleration is narrowed but not multiplied by the scale here, unlike the lengths of the
// shape built-ins.
void Impl_physics_world_gravity(double xAcc, double yAcc) {
    RequireRoomWorld()->SetGravity(static_cast<float>(xAcc), static_cast<float>(yAcc));
}

// Replaces the speed taken from the frame rate at creation. A later physics_world_create in the
// same room sets it back to the frame rate, so this call has to come after it.
void Impl_physics_world_update_speed(int32_t updateSpeed) {
    // Stored as given: the world's update takes at most CPhysicsWorld::kMaxSubsteps steps.
    RequireRoomWorld()->updateSpeed = updateSpeed;
}

// Stored as given, replacing the world's default of 10; a repeated physics_world_create leaves it
// alone.
void Impl_physics_world_update_iterations(int32_t iterations) { RequireRoomWorld()->iterations = iterations; }

// The flags are a sum of TWPhysicsDebug bits, for example 3 for shapes and joints.
void Impl_physics_world_draw_debug(int32_t flags) { RequireCurrentPhysicsWorld()->DrawDebug(flags); }

// An instance without a body draws nothing and raises no error, unlike the force built-ins; a room
// without a world, or a self that is no instance, still raises one. The body gets the inverse
// scale, pixels per metre: 10 for a scale of 0.1.
void Impl_physics_draw_debug(SelfArg self) {
    const CPhysicsWorld* world = RequireCurrentPhysicsWorld();
    if (PhysicsBody* body = GetPhysicsBody(PhysicsSelfInstance(BoxObject(self.object))))
        body->DrawDebug(1.0f / world->scale);
}

// Only the flag is written; the world keeps its bodies, gravity and speed. The error text names
// this built-in instead of using the default message.
void Impl_physics_pause_enable(bool pause) {
    RequireCurrentPhysicsWorld("physics_pause_enable() The current room does not have a physics world representation")
        ->paused = pause;
}

// ---- mass and forces ----

void Impl_physics_mass_properties(SelfArg self, double mass, double centreOfMassX, double centreOfMassY,
                                  double inertia) {
    // Only the centre of mass is a length and goes through the scale. Mass and inertia pass
    // unchanged, so a script cannot give the inertia in pixel units and expect it to be converted.
    PhysicsBody* body = RequireSelfBody(self.object);
    const CPhysicsWorld* world = RequireCurrentPhysicsWorld();
    body->SetMassData(static_cast<float>(mass), ToMetres(centreOfMassX, world), ToMetres(centreOfMassY, world),
                      static_cast<float>(inertia));
}

// A torque has no position to convert, so a body is enough and the current world is not consulted.
void Impl_physics_apply_torque(SelfArg self, double torque) {
    RequireSelfBody(self.object)->ApplyTorque(static_cast<float>(torque));
}

void Impl_physics_apply_angular_impulse(SelfArg self, double impulse) {
    PhysicsBody* body = RequireSelfBody(self.object);
    // Called for its error alone: the impulse needs no scale, but the built-in still refuses to
    // run when the current room has no world.
    RequireCurrentPhysicsWorld();
    body->ApplyAngularImpulse(static_cast<float>(impulse));
}

// The body method is a template argument, so the four built-ins below share one order of checks
// and one conversion. The point is scaled and the vector is not: with a scale of 0.1, a force of
// (10, 0) at (64, 32) pixels reaches the body as (10, 0) at (6.4, 3.2) metres.
template <void (PhysicsBody::*Apply)(float, float, float, float)>
void ApplyAt(VXObjectBase* self, double x, double y, double vx, double vy) {
    PhysicsBody* body = RequireSelfBody(self);
    const CPhysicsWorld* world = RequireCurrentPhysicsWorld();
    (body->*Apply)(ToMetres(x, world), ToMetres(y, world), static_cast<float>(vx), static_cast<float>(vy));
}

void Impl_physics_apply_force(SelfArg self, double x, double y, double fx, double fy) {
    ApplyAt<&PhysicsBody::ApplyForce>(self.object, x, y, fx, fy);
}
void Impl_physics_apply_impulse(SelfArg self, double x, double y, double ix, double iy) {
    ApplyAt<&PhysicsBody::ApplyImpulse>(self.object, x, y, ix, iy);
}
// The point and force are in the body's own frame. Scaling is the same in either frame, so ApplyAt
// serves here too and the change of frame is left to the PhysicsBody method.
void Impl_physics_apply_local_force(SelfArg self, double x, double y, double fx, double fy) {
    ApplyAt<&PhysicsBody::ApplyLocalForce>(self.object, x, y, fx, fy);
}
void Impl_physics_apply_local_impulse(SelfArg self, double x, double y, double ix, double iy) {
    ApplyAt<&PhysicsBody::ApplyLocalImpulse>(self.object, x, y, ix, iy);
}

// ---- overlap and fixture removal (self is the raw calling value) ----

struct ObjectRef {
    // A type of its own, so that call.Convert picks the object conversion below instead of the
    // plain int32_t one.
    int32_t index;
};

}  // namespace

// An explicit specialisation has to stand in a namespace that encloses its template, which the
// unnamed one does not; that is why the unnamed namespace is closed here and opened again
// afterwards. It must also come before the first Convert<ObjectRef>, or the primary template would
// be chosen there.
template <>
struct ArgumentConverter<ObjectRef> {
    static ObjectRef Convert(const twval& v) { return ObjectRef{ToAssetIndex<CObjectTW>(v)}; }
};

namespace {

// Tests the caller's body as if it stood at the given place and angle; the position and angle are
// arguments to TestOverlap, and the instance's own are not written here.
int32_t PhysicsTestOverlap(const BuiltinCall& call) {
    const double x = call.Convert<double>(0, "x");
    const double y = call.Convert<double>(1, "y");
    const double rot = call.Convert<double>(2, "rot");
    const int32_t target = call.Convert<ObjectRef>(3, "objectIndex").index;
    PhysicsBody* body = GetPhysicsBody(PhysicsSelfInstance(call.self));
    if (!body) RaiseError(kNoBody);
    const CPhysicsWorld* world = RequireCurrentPhysicsWorld();
    const float px = ToMetres(x, world);
    const float py = ToMetres(y, world);
    // Degrees to radians with the sign kept: 90 becomes about 1.571.
    const float angle = static_cast<float>(rot * std::numbers::pi / 180.0);
    // Here `other` is the thread's real other, whereas BindToInstances passes the caller for both.
    // Targets that are not live or have no body are skipped, and the first overlap ends the
    // search.
    for (InstanceIterator it(target, call.self, CurrentThread().other); CInstance* other = it.Current(); it.Next())
        if (IsLive(other) && GetPhysicsBody(other) && body->TestOverlap(other, px, py, angle)) return 1;
    // No overlap gives -1, not 0, so a script should compare the result with 1.
    return -1;
}

// Acts on one instance only: the first live target that has a body decides the result, and later
// targets keep their fixtures even when that removal returns false. With no such target the result
// is false.
bool PhysicsRemoveFixture(const BuiltinCall& call) {
    const int32_t target = call.Convert<ObjectRef>(0, "objectIndex").index;
    const int32_t fixtureIndex = call.Convert<int32_t>(1, "fixtureIndex");
    // The returned world is not used; the call is there to raise the error when the room has none.
    RequireCurrentPhysicsWorld(kNoBindWorld);
    for (InstanceIterator it(target, call.self, CurrentThread().other); CInstance* instance = it.Current(); it.Next())
        if (IsLive(instance))
            if (PhysicsBody* body = GetPhysicsBody(instance)) return body->RemoveFixture(fixtureIndex);
    return false;
}

// ---- properties of a body's bound fixtures ----

template <float (PhysicsBody::*Get)(int32_t) const>
double GetBound(SelfArg self, int32_t fixtureIndex) {
    // The body's float is widened for the script, so a friction stored as 0.2 reads back as
    // roughly 0.200000003. The index is the one physics_fixture_bind returned for this body, not a
    // fixture description's id.
    return static_cast<double>((RequireSelfBody(self.object)->*Get)(fixtureIndex));
}

// Changes a fixture already bound to the calling instance, while the physics_fixture_set_
// built-ins change a description by its id.
template <void (PhysicsBody::*Set)(int32_t, float)>
void SetBound(SelfArg self, int32_t fixtureIndex, double value) {
    (RequireSelfBody(self.object)->*Set)(fixtureIndex, static_cast<float>(value));
}

// Negative friction becomes 0, so -0.5 is set as 0. The order of the arguments matters: std::max
// returns its first one when the comparison fails, so NaN also becomes 0.
void SetBoundFriction(SelfArg self, int32_t fixtureIndex, double friction) {
    SetBound<&PhysicsBody::SetFriction>(self, fixtureIndex, std::max(0.0, friction));
}

// Shared by every registration below, so a change here reaches all the built-ins of this table.
constexpr BuiltinOptions kOptions{.attributes = 0};

}  // namespace

// Never returns null: a value that is no instance ends in a type error, raised with an error kind
// through RaiseScriptError where the physics errors use plain RaiseError.
CInstance* PhysicsSelfInstance(twval self) {
    CInstance* instance = ValueAsInstance(self);
    if (!instance) RaiseScriptError(kTypeError, "type error");
    return instance;
}

// The caller chooses the message, and it covers a null room, a room without a component and a
// component without a world. The world stays owned elsewhere; callers use the pointer during the
// call and do not keep it.
CPhysicsWorld* RequireCurrentPhysicsWorld(const char* message) {
    CRoomTW* room = GetCurrentRoom();
    RoomPhysicsComponent* component = room ? GetRoomPhysicsComponent(room) : nullptr;
    if (!component || !component->world) RaiseError(message);
    return component->world;
}

// The self and other selectors are handled first because they are keywords, not ids to look up.
// Anything else must be an instance id: an object index such as 3 is not searched for instances
// and gives "Unable to find instance: 3".
InstancePhysicsComponent* ResolvePhysicsInstance(int32_t selector, twval self) {
    if (selector == kTargetSelf) return GetInstancePhysics(PhysicsSelfInstance(self));
    if (selector == kTargetOther) return GetInstancePhysics(PhysicsSelfInstance(CurrentThread().other));
    CInstance* instance = IsInstanceId(selector) ? FindInstanceById(selector) : nullptr;
    if (!instance) RaiseErrorF("Unable to find instance: %d", selector);
    return GetInstancePhysics(instance);
}

void RegisterPhysicsWorldBuiltins() {
    // The types go in before the constants that refer to them by name.
    for (const char* type : kEnumTypes) RegisterEnumType(type);
    RegisterEnumConstants(kPhysicsEnums);

    // The template arguments are the function, its script name and then one name per script
    // argument in the function's order. A SelfArg parameter gets no name, because the script does
    // not pass it.
    DefineBuiltin<Impl_physics_fixture_create, "physics_fixture_create">(kOptions);
    DefineBuiltin<Impl_physics_fixture_set_kinematic, "physics_fixture_set_kinematic", "fixtureId">(kOptions);
    DefineBuiltin<Impl_physics_fixture_set_awake, "physics_fixture_set_awake", "fixtureId", "awake">(kOptions);
    DefineBuiltin<Impl_physics_fixture_set_circle_shape, "physics_fixture_set_circle_shape", "fixtureId", "radius">(
        kOptions);
    DefineBuiltin<Impl_physics_fixture_set_box_shape, "physics_fixture_set_box_shape", "fixtureId", "halfWidth",
                  "halfHeight">(kOptions);
    DefineBuiltin<Impl_physics_fixture_set_edge_shape, "physics_fixture_set_edge_shape", "fixtureId", "x1", "y1", "x2",
                  "y2">(kOptions);
    DefineBuiltin<Impl_physics_fixture_set_polygon_shape, "physics_fixture_set_polygon_shape", "fixtureId">(kOptions);
    DefineBuiltin<Impl_physics_fixture_set_chain_shape, "physics_fixture_set_chain_shape", "fixtureId", "chainShape">(
        kOptions);
    DefineBuiltin<Impl_physics_fixture_add_point, "physics_fixture_add_point", "fixtureId", "x", "y">(kOptions);
    // The variadic form hands over the raw BuiltinCall, and the number is the count of arguments.
    // It has to agree with the positions the function converts: 2 for positions 0 and 1, 4 for
    // positions 0 to 3.
    DefineVariadicBuiltin<PhysicsFixtureBind, "physics_fixture_bind", 2>(kOptions);
    DefineVariadicBuiltin<PhysicsFixtureBindExt, "physics_fixture_bind_ext", 4>(kOptions);
    DefineBuiltin<Impl_physics_fixture_set_density, "physics_fixture_set_density", "fixtureId", "density">(kOptions);
    DefineBuiltin<Impl_physics_fixture_set_restitution, "physics_fixture_set_restitution", "fixtureId",
                  "restitution">(kOptions);
    DefineBuiltin<Impl_physics_fixture_set_friction, "physics_fixture_set_friction", "fixtureId", "friction">(
        kOptions);
    DefineBuiltin<Impl_physics_fixture_set_collision_group, "physics_fixture_set_collision_group", "fixtureId",
                  "collisionGroup">(kOptions);
    DefineBuiltin<Impl_physics_fixture_set_sensor, "physics_fixture_set_sensor", "fixtureId", "sensor">(kOptions);
    DefineBuiltin<Impl_physics_fixture_set_linear_damping, "physics_fixture_set_linear_damping", "fixtureId",
                  "damping">(kOptions);
    DefineBuiltin<Impl_physics_fixture_set_angular_damping, "physics_fixture_set_angular_damping", "fixtureId",
                  "damping">(kOptions);

    DefineBuiltin<Impl_physics_world_create, "physics_world_create", "pixelToMetreScale">(kOptions);
    DefineBuiltin<Impl_physics_world_gravity, "physics_world_gravity", "xAcc", "yAcc">(kOptions);
    DefineBuiltin<Impl_physics_world_update_speed, "physics_world_update_speed", "updateSpeed">(kOptions);
    DefineBuiltin<Impl_physics_world_update_iterations, "physics_world_update_iterations", "iterations">(kOptions);
    DefineBuiltin<Impl_physics_world_draw_debug, "physics_world_draw_debug", "flags">(kOptions);
    DefineBuiltin<Impl_physics_draw_debug, "physics_draw_debug">(kOptions);
    DefineBuiltin<Impl_physics_pause_enable, "physics_pause_enable", "pause">(kOptions);

    DefineBuiltin<Impl_physics_mass_properties, "physics_mass_properties", "mass", "centreOfMassX", "centreOfMassY",
                  "inertia">(kOptions);
    DefineBuiltin<Impl_physics_apply_torque, "physics_apply_torque", "torque">(kOptions);
    DefineBuiltin<Impl_physics_apply_angular_impulse, "physics_apply_angular_impulse", "impulse">(kOptions);
    DefineBuiltin<Impl_physics_apply_force, "physics_apply_force", "worldSpaceX", "worldSpaceY", "worldSpaceForceX",
                  "worldSpaceForceY">(kOptions);
    DefineBuiltin<Impl_physics_apply_impulse, "physics_apply_impulse", "worldSpaceX", "worldSpaceY",
                  "worldSpaceImpulseX", "worldSpaceImpulseY">(kOptions);
    DefineBuiltin<Impl_physics_apply_local_force, "physics_apply_local_force", "localSpaceX", "localSpaceY",
                  "localSpaceForceX", "localSpaceForceY">(kOptions);
    DefineBuiltin<Impl_physics_apply_local_impulse, "physics_apply_local_impulse", "localSpaceX", "localSpaceY",
                  "localSpaceImpulseX", "localSpaceImpulseY">(kOptions);

    DefineVariadicBuiltin<PhysicsTestOverlap, "physics_test_overlap", 4>(kOptions);
    DefineVariadicBuiltin<PhysicsRemoveFixture, "physics_remove_fixture", 2>(kOptions);

    DefineBuiltin<GetBound<&PhysicsBody::GetFriction>, "physics_get_friction", "fixtureIndex">(kOptions);
    DefineBuiltin<GetBound<&PhysicsBody::GetDensity>, "physics_get_density", "fixtureIndex">(kOptions);
    DefineBuiltin<GetBound<&PhysicsBody::GetRestitution>, "physics_get_restitution", "fixtureIndex">(kOptions);
    // Friction goes through its own function for the clamp at 0; density and restitution use
    // SetBound directly and pass on as given.
    DefineBuiltin<SetBoundFriction, "physics_set_friction", "fixtureIndex", "friction">(kOptions);
    DefineBuiltin<SetBound<&PhysicsBody::SetDensity>, "physics_set_density", "fixtureIndex", "density">(kOptions);
    DefineBuiltin<SetBound<&PhysicsBody::SetRestitution>, "physics_set_restitution", "fixtureIndex", "restitution">(
        kOptions);

    DefineBuiltin<Impl_physics_fixture_delete, "physics_fixture_delete", "fixtureId">(kOptions);
}

}  // namespace tw
