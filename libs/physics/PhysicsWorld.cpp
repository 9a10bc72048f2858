/*
 * Owns a room's simulation and keeps it in step with the room's instances. Update is the main
 * path: path-driven instances push their positions into their bodies, deleted instances lose
 * theirs, the library advances in one or more substeps, the results are written back in pixels,
 * and the queued contacts then become Collision events. Bodies point to their instance through
 * user data, and the instance's physics component points back to a record, so both links must be
 * cut together. Collision categories turn object pairs into filter bits, and Destroy takes
 * everything apart in dependency order.
 */
#include "physics/PhysicsWorld.h"

#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_joint.h>
#include <box2d/b2_world.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/Log.h"
#include "base/MemoryManager.h"
#include "collision/CollisionComponents.h"
#include "instances/Instance.h"
#include "movement/Movement.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsContacts.h"
#include "physics/PhysicsJoint.h"
#include "rooms/Room.h"
#include "twvm/Errors.h"

namespace tw {

// Called once per substep, after the particles and before the bodies move; null when nobody
// listens.
PhysicsStepHook PhysicsStepObserver = nullptr;

namespace {

constexpr int32_t kInitialContactCapacity = 10;
constexpr int32_t kOtherEndOfPath = 8;

// The user data holds the instance pointer as an integer. Zero, as left by ReleaseInstanceBodies,
// comes back as null, so callers must test the result.
CInstance* InstanceOfBody(const b2Body* body) {
    return body ? reinterpret_cast<CInstance*>(const_cast<b2Body*>(body)->GetUserData().pointer) : nullptr;
}

}  // namespace

CPhysicsWorld::CPhysicsWorld(float pixelToMetreScale, int32_t speed) {
    contacts.records = new ContactRecord[kInitialContactCapacity];
    contacts.capacity = kInitialContactCapacity;
    world = std::make_unique<b2World>(b2Vec2(0.0f, 10.0f));
    // Built on the raw world pointer, which is why Destroy resets it before the world.
    particleSystem = std::make_unique<ParticleSystem>(world.get(), ParticleSystemDef{});
    updateSpeed = speed;
    scale = pixelToMetreScale;
    // Comes last because it registers the listeners with the world made above.
    AttachListeners();
}

// Destroy may already have run: it leaves null pointers behind, so a second pass frees nothing
// twice.
CPhysicsWorld::~CPhysicsWorld() { Destroy(); }

// Copies settings only: scale, speed, iterations and gravity. Bodies, joints, categories and the
// paused state are not carried over, and a source already destroyed leaves the copy with the
// constructor's gravity.
std::unique_ptr<CPhysicsWorld> CPhysicsWorld::CopyFrom(const CPhysicsWorld& source) {
    auto copy = std::make_unique<CPhysicsWorld>(source.scale, source.updateSpeed);
    copy->iterations = source.iterations;
    if (source.world) copy->world->SetGravity(source.world->GetGravity());
    return copy;
}

// Also resets per-world state. It drops groupTable without freeing it, so it must run only while
// that table owns nothing.
void CPhysicsWorld::AttachListeners() {
    paused = false;
    currentContact = nullptr;
    groupTable = nullptr;
    groupSlots = 0;
    contactListener = std::make_unique<CRunnerContactListener>(this);
    world->SetContactListener(contactListener.get());
    for (CategorySlot& slot : categories) slot = CategorySlot{};
    debugRender = std::make_unique<CPhysicsDebugRender>(this);
    world->SetDebugDraw(debugRender.get());
}

void CPhysicsWorld::Destroy() {
    if (world) {
        if (particleSystem) {
            // The groups belong to the particle system, so they go while it still exists.
            for (int32_t i = 0; i < groupSlots; ++i) {
                if (groupTable[i]) particleSystem->DestroyGroup(groupTable[i], false);
                groupTable[i] = nullptr;
            }
        }
        TW_FREE(groupTable);
        groupTable = nullptr;
        groupSlots = 0;
        // The world keeps a raw pointer to the listener, so it is detached before the listener is
        // freed.
        world->SetContactListener(nullptr);
        contactListener.reset();
        // Every body with an instance loses its record, wherever its instance is (a persistent
        // room's instances too), so no component is left pointing into the freed world.
        ReleaseInstanceBodies();
        // Covers joints between bodies that have no instance. GetNext is read after ForgetJoint,
        // so that call must leave the library's joint alive; the world frees it below.
        for (b2Joint* joint = world->GetJointList(); joint; joint = joint->GetNext()) ForgetJoint(joint);
        particleSystem.reset();
        world->SetDebugDraw(nullptr);
        world.reset();
    }
    debugRender.reset();
    delete[] contacts.records;
    contacts.records = nullptr;
    contacts.count = 0;
    contacts.capacity = 0;
    currentContact = nullptr;
}

void CPhysicsWorld::ReleaseInstanceBodies() {
    if (!world) return;
    for (b2Body* body = world->GetBodyList(); body; body = body->GetNext()) {
        CInstance* instance = InstanceOfBody(body);
        InstancePhysicsComponent* component = instance ? GetInstancePhysics(instance) : nullptr;
        // Skips a body that its instance's record does not refer to; deleting the record then
        // would orphan the body it does describe.
        if (!component || !component->body || component->body->body != body) continue;
        // A joint between two instance bodies is met once from each side, so ForgetJoint must
        // accept a joint whose record is already gone.
        for (b2JointEdge* e = body->GetJointList(); e; e = e->next) ForgetJoint(e->joint);
        delete component->body;
        component->body = nullptr;
        // The library's body outlives its record here, so the link back to the instance is cut
        // too.
        body->GetUserData().pointer = 0;
    }
}

void CPhysicsWorld::SetGravity(float x, float y) {
    if (!std::isfinite(x) || !std::isfinite(y))
        RaiseErrorF("physics_world_gravity: the gravity (%g, %g) is not finite", static_cast<double>(x),
                    static_cast<double>(y));
    world->SetGravity(b2Vec2(x, y));
    // Zero gravity gives a resting body no reason to move, so sleepers are left asleep.
    if (x == 0.0f && y == 0.0f) return;
    // The library does not simulate sleeping bodies, so without this they would hang in place
    // under the new gravity.
    for (b2Body* body = world->GetBodyList(); body; body = body->GetNext())
        if (body->GetType() == b2_dynamicBody && !body->IsAwake()) body->SetAwake(true);
}

// ---- the update ----

void CPhysicsWorld::Update(int32_t roomSpeed, bool sync) {
    // A positive room speed is also what keeps the division below valid.
    if (roomSpeed <= 0 || !world) return;
    // Comes before the pause test, so instances go on along their paths while the physics is
    // paused.
    if (sync) SyncFromInstances();
    if (paused) return;
    // Must precede the steps: it drops bodies of deleted instances and records the previous
    // positions.
    RemoveDeletedBodies();
    if (updateSpeed > 0) {
        // Physics steps owed per room step. At 60 against 40 this is 1.5: one full step of 1/60 s
        // and one of half that, together 1/40 s, which is one room step.
        float d = static_cast<float>(updateSpeed) / static_cast<float>(roomSpeed);
        const float step = 1.0f / static_cast<float>(updateSpeed);
        int32_t steps = 0;
        while (d > 0.0f) {
            if (steps == kMaxSubsteps) {
                log::Write(3, "Physics update speed {} at room speed {} asks for more than {} steps; the rest are dropped\n",
                           updateSpeed, roomSpeed, kMaxSubsteps);
                break;
            }
            const float dt = (d < 1.0f ? d : 1.0f) * step;
            if (particleSystem) particleSystem->Step(dt);
            if (PhysicsStepObserver) PhysicsStepObserver(this, dt);
            world->Step(dt, iterations, iterations);
            d -= 1.0f;
            ++steps;
        }
    }
    // Outside the loop, so forces are cleared even when updateSpeed is 0 and nothing stepped.
    world->ClearForces();
    // Precedes the dispatch so that Collision events see the positions after the step.
    WriteBackToInstances();
    DispatchContacts();
}

void CPhysicsWorld::SyncFromInstances() {
    CRoomTW* room = GetCurrentRoom();
    if (!room) return;
    // Path-end events may add instances: walk by index over what was there.
    const std::vector<CInstance*> instances = room->active;
    for (CInstance* instance : instances) {
        if (!instance->IsActive()) continue;
        MovementComponent* movement = GetMovement(instance);
        if (!movement || !movement->path || movement->path->pathIndex < 0) continue;
        if (movement->StepPath()) instance->PerformEvent(kEventOther, kOtherEndOfPath);
        // Looked up only after the path-end event, which may have changed or removed the body.
        PhysicsBody* body = GetPhysicsBody(instance);
        // Dynamic bodies are left to the simulation; only static and kinematic ones of this world
        // follow the path.
        if (body && body->body && body->world == this && body->body->GetType() != b2_dynamicBody &&
            std::isfinite(instance->x) && std::isfinite(instance->y))
            body->SetPosition(instance->x * scale, instance->y * scale);
    }
}

void CPhysicsWorld::RemoveDeletedBodies() {
    b2Body* body = world->GetBodyList();
    while (body) {
        // Read ahead, since DestroyBody below takes the current body out of the list.
        b2Body* next = body->GetNext();
        CInstance* instance = InstanceOfBody(body);
        PhysicsBody* record = instance ? GetPhysicsBody(instance) : nullptr;
        if (record && record->body == body) {
            if (instance->flags & kInstanceDeleted) {
                DestroyBody(record);
                GetInstancePhysics(instance)->body = nullptr;
            } else {
                // In metres; the phy_position_xprevious getter does the scaling.
                record->previousX = body->GetPosition().x;
                record->previousY = body->GetPosition().y;
            }
        }
        body = next;
    }
}

void CPhysicsWorld::WriteBackToInstances() {
    // A scale that is not a positive number would write infinities into every instance.
    if (!(scale > 0.0f) || !std::isfinite(scale)) return;
    const float inverse = 1.0f / scale;
    for (b2Body* body = world->GetBodyList(); body; body = body->GetNext()) {
        CInstance* instance = InstanceOfBody(body);
        if (!instance) continue;
        const PhysicsBody* record = GetPhysicsBody(instance);
        float ox = 0.0f, oy = 0.0f;
        if (record && (record->offsetX != 0.0f || record->offsetY != 0.0f)) {
            const float a = body->GetAngle();
            const float c = std::cos(a), s = std::sin(a);
            // Turns the offset with the body. An offset of (10, 0) at a quarter turn (c = 0, s =
            // 1) becomes (0, 10). It is already in pixels, so it is added after the scaling.
            ox = record->offsetX * c - record->offsetY * s;
            oy = record->offsetY * c + record->offsetX * s;
        }
        const b2Vec2& p = body->GetPosition();
        instance->SetX(p.x * inverse + ox);
        instance->SetY(p.y * inverse + oy);
        // Radians to degrees with the sign flipped, because image angles run the other way: a body
        // angle of pi/2 gives -90.
        instance->SetImageAngle(body->GetAngle() * -57.29578f);
        instance->SetBBoxDirty(true);
    }
}

void CPhysicsWorld::DispatchContacts() {
    // An instance that is deleted or in the middle of being destroyed gets no event, and neither
    // does its partner.
    auto live = [](const CInstance* instance) {
        return instance && !(instance->flags & (kInstanceDeleted | kInstanceDestroyRun));
    };
    while (ContactRecord* r = PopContact()) {
        if (!r->fixtureA || !r->fixtureB) continue;
        CInstance* a = InstanceOfBody(r->fixtureA->GetBody());
        CInstance* b = InstanceOfBody(r->fixtureB->GetBody());
        // Makes the contact's points and normals readable from the scripts run below; it is
        // cleared again once the pair is done.
        currentContact = r;
        if (live(a) && live(b)) {
            // Both objects are read before either event, so the second event gets A's object as it
            // was before the first one ran.
            CObjectTW* objectA = a->object;
            CObjectTW* objectB = b->object;
            a->PerformCollisionEvent(kEventCollision, objectB);
            // The first event may have removed a fixture, a body or an instance of the pair.
            if (currentContact == r && r->fixtureA && r->fixtureB && live(a) && live(b))
                b->PerformCollisionEvent(kEventCollision, objectA);
        }
        currentContact = nullptr;
    }
}

// ---- categories ----

int32_t CPhysicsWorld::AssignCategory(int32_t objectIndex) {
    std::vector<int32_t> partners;
    // Each key packs two object indices: 0x0000000500000003 pairs 3 with 5, so for k = 3 the
    // partner is 5. An object paired with itself counts as its own partner. With a null out it
    // only counts.
    auto collectPartners = [](int32_t k, std::vector<int32_t>* out) {
        int32_t count = 0;
        for (uint64_t key : CollisionPairSet()) {
            const auto low = static_cast<int32_t>(static_cast<uint32_t>(key));
            const auto high = static_cast<int32_t>(static_cast<uint32_t>(key >> 32));
            int32_t partner = -2;
            if (low == k) partner = high;
            else if (high == k) partner = low;
            if (partner == -2 || partner == -1) continue;
            ++count;
            if (out) out->push_back(partner);
        }
        return count;
    };
    collectPartners(objectIndex, &partners);
    // No partners means no category; UpdateFilters then leaves that body's fixtures as they are.
    if (partners.empty()) return -1;
    int32_t key = objectIndex;
    for (CObjectTW* object = FindObjectByIndex(key); object;) {
        CObjectTW* parent = object->GetParent();
        // Climbs while the parent has as many partners, so relatives share a slot. If object 7 and
        // its parent 4 both have 2, the key becomes 4.
        if (!parent || collectPartners(parent->GetIndex(), nullptr) != static_cast<int32_t>(partners.size())) break;
        key = parent->GetIndex();
        object = parent;
    }
    const int32_t slot = FindOrAddCategory(key, objectIndex);
    CategorySlot& own = categories[slot];
    for (int32_t partner : partners) {
        for (CategorySlot& other : categories) {
            if (other.key != partner) continue;
            // Both masks are widened because the library's default filter needs each side to
            // accept the other. Only partners that already hold a slot are linked now.
            own.maskBits |= other.categoryBits;
            other.maskBits |= own.categoryBits;
        }
    }
    return slot;
}

// Reuses the key's slot if there is one, otherwise takes the lowest free one; a key of -1 marks a
// free slot. When none is left it raises an error naming the object asked for, not the key it was
// grouped under.
int32_t CPhysicsWorld::FindOrAddCategory(int32_t key, int32_t objectIndex) {
    for (int32_t i = 0; i < 32; ++i)
        if (categories[i].key == key) return i;
    for (int32_t i = 0; i < 32; ++i) {
        if (categories[i].key != -1) continue;
        categories[i].key = key;
        categories[i].categoryBits = 1u << i;
        categories[i].maskBits = 0;
        return i;
    }
    CObjectTW* object = FindObjectByIndex(objectIndex);
    if (!object) RaiseError("asset not found");
    RaiseErrorF(
        "Unable to assign a collision category for object %s.\nConsider using parenting to reduce collision overheads "
        "where possible.",
        object->name.c_str());
}

// Brings existing fixtures up to date, since AssignCategory can widen the mask of a slot whose
// fixtures were made earlier.
void CPhysicsWorld::UpdateFilters() {
    for (b2Body* body = world->GetBodyList(); body; body = body->GetNext()) {
        CInstance* instance = InstanceOfBody(body);
        if (!instance || (instance->flags & (kInstanceDeleted | kInstanceDestroyRun))) continue;
        const PhysicsBody* record = GetPhysicsBody(instance);
        if (!record || record->categorySlot < 0 || record->categorySlot >= 32) continue;
        const CategorySlot& slot = categories[record->categorySlot];
        for (b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext()) {
            b2Filter filter;
            filter.categoryBits = static_cast<uint16>(slot.categoryBits & 0xFFFFu);
            filter.maskBits = static_cast<uint16>(slot.maskBits & 0xFFFFu);
            const b2Filter& current = fixture->GetFilterData();
            // The group index is not part of the categories, so it is carried over unchanged.
            filter.groupIndex = current.groupIndex;
            // Refiltering touches the fixture's proxies: only fixtures whose bits change.
            if (current.categoryBits != filter.categoryBits || current.maskBits != filter.maskBits)
                fixture->SetFilterData(filter);
        }
    }
}

// ---- joints ----

bool CPhysicsWorld::DeleteJoint(int32_t id) {
    CPhysicsJoint* record = FindJoint(id);
    // A joint of another room's world (a persistent room's) is not this world's to delete.
    if (!record || record->world != this || !world) return false;
    b2Joint* joint = record->joint;
    // A gear joint refers to two other joints, and the library requires it to be destroyed before
    // either of them.
    if (joint->GetType() != e_gearJoint) DestroyGearJointsUsing(this, joint);
    // The record goes first, while the joint it refers to is still alive.
    ForgetJoint(joint);
    world->DestroyJoint(joint);
    return true;
}

}  // namespace tw
