// The sprite manager: every object has a default sprite and mask (ObjectSpriteComponent, from the
// game file's "TW.Systems.spritemanager" object component), and every instance a SpriteComponent
// with what it draws and how it animates. Once per step, after the Step event, each instance's
// image advances by its sprite's playback speed and the animation events run (Other 58, then
// Other 7 when the image wrapped).
#pragma once

#include <cstdint>

#include "entities/EntityStore.h"

namespace tw {

class CInstance;
class CObjectTW;
class InstanceStepList;
class CSpriteTW;
struct RoomInstanceData;

constexpr int32_t kOtherAnimationEnd = 7;
constexpr int32_t kOtherAnimationUpdate = 58;

// One per instance entity (48 bytes in a 56-byte block).
struct SpriteComponent {
    int32_t spriteIndex;
    int32_t maskIndex;  // negative: the sprite is the mask
    CInstance* instance;
    float sequenceDirection;
    float sequenceHead;
    float imageIndex;
    float imageSpeed;
    uint32_t imageBlend;
    float imageAlpha;
    void* skeleton;  // the skeleton of a skeleton sprite, made on first use; null until then

    // Null when the index names no sprite.
    CSpriteTW* GetSprite() const;
    // Another index rewraps image_index into the new sprite's frames and marks the box dirty; the
    // same index changes nothing.
    void SetSpriteIndex(int32_t index);
    void SetMaskIndex(int32_t index);
    // The sprite's frame count, 0 without a sprite.
    int32_t GetImageNumber() const;
    // True when nothing about the transform or colour changes the sprite's look.
    bool IsPlainDraw() const;
    // Lists the instance in AnimatedInstances while it has a sprite index and an image speed,
    // and only then. SetSpriteIndex calls it; code that writes image_speed itself calls it after.
    void UpdateStepping();
};
static_assert(sizeof(SpriteComponent) == 48);

// One per object entity.
struct ObjectSpriteComponent {
    int32_t spriteIndex;
    int32_t maskIndex;
};

// Frees a component's skeleton when the component goes; the skeleton system installs it.
extern void (*ReleaseSpriteSkeleton)(void* skeleton);

extern ComponentType SpriteComponentType;
extern ComponentType ObjectSpriteComponentType;

// The instances whose image advances: the image advance walks these alone.
InstanceStepList& AnimatedInstances();

SpriteComponent* GetSpriteComponent(const CInstance* instance);
ObjectSpriteComponent* GetObjectSpriteComponent(const CObjectTW* object);

// ---- the hooks ----

void CreateSpriteComponent(uint32_t entity);
void CreateObjectSpriteComponent(uint32_t entity);
void SpriteOnInstanceCreated(CInstance* instance);
void SpriteOnObjectChanged(CInstance* instance, CObjectTW* newObject);
void SpriteOnInstanceCopied(CInstance* source, CInstance* copy);
void SpriteOnRoomInstanceLoaded(CInstance* instance, const RoomInstanceData* data);
// The image advance of one step and its animation events.
void AdvanceImage(CInstance* instance);

// The "TW.Systems.spritemanager" object component: two i32, spriteIndex then maskIndex.
bool ReadObjectSpriteComponent(const uint8_t* data, struct LoadedWad* wad, void* host, void* extra);

// After each game file: the first frame's texture of the sprite named "fallbacktexture" (else of
// the embedded image whose name holds it) becomes the texture drawn in place of textures not yet
// loaded. A game without either keeps the fallback it had.
void SpriteManagerPostLoad(struct LoadedWad* wad);

// Registers the component reader and writer and appends the hooks in the system's order.
void RegisterSpriteManagerSystem();

}  // namespace tw
