// The phy_ instance variables: an instance's body read and written in script units (pixels,
// degrees, pixels per second or per step), and the points and normals of the contact whose
// Collision event is running.
#include <cmath>

#include <box2d/b2_body.h>
#include <box2d/b2_collision.h>

#include "core/FrameTimer.h"
#include "instances/Instance.h"
#include "instances/VariableAccess.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsBuiltins.h"
#include "physics/PhysicsComponents.h"
#include "physics/PhysicsContacts.h"
#include "physics/PhysicsWorld.h"
#include "rooms/Room.h"
#include "twvm/Atoms.h"
#include "twvm/Errors.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// Keeps the body's own direction of turn, so an angle of pi/2 reads as +90; the image angle
// written back after a world update has the opposite sign.
constexpr float kRadiansToDegrees = 57.29578f;

// What a variable needs before it reads or writes.
enum Needs : uint8_t { kBody = 0, kRoom = 1, kWorld = 2 };

// The world when the variable may go on, else null: a reader then gives undefined.
struct ReadContext {
    // The library's body, never null once ForRead has returned true.
    b2Body* body = nullptr;
    // The record around the body, needed for values the library does not keep, such as the
    // previous position.
    const PhysicsBody* record = nullptr;
    // Metres per pixel. It stays 1 unless the variable asks for the room or world, so a reader
    // that divides by it must be registered with one of those flags.
    float scale = 1.0f;
};

// Fills out and returns true when a reader may run. A body is required whatever the flags say,
// because kBody is 0 and adds no test of its own; kRoom and kWorld both come down to needing a
// current world here. Failure is reported quietly, unlike in ForWrite, which raises.
bool ForRead(twval self, uint8_t needs, ReadContext* out) {
    CInstance* instance = PhysicsSelfInstance(self);
    if (needs & (kRoom | kWorld)) {
        const CPhysicsWorld* world = GetCurrentPhysicsWorld();
        if (!world) return false;
        out->scale = world->scale;
    }
    const PhysicsBody* record = GetPhysicsBody(instance);
    if (!record || !record->body) return false;
    out->record = record;
    out->body = record->body;
    return true;
}

double FrameRate() { return FrameTimer_GetSpeed(); }

// ---- readers ----

using Reader = twval (*)(const ReadContext& c);

// Turns a plain reader into a native getter at compile time, so the table below can pair one
// function with the conditions it needs and the readers never have to test for a missing body.
template <Reader Read, uint8_t Needs>
twval Get(twval self, twval, int32_t, twval*) {
    ReadContext c;
    if (!ForRead(self, Needs, &c)) return kUndefined;
    return Read(c);
}

// Widening happens after the float arithmetic, so scripts see single-precision results.
twval Number(float value) { return BoxDouble(static_cast<double>(value)); }

twval ReadRotation(const ReadContext& c) { return Number(c.body->GetAngle() * kRadiansToDegrees); }
// With a scale of 0.1, a body at 3.2 metres reads as 32 pixels.
twval ReadPositionX(const ReadContext& c) { return Number(c.body->GetPosition().x / c.scale); }
twval ReadPositionY(const ReadContext& c) { return Number(c.body->GetPosition().y / c.scale); }
twval ReadAngularVelocity(const ReadContext& c) { return Number(c.body->GetAngularVelocity() * kRadiansToDegrees); }
twval ReadVelocityX(const ReadContext& c) { return Number(c.body->GetLinearVelocity().x / c.scale); }
twval ReadVelocityY(const ReadContext& c) { return Number(c.body->GetLinearVelocity().y / c.scale); }
// The quotient in float, divided by the frame rate in double.
twval ReadSpeedX(const ReadContext& c) {
    // At a scale of 0.1 and 60 frames per second, 6 metres per second is 60 pixels per second, or
    // 1 pixel per step.
    return BoxDouble(static_cast<double>(c.body->GetLinearVelocity().x / c.scale) / FrameRate());
}
twval ReadSpeedY(const ReadContext& c) {
    return BoxDouble(static_cast<double>(c.body->GetLinearVelocity().y / c.scale) / FrameRate());
}
twval ReadSpeed(const ReadContext& c) {
    const float f = static_cast<float>(FrameRate());
    const b2Vec2 v = c.body->GetLinearVelocity();
    // Float throughout, while phy_speed_x divides by the frame rate in double, so a length worked
    // out from the two components can differ in its last digits.
    const float sx = v.x / c.scale / f;
    const float sy = v.y / c.scale / f;
    return Number(std::sqrt(sx * sx + sy * sy));
}
twval ReadAngularDamping(const ReadContext& c) { return Number(c.body->GetAngularDamping()); }
twval ReadLinearDamping(const ReadContext& c) { return Number(c.body->GetLinearDamping()); }
twval ReadBullet(const ReadContext& c) { return BoxBool(c.body->IsBullet()); }
twval ReadFixedRotation(const ReadContext& c) { return BoxBool(c.body->IsFixedRotation()); }
twval ReadActive(const ReadContext& c) { return BoxBool(c.body->IsEnabled()); }
twval ReadMass(const ReadContext& c) { return Number(c.body->GetMass()); }
// About the body's origin: the library adds mass x |local centre|^2 itself.
twval ReadInertia(const ReadContext& c) { return Number(c.body->GetInertia()); }
// The centre of mass in world coordinates, which differs from phy_position_x whenever the fixtures
// are not balanced around the body's origin.
twval ReadComX(const ReadContext& c) { return Number(c.body->GetWorldCenter().x / c.scale); }
twval ReadComY(const ReadContext& c) { return Number(c.body->GetWorldCenter().y / c.scale); }
twval ReadDynamic(const ReadContext& c) { return BoxBool(c.body->GetType() == b2_dynamicBody); }
twval ReadKinematic(const ReadContext& c) { return BoxBool(c.body->GetType() == b2_kinematicBody); }
twval ReadSleeping(const ReadContext& c) { return BoxBool(!c.body->IsAwake()); }
// Stored in metres by RemoveDeletedBodies just before the world steps, so it is the position from
// before the latest unpaused update.
twval ReadPreviousX(const ReadContext& c) { return Number(c.record->previousX / c.scale); }
twval ReadPreviousY(const ReadContext& c) { return Number(c.record->previousY / c.scale); }

// Needs no body: 0 when self takes no part in the contact being dispatched.
twval GetCollisionPoints(twval self, twval, int32_t, twval*) {
    CInstance* instance = PhysicsSelfInstance(self);
    const CPhysicsWorld* world = GetCurrentPhysicsWorld();
    if (!world) return kUndefined;
    return BoxInt32(world->GetContactPointCount(instance));
}

// ---- writers ----

// The body a setter changes, after its checks; null when a setter marked "room" is ignored.
PhysicsBody* ForWrite(twval self, uint8_t needs) {
    CInstance* instance = PhysicsSelfInstance(self);
    // Tested before the world, so with no current room the assignment is silently dropped instead
    // of raising the error below.
    if ((needs & kRoom) && !GetCurrentRoom()) return nullptr;
    if ((needs & kWorld) && !GetCurrentPhysicsWorld())
        RaiseError("Can not set any physics properties as physics has not been in this room.");
    PhysicsBody* body = GetPhysicsBody(instance);
    // Applies to every setter, whatever its flags. The writers use body->body without a test of
    // their own, so nothing may get past this point without one.
    if (!body || !body->body)
        RaiseErrorF("Can not set the physics property for object \"%s\", as physics have not been enabled for "
                    "this object.",
                    instance->object ? instance->object->name.c_str() : "<undefined>");
    return body;
}

template <class T>
using Writer = void (*)(PhysicsBody* body, T value);

// The count is checked first, the value converted last, once the body is known.
template <class T, Writer<T> Write, uint8_t Needs, NameLiteral Name>
twval Set(twval self, twval, int32_t argc, twval* argv) {
    // Name is the setter's own label, used both for this error and for one raised while converting
    // the value.
    if (argc < 1) ArgumentCountError(Name.text, argc, 1);
    PhysicsBody* body = ForWrite(self, Needs);
    // An ignored assignment leaves its value unconverted, so a value of the wrong type goes
    // unreported in that case.
    if (!body) return kUndefined;
    Write(body, SetterValue<T, Name>(argc, argv));
    return kUndefined;
}

// Has no null test: it relies on ForWrite having raised when there is no world. A writer that
// calls it must therefore be registered with kWorld.
float WorldScale() { return GetCurrentPhysicsWorld()->scale; }

// Passes on the script's degrees as they are; the conversion factor used by the reader is not
// applied here.
void WriteRotation(PhysicsBody* b, float v) { b->SetAngle(v); }
// Only one axis is assigned. The other is read back in metres and passed on unscaled, so setting x
// does not round y through pixels.
void WritePositionX(PhysicsBody* b, float v) { b->SetPosition(v * WorldScale(), b->body->GetPosition().y); }
void WritePositionY(PhysicsBody* b, float v) { b->SetPosition(b->body->GetPosition().x, v * WorldScale()); }
void WriteAngularVelocity(PhysicsBody* b, float v) { b->SetAngularVelocity(v); }
void WriteVelocityX(PhysicsBody* b, float v) {
    // The body takes both components at once, so the untouched one is handed back as it was.
    b->SetLinearVelocity(v * WorldScale(), b->body->GetLinearVelocity().y);
}
void WriteVelocityY(PhysicsBody* b, float v) {
    b->SetLinearVelocity(b->body->GetLinearVelocity().x, v * WorldScale());
}
void WriteSpeedX(PhysicsBody* b, float v) {
    const float f = static_cast<float>(FrameRate());
    // The inverse of ReadSpeedX: 1 pixel per step at a scale of 0.1 and 60 frames per second
    // becomes 1 * 0.1 * 60 = 6 metres per second.
    b->SetLinearVelocity(v * WorldScale() * f, b->body->GetLinearVelocity().y);
}
void WriteSpeedY(PhysicsBody* b, float v) {
    const float f = static_cast<float>(FrameRate());
    b->SetLinearVelocity(b->body->GetLinearVelocity().x, v * WorldScale() * f);
}
void WriteAngularDamping(PhysicsBody* b, float v) { b->body->SetAngularDamping(v); }
void WriteLinearDamping(PhysicsBody* b, float v) { b->body->SetLinearDamping(v); }
void WriteBullet(PhysicsBody* b, bool v) { b->body->SetBullet(v); }
// When the flag changes, the library also zeroes the angular velocity and recomputes the body's
// mass data.
void WriteFixedRotation(PhysicsBody* b, bool v) { b->body->SetFixedRotation(v); }
// Disabling removes the fixtures from the broad phase and destroys the body's contacts. The
// library asserts that the world is not in the middle of a step.
void WriteActive(PhysicsBody* b, bool v) { b->body->SetEnabled(v); }

// ---- contact points and normals, by index ----

enum class ContactPart { kPointX, kPointY, kNormalX, kNormalY };

// One getter body serves all four indexed variables; Part is fixed at compile time and picks the
// value returned at the end. The contact comes from the world's currentContact, which
// DispatchContacts sets around the Collision events, so outside them the result is undefined.
template <ContactPart Part, NameLiteral Name>
twval GetContactValue(twval self, twval, int32_t argc, twval* argv) {
    const char* argument = "index";
    // The index is converted before self is resolved, so a bad index is reported first. A missing
    // one is converted as undefined.
    const int32_t i =
        detail::ConvertInNativeFrame(Name.text, &argument, [&] { return ArgToInt32(ArgOrUndefined(argc, argv, 0)); });
    CInstance* instance = PhysicsSelfInstance(self);
    // A negative index is an error, whereas one past the last point just gives undefined.
    if (i < 0) {
        constexpr const char* kVariable = Part == ContactPart::kPointX   ? "phy_collision_x"
                                          : Part == ContactPart::kPointY ? "phy_collision_y"
                                          : Part == ContactPart::kNormalX ? "phy_col_normal_x"
                                                                          : "phy_col_normal_y";
        RaiseErrorF("Invalid index passed to %s %d", kVariable, i);
    }
    const CPhysicsWorld* world = GetCurrentPhysicsWorld();
    // The point count is taken for this instance, so one that is not part of the contact gets
    // undefined for every index.
    if (!world || !world->currentContact || i >= world->GetContactPointCount(instance)) return kUndefined;
    // Points count from 0 through the manifolds in order.
    const ContactRecord& record = *world->currentContact;
    // What is left of the index after skipping whole manifolds. With manifolds of 2 and 1 points,
    // index 2 skips the first (2 - 2 = 0) and lands on point 0 of the second.
    int32_t n = i;
    for (int32_t m = 0; m < record.manifoldCount; ++m) {
        const int32_t points = record.manifolds[m].pointCount;
        if (n >= points) {
            n -= points;
            continue;
        }
        // worldManifolds runs parallel to manifolds, so the same m serves both.
        const b2WorldManifold& wm = record.worldManifolds[m];
        switch (Part) {
            // Points are in metres and become pixels here.
            case ContactPart::kPointX: return Number(wm.points[n].x / world->scale);
            case ContactPart::kPointY: return Number(wm.points[n].y / world->scale);
            // A normal is a direction, so it is not scaled, and it belongs to the manifold: both
            // points of a two-point manifold give the same one.
            case ContactPart::kNormalX: return Number(wm.normal.x);
            case ContactPart::kNormalY: return Number(wm.normal.y);
        }
    }
    return kUndefined;
}

// One row of the tables below; name serves both as the property's atom and as its label.
struct Variable {
    const char* name;
    NativeFunction getter;
    // Null for a read-only variable.
    NativeFunction setter;
};

// In the order scripts enumerate them: the read-write ones, then the read-only ones.
const Variable kVariables[] = {
    {"phy_rotation", Get<ReadRotation, kBody>, Set<float, WriteRotation, kBody, "SET_phy_rotation">},
    {"phy_position_x", Get<ReadPositionX, kRoom | kWorld>,
     Set<float, WritePositionX, kRoom | kWorld, "SET_phy_position_x">},
    {"phy_position_y", Get<ReadPositionY, kRoom | kWorld>,
     Set<float, WritePositionY, kRoom | kWorld, "SET_phy_position_y">},
    {"phy_angular_velocity", Get<ReadAngularVelocity, kBody>,
     Set<float, WriteAngularVelocity, kBody, "SET_phy_angular_velocity">},
    {"phy_linear_velocity_x", Get<ReadVelocityX, kRoom | kWorld>,
     Set<float, WriteVelocityX, kRoom | kWorld, "SET_phy_linear_velocity_x">},
    {"phy_linear_velocity_y", Get<ReadVelocityY, kRoom | kWorld>,
     Set<float, WriteVelocityY, kRoom | kWorld, "SET_phy_linear_velocity_y">},
    {"phy_speed_x", Get<ReadSpeedX, kRoom | kWorld>, Set<float, WriteSpeedX, kRoom | kWorld, "SET_phy_speed_x">},
    {"phy_speed_y", Get<ReadSpeedY, kRoom | kWorld>, Set<float, WriteSpeedY, kRoom | kWorld, "SET_phy_speed_y">},
    {"phy_angular_damping", Get<ReadAngularDamping, kBody>,
     Set<float, WriteAngularDamping, kBody, "SET_phy_angular_damping">},
    {"phy_linear_damping", Get<ReadLinearDamping, kBody>,
     Set<float, WriteLinearDamping, kBody, "SET_phy_linear_damping">},
    {"phy_bullet", Get<ReadBullet, kBody>, Set<bool, WriteBullet, kBody, "SET_phy_bullet">},
    {"phy_fixed_rotation", Get<ReadFixedRotation, kBody>,
     Set<bool, WriteFixedRotation, kBody, "SET_phy_fixed_rotation">},
    {"phy_active", Get<ReadActive, kBody>, Set<bool, WriteActive, kBody, "SET_phy_active">},
    {"phy_mass", Get<ReadMass, kBody>, nullptr},
    {"phy_inertia", Get<ReadInertia, kBody>, nullptr},
    {"phy_com_x", Get<ReadComX, kRoom | kWorld>, nullptr},
    {"phy_com_y", Get<ReadComY, kRoom | kWorld>, nullptr},
    {"phy_speed", Get<ReadSpeed, kRoom | kWorld>, nullptr},
    {"phy_dynamic", Get<ReadDynamic, kBody>, nullptr},
    {"phy_kinematic", Get<ReadKinematic, kBody>, nullptr},
    {"phy_sleeping", Get<ReadSleeping, kBody>, nullptr},
    {"phy_position_xprevious", Get<ReadPreviousX, kRoom | kWorld>, nullptr},
    {"phy_position_yprevious", Get<ReadPreviousY, kRoom | kWorld>, nullptr},
    {"phy_collision_points", GetCollisionPoints, nullptr},
};

// Kept apart from the table above because these take an index and are registered through a
// different call.
const Variable kIndexedVariables[] = {
    {"phy_collision_x", GetContactValue<ContactPart::kPointX, "GET_phy_collision_x">, nullptr},
    {"phy_collision_y", GetContactValue<ContactPart::kPointY, "GET_phy_collision_y">, nullptr},
    {"phy_col_normal_x", GetContactValue<ContactPart::kNormalX, "GET_phy_col_normal_x">, nullptr},
    {"phy_col_normal_y", GetContactValue<ContactPart::kNormalY, "GET_phy_col_normal_y">, nullptr},
};

}  // namespace

// Defines the accessors once on a shared prototype instead of on each instance; every getter and
// setter finds its instance through self.
void RegisterPhysicsVariables() {
    VXObjectBase* prototype = FindOrMakeHiddenPrototype("Object", "[[TWObject]]", 0);
    for (const Variable& v : kVariables)
        DefineAccessorProperty(prototype, InternAtom(v.name), v.getter, v.setter, v.name, 0);
    for (const Variable& v : kIndexedVariables)
        DefineIndexedAccessorProperty(prototype, InternAtom(v.name), v.getter, v.setter, v.name, 0);
}

}  // namespace tw
