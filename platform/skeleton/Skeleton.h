// Skeletal animation: the skeleton data of a skeleton sprite and the per-instance skeleton that
// scripts drive (CSkeletonInstance). This is a small model of its own: data that code fills in
// (bones, slots with colour and setup attachment, skins naming the attachments of slots,
// animations with their durations and event keys, a default mix), and skeletons posed from it
// with tracks and mixes. Attachments are names only: a skeleton draws nothing and has no bounding
// polygons, so its bounds are empty and its hit tests miss.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tw {

// ---- data ----

struct SkeletonBoneData {
    std::string name;
    int32_t parent = -1;  // index of the parent bone; -1 for the root
    float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
};

struct SkeletonSlotData {
    std::string name;
    int32_t bone = 0;
    std::string attachment;  // the setup attachment; empty for none
    float r = 1, g = 1, b = 1, a = 1;
    int32_t blendMode = 0;
};

// A skin: for each slot index, the names of the attachments it offers.
struct SkeletonSkin {
    std::string name;
    std::multimap<int32_t, std::string> attachments;
    bool Has(int32_t slot, const std::string& attachment) const;
};

struct SkeletonEventKey {
    float time = 0;  // seconds into the animation
    std::string name;
    int32_t intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

struct SkeletonAnimationData {
    std::string name;
    float duration = 0;
    bool hasTimelines = true;
    std::vector<SkeletonEventKey> events;  // in time order
};

struct SkeletonData {
    std::vector<SkeletonBoneData> bones;
    std::vector<SkeletonSlotData> slots;
    std::vector<SkeletonSkin> skins;
    int32_t defaultSkin = -1;  // index into skins
    std::vector<SkeletonAnimationData> animations;
    float defaultMix = 0;

    const SkeletonAnimationData* FindAnimation(const std::string& name) const;
    const SkeletonSkin* FindSkin(const std::string& name) const;
    int32_t FindBone(const std::string& name) const;
    int32_t FindSlot(const std::string& name) const;
};

// ---- what the skeletons need from the engine ----

struct SkeletonServices {
    // The game's frames per second.
    double (*gameSpeed)() = nullptr;
    // Writes a message at a logger level.
    void (*log)(int32_t level, const std::string& text) = nullptr;
    // A skeleton reached an event key on a track; `owner` is the skeleton's owner.
    void (*event)(void* owner, int32_t track, const SkeletonEventKey& key) = nullptr;
    // Keeps a skin holder alive while a skeleton shows its skin, and lets it go.
    void (*holdSkin)(void* holder) = nullptr;
    void (*releaseSkin)(void* holder) = nullptr;
};
SkeletonServices& GetSkeletonServices();

// ---- the posed skeleton ----

struct SkeletonBone {
    const SkeletonBoneData* data;
    int32_t parent;
    float x, y, rotation, scaleX, scaleY, appliedRotation;
    float a, b, c, d, worldX, worldY;  // the world transform
};

struct SkeletonSlot {
    const SkeletonSlotData* data;
    float r, g, b, a;
    std::string attachment;  // empty for none
};

struct SkeletonTrack {
    const SkeletonAnimationData* animation = nullptr;  // null: an empty track
    bool loop = false;
    float time = 0;
    float mixDuration = 0;
};

// One attachment made at run time from a bitmap sprite frame.
struct SkeletonRuntimeAttachment {
    std::string name;
    std::string pageName;
    uint32_t texture = 0;
    float width = 0, height = 0, u = 0, v = 0, u2 = 0, v2 = 0;
    float x = 0, y = 0, xscale = 1, yscale = 1, rotation = 0;
    float r = 1, g = 1, b = 1, a = 1;
};

// A bone's setup data as scripts read it.
struct SkeletonBoneSetup {
    float length, x, y, angle, xscale, yscale;
    std::string parent;  // empty for the root
};

// A bone's current state; world values are turned by the instance's angle about the skeleton.
struct SkeletonBoneState {
    float x, y, angle, xscale, yscale;
    float worldX, worldY, worldAngleX, worldAngleY, worldScaleX, worldScaleY, appliedAngle;
    bool hasParent;
    std::string parent;
};

// The values a script gives for a bone; those left out stay.
struct SkeletonBoneChange {
    std::optional<float> length, x, y, angle, xscale, yscale, worldX, worldY;
};

// A slot as the slot lists show it.
struct SkeletonSlotState {
    std::string name, bone, attachment;  // attachment: empty for none
};

class CSkeletonInstance {
public:
    // A skeleton of the data (none: an instance without a skeleton, which does nothing), owned by
    // `owner` (null for a temporary one).
    CSkeletonInstance(void* owner, const SkeletonData* data);
    ~CSkeletonInstance();
    CSkeletonInstance(const CSkeletonInstance&) = delete;
    CSkeletonInstance& operator=(const CSkeletonInstance&) = delete;

    const SkeletonData* GetData() const { return data_; }
    void* GetOwner() const { return owner_; }
    bool HasSkeleton() const { return data_ != nullptr; }

    // ---- animation ----

    // Puts the animation (null name on track 0: the first) on the track; true when the new
    // track-0 animation mixes in from the previous one. `imageSpeedZero` nudges a started
    // animation on by a thousandth of a second, as an instance that does not animate needs.
    bool SetAnimationOnTrack(const char* name, int32_t track, bool loop, bool imageSpeedZero = false);
    void SetAnimation(const char* name) { SetAnimationOnTrack(name, 0, true); }
    std::string GetAnimationName(int32_t track) const;
    void ClearTrack(int32_t track);
    void SetMix(const std::string& from, const std::string& to, float duration);
    float GetMix(const std::string& from, const std::string& to) const;
    // The track's frame count at `framesPerSecond` (0 for an empty or missing track).
    float GetAnimationFrames(double framesPerSecond, int32_t track) const;
    float GetFrame(int32_t track) const;
    void SetFrame(int32_t track, float frame);
    bool IsLooping(int32_t track) const;
    bool IsFinished(int32_t track) const;
    double GetAnimationDuration(const std::string& name) const;
    int32_t GetAnimationFrameCount(const std::string& name) const;
    // The frames (time x game speed) of the keys of that event in the animation; empty when none.
    std::vector<float> GetEventFrames(const std::string& animation, const std::string& event) const;
    int32_t TrackCount() const { return static_cast<int32_t>(tracks_.size()); }
    const SkeletonTrack* GetTrack(int32_t track) const;
    void SetTrackTime(int32_t track, float time);

    // ---- posing ----

    // Advances the animation to the frame of `framesPerSecond` and places the skeleton; true when
    // the pose changed. `animationUpdate` runs after the animation is applied, before the world
    // transforms (the instance's Animation Update event).
    bool Pose(float frame, float x, float y, float xscale, float yscale, float angle, double framesPerSecond,
              void (*animationUpdate)(void*) = nullptr, void* context = nullptr);
    void PoseAtTime(float time, float x, float y, float xscale, float yscale, float angle);
    void UpdateWorldTransform();

    // ---- skins and attachments ----

    void SetSkinByName(const char* name);
    // Shows the skin of a holder (a script skin object) and holds the holder while it does.
    void SetSkin(const SkeletonSkin* skin, void* holder);
    std::string GetSkinName() const;
    // A skin with the attachments of the named skins; unknown names are logged and skipped.
    std::unique_ptr<SkeletonSkin> CreateSkin(const std::string& name, const std::vector<std::string>& skins) const;
    void SetAttachment(const std::string& slot, const char* attachment, bool runtimeOnly);
    std::string GetAttachment(const std::string& slot) const;
    bool AttachmentExists(const std::string& slot, const std::string& attachment, bool runtimeOnly) const;
    // Makes, or replaces, the run-time attachment of that name.
    void CreateAttachment(const SkeletonRuntimeAttachment& attachment);
    bool DestroyAttachment(const std::string& name);
    const std::vector<SkeletonRuntimeAttachment>& RuntimeAttachments() const { return runtime_; }

    // ---- bones, slots, bounds ----

    SkeletonBone* FindBone(const std::string& name);
    SkeletonSlot* FindSlot(const std::string& name);
    const std::vector<SkeletonSlot>& Slots() const { return slots_; }
    const std::vector<SkeletonBone>& Bones() const { return bones_; }
    // A bone's setup data; false when there is no such bone.
    bool GetBoneData(const std::string& bone, SkeletonBoneSetup* out) const;
    // Changes the bone's setup data, which every skeleton of the data shares.
    bool SetBoneData(const std::string& bone, const SkeletonBoneChange& change);
    bool GetBoneState(const std::string& bone, float imageAngle, SkeletonBoneState* out) const;
    // Sets the local angle and scales given; then a world position given that moves the bone by
    // 0.01 or more places it (through its parent's space), else the local x and y given do.
    bool SetBoneState(const std::string& bone, const SkeletonBoneChange& change);
    // Every slot with its bone and current attachment, in slot order.
    std::vector<SkeletonSlotState> ListSlotState() const;
    void SetSlotColour(const std::string& slot, uint32_t colour);
    void SetSlotAlpha(const std::string& slot, float alpha);
    uint32_t GetSlotColour(const std::string& slot) const;
    float GetSlotAlpha(const std::string& slot) const;
    // Turns a world point into the bone's local space.
    void WorldToLocal(const SkeletonBone& bone, float wx, float wy, float* lx, float* ly) const;
    float WorldRotationX(const SkeletonBone& bone) const;
    float WorldRotationY(const SkeletonBone& bone) const;
    float WorldScaleX(const SkeletonBone& bone) const;
    float WorldScaleY(const SkeletonBone& bone) const;

    bool GetMinMax(float* minX, float* minY, float* maxX, float* maxY);
    int32_t GetBoundsCount();
    bool GetBounds(int32_t index, std::string* name, std::vector<float>* points);
    // The names of the slots whose attachments contain the point, last slot first.
    std::vector<std::string> FindSlots(float x, float y) const;
    // The box of the bounding polygons at a pose, for the instance's collision box; false (and
    // the box left alone) when there are none.
    bool GetBoundingBox(int32_t box[4], float frame, float x, float y, float xscale, float yscale, float angle,
                        double framesPerSecond);
    // Hit tests of the bounding polygons posed at the frame: a segment, a rectangle's diagonal and
    // edges, and the ellipse a rectangle bounds.
    bool CollideLine(float frame, float x, float y, float xscale, float yscale, float angle, double framesPerSecond,
                     float x1, float y1, float x2, float y2);
    bool CollideRectangle(float frame, float x, float y, float xscale, float yscale, float angle,
                          double framesPerSecond, float x1, float y1, float x2, float y2);
    bool CollideEllipse(float frame, float x, float y, float xscale, float yscale, float angle,
                        double framesPerSecond, const int32_t rect[4]);
    // Draws the posed skeleton's attachments tinted by the colour and alpha; the number of
    // attachments drawn.
    int32_t Draw(uint32_t colour, float alpha) const;

    float skeletonX = 0, skeletonY = 0, skeletonScaleX = 1, skeletonScaleY = 1;
    float lastFrame = 0;
    int32_t lastDirection = 0;
    uint8_t drawCollision = 0;
    uint8_t forceUpdate = 0;
    float lastAngle = 0;

private:
    void Update(float seconds);
    void SetSlotsToSetupPose();
    std::string BoneName(int32_t index) const;

    void* owner_;
    const SkeletonData* data_;
    std::vector<SkeletonBone> bones_;
    std::vector<SkeletonSlot> slots_;
    std::vector<SkeletonTrack> tracks_;
    std::map<std::pair<std::string, std::string>, float> mixes_;
    const SkeletonAnimationData* current_ = nullptr;
    const SkeletonSkin* skin_ = nullptr;
    void* skinHolder_ = nullptr;
    std::vector<SkeletonRuntimeAttachment> runtime_;
};

}  // namespace tw
