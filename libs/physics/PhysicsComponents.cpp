/*
 * Keeps the physics settings of rooms and objects in pooled components, fills them from
 * little-endian game file records and writes the same records back from script descriptions.
 * PhysicsSystemInit connects the parts: the entity-created hooks attach components with default
 * values, the record handlers look those components up and fill them, and a room record that asks
 * for a world also builds a live one. The room hooks then step, copy, report and drop that world.
 * A room's world is replaced through SetRoomPhysicsWorld, which destroys the old one. The readers
 * and writers share one field layout, so a change to either needs the same change in the other.
 */
#include "physics/PhysicsComponents.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/FrameTimer.h"
#include "entities/BlockPool.h"
#include "entities/EntityStore.h"
#include "instances/Instance.h"
#include "instances/Objects.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsWorld.h"
#include "rooms/Room.h"
#include "twvm/Array.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Object.h"
#include "wad/ComponentRegistry.h"
#include "wad/Wad.h"
#include "wad/WadReader.h"

namespace tw {

namespace {

constexpr const char* kComponentId = "TW.Systems.physics";

// Each pool keeps a block's slot after its user bytes; 8-byte multiples keep the pointers aligned.
static_assert(sizeof(RoomPhysicsComponent) <= 36 && sizeof(ObjectPhysicsComponent) <= 52);

// Never destroyed: components of rooms and objects outlive the statics, and what they own (worlds,
// points) stays reachable through them until the process ends.
BlockPool& RoomPool() {
    static BlockPool* pool = new BlockPool(40, 64);
    return *pool;
}

BlockPool& ObjectPool() {
    static BlockPool* pool = new BlockPool(56, 128);
    return *pool;
}

// The world pointer lives inside the block, so the world has to go before the block returns to the
// pool.
void ReleaseRoomComponent(void* block) {
    auto* c = static_cast<RoomPhysicsComponent*>(block);
    // An entity destroyed with its world still attached (a room read again) takes the world along.
    SetRoomPhysicsWorld(c, nullptr);
    RoomPool().Free(block);
}

// An object without shape points has a null array here, which delete[] accepts.
void ReleaseObjectComponent(void* block) {
    delete[] static_cast<ObjectPhysicsComponent*>(block)->points;
    ObjectPool().Free(block);
}

// Builds the value byte by byte, so the data needs no alignment and the host's byte order does not
// matter: 01 02 00 00 gives 0x0201, 513. Widening each byte to unsigned first keeps the shift by
// 24 out of a signed int's sign bit.
int32_t LoadI32(const uint8_t* at) {
    const uint32_t word = static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                          static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
    return static_cast<int32_t>(word);
}

// Reinterprets the loaded bits rather than converting the number: 00 00 80 3F is 0x3F800000, which
// is 1.0f.
float LoadF32(const uint8_t* at) {
    const int32_t word = LoadI32(at);
    float f;
    std::memcpy(&f, &word, sizeof f);
    return f;
}

// Truncation toward zero; a gravity that is not a number or out of range has no whole number and
// becomes 0 rather than an undefined conversion.
int32_t WholeGravity(float g) {
    // The test is negated so that NaN, which fails both comparisons, also returns 0. In range, 9.8
    // becomes 9 and -9.8 becomes -9.
    if (!(g > -2147483648.0f && g < 2147483648.0f)) return 0;
    return static_cast<int32_t>(g);
}

// The data's bytes lie inside the file.
bool InFile(const uint8_t* data, LoadedWad* wad, int64_t length) {
    // The length is 64-bit so that a size computed from a point count in the file cannot wrap
    // before it is checked.
    return wad && data && WadRangeOk(wad, WadOffsetOf(wad, data), length);
}

twval Key(VXObjectBase* description, const char* key) { return description->GetPropertyByName(key); }
// A negative number keeps its bit pattern through the unsigned cast: -1 is written as FFFFFFFF,
// and LoadI32 reads it back as -1.
void WriteInt(WAD* writer, VXObjectBase* description, const char* key) {
    writer->WriteUInt32(static_cast<uint32_t>(ArgToInt32(Key(description, key))));
}
void WriteReal(WAD* writer, VXObjectBase* description, const char* key) {
    writer->WriteFloat(ArgToFloat(Key(description, key)));
}

// What the body code reads of an object's settings.
bool ReadObjectBodySettings(const CObjectTW* object, ObjectBodySettings* out) {
    const ObjectPhysicsComponent* c = GetObjectPhysicsComponent(object);
    if (!c) return false;
    out->physicsObject = c->physicsObject;
    out->sensor = c->physicsSensor;
    out->shape = c->physicsShape;
    out->density = c->physicsDensity;
    out->restitution = c->physicsRestitution;
    out->group = c->physicsGroup;
    out->linearDamping = c->physicsLinearDamping;
    out->angularDamping = c->physicsAngularDamping;
    out->friction = c->physicsFriction;
    out->startAwake = c->physicsStartAwake;
    out->kinematic = c->physicsKinematic;
    out->points = c->points;
    out->pointCount = c->pointCount;
    return true;
}

}  // namespace

// Both types start with id 0 and receive their real id from the initializer below. Each carries
// the function that gives back its component's block and whatever that component owns.
ComponentType RoomPhysicsComponentType{0, ReleaseRoomComponent};
ComponentType ObjectPhysicsComponentType{0, ReleaseObjectComponent};

namespace {
// Runs during static initialization. Variables in one source file are initialized in order of
// definition, so this has to stay below the two types it registers.
const bool kTypesRegistered = [] {
    NewComponentTypeId(&RoomPhysicsComponentType);
    NewComponentTypeId(&ObjectPhysicsComponentType);
    return true;
}();
}  // namespace

// Entity 0 means the room has no entity, so there is nothing to look up.
RoomPhysicsComponent* GetRoomPhysicsComponent(CRoomTW* room) {
    if (!room || room->entity == 0) return nullptr;
    return GetComponent<RoomPhysicsComponent>(RoomPhysicsComponentType, room->entity);
}

ObjectPhysicsComponent* GetObjectPhysicsComponent(const CObjectTW* object) {
    if (!object) return nullptr;
    return GetComponent<ObjectPhysicsComponent>(ObjectPhysicsComponentType, object->entity);
}

CPhysicsWorld* GetCurrentPhysicsWorld() {
    RoomPhysicsComponent* c = GetRoomPhysicsComponent(GetCurrentRoom());
    return c ? c->world : nullptr;
}

// The component must not be null. The new world is stored before the old one is destroyed, so a
// lookup made during Destroy does not find the dying world. Passing the world already held changes
// nothing.
void SetRoomPhysicsWorld(RoomPhysicsComponent* component, CPhysicsWorld* world) {
    CPhysicsWorld* old = component->world;
    component->world = world;
    if (old && old != world) {
        old->Destroy();
        delete old;
    }
}

// ---- the records ----

bool ApplyRoomPhysicsRecord(const uint8_t* data, LoadedWad* wad, void* host, void*) {
    // The range is checked before any field is read. Returning false refuses the record, while the
    // later early exits return true because the record itself was readable.
    if (!InFile(data, wad, kRoomPhysicsRecordSize)) {
        std::printf("The physics record of a room lies past the end of the file\n");
        std::fflush(stdout);
        return false;
    }
    RoomPhysicsComponent* c = GetRoomPhysicsComponent(static_cast<CRoomTW*>(host));
    if (!c) return true;
    // The flag is at offset 0 and the other fields start at 20. Bytes 4 to 19 are skipped;
    // WriteRoomPhysicsRecord fills them with zeros.
    c->physicsWorld = LoadI32(data) != 0;
    c->gravityX = WholeGravity(LoadF32(data + 20));
    c->gravityY = WholeGravity(LoadF32(data + 24));
    c->pixelToMetreScale = LoadF32(data + 28);
    // Without the flag no world is made, and one the component already holds stays as it is.
    if (c->physicsWorld) {
        // A scale that is not a positive number would make every conversion to pixels meaningless.
        if (!(c->pixelToMetreScale > 0.0f) || !std::isfinite(c->pixelToMetreScale)) {
            std::printf("The physics record of a room has the pixel-to-metre scale %g: no world is made\n",
                        static_cast<double>(c->pixelToMetreScale));
            std::fflush(stdout);
            return true;
        }
        // The unique_ptr owns the world until release() hands it to the component. The world gets
        // the truncated gravity, so it matches what the component reports.
        auto world = std::make_unique<CPhysicsWorld>(c->pixelToMetreScale, 1);
        world->SetGravity(static_cast<float>(c->gravityX), static_cast<float>(c->gravityY));
        SetRoomPhysicsWorld(c, world.release());
    }
    return true;
}

bool ApplyObjectPhysicsRecord(const uint8_t* data, LoadedWad* wad, void* host, void*) {
    if (!InFile(data, wad, kObjectPhysicsRecordSize)) {
        std::printf("The physics record of an object lies past the end of the file\n");
        std::fflush(stdout);
        return false;
    }
    // The fixed 48 bytes are known to be in the file by now, so the count at offset 32 can be
    // read. It then sets the full size to check: 5 points need 48 + 5 * 8 = 88 bytes.
    const int32_t count = LoadI32(data + 32);
    if (count < 0 || !InFile(data, wad, kObjectPhysicsRecordSize + int64_t{8} * count)) {
        std::printf("The physics record of an object has %d shape points, more than the file holds\n", count);
        std::fflush(stdout);
        return false;
    }
    ObjectPhysicsComponent* c = GetObjectPhysicsComponent(static_cast<const CObjectTW*>(host));
    if (!c) return true;
    float* points = nullptr;
    if (count > 0) {
        // The new array is complete before the old one is freed, so a failed allocation leaves the
        // component unchanged. Point i lands in points[2 * i] and points[2 * i + 1].
        points = new float[size_t{2} * static_cast<size_t>(count)];
        for (int32_t i = 0; i < 2 * count; ++i) points[i] = LoadF32(data + kObjectPhysicsRecordSize + 4 * i);
    }
    delete[] c->points;
    c->points = points;
    // These offsets follow the order of the writes in WriteObjectPhysicsRecord, although the
    // assignments here are grouped by type.
    c->physicsObject = LoadI32(data) != 0;
    c->physicsSensor = LoadI32(data + 4) != 0;
    c->physicsStartAwake = LoadI32(data + 40) != 0;
    c->physicsKinematic = LoadI32(data + 44) != 0;
    c->physicsShape = LoadI32(data + 8);
    c->physicsGroup = LoadI32(data + 20);
    c->physicsDensity = LoadF32(data + 12);
    c->physicsRestitution = LoadF32(data + 16);
    c->physicsLinearDamping = LoadF32(data + 24);
    c->physicsAngularDamping = LoadF32(data + 28);
    c->physicsFriction = LoadF32(data + 36);
    c->pointCount = count;
    return true;
}

// Writes 4 bytes of flag, 16 of zeros and 12 of floats, the 32 bytes that kRoomPhysicsRecordSize
// promises the reader.
bool WriteRoomPhysicsRecord(VXObjectBase* description, WAD* writer) {
    WriteInt(writer, description, "physicsWorld");
    for (int i = 0; i < 4; ++i) writer->WriteUInt32(0);
    WriteReal(writer, description, "physicsWorldGravityX");
    WriteReal(writer, description, "physicsWorldGravityY");
    WriteReal(writer, description, "physicsWorldPixToMetres");
    return true;
}

bool WriteObjectPhysicsRecord(VXObjectBase* description, WAD* writer) {
    // The points are fetched and checked before the first write, so a description without an array
    // raises its error before any of the record is written.
    VXArray* points = ValueAs<VXArray>(Key(description, "physicsShapePoints"));
    if (!points) RaiseScriptError(kTypeError, "type error");
    WriteInt(writer, description, "physicsObject");
    WriteInt(writer, description, "physicsSensor");
    WriteInt(writer, description, "physicsShape");
    WriteReal(writer, description, "physicsDensity");
    WriteReal(writer, description, "physicsRestitution");
    WriteInt(writer, description, "physicsGroup");
    WriteReal(writer, description, "physicsLinearDamping");
    WriteReal(writer, description, "physicsAngularDamping");
    // The count is read once: the points below are the ones it counts, even if a getter above
    // changed the array.
    const uint64_t length = points->Length();
    // The reader takes the count as a signed 32-bit number and refuses negatives, so a larger
    // length could not be read back.
    if (length > 0x7FFFFFFF) RaiseScriptError(kRangeError, "physicsShapePoints has too many points");
    writer->WriteUInt32(static_cast<uint32_t>(length));
    WriteReal(writer, description, "physicsFriction");
    WriteInt(writer, description, "physicsStartAwake");
    WriteInt(writer, description, "physicsKinematic");
    for (uint64_t i = 0; i < length; ++i) {
        VXObjectBase* point = ValueToObjectOrNull(points->Get(i));
        if (!point) RaiseScriptError(kTypeError, "physicsShapePoints holds an element that is not a point");
        writer->WriteFloat(ArgToFloat(point->GetPropertyByName("x")));
        writer->WriteFloat(ArgToFloat(point->GetPropertyByName("y")));
    }
    return true;
}

// ---- the hooks ----

void CreateRoomPhysicsComponent(uint32_t entity) {
    // The block gets its default values before it is attached, so a lookup finds a usable
    // component even if no record follows: scale 1, no gravity and no world.
    auto* c = static_cast<RoomPhysicsComponent*>(RoomPool().Allocate());
    *c = RoomPhysicsComponent{};
    GetEntityStore().AttachComponent(&RoomPhysicsComponentType, entity, c);
}

void CreateObjectPhysicsComponent(uint32_t entity) {
    auto* c = static_cast<ObjectPhysicsComponent*>(ObjectPool().Allocate());
    *c = ObjectPhysicsComponent{};
    GetEntityStore().AttachComponent(&ObjectPhysicsComponentType, entity, c);
}

void StepRoomPhysics(CRoomTW* room) {
    RoomPhysicsComponent* c = GetRoomPhysicsComponent(room);
    if (!c || !c->world) return;
    const FrameTimer* timer = GetFrameTimer();
    const double speed = timer ? FrameTimer_GetSpeed() : 0.0;
    c->world->Update(speed > 0 && speed < 2147483648.0 ? static_cast<int32_t>(speed) : 0, true);
}

// Drops the world whatever the settings say, unlike EndRoomPhysics.
void DiscardSavedCopyPhysics(CRoomTW* copy) {
    if (RoomPhysicsComponent* c = GetRoomPhysicsComponent(copy)) SetRoomPhysicsWorld(c, nullptr);
}

// Drops a world only when the room's settings did not ask for one. A world the settings asked for
// survives the reset.
void EndRoomPhysics(CRoomTW* room) {
    RoomPhysicsComponent* c = GetRoomPhysicsComponent(room);
    if (c && !c->physicsWorld) SetRoomPhysicsWorld(c, nullptr);
}

// Copies the settings and, when the source has a world, gives the target its own duplicate.
// Sharing the pointer would make both components destroy the same world. If the source has none,
// the target keeps the world it already had.
void CopyRoomPhysics(CRoomTW* target, CRoomTW* source) {
    RoomPhysicsComponent* to = GetRoomPhysicsComponent(target);
    const RoomPhysicsComponent* from = GetRoomPhysicsComponent(source);
    if (!to || !from) return;
    to->physicsWorld = from->physicsWorld;
    to->gravityX = from->gravityX;
    to->gravityY = from->gravityY;
    to->pixelToMetreScale = from->pixelToMetreScale;
    // The world the target had (the one a run used) is destroyed rather than left behind.
    if (from->world) SetRoomPhysicsWorld(to, CPhysicsWorld::CopyFrom(*from->world).release());
}

// Reports the component's values, so gravity appears in its truncated whole form rather than as
// written in the project.
void AddRoomPhysicsInfo(CRoomTW* room, VXObjectBase* info) {
    const RoomPhysicsComponent* c = GetRoomPhysicsComponent(room);
    if (!c) return;
    info->SetNumberPropertyByName("physicsWorld", c->physicsWorld ? 1.0 : 0.0);
    info->SetNumberPropertyByName("physicsGravityX", c->gravityX);
    info->SetNumberPropertyByName("physicsGravityY", c->gravityY);
    info->SetNumberPropertyByName("physicsPixToMeters", c->pixelToMetreScale);
}

void RegisterRoomPhysicsHooks() {
    RoomEntityCreatedHooks().push_back(CreateRoomPhysicsComponent);
    AddRoomStepHook(StepPhase::AfterStep, kOrderPhysics, StepRoomPhysics);
    RoomEndHooks().push_back(DiscardSavedCopyPhysics);
    RoomResetHooks().push_back(EndRoomPhysics);
    RoomCopyHooks().push_back(CopyRoomPhysics);
    RoomInfoHooks().push_back(AddRoomPhysicsInfo);
}

void PhysicsSystemInit() {
    // Once: a second run of the master would append every hook twice. Another system that
    // registers the same component name still ends the process in the registry.
    static bool registered = false;
    if (registered) return;
    // Set before the registrations, so a nested call returns at once.
    registered = true;
    RegisterRoomComponentHandler(kComponentId, ApplyRoomPhysicsRecord);
    RegisterRoomComponentWriter(kComponentId, WriteRoomPhysicsRecord);
    RegisterObjectComponentHandler(kComponentId, ApplyObjectPhysicsRecord);
    RegisterObjectComponentWriter(kComponentId, WriteObjectPhysicsRecord);
    RegisterRoomPhysicsHooks();
    ObjectEntityCreatedHooks.push_back(CreateObjectPhysicsComponent);
    // Last, the body code: instances get their bodies from the object settings read here.
    ObjectBodySettingsHook = ReadObjectBodySettings;
    InstanceEntityCreatedHooks.push_back(CreateInstancePhysicsComponent);
    InstanceCreatedHooks.push_back(PhysicsInstanceCreated);
    ObjectChangedHooks.push_back(PhysicsObjectChanged);
}

}  // namespace tw
