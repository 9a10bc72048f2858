// Colours and the setup data's lookups and disposal.
#include <algorithm>
#include <cstring>

#include "skeleton/SkeletonKit.h"

void spColor_setFromFloats(spColor* color, float r, float g, float b, float a) {
    color->r = r;
    color->g = g;
    color->b = b;
    color->a = a;
}

void spColor_setFromColor(spColor* color, const spColor* other) { *color = *other; }

// Brings each channel into 0 to 1 in place, so 1.5 becomes 1, -0.2 becomes 0 and 0.5 stays as it
// is.
void spColor_clamp(spColor* color) {
    // NaN fails both comparisons of std::clamp's callers: treat it as 0 so nothing downstream sees it.
    auto clamp01 = [](float value) { return value > 0 ? (value < 1 ? value : 1.0f) : 0.0f; };
    color->r = clamp01(color->r);
    color->g = clamp01(color->g);
    color->b = clamp01(color->b);
    color->a = clamp01(color->a);
}

// Frees the data and everything its lists hold, so pointers obtained from the find functions below
// are dead afterwards. Null does nothing.
void spSkeletonData_dispose(spSkeletonData* data) {
    if (!data) return;
    for (spAnimation* animation : data->animations) spAnimation_dispose(animation);
    // Skins hold attachments that may link to meshes of other skins; the references keep each
    // alive until its last holder goes, so the order does not matter.
    for (spSkin* skin : data->skins) spSkin_dispose(skin);
    // The objects from here on refer to one another by plain pointers, such as a slot to its bone,
    // while each is owned by its own list. Deleting list by list frees each one once, provided no
    // object is listed twice.
    for (spEventData* event : data->events) delete event;
    for (spIkConstraintData* constraint : data->ikConstraints) delete constraint;
    for (spTransformConstraintData* constraint : data->transformConstraints) delete constraint;
    for (spPathConstraintData* constraint : data->pathConstraints) delete constraint;
    for (spSlotData* slot : data->slots) delete slot;
    for (spBoneData* bone : data->bones) delete bone;
    delete data;
}

namespace {
namespace setup_lookup {
// Walks the list from the front and returns the first item whose name equals the given one, case
// included. Items are dereferenced without a test, so the lists must not hold null entries.
template <typename T>
T* findByName(const std::vector<T*>& list, const char* name) {
    if (!name) return nullptr;
    for (T* item : list)
        if (item->name == name) return item;
    return nullptr;
}
}  // namespace setup_lookup
}  // namespace

// Null data gives null, as does an unknown name; the other lookups below follow the same pattern.
// The result still belongs to the data and must not be freed by the caller.
spBoneData* spSkeletonData_findBone(const spSkeletonData* data, const char* name) {
    return data ? setup_lookup::findByName(data->bones, name) : nullptr;
}
spSlotData* spSkeletonData_findSlot(const spSkeletonData* data, const char* name) {
    return data ? setup_lookup::findByName(data->slots, name) : nullptr;
}
spSkin* spSkeletonData_findSkin(const spSkeletonData* data, const char* name) {
    return data ? setup_lookup::findByName(data->skins, name) : nullptr;
}
spEventData* spSkeletonData_findEvent(const spSkeletonData* data, const char* name) {
    return data ? setup_lookup::findByName(data->events, name) : nullptr;
}
spAnimation* spSkeletonData_findAnimation(const spSkeletonData* data, const char* name) {
    return data ? setup_lookup::findByName(data->animations, name) : nullptr;
}
spIkConstraintData* spSkeletonData_findIkConstraint(const spSkeletonData* data, const char* name) {
    return data ? setup_lookup::findByName(data->ikConstraints, name) : nullptr;
}
spTransformConstraintData* spSkeletonData_findTransformConstraint(const spSkeletonData* data, const char* name) {
    return data ? setup_lookup::findByName(data->transformConstraints, name) : nullptr;
}
spPathConstraintData* spSkeletonData_findPathConstraint(const spSkeletonData* data, const char* name) {
    return data ? setup_lookup::findByName(data->pathConstraints, name) : nullptr;
}
