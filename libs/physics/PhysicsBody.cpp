/*
 * Gives instances Box2D bodies and keeps both sides linked through creation, movement and
 * teardown. A new entity gets an empty component; creating the instance or changing its object
 * then leads through the object's settings to CPhysicsWorld::BindFixture, which makes the body and
 * its record with the first fixture. The component owns the record, the record points at the
 * library body, and the body's user data points back at the instance. Teardown goes through
 * CPhysicsWorld::DestroyBody while the library world exists; after that only the record is
 * deleted, and the component's pointer must be cleared by the caller.
 */
#include "physics/PhysicsBody.h"

#include <box2d/b2_body.h>
#include <box2d/b2_collision.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_joint.h>
#include <box2d/b2_world.h>

#include <cmath>
#include <new>
#include <vector>

#include "base/Log.h"
#include "entities/BlockPool.h"
#include "instances/Instance.h"
#include "physics/PhysicsComponents.h"
#include "physics/PhysicsFixture.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsShapes.h"
#include "physics/PhysicsWorld.h"
#include "rooms/Room.h"
#include "sprites/CSpriteTW.h"
#include "sprites/SpriteComponent.h"
#include "twvm/Errors.h"

namespace tw {
namespace {

// A function-local static is built on first use, so the pool is ready whatever order the program's
// static initialisers run in.
BlockPool32& PhysicsComponentPool() {
    static BlockPool32 pool;
    return pool;
}

void ReleaseInstancePhysics(void* component) {
    auto* c = static_cast<InstancePhysicsComponent*>(component);
    // The instance is going: its body goes with it, so no library body points at a freed instance.
    if (c->body) {
        // The library world owns its bodies, so once it is gone there is no body left to destroy
        // and only the record needs deleting.
        if (c->body->world && c->body->world->world) {
            c->body->world->DestroyBody(c->body);
        } else {
            delete c->body;
        }
        c->body = nullptr;
    }
    // The component was built by placement new in a pool block, so its destructor is called by
    // hand and the block goes back to the pool; a plain delete would hand it to the wrong
    // allocator.
    c->~InstancePhysicsComponent();
    PhysicsComponentPool().Free(c);
}

// Runs during static initialisation, before the definition of the type record further down is
// reached. That record's initialiser must therefore stay a constant expression: a dynamic one
// would run later and overwrite what was set here.
const bool kTypeRegistered = [] {
    NewComponentTypeId(&InstancePhysicsComponentType);
    return true;
}();

// False for a NaN or either infinity; an empty list counts as finite.
bool AllFinite(std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// Called before the body is touched, so a refused value changes nothing. `what` is the script-side
// name shown in the message.
void RequireFiniteBody(const char* what, std::initializer_list<float> values) {
    if (!AllFinite(values)) RaiseErrorF("%s: the values must be finite numbers", what);
}

}  // namespace

ComponentType InstancePhysicsComponentType{0, ReleaseInstancePhysics};
// While this is null, CreateBodyFromObject makes no bodies.
ObjectBodySettingsFn ObjectBodySettingsHook = nullptr;
// While this is null, CreateBodyFromObject looks at the object's sprite component itself.
ObjectHasSpriteFn ObjectHasSpriteHook = nullptr;

// ---- the component ----

InstancePhysicsComponent* GetInstancePhysics(const CInstance* instance) {
    return instance ? GetComponent<InstancePhysicsComponent>(InstancePhysicsComponentType, instance->entity) : nullptr;
}

// Null covers three cases: no instance, no component, or a component whose body has not been made
// yet.
PhysicsBody* GetPhysicsBody(const CInstance* instance) {
    InstancePhysicsComponent* c = GetInstancePhysics(instance);
    return c ? c->body : nullptr;
}

void CreateInstancePhysicsComponent(uint32_t entity) {
    // Growing the component past 28 bytes stops the build instead of letting it overrun its block.
    static_assert(sizeof(InstancePhysicsComponent) <= 28, "the component fits its pool's block");
    void* block = PhysicsComponentPool().Allocate();
    GetEntityStore().AttachComponent(&InstancePhysicsComponentType, entity, new (block) InstancePhysicsComponent{});
}

void PhysicsInstanceCreated(CInstance* instance) {
    if (!GetInstancePhysics(instance)) return;
    // In a room without a physics world the instance just keeps its empty component.
    if (CPhysicsWorld* world = GetCurrentPhysicsWorld()) CreateBodyFromObject(instance, world);
}

// The object parameter is ignored: the settings are read through instance->object, so this hook
// has to run after that field holds the new object.
void PhysicsObjectChanged(CInstance* instance, CObjectTW*) {
    InstancePhysicsComponent* c = GetInstancePhysics(instance);
    if (!c || !GetCurrentRoom()) return;
    // The old body must go first. BindFixture adds to an existing record, so the new object's
    // shape would otherwise join the old one on the same body.
    if (c->body) {
        if (c->body->world && c->body->world->world) {
            c->body->world->DestroyBody(c->body);
        } else {
            delete c->body;
        }
        c->body = nullptr;
    }
    if (CPhysicsWorld* world = GetCurrentPhysicsWorld()) CreateBodyFromObject(instance, world);
}

// ---- bodies from object settings ----

void CreateBodyFromObject(CInstance* instance, CPhysicsWorld* world) {
    if (!instance || !instance->object || !world || !ObjectBodySettingsHook) return;
    ObjectBodySettings settings;
    // A missing physics component and one that does not ask for physics both end quietly, without
    // an error.
    if (!ObjectBodySettingsHook(instance->object, &settings) || !settings.physicsObject) return;
    if (ObjectHasSpriteHook) {
        if (!ObjectHasSpriteHook(instance->object)) return;
    } else {
        const ObjectSpriteComponent* sprite = GetObjectSpriteComponent(instance->object);
        if (!sprite || !SpriteExists(sprite->spriteIndex)) return;
    }
    CreateBodyFromSettings(instance, world, settings);
}

// Builds a temporary fixture from the settings, binds it to the instance and deletes it again.
// Points are in pixels and become metres through the world's scale, with the image scale applied
// on top.
void CreateBodyFromSettings(CInstance* instance, CPhysicsWorld* world, const ObjectBodySettings& settings) {
    if (settings.pointCount <= 0 || !settings.points) {
        log::Write(5, "Physics data with no vertices found, ignoring\n");
        return;
    }
    const char* name = instance->object ? instance->object->name.c_str() : "<undefined>";
    const float s = world->scale;
    const float gx = instance->imageXScale, gy = instance->imageYScale;
    CPhysicsFixture* fixture = CreatePhysicsFixture();
    // Kept so that both ways out can delete the temporary fixture by id.
    const int32_t id = fixture->id;
    float ox = 0.0f, oy = 0.0f;
    try {
        const float* p = settings.points;
        if (settings.shape == 0) {
            if (settings.pointCount < 2) RaiseErrorF("Corrupt shape data for %s\n", name);
            // Written as a negated comparison so that a NaN scale is refused too. Scales 2 and 2
            // pass; 2 and -2 differ by 4 and are refused.
            if (!(std::fabs(gx - gy) < 0.0001f))
                RaiseErrorF("Image scale for physics object using circle collision should not vary across axes: %s\n",
                            name);
            // The first pair is the circle's centre and the next number its radius, hence the
            // demand for two pairs. With centre (3, 4), radius 16, world scale 0.1 and image scale
            // 2, the radius becomes 3.2 metres and the offset (-6, -8). The offset stays in pixels
            // because BindFixture scales it.
            fixture->SetCircleShape(s * p[2] * gx);
            ox = -p[0] * gx;
            oy = -p[1] * gx;
        } else if (settings.shape == 1 || settings.shape == 2) {
            fixture->SetPolygonShape();
            const int32_t n = settings.pointCount;
            // One negative image scale mirrors the shape and reverses its winding, so the points
            // are read backwards to restore it: four points go in as 3, 2, 1, 0. Two negative
            // scales amount to a half turn and keep the winding.
            const bool mirrored = gx * gy < 0.0f;
            // Points beyond kMaxPolygonPoints are dropped without an error.
            for (int32_t k = 0; k < n && fixture->pointCount < kMaxPolygonPoints; ++k) {
                const int32_t i = mirrored ? n - 1 - k : k;
                fixture->AddPoint(p[2 * i] * s * gx, p[2 * i + 1] * s * gy);
            }
        }
        fixture->linearDamping = settings.linearDamping;
        fixture->angularDamping = settings.angularDamping;
        fixture->SetSensor(settings.sensor);
        fixture->SetCollisionGroup(settings.group);
        fixture->SetDensity(settings.density);
        fixture->SetRestitution(settings.restitution);
        fixture->SetFriction(settings.friction);
        fixture->awake = settings.startAwake;
        // This matters only when the density is not positive, since BindFixture tests the density
        // first and makes such a body dynamic.
        if (settings.kinematic) fixture->kinematic = true;
        // The final true marks the offset as an object shape's: it moves the body's origin instead
        // of the shape. For polygons the offset is still (0, 0).
        world->BindFixture(fixture, instance, ox, oy, true);
    } catch (...) {
        // Script errors raised while building or binding pass through here, so the temporary
        // fixture is removed before the error goes on.
        DeletePhysicsFixture(id);
        throw;
    }
    // Box2D clones the shape when it creates a fixture, so the body does not depend on this one.
    DeletePhysicsFixture(id);
}

// ---- the body record ----

int32_t PhysicsBody::AddFixture(b2Fixture* fixture) {
    // The index is used up even if the fixture is not entered, and is never handed out again:
    // after 0, 1 and 2, removing 1 makes the next one 3. An index a script still holds therefore
    // cannot come to mean another fixture.
    const int32_t index = nextFixtureIndex++;
    if (fixture && body && fixture->GetBody() == body) fixtures[index] = fixture;
    return index;
}

b2Fixture* PhysicsBody::FindFixture(int32_t index) const {
    auto it = fixtures.find(index);
    return it == fixtures.end() ? nullptr : it->second;
}

bool PhysicsBody::RemoveFixture(int32_t index) {
    auto it = fixtures.find(index);
    if (it == fixtures.end() || !body) return false;
    b2Fixture* fixture = it->second;
    // Must come before DestroyFixture, which frees the fixture the world's records point at.
    if (world) world->ForgetFixture(fixture);
    body->DestroyFixture(fixture);
    fixtures.erase(it);
    return true;
}

void PhysicsBody::Wake() {
    // Does nothing without a body, whereas the setters and force calls below dereference it and
    // need one.
    if (body && !body->IsAwake()) body->SetAwake(true);
}

void PhysicsBody::SetPosition(float x, float y) {
    RequireFiniteBody("phy_position", {x, y});
    // The body is moved directly, keeping its angle and velocity. The move does not wake a
    // sleeping body, hence the call that follows.
    body->SetTransform(b2Vec2(x, y), body->GetAngle());
    Wake();
}

void PhysicsBody::SetAngle(float degrees) {
    RequireFiniteBody("phy_rotation", {degrees});
    // Degrees to radians: 90 becomes about 1.5708. The sign is kept, unlike in BindFixture, which
    // negates the instance's image angle.
    body->SetTransform(body->GetPosition(), degrees * 0.017453292f);
    Wake();
}

void PhysicsBody::SetLinearVelocity(float vx, float vy) {
    RequireFiniteBody("phy_linear_velocity", {vx, vy});
    // The test uses the squared speed, so a component as tiny as 1e-30 underflows to zero and
    // counts as no velocity.
    if (vx * vx + vy * vy > 0.0f) {
        // Box2D ignores a velocity set on a static body, so the type has to change first.
        if (body->GetType() == b2_staticBody) body->SetType(b2_kinematicBody);
        Wake();
        body->SetLinearVelocity(b2Vec2(vx, vy));
    } else if (body->GetType() != b2_staticBody) {
        body->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
    }
    Wake();
}

void PhysicsBody::SetAngularVelocity(float degreesPerSecond) {
    RequireFiniteBody("phy_angular_velocity", {degreesPerSecond});
    // A static body stays static here, unlike with a linear velocity, and the value is dropped.
    if (body->GetType() != b2_staticBody) {
        const float omega = degreesPerSecond * 0.017453292f;
        if (omega * omega > 0.0f) Wake();
        body->SetAngularVelocity(omega);
    }
    Wake();
}

void PhysicsBody::ApplyForce(float px, float py, float fx, float fy) {
    // Values are checked before the body's type, in this and the other force and impulse calls, so
    // a NaN raises an error even on a static body.
    RequireFiniteBody("physics_apply_force", {px, py, fx, fy});
    if (body->GetType() != b2_dynamicBody) return;
    body->ApplyForce(b2Vec2(fx, fy), b2Vec2(px, py), true);
}

void PhysicsBody::ApplyImpulse(float px, float py, float ix, float iy) {
    RequireFiniteBody("physics_apply_impulse", {px, py, ix, iy});
    if (body->GetType() != b2_dynamicBody) return;
    body->ApplyLinearImpulse(b2Vec2(ix, iy), b2Vec2(px, py), true);
}

void PhysicsBody::ApplyLocalForce(float px, float py, float fx, float fy) {
    RequireFiniteBody("physics_apply_local_force", {px, py, fx, fy});
    if (body->GetType() != b2_dynamicBody) return;
    // The force is only rotated into world axes, while the point is rotated and moved. For a body
    // at (5, 0) turned by 90 degrees, local force (1, 0) becomes (0, 1) and local point (1, 0)
    // becomes (5, 1).
    body->ApplyForce(body->GetWorldVector(b2Vec2(fx, fy)), body->GetWorldPoint(b2Vec2(px, py)), true);
}

void PhysicsBody::ApplyLocalImpulse(float px, float py, float ix, float iy) {
    RequireFiniteBody("physics_apply_local_impulse", {px, py, ix, iy});
    if (body->GetType() != b2_dynamicBody) return;
    // The same conversion as for a local force, but an impulse changes the velocity at once
    // instead of acting over the next step.
    body->ApplyLinearImpulse(body->GetWorldVector(b2Vec2(ix, iy)), body->GetWorldPoint(b2Vec2(px, py)), true);
}

void PhysicsBody::ApplyTorque(float torque) {
    RequireFiniteBody("physics_apply_torque", {torque});
    if (body->GetType() != b2_dynamicBody) return;
    body->ApplyTorque(torque, true);
}

void PhysicsBody::ApplyAngularImpulse(float impulse) {
    RequireFiniteBody("physics_apply_angular_impulse", {impulse});
    if (body->GetType() != b2_dynamicBody) return;
    body->ApplyAngularImpulse(impulse, true);
}

void PhysicsBody::SetMassData(float mass, float centreX, float centreY, float inertia) {
    RequireFiniteBody("physics_mass_properties", {mass, centreX, centreY, inertia});
    // The library asserts that the inertia about the centre of mass stays positive.
    if (inertia > 0.0f && !body->IsFixedRotation() && body->GetType() == b2_dynamicBody) {
        // Mirrors the library, which replaces a mass that is not positive with 1 before it uses
        // it.
        const float m = mass > 0.0f ? mass : 1.0f;
        // Mass 2 with its centre at (1, 1) takes 2 x 2 = 4 from the inertia, so 4 is refused and 5
        // accepted. The negated form also refuses a NaN produced by overflow.
        if (!(inertia - m * (centreX * centreX + centreY * centreY) > 0.0f))
            RaiseError("physics_mass_properties: the inertia must be greater than mass x the squared distance of the "
                       "centre of mass");
    }
    b2MassData data;
    data.mass = mass;
    data.center.Set(centreX, centreY);
    data.I = inertia;
    // These values last until the library next recomputes the mass from the fixtures, as
    // SetDensity below makes it do.
    body->SetMassData(&data);
}

float PhysicsBody::GetFriction(int32_t index) const {
    const b2Fixture* f = FindFixture(index);
    return f ? f->GetFriction() : 0.0f;
}
float PhysicsBody::GetDensity(int32_t index) const {
    const b2Fixture* f = FindFixture(index);
    return f ? f->GetDensity() : 0.0f;
}
float PhysicsBody::GetRestitution(int32_t index) const {
    const b2Fixture* f = FindFixture(index);
    return f ? f->GetRestitution() : 0.0f;
}
void PhysicsBody::SetFriction(int32_t index, float value) {
    RequireFiniteBody("physics_set_friction", {value});
    // A negative friction becomes 0, a negative density below is an error, and restitution is
    // passed on as given.
    if (b2Fixture* f = FindFixture(index)) f->SetFriction(value < 0.0f ? 0.0f : value);
}
void PhysicsBody::SetDensity(int32_t index, float value) {
    RequireFiniteBody("physics_set_density", {value});
    // Checked ahead of the lookup, so a negative density raises even when the index names no
    // fixture.
    if (value < 0.0f) RaiseError("physics_set_density: the density must not be negative");
    if (b2Fixture* f = FindFixture(index)) {
        f->SetDensity(value);
        // Box2D does not update the body's mass when a fixture's density changes. The
        // recomputation also replaces anything set through SetMassData.
        body->ResetMassData();
    }
}
void PhysicsBody::SetRestitution(int32_t index, float value) {
    RequireFiniteBody("physics_set_restitution", {value});
    if (b2Fixture* f = FindFixture(index)) f->SetRestitution(value);
}

bool PhysicsBody::TestOverlap(CInstance* other, float x, float y, float angle) const {
    const PhysicsBody* otherBody = GetPhysicsBody(other);
    if (!body || !otherBody || !otherBody->body || !AllFinite({x, y, angle})) return false;
    // The position is tried out on a separate transform, so the body itself never moves. It takes
    // metres and radians, while the other body is tested where it stands.
    b2Transform placed;
    placed.Set(b2Vec2(x, y), angle);
    const b2Transform& theirs = otherBody->body->GetTransform();
    // Tries each pair of fixtures and stops at the first overlap; a body without fixtures overlaps
    // nothing.
    for (const b2Fixture* a = body->GetFixtureList(); a; a = a->GetNext())
        for (const b2Fixture* b = otherBody->body->GetFixtureList(); b; b = b->GetNext())
            if (b2TestOverlap(a->GetShape(), 0, b->GetShape(), 0, placed, theirs)) return true;
    return false;
}

// ---- bodies in the world ----

void CPhysicsWorld::DestroyBody(PhysicsBody* record) {
    // Frees the record as well as the library body, so the caller must clear any component pointer
    // to it.
    if (!record) return;
    b2Body* body = record->body;
    if (body && world) {
        // Gears built on this body's joints would be left pointing at freed joints.
        std::vector<b2Joint*> joints;
        // Joints are collected first because destroying a gear joint alters the list being walked.
        // Gears are left out, so the collected pointers stay valid while the gears go.
        for (b2JointEdge* e = body->GetJointList(); e; e = e->next)
            if (e->joint->GetType() != e_gearJoint) joints.push_back(e->joint);
        for (b2Joint* joint : joints) DestroyGearJointsUsing(this, joint);
        // The library frees the attached joints and fixtures along with the body, so the world
        // drops its own references to them beforehand.
        for (b2JointEdge* e = body->GetJointList(); e; e = e->next) ForgetJoint(e->joint);
        for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) ForgetFixture(f);
        // Destroying the body ends its contacts, and a contact listener called at that point must
        // not find the departing instance.
        body->GetUserData().pointer = 0;
        world->DestroyBody(body);
    }
    delete record;
}

// Attaches a copy of the fixture to the instance's body, making the body first if there is none,
// and returns the fixture's index within that body. The checks come first, so a refused call
// creates nothing in the library world.
int32_t CPhysicsWorld::BindFixture(CPhysicsFixture* fixture, CInstance* instance, float ox, float oy,
                                   bool objectShape) {
    const char* name = instance->object ? instance->object->name.c_str() : "<undefined>";
    if (!std::isfinite(scale) || scale <= 0.0f)
        RaiseErrorF("physics_fixture_bind: the physics world's scale %g is not a positive number",
                    static_cast<double>(scale));
    if (!AllFinite({ox, oy, instance->x, instance->y, instance->imageAngle}))
        RaiseErrorF("physics_fixture_bind: the position, angle or offset of an instance of %s is not finite", name);
    // Box2D does not allow bodies or fixtures to be created during a step.
    if (world->IsLocked()) RaiseError("physics_fixture_bind: the physics world is stepping");
    // Comes before the shape test below, which has to see the finished definition.
    fixture->FinaliseShape(instance);
    b2FixtureDef* def = fixture->def;
    if (!def->shape) RaiseErrorF("No fixture shape data present for %s\n", name);
    const int32_t slot = AssignCategory(instance->GetObjectIndex());
    // Without a category slot both masks are 0, so the bits match no other fixture.
    if (slot < 0) {
        def->filter.categoryBits = 0;
        def->filter.maskBits = 0;
    } else {
        def->filter.categoryBits = static_cast<uint16>(categories[slot].categoryBits & 0xFFFFu);
        def->filter.maskBits = static_cast<uint16>(categories[slot].maskBits & 0xFFFFu);
    }
    b2BodyType type = b2_staticBody;
    // Positive density wins over the kinematic flag, and a fixture with neither makes a static
    // body.
    if (def->density > 0.0f) type = b2_dynamicBody;
    else if (fixture->kinematic) type = b2_kinematicBody;
    // Image angles turn the opposite way to body angles, so 90 degrees becomes about -1.5708
    // radians, with cosine 0 and sine -1.
    const float a = instance->imageAngle * -0.017453292f;
    const float c = std::cos(a), sn = std::sin(a);
    InstancePhysicsComponent* component = GetInstancePhysics(instance);
    if (!component) RaiseErrorF("physics_fixture_bind: an instance of %s cannot take part in physics", name);
    PhysicsBody* record = component->body;
    if (record && record->world != this) {
        // A body left in another room's world: this world makes its own.
        if (record->world && record->world->world) record->world->DestroyBody(record);
        else delete record;
        // Clearing both pointers sends the code into the branch that builds a new body.
        component->body = record = nullptr;
    }
    // The shape is writable because it is shifted for the moment of creation and then shifted
    // back.
    auto* shape = const_cast<b2Shape*>(def->shape);
    if (!record) {
        b2BodyDef bodyDef;
        bodyDef.type = type;
        bodyDef.angle = a;
        bodyDef.linearDamping = fixture->linearDamping;
        bodyDef.angularDamping = fixture->angularDamping;
        bodyDef.allowSleep = true;
        bodyDef.awake = fixture->awake;
        bodyDef.userData.pointer = reinterpret_cast<uintptr_t>(instance);
        float rx = 0.0f, ry = 0.0f;
        // For an object's own shape the turned offset moves the body. An instance at (100, 50)
        // with offset (-6, -8), angle 0 and scale 0.1 gets its body at (10.6, 5.8), which is the
        // circle's centre.
        if (objectShape && (ox != 0.0f || oy != 0.0f)) {
            rx = ox * c - oy * sn;
            ry = oy * c + ox * sn;
        }
        bodyDef.position.Set((instance->x - rx) * scale, (instance->y - ry) * scale);
        b2Body* body = world->CreateBody(&bodyDef);
        float sx = 0.0f, sy = 0.0f;
        // For other fixtures the body sits at the instance's position and the shape is shifted
        // instead, in metres.
        if (!objectShape && (ox != 0.0f || oy != 0.0f)) {
            sx = (ox * scale) * c - (oy * scale) * sn;
            sy = (oy * scale) * c + (ox * scale) * sn;
        }
        ShiftShape(shape, sx, sy);
        b2Fixture* made = body->CreateFixture(def);
        // Undoes the shift so that the same fixture can be bound again from its original place;
        // the library already holds its own copy.
        ShiftShape(shape, -sx, -sy);
        record = new PhysicsBody;
        record->body = body;
        // Kept unrotated and in pixels. It stays zero when the shape was shifted, since body and
        // instance then share an origin.
        record->offsetX = objectShape ? ox : 0.0f;
        record->offsetY = objectShape ? oy : 0.0f;
        // The previous position starts at the current one, so a new body shows no movement before
        // its first step.
        record->previousX = body->GetPosition().x;
        record->previousY = body->GetPosition().y;
        record->categorySlot = slot;
        record->world = this;
        component->body = record;
        const int32_t index = record->AddFixture(made);
        UpdateFilters();
        return index;
    }
    b2Body* body = record->body;
    // An existing body takes the new fixture's type only when it has no fixtures left; otherwise
    // its type stands, as do its position and damping.
    if (!body->GetFixtureList()) body->SetType(type);
    float sx = 0.0f, sy = 0.0f;
    // The body is already placed, so the offset shifts the shape here whatever objectShape says.
    if (ox != 0.0f || oy != 0.0f) {
        sx = (ox * scale) * c - (oy * scale) * sn;
        sy = (oy * scale) * c + (ox * scale) * sn;
    }
    ShiftShape(shape, sx, sy);
    b2Fixture* made = body->CreateFixture(def);
    ShiftShape(shape, -sx, -sy);
    return record->AddFixture(made);
}

}  // namespace tw
