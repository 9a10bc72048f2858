// A skeleton put together field by field for the animation tests: bones and slots in setup pose,
// animations built from timelines, all freed with the rig.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "skeleton/SkeletonKit.h"

// Owns what its Add methods allocate, so the pointers they return are valid only while the rig
// lives. Bones come first, since AddSlot looks them up by position.
struct AnimationRig {
    spSkeletonData data;
    spSkeleton skeleton;
    // Deleted with the rig; an attachment that something else frees must stay out of this list, or
    // it would be deleted twice.
    std::vector<spAttachment*> attachments;

    // A copy would delete the same objects again, and its skeleton.data would still point into the
    // source rig.
    AnimationRig(const AnimationRig&) = delete;
    AnimationRig& operator=(const AnimationRig&) = delete;
    AnimationRig() { skeleton.data = &data; }

    // Posed objects go before the setup data they point to. The draw order needs no loop of its
    // own, as it repeats the pointers in skeleton.slots.
    ~AnimationRig() {
        for (spBone* bone : skeleton.bones) delete bone;
        for (spSlot* slot : skeleton.slots) delete slot;
        for (spIkConstraint* ik : skeleton.ikConstraints) delete ik;
        for (spAnimation* animation : data.animations) spAnimation_dispose(animation);
        for (spEventData* event : data.events) delete event;
        for (spIkConstraintData* ik : data.ikConstraints) delete ik;
        for (spSlotData* slot : data.slots) delete slot;
        for (spBoneData* bone : data.bones) delete bone;
        for (spAttachment* attachment : attachments) delete attachment;
    }

    // A bone and its posed twin, in setup pose.
    spBone* AddBone(const char* name, float x = 0, float y = 0, float rotation = 0, float scaleX = 1, float scaleY = 1) {
        auto* boneData = new spBoneData;
        boneData->index = static_cast<int>(data.bones.size());
        boneData->name = name;
        // Each bone after the first hangs directly from bone 0: adding root, arm and hand makes
        // root the parent of both others.
        boneData->parent = data.bones.empty() ? nullptr : data.bones[0];
        boneData->x = x, boneData->y = y, boneData->rotation = rotation;
        boneData->scaleX = scaleX, boneData->scaleY = scaleY;
        data.bones.push_back(boneData);
        auto* bone = new spBone;
        bone->data = boneData;
        bone->skeleton = &skeleton;
        bone->parent = skeleton.bones.empty() ? nullptr : skeleton.bones[0];
        bone->active = true;
        skeleton.bones.push_back(bone);
        ToSetup(bone);
        return bone;
    }

    // The bone number indexes both the data and the posed list, which AddBone grows in step. It
    // isn't range-checked, so that bone must exist already.
    spSlot* AddSlot(const char* name, int bone) {
        auto* slotData = new spSlotData;
        slotData->index = static_cast<int>(data.slots.size());
        slotData->name = name;
        slotData->boneData = data.bones[static_cast<size_t>(bone)];
        data.slots.push_back(slotData);
        auto* slot = new spSlot;
        slot->data = slotData;
        slot->bone = skeleton.bones[static_cast<size_t>(bone)];
        skeleton.slots.push_back(slot);
        skeleton.drawOrder.push_back(slot);
        return slot;
    }

    spEventData* AddEvent(const char* name) {
        auto* event = new spEventData;
        event->name = name;
        data.events.push_back(event);
        return event;
    }

    // The duration stands apart from the keys: an animation with a single key at 0 can still last
    // a second.
    spAnimation* AddAnimation(const char* name, float duration) {
        spAnimation* animation = spAnimation_create(name, duration);
        data.animations.push_back(animation);
        return animation;
    }

    // Restores only the local transform. The bone's data pointer must be set first, which is why
    // AddBone calls this last.
    static void ToSetup(spBone* bone) {
        const spBoneData& d = *bone->data;
        bone->x = d.x, bone->y = d.y, bone->rotation = d.rotation;
        bone->scaleX = d.scaleX, bone->scaleY = d.scaleY, bone->shearX = d.shearX, bone->shearY = d.shearY;
    }
};

// A timeline of linear keys: each key is the time followed by its values.
inline spTimeline* AddKeys(spAnimation* animation, spTimelineType type, int index,
                           std::initializer_list<std::vector<float>> keys) {
    auto* timeline = new spTimeline;
    // The first key sets the width for all, so the list can't be empty and the keys must be
    // equally long. {{0, 0}, {1, 10}} gives two entries, two keys and the frames 0, 0, 1, 10.
    const int entries = static_cast<int>(keys.begin()->size());
    spTimeline_init(timeline, type, entries, static_cast<int>(keys.size()), 0, index);
    size_t at = 0;
    for (const std::vector<float>& key : keys)
        for (float value : key) timeline->frames[at++] = value;
    animation->timelines.push_back(timeline);
    // Returned so that callers can add what floats can't hold, such as drawOrders or
    // attachmentNames, one for each key.
    return timeline;
}

// An event timeline with one key per (time, event).
inline spTimeline* AddEvents(spAnimation* animation, std::initializer_list<std::pair<float, spEventData*>> keys) {
    auto* timeline = new spTimeline;
    spTimeline_init(timeline, SP_TIMELINE_EVENT, 1, static_cast<int>(keys.size()), 0, -1);
    int frame = 0;
    // Frame n and event n describe the same key and carry the same time. Two keys may share a
    // time, as each gets its own spEvent.
    for (const auto& [time, data] : keys) {
        timeline->frames[static_cast<size_t>(frame++)] = time;
        auto* event = new spEvent;
        // Only the data and time are filled in; the event's own values are not copied from its
        // spEventData.
        event->data = data;
        event->time = time;
        timeline->events.push_back(event);
    }
    animation->timelines.push_back(timeline);
    return timeline;
}
