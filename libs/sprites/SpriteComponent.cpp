/*
 * Gives object and instance entities their sprite state and moves the image of each animated
 * instance on once per step. Components come from two block pools when an entity is created, and a
 * later hook fills in the instance pointer; until then the setters touch neither the bounding box
 * nor the step list. An object's defaults are read from the game file and copied into an instance
 * at creation and on a change of object. UpdateStepping keeps the shared list in line with sprite
 * index and image speed, and AdvanceImage runs over that list, so code that writes either field
 * directly must call it afterwards.
 */
#include "sprites/SpriteComponent.h"

#include <cmath>

#include "core/FrameTimer.h"
#include "entities/BlockPool.h"
#include "instances/Instance.h"
#include "instances/Objects.h"
#include "rooms/Room.h"
#include "sprites/CSpriteTW.h"
#include "sprites/SkeletonInstance.h"
#include "sprites/SpriteDraw.h"
#include "twvm/Converters.h"
#include "twvm/Object.h"
#include "wad/ComponentRegistry.h"
#include "wad/Wad.h"
#include "wad/WadReader.h"

namespace tw {

namespace {

constexpr const char* kComponentId = "TW.Systems.spritemanager";

// Each block must hold a whole SpriteComponent, 48 bytes at present; growing the struct past 56
// needs a larger block here.
class BlockPool56 : public BlockPool {
public:
    BlockPool56() : BlockPool(56, 128) {}
};
class BlockPool12 : public BlockPool {
public:
    BlockPool12() : BlockPool(12, 512) {}
};

// A function-local static is built on first use, so components can be made even while other files'
// statics are still being initialised.
BlockPool56& InstancePool() {
    static BlockPool56 pool;
    return pool;
}

BlockPool12& ObjectPool() {
    static BlockPool12 pool;
    return pool;
}

// The skeleton goes first because its pointer lives in the block being freed. With no release hook
// installed, only the block is returned.
void ReleaseInstanceComponent(void* component) {
    auto* c = static_cast<SpriteComponent*>(component);
    if (c->skeleton && ReleaseSpriteSkeleton) ReleaseSpriteSkeleton(c->skeleton);
    InstancePool().Free(component);
}
void ReleaseObjectComponent(void* component) { ObjectPool().Free(component); }

// The remainder with the sign of the divisor's range: always in [0, n) for n > 0.
float WrapImage(float index, float n) { return std::fmod(std::fmod(index, n) + n, n); }

// Goes through the setters, so the image is rewrapped and the box marked dirty. A null object, or
// one without the component, leaves the instance's values alone.
void TakeObjectDefault(SpriteComponent* c, const CObjectTW* object) {
    const ObjectSpriteComponent* defaults = object ? GetObjectSpriteComponent(object) : nullptr;
    if (!defaults) return;
    c->SetSpriteIndex(defaults->spriteIndex);
    c->SetMaskIndex(defaults->maskIndex);
}

// Reads byte by byte, lowest first, so the address needs no alignment and the host's byte order
// does not matter. The bytes FF FF FF FF give 0xFFFFFFFF, which the reader casts to -1.
uint32_t LoadWord(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

// The order and size must match ReadObjectSpriteComponent: sprite, then mask, four bytes each. An
// index of -1 is stored as 0xFFFFFFFF.
bool WriteObjectSpriteComponent(VXObjectBase* description, WAD* writer) {
    const int32_t sprite = ArgToInt32(description->GetPropertyByName("spriteIndex"));
    const int32_t mask = ArgToInt32(description->GetPropertyByName("maskIndex"));
    writer->WriteUInt32(static_cast<uint32_t>(sprite));
    writer->WriteUInt32(static_cast<uint32_t>(mask));
    return true;
}

}  // namespace

void (*ReleaseSpriteSkeleton)(void* skeleton) = nullptr;
ComponentType SpriteComponentType{0, ReleaseInstanceComponent};
ComponentType ObjectSpriteComponentType{0, ReleaseObjectComponent};

namespace {

// Must stay below the two types: statics within one file are initialised in the order of their
// definitions.
const bool kTypesRegistered = [] {
    NewComponentTypeId(&SpriteComponentType);
    NewComponentTypeId(&ObjectSpriteComponentType);
    return true;
}();

}  // namespace

CSpriteTW* SpriteComponent::GetSprite() const { return tw::GetSprite(spriteIndex); }

void SpriteComponent::SetSpriteIndex(int32_t index) {
    if (index == spriteIndex) return;
    // Stored before UpdateStepping, which reads the member. Going from image 7.5 to a sprite of
    // four frames gives 3.5, and -1.5 gives 2.5.
    spriteIndex = index;
    // A sprite without frames leaves the image where it was: there is nothing to wrap into.
    if (const CSpriteTW* sprite = tw::GetSprite(index); sprite && sprite->frameCount != 0)
        imageIndex = WrapImage(imageIndex, static_cast<float>(sprite->frameCount));
    if (instance) instance->SetBBoxDirty(true);
    UpdateStepping();
}

// Runs after any change, so Add and Remove are also called for instances already in that state.
void SpriteComponent::UpdateStepping() {
    if (!instance) return;
    // An index names a sprite only when it is not negative; the advance finds out whether it does.
    if (spriteIndex >= 0 && imageSpeed != 0.0f)
        AnimatedInstances().Add(instance);
    else
        AnimatedInstances().Remove(instance);
}

InstanceStepList& AnimatedInstances() {
    static InstanceStepList list;
    return list;
}

// Unlike SetSpriteIndex this marks the box dirty even for the same index; the mask has no part in
// the animation.
void SpriteComponent::SetMaskIndex(int32_t index) {
    maskIndex = index;
    if (instance) instance->SetBBoxDirty(true);
}

int32_t SpriteComponent::GetImageNumber() const {
    const CSpriteTW* sprite = GetSprite();
    return sprite ? sprite->frameCount : 0;
}

// The comparisons are exact, so a scale slightly off 1 counts as changed. Before an instance is
// bound the answer is false.
bool SpriteComponent::IsPlainDraw() const {
    return instance && instance->imageXScale == 1.0f && instance->imageYScale == 1.0f && instance->imageAngle == 0.0f &&
           imageBlend == 0xFFFFFF && imageAlpha == 1.0f;
}

SpriteComponent* GetSpriteComponent(const CInstance* instance) {
    return GetComponent<SpriteComponent>(SpriteComponentType, instance->entity);
}

ObjectSpriteComponent* GetObjectSpriteComponent(const CObjectTW* object) {
    return GetComponent<ObjectSpriteComponent>(ObjectSpriteComponentType, object->entity);
}

// The pool hands out a raw block, so a field added to the struct needs its starting value here
// too.
void CreateSpriteComponent(uint32_t entity) {
    auto* c = static_cast<SpriteComponent*>(InstancePool().Allocate());
    c->spriteIndex = -1;
    c->maskIndex = -1;
    c->instance = nullptr;
    c->sequenceDirection = 1.0f;
    c->sequenceHead = 0.0f;
    c->imageIndex = 0.0f;
    c->imageSpeed = 1.0f;
    c->imageBlend = 0xFFFFFFFF;
    c->imageAlpha = 1.0f;
    c->skeleton = nullptr;
    GetEntityStore().AttachComponent(&SpriteComponentType, entity, c);
}

void CreateObjectSpriteComponent(uint32_t entity) {
    auto* c = static_cast<ObjectSpriteComponent*>(ObjectPool().Allocate());
    c->spriteIndex = -1;
    c->maskIndex = -1;
    GetEntityStore().AttachComponent(&ObjectSpriteComponentType, entity, c);
}

void SpriteOnInstanceCreated(CInstance* instance) {
    SpriteComponent* c = GetSpriteComponent(instance);
    if (!c) return;
    // Bound before the defaults are taken, so that the setters can mark the box and list the
    // instance.
    c->instance = instance;
    TakeObjectDefault(c, instance->object);
    // Needed even after the setter: SetSpriteIndex returns early when the default equals the
    // current index.
    c->UpdateStepping();
}

void SpriteOnObjectChanged(CInstance* instance, CObjectTW* newObject) {
    if (SpriteComponent* c = GetSpriteComponent(instance)) TakeObjectDefault(c, newObject);
}

void SpriteOnInstanceCopied(CInstance* source, CInstance* copy) {
    const SpriteComponent* from = GetSpriteComponent(source);
    SpriteComponent* to = GetSpriteComponent(copy);
    if (!from || !to) return;
    to->imageSpeed = from->imageSpeed;
    to->imageBlend = from->imageBlend;
    to->imageAlpha = from->imageAlpha;
    // The speed was written directly, so the list has to be brought up to date.
    to->UpdateStepping();
}

void SpriteOnRoomInstanceLoaded(CInstance* instance, const RoomInstanceData* data) {
    SpriteComponent* c = GetSpriteComponent(instance);
    if (!c) return;
    c->imageIndex = static_cast<float>(data->imageIndex);
    c->imageSpeed = data->imageSpeed;
    c->imageBlend = data->colour & 0xFFFFFF;
    // The top byte is the alpha and the lower three the blend: 0x80FFFFFF gives blend 0xFFFFFF and
    // alpha 128/255, about 0.5.
    c->imageAlpha = static_cast<float>(data->colour >> 24) / 255.0f;
    c->UpdateStepping();
}

void AdvanceImage(CInstance* instance) {
    SpriteComponent* c = GetSpriteComponent(instance);
    if (!c) return;
    const CSpriteTW* sprite = c->GetSprite();
    // The list admits any index that is not negative, so one naming no sprite ends here, without
    // events.
    if (!sprite || c->imageSpeed == 0.0f) return;
    bool wrapped = false;
    if (sprite->playbackSpeedType == kSpeedFramesPerGameFrame) {
        c->imageIndex += c->imageSpeed * sprite->playbackSpeed;
    } else {
        // Here the playback speed is per second: 15 at 60 steps per second with image speed 1 adds
        // 0.25. At a speed of 0 the image stays, but the update event still runs.
        const auto fps = static_cast<float>(FrameTimer_GetSpeed());
        if (fps != 0.0f) c->imageIndex += sprite->playbackSpeed / fps * c->imageSpeed;
    }
    // A skeleton wraps at its track-0 animation's frames.
    auto n = static_cast<float>(sprite->frameCount);
    if (const auto* skeleton = static_cast<const CSkeletonInstance*>(c->skeleton))
        n = std::trunc(skeleton->GetAnimationFrames(sprite, 0));
    // A length of 0 would make the remainder NaN. With five frames 5.25 wraps to 0.25 and, playing
    // backwards, -0.25 to 4.75.
    if (n != 0.0f && (c->imageIndex < 0.0f || c->imageIndex >= n)) {
        c->imageIndex = WrapImage(c->imageIndex, n);
        wrapped = true;
    }
    instance->PerformEvent(kEventOther, kOtherAnimationUpdate);
    // The flag was settled before the update event, so a handler that changes the image does not
    // affect whether this one runs.
    if (wrapped) instance->PerformEvent(kEventOther, kOtherAnimationEnd);
}

bool ReadObjectSpriteComponent(const uint8_t* data, LoadedWad* wad, void* host, void*) {
    // The range is checked before any byte is read; only a bad range fails the load. A host
    // without the component is passed over as success.
    if (!WadRangeOk(wad, WadOffsetOf(wad, data), 8)) return false;
    ObjectSpriteComponent* c = host ? GetObjectSpriteComponent(static_cast<CObjectTW*>(host)) : nullptr;
    if (!c) return true;
    c->spriteIndex = static_cast<int32_t>(LoadWord(data));
    c->maskIndex = static_cast<int32_t>(LoadWord(data + 4));
    return true;
}

// After each game file: the sprites of each texture group, for listing a group's sprites.
void RebuildSpriteGroupIndexAfterLoad(LoadedWad*) { RebuildTextureGroupSpriteIndex("sprite", TextureGroupSpriteIndex()); }

void RegisterSpriteManagerSystem() {
    // Once: a second run of the master would advance every image twice a step.
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterObjectComponentHandler(kComponentId, ReadObjectSpriteComponent);
    RegisterObjectComponentWriter(kComponentId, WriteObjectSpriteComponent);
    RegisterWadPostLoadCallback(RebuildSpriteGroupIndexAfterLoad);
    ObjectEntityCreatedHooks.push_back(CreateObjectSpriteComponent);
    // This attaches the component that SpriteOnInstanceCreated looks up, so it has to run before
    // the instance-created hook.
    InstanceEntityCreatedHooks.push_back(CreateSpriteComponent);
    InstanceCreatedHooks.push_back(SpriteOnInstanceCreated);
    AddInstanceStepHook(StepPhase::AfterStep, kOrderImageAdvance, AdvanceImage, &AnimatedInstances());
    ObjectChangedHooks.push_back(SpriteOnObjectChanged);
    InstanceCopiedHooks.push_back(SpriteOnInstanceCopied);
    RoomInstanceDataHooks().push_back(SpriteOnRoomInstanceLoaded);
    RegisterWadPostLoadCallback(SpriteManagerPostLoad);
}

}  // namespace tw
