// Skeleton data put together by hand for the posing tests: the setup structures are plain, so a
// test builds exactly the rig it needs and this owner frees it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "skeleton/SkeletonKit.h"

namespace handrig {

// The overloads turn a pointer's static type into the matching enum value. The argument is unnamed
// and never read, so only its type matters. Attach picks the tag this way, so a new attachment
// type needs an overload here before it can be attached.
inline spAttachmentType TypeOf(const spRegionAttachment*) { return SP_ATTACHMENT_REGION; }
inline spAttachmentType TypeOf(const spMeshAttachment*) { return SP_ATTACHMENT_MESH; }
inline spAttachmentType TypeOf(const spBoundingBoxAttachment*) { return SP_ATTACHMENT_BOUNDING_BOX; }
inline spAttachmentType TypeOf(const spPathAttachment*) { return SP_ATTACHMENT_PATH; }
inline spAttachmentType TypeOf(const spPointAttachment*) { return SP_ATTACHMENT_POINT; }
inline spAttachmentType TypeOf(const spClippingAttachment*) { return SP_ATTACHMENT_CLIPPING; }

// Owns the setup data that the raw pointers in `data` refer to. Tip reads a posed bone's length
// through its data pointer, so the rig has to outlive a skeleton made from it; declaring the rig
// first ensures that.
struct Rig {
    spSkeletonData data;
    std::vector<std::unique_ptr<spAttachment>> attachments;
    std::vector<std::unique_ptr<spSkin>> skins;

    Rig() = default;
    // A copy would hold the same raw pointers, and both destructors would delete them.
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;
    // Skins are left out because data.skins only borrows them from `skins`, whose unique_ptrs free
    // them; deleting them here would free them twice.
    ~Rig() {
        for (spBoneData* bone : data.bones) delete bone;
        for (spSlotData* slot : data.slots) delete slot;
        for (spIkConstraintData* c : data.ikConstraints) delete c;
        for (spTransformConstraintData* c : data.transformConstraints) delete c;
        for (spPathConstraintData* c : data.pathConstraints) delete c;
    }

    spBoneData* Bone(const char* name, spBoneData* parent, float x = 0, float y = 0, float rotation = 0,
                     float length = 0) {
        auto* bone = new spBoneData;
        // Taken before the push, so it equals the bone's place in data.bones. With a nested call
        // such as Bone("b", Bone("p", root)), the inner bone is added first: after two earlier
        // bones, p gets 2 and b gets 3.
        bone->index = static_cast<int>(data.bones.size());
        bone->name = name;
        bone->parent = parent;
        bone->x = x, bone->y = y, bone->rotation = rotation, bone->length = length;
        data.bones.push_back(bone);
        return bone;
    }

    spSlotData* Slot(const char* name, spBoneData* bone, const char* attachmentName = "") {
        auto* slot = new spSlotData;
        slot->index = static_cast<int>(data.slots.size());
        slot->name = name;
        slot->boneData = bone;
        slot->attachmentName = attachmentName;
        data.slots.push_back(slot);
        return slot;
    }

    spSkin* Skin(const char* name, bool isDefault = false) {
        skins.push_back(std::make_unique<spSkin>());
        spSkin* skin = skins.back().get();
        skin->name = name;
        data.skins.push_back(skin);
        // A later default skin replaces this pointer, while the earlier skin stays in data.skins.
        if (isDefault) data.defaultSkin = skin;
        return skin;
    }

    // The attachment, kept by the rig and listed in the skin (when one is given) under `name`.
    template <typename T>
    T* Attach(spSkin* skin, const spSlotData* slot, const char* name) {
        auto attachment = std::make_unique<T>();
        attachment->name = name;
        attachment->type = TypeOf(attachment.get());
        // Read before the move below, which leaves `attachment` null.
        T* raw = attachment.get();
        attachments.push_back(std::move(attachment));
        // Without a skin the rig still owns the attachment, but the caller must put it on the slot
        // itself, as the closed path test does before updating.
        if (skin) skin->entries.push_back({slot->index, name, raw});
        return raw;
    }

    // Order numbers are shared between constraint kinds: an IK at 0 runs before a transform
    // constraint at 1.
    spIkConstraintData* Ik(const char* name, std::vector<spBoneData*> bones, spBoneData* target, int order = 0) {
        auto* c = new spIkConstraintData;
        c->name = name;
        c->bones = std::move(bones);
        c->target = target;
        c->order = order;
        data.ikConstraints.push_back(c);
        return c;
    }

    spTransformConstraintData* Transform(const char* name, std::vector<spBoneData*> bones, spBoneData* target,
                                         int order = 0) {
        auto* c = new spTransformConstraintData;
        c->name = name;
        c->bones = std::move(bones);
        c->target = target;
        c->order = order;
        data.transformConstraints.push_back(c);
        return c;
    }

    spPathConstraintData* Path(const char* name, std::vector<spBoneData*> bones, spSlotData* target, int order = 0) {
        auto* c = new spPathConstraintData;
        c->name = name;
        c->bones = std::move(bones);
        c->target = target;
        c->order = order;
        data.pathConstraints.push_back(c);
        return c;
    }
};

struct SkeletonDeleter {
    void operator()(spSkeleton* skeleton) const { spSkeleton_dispose(skeleton); }
};
using Skeleton = std::unique_ptr<spSkeleton, SkeletonDeleter>;

// Returns null when creation fails, so callers check before use. World values are computed once
// here; a change made afterwards needs another update to show in them.
inline Skeleton Pose(Rig& rig) {
    Skeleton skeleton(spSkeleton_create(&rig.data));
    if (skeleton) spSkeleton_updateWorldTransform(skeleton.get());
    return skeleton;
}

// The point `length` along a bone's x axis, in world space.
inline void Tip(const spBone* bone, float* x, float* y) { spBone_localToWorld(bone, bone->data->length, 0, x, y); }

}  // namespace handrig
