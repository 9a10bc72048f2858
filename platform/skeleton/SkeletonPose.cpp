// Skeletons posed from setup data: creation, the update order of bones and constraints, the
// setup pose, skins and attachments, lookups by name.
#include <algorithm>
#include <cstring>

#include "skeleton/BonePose.h"
#include "skeleton/SkeletonKit.h"

namespace {

// Setup data is shared and was checked by its reader; a skeleton still refuses data whose
// references do not hold together, rather than follow a stray pointer.
bool skeletonPoseHasBone(const spSkeletonData* data, const spBoneData* bone) {
    // The range test comes before the lookup, and the pointer comparison then proves that the bone
    // belongs to this data, since another skeleton's bone could carry the same valid index. A null
    // bone gives false.
    return bone && bone->index >= 0 && static_cast<size_t>(bone->index) < data->bones.size() &&
           data->bones[static_cast<size_t>(bone->index)] == bone;
}

// An empty list passes, so a constraint that needs at least one bone must test for that itself.
bool skeletonPoseHasBones(const spSkeletonData* data, const std::vector<spBoneData*>& bones) {
    for (const spBoneData* bone : bones) {
        if (!skeletonPoseHasBone(data, bone)) return false;
    }
    return true;
}

// The caller has already ruled out null data. What passes here lets spSkeleton_create and the
// sorting below index bones and slots by their data index with no further tests.
bool skeletonPoseDataHoldsTogether(const spSkeletonData* data) {
    for (size_t i = 0; i < data->bones.size(); ++i) {
        const spBoneData* bone = data->bones[i];
        // An index must equal its position, because the skeleton's own bone list is built in the
        // same order and looked up by that number.
        if (!bone || bone->index != static_cast<int>(i)) return false;
        // A parent must stand earlier in the list: bone 3 may hang on bones 0 to 2, not on 3 or 5.
        // This rules out cycles, and it means the parent's spBone already exists when the child's
        // is created.
        if (bone->parent && (!skeletonPoseHasBone(data, bone->parent) || bone->parent->index >= bone->index)) return false;
    }
    for (size_t i = 0; i < data->slots.size(); ++i) {
        const spSlotData* slot = data->slots[i];
        if (!slot || slot->index != static_cast<int>(i) || !skeletonPoseHasBone(data, slot->boneData)) return false;
    }
    for (const spIkConstraintData* ik : data->ikConstraints) {
        // One or two bones are allowed: skeletonPoseSortIk takes the front as parent and, if there
        // are two, the back as child.
        if (!ik || ik->bones.empty() || ik->bones.size() > 2 || !skeletonPoseHasBones(data, ik->bones) ||
            !skeletonPoseHasBone(data, ik->target)) {
            return false;
        }
    }
    for (const spTransformConstraintData* transform : data->transformConstraints) {
        if (!transform || !skeletonPoseHasBones(data, transform->bones) || !skeletonPoseHasBone(data, transform->target)) {
            return false;
        }
    }
    for (const spPathConstraintData* path : data->pathConstraints) {
        // A path constraint follows a slot, not a bone, so its target gets the same index and
        // pointer test against the slot list.
        if (!path || !skeletonPoseHasBones(data, path->bones) || !path->target || path->target->index < 0 ||
            static_cast<size_t>(path->target->index) >= data->slots.size() ||
            data->slots[static_cast<size_t>(path->target->index)] != path->target) {
            return false;
        }
    }
    return true;
}

template <typename T>
bool skeletonPoseListHas(const std::vector<T*>& list, const T* item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Adds the bone after its unsorted ancestors (each bone's parent is updated first).
void skeletonPoseSortBone(spSkeleton* skeleton, spBone* bone) {
    // The walk goes from the bone up to the first sorted ancestor, so it appends child before
    // parent. Only the part after the mark is reversed, which leaves earlier entries in place.
    // With root, arm and hand all unsorted, hand, arm, root is appended and becomes root, arm,
    // hand; if root was already sorted, just arm, hand is added.
    const size_t mark = skeleton->updateCache.size();
    for (spBone* b = bone; b && !b->sorted; b = b->parent) {
        b->sorted = true;
        skeleton->updateCache.push_back({SP_UPDATE_BONE, b});
    }
    std::reverse(skeleton->updateCache.begin() + static_cast<std::ptrdiff_t>(mark), skeleton->updateCache.end());
}

// Marks the active bones under these as unsorted, so they are added again after a constraint
// that moves their ancestors.
void skeletonPoseSortReset(std::vector<spBone*>& pending, const std::vector<spBone*>& bones) {
    // The list serves as a stack in place of recursion. It belongs to the caller so that its
    // memory is reused, and whatever an earlier call left in it is overwritten.
    pending.assign(bones.begin(), bones.end());
    while (!pending.empty()) {
        spBone* bone = pending.back();
        pending.pop_back();
        // Inactive bones keep their sorted mark, which is what holds them out of the update list;
        // the walk doesn't go below them either.
        if (!bone->active) continue;
        // The mark is read before it is cleared, since it decides whether the children are
        // visited.
        if (bone->sorted) pending.insert(pending.end(), bone->children.begin(), bone->children.end());
        bone->sorted = false;
    }
}

void skeletonPoseSortPathAttachment(spSkeleton* skeleton, spAttachment* attachment, spBone* slotBone) {
    if (!attachment || attachment->type != SP_ATTACHMENT_PATH) return;
    const auto* path = static_cast<const spPathAttachment*>(attachment);
    // A path without a bone list depends on its slot's bone alone.
    if (path->bones.empty()) {
        skeletonPoseSortBone(skeleton, slotBone);
        return;
    }
    const std::vector<int>& bones = path->bones;
    // The list is made of runs, each a count followed by that many bone indices. For {2, 4, 7, 1,
    // 3} the first run sorts bones 4 and 7, the second bone 3. A negative count is read as 0, and
    // a count that reaches past the end is cut to what is left.
    for (size_t i = 0; i < bones.size();) {
        size_t count = static_cast<size_t>(std::max(bones[i++], 0));
        for (size_t end = std::min(i + count, bones.size()); i < end; ++i) {
            // An index that isn't in this skeleton is skipped, as attachments aren't covered by
            // the check made at creation.
            if (bones[i] >= 0 && static_cast<size_t>(bones[i]) < skeleton->bones.size()) {
                skeletonPoseSortBone(skeleton, skeleton->bones[static_cast<size_t>(bones[i])]);
            }
        }
    }
}

void skeletonPoseSortIk(spSkeleton* skeleton, spIkConstraint* constraint, std::vector<spBone*>& pending) {
    // A constraint that a skin requires works only while the current skin lists it; the default
    // skin isn't asked. An inactive one gets no entry in the update list, so
    // spSkeleton_updateWorldTransform never runs it.
    constraint->active = constraint->target->active &&
                         (!constraint->data->skinRequired ||
                          (skeleton->skin && skeletonPoseListHas(skeleton->skin->ikConstraints, constraint->data)));
    if (!constraint->active) return;
    skeletonPoseSortBone(skeleton, constraint->target);
    spBone* parent = constraint->bones.front();
    skeletonPoseSortBone(skeleton, parent);
    // With one bone, that bone is posed, then the constraint runs, then everything below the bone
    // has to be posed again from its new transform.
    if (constraint->bones.size() == 1) {
        skeleton->updateCache.push_back({SP_UPDATE_IK_CONSTRAINT, constraint});
        skeletonPoseSortReset(pending, parent->children);
        return;
    }
    spBone* child = constraint->bones.back();
    // Both bones must have been posed before the constraint runs. For a chain of parent, child and
    // tip the order becomes parent, child, constraint, and the tip follows when a later step or
    // the final pass asks for it.
    skeletonPoseSortBone(skeleton, child);
    skeleton->updateCache.push_back({SP_UPDATE_IK_CONSTRAINT, constraint});
    skeletonPoseSortReset(pending, parent->children);
    // This has to follow the reset, which cleared the child's mark along with the rest. If the
    // child stayed unsorted, it would be added again after the constraint.
    child->sorted = true;  // the constraint poses it
}

void skeletonPoseSortTransform(spSkeleton* skeleton, spTransformConstraint* constraint, std::vector<spBone*>& pending) {
    constraint->active = constraint->target->active &&
                         (!constraint->data->skinRequired ||
                          (skeleton->skin &&
                           skeletonPoseListHas(skeleton->skin->transformConstraints, constraint->data)));
    if (!constraint->active) return;
    skeletonPoseSortBone(skeleton, constraint->target);
    for (spBone* bone : constraint->bones) {
        // Local constraints read the parent's world transform when they set the bone's.
        if (constraint->data->local && bone->parent) skeletonPoseSortBone(skeleton, bone->parent);
        skeletonPoseSortBone(skeleton, bone);
    }
    skeleton->updateCache.push_back({SP_UPDATE_TRANSFORM_CONSTRAINT, constraint});
    // All resets finish before any bone is marked. If the list holds a bone and then its parent, a
    // single loop would mark the bone and then clear it again while resetting the parent's
    // children, and it would be updated once more after the constraint.
    for (spBone* bone : constraint->bones) skeletonPoseSortReset(pending, bone->children);
    for (spBone* bone : constraint->bones) bone->sorted = true;
}

void skeletonPoseSortPath(spSkeleton* skeleton, spPathConstraint* constraint, std::vector<spBone*>& pending) {
    spSlot* slot = constraint->target;
    // The target is a slot, so its bone decides whether the constraint can be active.
    constraint->active = slot->bone->active &&
                         (!constraint->data->skinRequired ||
                          (skeleton->skin && skeletonPoseListHas(skeleton->skin->pathConstraints, constraint->data)));
    if (!constraint->active) return;
    // The path's vertices hang on bones that must be posed before it is followed.
    const int slotIndex = slot->data->index;
    // The second entry is null when the current skin is the default one, so the same entries
    // aren't gone through twice.
    const spSkin* skins[2] = {skeleton->skin, skeleton->data->defaultSkin != skeleton->skin ? skeleton->data->defaultSkin
                                                                                            : nullptr};
    // Bones are sorted for every path these skins hold for the slot, not just the one on show,
    // because spSlot_setAttachment doesn't rebuild the update list when the slot changes to
    // another of them.
    for (const spSkin* skin : skins) {
        if (!skin) continue;
        for (const spSkinEntry& entry : skin->entries) {
            if (entry.slotIndex == slotIndex) skeletonPoseSortPathAttachment(skeleton, entry.attachment, slot->bone);
        }
    }
    // The slot may show an attachment that comes from neither skin. If it was covered above, its
    // bones are already sorted and nothing is added.
    skeletonPoseSortPathAttachment(skeleton, slot->attachment, slot->bone);
    for (spBone* bone : constraint->bones) skeletonPoseSortBone(skeleton, bone);
    skeleton->updateCache.push_back({SP_UPDATE_PATH_CONSTRAINT, constraint});
    for (spBone* bone : constraint->bones) skeletonPoseSortReset(pending, bone->children);
    for (spBone* bone : constraint->bones) bone->sorted = true;
}

}  // namespace

void spSlot_setToSetupPose(spSlot* slot) {
    const spSlotData* data = slot->data;
    slot->color = data->color;
    slot->hasDarkColor = data->hasDarkColor;
    // Without a dark color the slot's old value stays in place, so hasDarkColor has to be read
    // before darkColor is used.
    if (data->hasDarkColor) slot->darkColor = data->darkColor;
    if (data->attachmentName.empty()) {
        spSlot_setAttachment(slot, nullptr);
        return;
    }
    // With the field cleared first, spSlot_setAttachment doesn't return early when the lookup
    // finds the attachment already shown, and it sees no old attachment to share deform with. The
    // slot's deform values are therefore dropped along with the rest of the animated state.
    slot->attachment = nullptr;
    const spSkeleton* skeleton = slot->bone ? slot->bone->skeleton : nullptr;
    if (skeleton) {
        spSlot_setAttachment(slot,
                             spSkeleton_getAttachmentForSlotIndex(skeleton, data->index, data->attachmentName.c_str()));
    }
}

void spSlot_setAttachment(spSlot* slot, spAttachment* attachment) {
    // Setting the attachment already shown leaves the deform values as they are.
    if (slot->attachment == attachment) return;
    // Deform keys stay with attachments that take them from the same source.
    const bool sharesDeform = [&] {
        if (!attachment || !slot->attachment) return false;
        auto isVertex = [](const spAttachment* a) {
            return a->type == SP_ATTACHMENT_MESH || a->type == SP_ATTACHMENT_LINKED_MESH ||
                   a->type == SP_ATTACHMENT_BOUNDING_BOX || a->type == SP_ATTACHMENT_PATH ||
                   a->type == SP_ATTACHMENT_CLIPPING;
        };
        // The casts below hold only for types built on spVertexAttachment, so both types are
        // tested first; a change to or from any other type clears the deform.
        if (!isVertex(attachment) || !isVertex(slot->attachment)) return false;
        const auto* from = static_cast<const spVertexAttachment*>(slot->attachment);
        const auto* to = static_cast<const spVertexAttachment*>(attachment);
        // Two meshes that both name the same third attachment as their deform source keep the
        // values; two with no source at all don't count as sharing.
        return from->deformAttachment && from->deformAttachment == to->deformAttachment;
    }();
    // The comparison above needs the old attachment, so the field is replaced last.
    if (!sharesDeform) slot->deform.clear();
    slot->attachment = attachment;
}

// Returns null for null data or data that fails the check. The skeleton keeps pointers into the
// data, which must outlive it; the caller releases the result with spSkeleton_dispose.
spSkeleton* spSkeleton_create(spSkeletonData* data) {
    if (!data || !skeletonPoseDataHoldsTogether(data)) return nullptr;
    auto* skeleton = new spSkeleton;
    skeleton->data = data;
    skeleton->bones.reserve(data->bones.size());
    for (spBoneData* boneData : data->bones) {
        auto* bone = new spBone;
        bone->data = boneData;
        bone->skeleton = skeleton;
        if (boneData->parent) {
            // The parent's entry is already in the list, because the check demands a lower index
            // for it.
            bone->parent = skeleton->bones[static_cast<size_t>(boneData->parent->index)];
            bone->parent->children.push_back(bone);
        }
        spBone_setToSetupPose(bone);
        skeleton->bones.push_back(bone);
    }
    skeleton->slots.reserve(data->slots.size());
    for (spSlotData* slotData : data->slots) {
        auto* slot = new spSlot;
        slot->data = slotData;
        slot->bone = skeleton->bones[static_cast<size_t>(slotData->boneData->index)];
        skeleton->slots.push_back(slot);
    }
    // The draw order is a second list of the same slots, free to be rearranged while the slots
    // list keeps its index order.
    skeleton->drawOrder = skeleton->slots;
    auto boneOf = [&](const spBoneData* boneData) { return skeleton->bones[static_cast<size_t>(boneData->index)]; };
    for (spIkConstraintData* ikData : data->ikConstraints) {
        auto* ik = new spIkConstraint;
        ik->data = ikData;
        for (const spBoneData* boneData : ikData->bones) ik->bones.push_back(boneOf(boneData));
        ik->target = boneOf(ikData->target);
        skeleton->ikConstraints.push_back(ik);
    }
    for (spTransformConstraintData* transformData : data->transformConstraints) {
        auto* transform = new spTransformConstraint;
        transform->data = transformData;
        for (const spBoneData* boneData : transformData->bones) transform->bones.push_back(boneOf(boneData));
        transform->target = boneOf(transformData->target);
        skeleton->transformConstraints.push_back(transform);
    }
    for (spPathConstraintData* pathData : data->pathConstraints) {
        auto* path = new spPathConstraint;
        path->data = pathData;
        for (const spBoneData* boneData : pathData->bones) path->bones.push_back(boneOf(boneData));
        path->target = skeleton->slots[static_cast<size_t>(pathData->target->index)];
        skeleton->pathConstraints.push_back(path);
    }
    // The pose comes before the update list, since sorting a path constraint looks at the
    // attachment its slot shows.
    spSkeleton_setToSetupPose(skeleton);
    spSkeleton_updateCache(skeleton);
    return skeleton;
}

// Each object is deleted through the one list that owns it. The draw order, the children lists and
// the update list merely point to the same objects, and the setup data with its skins is left
// alone.
void spSkeleton_dispose(spSkeleton* skeleton) {
    if (!skeleton) return;
    for (spBone* bone : skeleton->bones) delete bone;
    for (spSlot* slot : skeleton->slots) delete slot;
    for (spIkConstraint* ik : skeleton->ikConstraints) delete ik;
    for (spTransformConstraint* transform : skeleton->transformConstraints) delete transform;
    for (spPathConstraint* path : skeleton->pathConstraints) delete path;
    delete skeleton;
}

// Bones a skin requires are active only while that skin (with their ancestors) is shown;
// constraints follow their order numbers, each after the bones it reads and before the bones
// below the ones it moves.
void spSkeleton_updateCache(spSkeleton* skeleton) {
    skeleton->updateCache.clear();
    for (spBone* bone : skeleton->bones) {
        // A bone that needs a skin starts out as sorted, so skeletonPoseSortBone takes it as done
        // and doesn't add it, unless the current skin clears the mark below.
        bone->sorted = bone->data->skinRequired;
        bone->active = !bone->sorted;
    }
    if (skeleton->skin) {
        for (const spBoneData* boneData : skeleton->skin->bones) {
            // The bones of a skin aren't covered by the check at creation, so null and
            // out-of-range ones are passed over.
            if (!boneData || boneData->index < 0 || static_cast<size_t>(boneData->index) >= skeleton->bones.size()) continue;
            // The whole chain up to the root is switched on, including ancestors that need a skin
            // themselves, because a bone's world transform builds on its parent's.
            for (spBone* bone = skeleton->bones[static_cast<size_t>(boneData->index)]; bone; bone = bone->parent) {
                bone->sorted = false;
                bone->active = true;
            }
        }
    }

    // Puts the three kinds of constraint into one sortable list; the type tells which cast brings
    // the object back.
    struct Ordered {
        int order;
        spUpdateType type;
        void* object;
    };
    std::vector<Ordered> constraints;
    constraints.reserve(skeleton->ikConstraints.size() + skeleton->transformConstraints.size() +
                        skeleton->pathConstraints.size());
    for (spIkConstraint* c : skeleton->ikConstraints) constraints.push_back({c->data->order, SP_UPDATE_IK_CONSTRAINT, c});
    for (spTransformConstraint* c : skeleton->transformConstraints) {
        constraints.push_back({c->data->order, SP_UPDATE_TRANSFORM_CONSTRAINT, c});
    }
    for (spPathConstraint* c : skeleton->pathConstraints) constraints.push_back({c->data->order, SP_UPDATE_PATH_CONSTRAINT, c});
    // The stable sort keeps constraints of equal order as they were gathered: IK, then transform,
    // then path. With IK at 2, transform at 0 and path at 2, the result is transform, IK, path.
    std::stable_sort(constraints.begin(), constraints.end(),
                     [](const Ordered& a, const Ordered& b) { return a.order < b.order; });

    std::vector<spBone*> pending;
    // Each call builds on the sorted marks left by the one before, so the calls must run in this
    // order. A bone can enter the update list several times, once for each stage at which it has
    // to be posed again.
    for (const Ordered& c : constraints) {
        switch (c.type) {
            case SP_UPDATE_IK_CONSTRAINT: skeletonPoseSortIk(skeleton, static_cast<spIkConstraint*>(c.object), pending); break;
            case SP_UPDATE_TRANSFORM_CONSTRAINT:
                skeletonPoseSortTransform(skeleton, static_cast<spTransformConstraint*>(c.object), pending);
                break;
            case SP_UPDATE_PATH_CONSTRAINT:
                skeletonPoseSortPath(skeleton, static_cast<spPathConstraint*>(c.object), pending);
                break;
            case SP_UPDATE_BONE: break;
        }
    }
    // Adds the bones no constraint asked for and those still unsorted after a reset, so their last
    // update comes after the constraints that move their ancestors.
    for (spBone* bone : skeleton->bones) skeletonPoseSortBone(skeleton, bone);
}

// Every pass starts from the local values: constraints change the applied ones.
void spSkeleton_updateWorldTransform(spSkeleton* skeleton) {
    for (spBone* bone : skeleton->bones) {
        bone->ax = bone->x, bone->ay = bone->y, bone->arotation = bone->rotation;
        bone->ascaleX = bone->scaleX, bone->ascaleY = bone->scaleY;
        bone->ashearX = bone->shearX, bone->ashearY = bone->shearY;
    }
    // The list has to match the current skin and constraints; spSkeleton_updateCache rebuilds it,
    // and nothing here checks that it is up to date.
    for (const spUpdate& update : skeleton->updateCache) {
        switch (update.type) {
            case SP_UPDATE_BONE: kitpose::UpdateFromApplied(static_cast<spBone*>(update.object)); break;
            case SP_UPDATE_IK_CONSTRAINT: spIkConstraint_update(static_cast<spIkConstraint*>(update.object)); break;
            case SP_UPDATE_TRANSFORM_CONSTRAINT:
                spTransformConstraint_update(static_cast<spTransformConstraint*>(update.object));
                break;
            case SP_UPDATE_PATH_CONSTRAINT: spPathConstraint_update(static_cast<spPathConstraint*>(update.object)); break;
        }
    }
}

// The current skin stays, and world transforms aren't recomputed until
// spSkeleton_updateWorldTransform runs.
void spSkeleton_setToSetupPose(spSkeleton* skeleton) {
    spSkeleton_setBonesToSetupPose(skeleton);
    spSkeleton_setSlotsToSetupPose(skeleton);
}

// Also resets the values of the constraints, which animations may have changed, not just the
// bones.
void spSkeleton_setBonesToSetupPose(spSkeleton* skeleton) {
    for (spBone* bone : skeleton->bones) spBone_setToSetupPose(bone);
    for (spIkConstraint* ik : skeleton->ikConstraints) {
        const spIkConstraintData* data = ik->data;
        ik->bendDirection = data->bendDirection;
        ik->compress = data->compress;
        ik->stretch = data->stretch;
        ik->mix = data->mix;
        ik->softness = data->softness;
    }
    for (spTransformConstraint* transform : skeleton->transformConstraints) {
        const spTransformConstraintData* data = transform->data;
        transform->mixRotate = data->mixRotate;
        transform->mixX = data->mixX;
        transform->mixY = data->mixY;
        transform->mixScaleX = data->mixScaleX;
        transform->mixScaleY = data->mixScaleY;
        transform->mixShearY = data->mixShearY;
    }
    for (spPathConstraint* path : skeleton->pathConstraints) {
        const spPathConstraintData* data = path->data;
        path->position = data->position;
        path->spacing = data->spacing;
        path->mixRotate = data->mixRotate;
        path->mixX = data->mixX;
        path->mixY = data->mixY;
    }
}

void spSkeleton_setSlotsToSetupPose(spSkeleton* skeleton) {
    // Brings back the slots' index order, undoing any rearranged draw order.
    skeleton->drawOrder = skeleton->slots;
    for (spSlot* slot : skeleton->slots) spSlot_setToSetupPose(slot);
}

spBone* spSkeleton_getRootBone(const spSkeleton* skeleton) {
    // The first bone can't have a parent, as the check at creation wants a parent with a lower
    // index.
    return skeleton->bones.empty() ? nullptr : skeleton->bones.front();
}

spBone* spSkeleton_findBone(const spSkeleton* skeleton, const char* name) {
    // Comparing a std::string with a null pointer is undefined, so null is answered before the
    // search. If a name occurs twice, the first bone wins.
    if (!name) return nullptr;
    for (spBone* bone : skeleton->bones) {
        if (bone->data->name == name) return bone;
    }
    return nullptr;
}

spSlot* spSkeleton_findSlot(const spSkeleton* skeleton, const char* name) {
    if (!name) return nullptr;
    for (spSlot* slot : skeleton->slots) {
        if (slot->data->name == name) return slot;
    }
    return nullptr;
}

// A null name removes the skin and counts as success. An unknown name returns 0 and leaves the
// current skin in place.
int spSkeleton_setSkinByName(spSkeleton* skeleton, const char* name) {
    if (!name) {
        spSkeleton_setSkin(skeleton, nullptr);
        return 1;
    }
    for (spSkin* skin : skeleton->data->skins) {
        if (skin && skin->name == name) {
            spSkeleton_setSkin(skeleton, skin);
            return 1;
        }
    }
    return 0;
}

void spSkeleton_setSkin(spSkeleton* skeleton, spSkin* skin) {
    if (skin == skeleton->skin) return;
    // When the skin is removed, slots go on showing what they had; just the active bones and
    // constraints change.
    if (skin) {
        if (const spSkin* old = skeleton->skin) {
            // Slots showing the old skin's attachment take the new skin's of the same name.
            for (const spSkinEntry& entry : old->entries) {
                if (entry.slotIndex < 0 || static_cast<size_t>(entry.slotIndex) >= skeleton->slots.size()) continue;
                spSlot* slot = skeleton->slots[static_cast<size_t>(entry.slotIndex)];
                // A slot that has since been given something else is left as it is.
                if (slot->attachment != entry.attachment) continue;
                // If the new skin has nothing under that name, the slot keeps the old skin's
                // attachment.
                if (spAttachment* attachment = spSkin_getAttachment(skin, entry.slotIndex, entry.name.c_str())) {
                    spSlot_setAttachment(slot, attachment);
                }
            }
        } else {
            // With no old skin to match against, each slot takes its setup attachment from the new
            // skin where there is one, even if it was showing something else.
            for (size_t i = 0; i < skeleton->slots.size(); ++i) {
                spSlot* slot = skeleton->slots[i];
                const std::string& name = slot->data->attachmentName;
                if (name.empty()) continue;
                if (spAttachment* attachment = spSkin_getAttachment(skin, static_cast<int>(i), name.c_str())) {
                    spSlot_setAttachment(slot, attachment);
                }
            }
        }
    }
    // The skin must be stored first, because rebuilding the update list reads it to decide which
    // bones and constraints are active.
    skeleton->skin = skin;
    spSkeleton_updateCache(skeleton);
}

spAttachment* spSkeleton_getAttachmentForSlotIndex(const spSkeleton* skeleton, int slotIndex, const char* name) {
    if (!name) return nullptr;
    // The current skin takes precedence, and the default skin fills in what it lacks.
    if (spAttachment* attachment = spSkin_getAttachment(skeleton->skin, slotIndex, name)) return attachment;
    return spSkin_getAttachment(skeleton->data->defaultSkin, slotIndex, name);
}

// Returns 0 and leaves the slot unchanged if the slot or the attachment isn't found. A null
// attachment name empties the slot and returns 1.
int spSkeleton_setAttachment(spSkeleton* skeleton, const char* slotName, const char* attachmentName) {
    spSlot* slot = spSkeleton_findSlot(skeleton, slotName);
    if (!slot) return 0;
    if (!attachmentName) {
        spSlot_setAttachment(slot, nullptr);
        return 1;
    }
    spAttachment* attachment = spSkeleton_getAttachmentForSlotIndex(skeleton, slot->data->index, attachmentName);
    if (!attachment) return 0;
    spSlot_setAttachment(slot, attachment);
    return 1;
}

spIkConstraint* spSkeleton_findIkConstraint(const spSkeleton* skeleton, const char* name) {
    if (!name) return nullptr;
    // Inactive constraints are found as well, so a result doesn't mean that the constraint has any
    // effect under the current skin.
    for (spIkConstraint* c : skeleton->ikConstraints) {
        if (c->data->name == name) return c;
    }
    return nullptr;
}

spTransformConstraint* spSkeleton_findTransformConstraint(const spSkeleton* skeleton, const char* name) {
    if (!name) return nullptr;
    for (spTransformConstraint* c : skeleton->transformConstraints) {
        if (c->data->name == name) return c;
    }
    return nullptr;
}

spPathConstraint* spSkeleton_findPathConstraint(const spSkeleton* skeleton, const char* name) {
    if (!name) return nullptr;
    for (spPathConstraint* c : skeleton->pathConstraints) {
        if (c->data->name == name) return c;
    }
    return nullptr;
}
