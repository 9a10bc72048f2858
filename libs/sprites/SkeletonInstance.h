// The skeleton an instance shows: its posed skeleton, animation tracks and mixes, bounds, the
// attachments scripts made at run time and the link back to the owning instance. It borrows the
// skeleton data of its sprite's SkeletonAnimation. Posing (Pose) is the only way animation time
// advances; it raises the owner's Animation Update event and, through the kit's listener, its
// Animation Event.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "skeleton/SkeletonKit.h"

namespace tw {

class CInstance;
class CSpriteTW;
class CSkeletonSkin;
class CDS_List;
class CDS_Map;
class SkeletonAnimation;

class CSkeletonInstance {
public:
    // Bound to the animation's skeleton data when it has some (Init); `owner` is null for a
    // temporary skeleton made by drawing.
    CSkeletonInstance(CInstance* owner, const SkeletonAnimation* animation);
    ~CSkeletonInstance();
    CSkeletonInstance(const CSkeletonInstance&) = delete;
    CSkeletonInstance& operator=(const CSkeletonInstance&) = delete;

    void Init(spSkeletonData* data);
    // Takes over another skeleton instance's animation, skin, run-time attachments, shown
    // attachments, mixes and animation time (for drawing a copy of it).
    void CopyFrom(const CSkeletonInstance& source);

    // ---- animation ----
    bool SetAnimationOnTrack(const char* name, int32_t track, bool loop, CInstance* instance);
    void SetAnimation(const char* name) { SetAnimationOnTrack(name, 0, true, nullptr); }
    std::string GetAnimationName(int32_t track) const;
    void ClearTrack(int32_t track);
    void SetMix(const char* from, const char* to, float duration);
    float GetAnimationFrames(const CSpriteTW* sprite, int32_t track) const;
    float GetFrame(int32_t track) const;
    void SetFrame(int32_t track, float frame);
    bool IsLooping(int32_t track) const;
    bool IsFinished(int32_t track) const;
    double GetAnimationDuration(const char* name) const;
    int32_t GetAnimationFrameCount(const char* name) const;
    // The frames of the named event's keys in the animation; empty (after the logged message)
    // when there are none.
    std::vector<float> GetEventFrames(const char* animation, const char* event) const;

    // ---- posing ----
    bool Pose(float frame, float x, float y, float xscale, float yscale, float angle, CInstance* instance,
              const CSpriteTW* sprite);
    void PoseAtTime(float time, float x, float y, float xscale, float yscale, float angle);

    // ---- skins and attachments ----
    void SetSkinByName(const char* name);
    std::string GetSkinName() const;
    void SetSkin(CSkeletonSkin* skin);
    // A new script skin holding the named skins' attachments (unknown names logged).
    CSkeletonSkin* CreateSkin(const char* name, const std::vector<std::string>& skins) const;
    void SetAttachment(const char* slot, const char* attachment, bool runtimeOnly);
    std::string GetAttachment(const char* slot) const;
    bool AttachmentExists(const char* slot, const char* attachment, bool runtimeOnly) const;
    void CreateAttachment(const char* name, const char* pageName, int32_t textureId, float width, float height, float u,
                          float v, float u2, float v2, float x, float y, float xscale, float yscale, float rotation,
                          const spColor& colour);
    void CreateAttachmentFromSprite(const char* name, const CSpriteTW* sprite, int32_t frame, float xOffset,
                                    float yOffset, float xscale, float yscale, float rotation, uint32_t colour,
                                    float alpha);
    bool DestroyAttachment(const char* name);

    // ---- bones, slots, bounds and collision ----
    bool GetBoundingBox(int32_t rect[4], float frame, float x, float y, float xscale, float yscale, float angle);
    bool GetMinMax(float* minX, float* minY, float* maxX, float* maxY);
    int32_t GetBoundsCount();
    // The polygon's attachment name and its x, y pairs.
    bool GetBounds(int32_t index, std::string* name, std::vector<float>* points);
    bool CollideLine(float frame, float x, float y, float xscale, float yscale, float angle, float x1, float y1,
                     float x2, float y2);
    bool CollideRectangle(float frame, float x, float y, float xscale, float yscale, float angle, float x1, float y1,
                          float x2, float y2);
    bool CollideEllipse(float frame, float x, float y, float xscale, float yscale, float angle, const int32_t rect[4]);
    // Whether a bounding polygon posed at the frame holds the point (the point test of collision).
    bool CollidePoint(float frame, float x, float y, float xscale, float yscale, float angle, float px, float py);
    void SetSlotColour(const char* slot, int32_t colour);
    void SetSlotAlpha(const char* slot, float alpha);
    uint32_t GetSlotColour(const char* slot) const;
    float GetSlotAlpha(const char* slot) const;
    void ListSlotState(CDS_List* list) const;
    bool GetBoneData(const char* bone, CDS_Map* map) const;
    bool SetBoneData(const char* bone, CDS_Map* map);
    bool GetBoneState(CInstance* instance, const char* bone, CDS_Map* map) const;
    bool SetBoneState(const char* bone, CDS_Map* map);

    // The kit's listener: keyed events become the owner's Animation Event.
    static void AnimationStateListener(spAnimationState* state, spEventType type, spTrackEntry* entry, spEvent* event);
    void RaiseAnimationEvent(int32_t track, spEventType type, spEvent* event);

    CInstance* GetOwner() const { return owner; }
    spSkeleton* GetSkeleton() const { return skeleton; }
    spSkeletonBounds* GetBoundsObject() const { return bounds; }
    spSkeletonData* GetSkeletonData() const { return skeletonData; }

    float lastFrame = 0;
    int32_t lastDirection = 0;
    uint8_t drawCollision = 0;
    uint8_t forceUpdate = 0;
    float lastAngle = 0;
    std::vector<spAttachment*> runtimeAttachments;  // created by CreateAttachment, in order
    std::vector<spAtlas*> runtimeAtlases;           // the one-page atlas of each (same index)
    spSkeleton* skeleton = nullptr;
    spSkeletonBounds* bounds = nullptr;
    spAnimation* currentAnimation = nullptr;
    spAnimationState* state = nullptr;
    spAnimationStateData* mixTable = nullptr;
    spSkeletonData* skeletonData = nullptr;  // borrowed
    CSkeletonSkin* skinObject = nullptr;     // rooted while held
    CInstance* owner = nullptr;
};

// The skeleton being drawn or tested, set around single calls; null otherwise.
extern CSkeletonInstance* CurrentSkeletonInstance;

// Turns bounds polygons and recomputes the box from them (the angle in degrees, about the centre).
void RotateSkeletonBounds(spSkeletonBounds* bounds, float angle, float centreX, float centreY);

// A sprite's frame count: its own for bitmap and vector sprites, the first animation's frames
// (truncated) for a skeleton sprite with data, 1 without data, 0 for no sprite.
int32_t GetSpriteFrameCount(int32_t spriteIndex);

// The instance's skeleton instance, made on first use when its sprite is a skeleton sprite with
// data (made again when the sprite changed); null otherwise.
CSkeletonInstance* GetSkeletonInstance(CInstance* instance);

}  // namespace tw
